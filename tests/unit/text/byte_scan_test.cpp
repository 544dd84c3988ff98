// The sixteen-byte walks against one byte at a time, for every length around the
// block sizes and every place of the byte sought.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "services/text/byte_scan.hpp"

namespace tw {
namespace {

TEST(ByteScan, CountsAsAByteWalkDoes) {
    std::mt19937 random(7);
    for (std::size_t length : {0, 1, 7, 8, 15, 16, 17, 31, 32, 33, 47, 255, 4079, 4080, 4081, 4096, 9000, 32767}) {
        std::vector<std::uint8_t> bytes(length + 16);
        for (std::uint8_t& byte : bytes) byte = random() % 3 == 0 ? ';' : static_cast<std::uint8_t>(random());
        // The bytes behind the length are separators, so that reading past it shows.
        std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(length), bytes.end(), ';');
        std::size_t expected = static_cast<std::size_t>(
            std::count(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length), ';'));
        EXPECT_EQ(byte_scan::count(bytes.data(), length, ';'), expected) << "length " << length;
        std::vector<std::uint8_t> all(length, 0xFF);
        EXPECT_EQ(byte_scan::count(all.data(), length, 0xFF), length) << "length " << length;
    }
}

TEST(ByteScan, FindsTheFirstLineStop) {
    for (std::uint8_t stop : {0x0D, 0x0A, 0x00, 0x1A}) {
        for (std::size_t length : {1, 15, 16, 17, 40, 255}) {
            for (std::size_t at = 0; at <= length; ++at) {
                // Bytes just above and below the stops are no stops.
                std::vector<std::uint8_t> bytes(length, 0x1B);
                for (std::size_t i = 0; i < length; i += 3) bytes[i] = 0x0B;
                if (at < length) bytes[at] = stop;
                EXPECT_EQ(byte_scan::find_line_stop(bytes.data(), length), at)
                    << "stop " << int{stop} << ", length " << length << ", at " << at;
            }
        }
    }
}

}  // namespace
}  // namespace tw
