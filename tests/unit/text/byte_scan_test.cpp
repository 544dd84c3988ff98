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

// From every byte of blocks of many sizes, the index finds the first stop within 64
// bytes and counts the separators before it as a byte walk does, or says it cannot
// tell: with tabs and other control bytes that are no stops, with and without the
// processor's POPCNT and AVX2. From every byte, it also takes the CR LF ended lines
// that follow as a walk from line to line does.
// Line after line from `at`, ending at the first that is not ended by CR LF in the
// block with no other stop before, or that is 20 bytes or longer; at most 5 lines.
void expect_common_lines_as_a_walk(const std::vector<std::uint8_t>& block, const byte_scan::LineIndex& index,
                                   std::size_t at) {
    constexpr std::size_t longest = 20;
    std::vector<std::int16_t> expected;
    std::size_t start = at;
    std::size_t last = at;
    while (expected.size() < 5) {
        std::size_t stop = start;
        while (stop < block.size() && !byte_scan::is_line_stop(block[stop])) ++stop;
        if (stop + 1 >= block.size() || block[stop] != 0x0D || block[stop + 1] != 0x0A || stop - start >= longest)
            break;
        expected.push_back(static_cast<std::int16_t>(std::count(block.begin() + static_cast<std::ptrdiff_t>(start),
                                                                block.begin() + static_cast<std::ptrdiff_t>(stop), ';')));
        last = start;
        start = stop + 2;
    }
    std::int16_t counts[5];
    byte_scan::LineIndex::Lines lines = index.common_lines(at, longest, counts, 5);
    ASSERT_EQ(std::vector<std::int16_t>(counts, counts + lines.taken), expected) << block.size() << " " << at;
    EXPECT_EQ(lines.next, start);
    EXPECT_EQ(lines.last, last);
}

TEST(ByteScan, IndexAnswersAsAByteWalk) {
    std::mt19937 random(11);
    const std::uint8_t alphabet[] = {'a', ';', ';', 'x', 0x0D, 0x0A, 0x00, 0x1A, 0x09, 0x19, 0x1B, 0xFF};
    for (bool features : {true, false}) {
#ifdef TW_BYTE_SCAN_X86_FEATURES
        byte_scan::ProcessorFeatures saved = byte_scan::processor;
        if (!features) byte_scan::processor = {false, false};
#endif
        for (std::size_t size : {1, 63, 64, 65, 127, 128, 129, 200, 512, 4096}) {
            std::vector<std::uint8_t> block(size);
            for (std::uint8_t& byte : block)
                byte = random() % 4 ? alphabet[random() % 4] : alphabet[random() % std::size(alphabet)];
            // Line ends, so that lines of every length follow one another.
            for (std::size_t i = 0; i + 1 < size; ++i)
                if (random() % 8 == 0) {
                    block[i] = 0x0D;
                    block[i + 1] = 0x0A;
                }
            byte_scan::LineIndex index;
            index.build(block.data(), size, ';');
            ASSERT_TRUE(index.built_for(';'));
            for (std::size_t at = 0; at < size; ++at) {
                std::size_t stop = at;
                while (stop < size && !byte_scan::is_line_stop(block[stop])) ++stop;
                byte_scan::Stop found = index.next_stop(at);
                if (found.at == 64) {
                    // Only where a walk of 64 bytes would not find the stop in the block.
                    EXPECT_TRUE(stop - at >= 64 || stop == size) << size << " " << at;
                    continue;
                }
                EXPECT_EQ(at + found.at, stop) << "size " << size << ", at " << at;
                EXPECT_EQ(found.matches,
                          static_cast<std::size_t>(std::count(block.begin() + static_cast<std::ptrdiff_t>(at),
                                                              block.begin() + static_cast<std::ptrdiff_t>(stop), ';')))
                    << "size " << size << ", at " << at;
            }
            for (std::size_t at = 0; at < size; ++at) expect_common_lines_as_a_walk(block, index, at);
        }
#ifdef TW_BYTE_SCAN_X86_FEATURES
        byte_scan::processor = saved;
#endif
    }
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
