// The interpreter runtime's memcmp and memchr, word at a time, against the C
// library's (and its memcpy, memmove and memset): every size up to a few words, every offset within a word, the
// difference or the byte at every place, bytes with the top bit set, and buffers
// that end at an unmapped page, so that a read past the size faults.

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <random>

#include "platform/posix/interpreter/bytes.hpp"

namespace tw::platform::posix {
namespace {

int sign(int value) { return (value > 0) - (value < 0); }

// `size` bytes that end where the mapping ends; the page after it is unmapped.
class GuardedBytes {
public:
    GuardedBytes() {
        page_ = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        void* mapped = mmap(nullptr, 2 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED) return;
        base_ = static_cast<unsigned char*>(mapped);
        if (mprotect(base_ + page_, page_, PROT_NONE) != 0) {
            munmap(base_, 2 * page_);
            base_ = nullptr;
        }
    }
    ~GuardedBytes() {
        if (base_) munmap(base_, 2 * page_);
    }
    GuardedBytes(const GuardedBytes&) = delete;
    GuardedBytes& operator=(const GuardedBytes&) = delete;

    bool ready() const { return base_ != nullptr; }
    unsigned char* ending(std::size_t size) { return base_ + page_ - size; }

private:
    std::size_t page_ = 0;
    unsigned char* base_ = nullptr;
};

TEST(InterpreterBytes, CompareAgreesWithTheCLibrary) {
    GuardedBytes left_area;
    GuardedBytes right_area;
    ASSERT_TRUE(left_area.ready() && right_area.ready());
    for (std::size_t size = 0; size <= 40; ++size) {
        unsigned char* left = left_area.ending(size);
        unsigned char* right = right_area.ending(size);
        for (std::size_t i = 0; i < size; ++i) left[i] = right[i] = static_cast<unsigned char>('A' + i % 26);
        EXPECT_EQ(bytes::compare(left, right, size), 0) << size;
        for (std::size_t at = 0; at < size; ++at) {
            for (unsigned char other : {0x00, 0x41, 0x7F, 0x80, 0xFF}) {
                const unsigned char kept = right[at];
                if (other == kept) continue;
                right[at] = other;
                EXPECT_EQ(bytes::compare(left, right, size), sign(std::memcmp(left, right, size)))
                    << "size " << size << " at " << at << " byte " << int(other);
                // A later difference must not outweigh the first.
                if (at + 1 < size) {
                    const unsigned char next = left[at + 1];
                    left[at + 1] = static_cast<unsigned char>(right[at + 1] ^ 0xFF);
                    EXPECT_EQ(bytes::compare(left, right, size), sign(std::memcmp(left, right, size)))
                        << "size " << size << " at " << at << " then " << at + 1;
                    left[at + 1] = next;
                }
                right[at] = kept;
            }
        }
    }
}

TEST(InterpreterBytes, FindAgreesWithTheCLibrary) {
    GuardedBytes area;
    ASSERT_TRUE(area.ready());
    for (std::size_t size = 0; size <= 40; ++size) {
        unsigned char* text = area.ending(size);
        for (unsigned char wanted : {0x00, 0x01, 0x5C, 0x80, 0x81, 0xFF}) {
            // Around the byte: its neighbours in value, which a word test could confuse.
            for (std::size_t i = 0; i < size; ++i)
                text[i] = static_cast<unsigned char>(i % 2 ? wanted + 1 : wanted - 1);
            EXPECT_EQ(bytes::find(text, wanted, size), std::memchr(text, wanted, size)) << size;
            for (std::size_t at = 0; at < size; ++at) {
                text[at] = wanted;
                EXPECT_EQ(bytes::find(text, wanted, size), std::memchr(text, wanted, size))
                    << "size " << size << " at " << at << " byte " << int(wanted);
                // Only the first counts.
                if (at + 3 < size) {
                    text[at + 3] = wanted;
                    EXPECT_EQ(bytes::find(text, wanted, size), text + at);
                    text[at + 3] = static_cast<unsigned char>(wanted - 1);
                }
                text[at] = static_cast<unsigned char>(wanted - 1);
            }
        }
    }
}

TEST(InterpreterBytes, RandomBytesAgreeWithTheCLibrary) {
    std::mt19937 generator(2026);
    unsigned char left[80];
    unsigned char right[80];
    for (int round = 0; round < 20000; ++round) {
        const std::size_t offset = generator() % 8;
        const std::size_t size = generator() % (sizeof left - offset);
        // Few byte values, so that equal runs and matches are common.
        for (std::size_t i = 0; i < sizeof left; ++i) {
            left[i] = static_cast<unsigned char>(generator() % 4 * 0x55);
            right[i] = generator() % 8 ? left[i] : static_cast<unsigned char>(generator());
        }
        EXPECT_EQ(bytes::compare(left + offset, right + offset, size),
                  sign(std::memcmp(left + offset, right + offset, size)));
        const auto wanted = static_cast<unsigned char>(generator() % 4 * 0x55 + (generator() % 16 == 0));
        EXPECT_EQ(bytes::find(left + offset, wanted, size), std::memchr(left + offset, wanted, size));
    }
}

#if defined(__x86_64__)
// Every size up to a few words, the copy at every distance from the source, before
// it and after it, overlapping or not.
TEST(InterpreterBytes, CopiesMovesAndFillsAsTheCLibrary) {
    unsigned char ours[96];
    unsigned char theirs[96];
    auto start = [&] {
        for (std::size_t i = 0; i < sizeof ours; ++i) ours[i] = theirs[i] = static_cast<unsigned char>(i * 7 + 1);
    };
    for (std::size_t size = 0; size <= 40; ++size) {
        for (std::size_t from = 0; from <= 40; from += 3) {
            for (std::size_t to = 0; to <= 40; ++to) {
                start();
                bytes::move(ours + to, ours + from, size);
                std::memmove(theirs + to, theirs + from, size);
                ASSERT_EQ(std::memcmp(ours, theirs, sizeof ours), 0) << size << " " << from << " " << to;
                if (to + size <= from || from + size <= to) {
                    start();
                    bytes::copy(ours + to, ours + from, size);
                    std::memcpy(theirs + to, theirs + from, size);
                    ASSERT_EQ(std::memcmp(ours, theirs, sizeof ours), 0) << size << " " << from << " " << to;
                }
            }
        }
        start();
        bytes::fill(ours + 5, 0xA5, size);
        std::memset(theirs + 5, 0xA5, size);
        ASSERT_EQ(std::memcmp(ours, theirs, sizeof ours), 0) << size;
    }
}
#endif

}  // namespace
}  // namespace tw::platform::posix
