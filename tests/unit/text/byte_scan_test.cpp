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

// Bytes just above and below the stops are no stops; so are bytes with the top bit
// set, which a signed comparison would take for low ones. The last filling has no
// low byte but a tab at 40, so that steps with and without one meet.
void expect_first_stops_found() {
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

// With and without the processor's AVX2.
TEST(ByteScan, FindsTheFirstLineStop) {
    expect_first_stops_found();
#ifdef TW_BYTE_SCAN_X86_FEATURES
    byte_scan::ProcessorFeatures saved = byte_scan::processor;
    byte_scan::processor.avx2 = false;
    // Without AVX2 the first walk was already the other way.
    if (saved.avx2) expect_first_stops_found();
    byte_scan::processor = saved;
#endif
}

TEST(ByteScan, SeeksTheStopCounting) {
    std::mt19937 random(5);
    for (std::size_t length : {0, 1, 15, 16, 17, 40, 64, 255, 4080}) {
        std::vector<std::uint8_t> bytes(length);
        for (std::uint8_t& byte : bytes) byte = random() % 40 == 0 ? 0x0A : random() % 3 == 0 ? ';' : 'z';
        std::size_t stop = 0;
        while (stop < length && !byte_scan::is_line_stop(bytes[stop])) ++stop;
        byte_scan::Stop found = byte_scan::find_line_stop_counting(bytes.data(), length, ';');
        EXPECT_EQ(found.at, stop) << length;
        EXPECT_EQ(found.matches, static_cast<std::size_t>(std::count(bytes.begin(),
                                                                      bytes.begin() + static_cast<std::ptrdiff_t>(stop), ';')))
            << length;
    }
}

}  // namespace
}  // namespace tw
