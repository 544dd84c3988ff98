#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include "platform/common/whole_count.hpp"

namespace tw::platform {
namespace {

// A DOS read or write of 10 bytes over host calls that answer in turn.
TEST(WholeCount, GoesOnToTheCountUntilACallMovesNothingOrFails) {
    struct Case {
        const char* name;
        bool to_whole_count;
        std::vector<HostPiece> answers;
        std::size_t count;
        bool failed;
        std::size_t calls;
    };
    const Case cases[] = {
        {"a file in pieces", true, {{4, false}, {6, false}}, 10, false, 2},
        {"the end of a file or a full disk", true, {{4, false}, {0, false}}, 4, false, 2},
        {"a failure after a part is a short count", true, {{4, false}, {0, true}}, 4, false, 2},
        {"a failure before any byte", true, {{0, true}}, 0, true, 1},
        {"a device gives what one call does", false, {{4, false}, {6, false}}, 4, false, 1},
        {"a device that fails", false, {{0, true}}, 0, true, 1},
    };
    for (const Case& c : cases) {
        std::vector<std::size_t> asked_from;
        WholeCount moved = move_whole_count(10, c.to_whole_count, [&](std::size_t done) {
            asked_from.push_back(done);
            return c.answers.at(asked_from.size() - 1);
        });
        EXPECT_EQ(moved.count, c.count) << c.name;
        EXPECT_EQ(moved.failed, c.failed) << c.name;
        EXPECT_EQ(asked_from.size(), c.calls) << c.name;
        if (asked_from.size() == 2) {
            EXPECT_EQ(asked_from[1], 4u) << c.name;
        }
    }
}

}  // namespace
}  // namespace tw::platform
