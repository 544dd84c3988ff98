// The sixteen-byte walk against one byte at a time, for every length around the
// block sizes and every place of the byte sought.

#include <gtest/gtest.h>

#include <vector>

#include "services/text/byte_scan.hpp"

namespace tw {
namespace {

// Bytes just above and below the stops are no stops; so are bytes with the top bit
// set, which a signed comparison would take for low ones, and the tab in the last
// filling, a low byte at 40 among bytes just above the stops.
TEST(ByteScan, FindsTheFirstLineStop) {
    struct Filling {
        std::uint8_t other;
        std::size_t every;
    };
    for (Filling filling : {Filling{0x0B, 3}, Filling{0x80, 5}, Filling{0xFF, 2}, Filling{0x1B, 0}}) {
        for (std::uint8_t stop : {0x0D, 0x0A, 0x00, 0x1A}) {
            for (std::size_t length : {1, 15, 16, 17, 40, 64, 100, 130, 255}) {
                for (std::size_t at = 0; at <= length; ++at) {
                    std::vector<std::uint8_t> bytes(length, 0x1B);
                    if (filling.every)
                        for (std::size_t i = 0; i < length; i += filling.every) bytes[i] = filling.other;
                    else if (length > 40)
                        bytes[40] = '\t';
                    if (at < length) bytes[at] = stop;
                    EXPECT_EQ(byte_scan::find_line_stop(bytes.data(), length), at)
                        << "filling " << int{filling.other} << ", stop " << int{stop} << ", length " << length
                        << ", at " << at;
                }
            }
        }
    }
}

}  // namespace
}  // namespace tw
