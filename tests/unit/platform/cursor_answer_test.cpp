// The terminal's answer to the cursor question among the bytes typed around it.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/posix/cursor_answer.hpp"

namespace tw::platform {
namespace {

TEST(CursorAnswer, TheAnswerAndWhatWasTyped) {
    struct Case {
        std::vector<std::string> pieces;
        std::optional<CellPosition> position;
        std::string typed;
    };
    const Case cases[] = {
        {{"\x1b[12;40R"}, CellPosition{12, 40}, ""},
        // Keys typed before the answer are the keyboard's.
        {{"ab", "\x1b[3;7R"}, CellPosition{3, 7}, "ab"},
        // An answer in pieces, as the bytes are read one by one.
        {{"\x1b", "[", "2", "5", ";", "8", "0", "R"}, CellPosition{25, 80}, ""},
        // A terminal larger than DOS's screen: the cell counts as the last.
        {{"\x1b[300;1000R"}, CellPosition{255, 255}, ""},
        // Sequences that are no answer were typed: a function key, a row 0.
        {{"\x1b[2~\x1b[0;5R"}, std::nullopt, "\x1b[2~\x1b[0;5R"},
        {{"\x1b[1;2"}, std::nullopt, "\x1b[1;2"},
        {{"x"}, std::nullopt, "x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        CursorAnswer answer;
        std::optional<CellPosition> position;
        for (const std::string& piece : c.pieces)
            if (!position) position = answer.take(piece);
        EXPECT_EQ(position, c.position);
        EXPECT_EQ(answer.typed(), c.typed);
    }
}

}  // namespace
}  // namespace tw::platform
