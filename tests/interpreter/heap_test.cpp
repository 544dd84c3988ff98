// The interpreter's heap, as the interpreter has it: this test's own operator new
// and delete are the heap's, so everything here, GoogleTest too, runs on it. Built
// with the address sanitizer, the heap's room that is no block's is caught.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <utility>
#include <vector>

#include "platform/posix/interpreter/heap.hpp"

namespace tw::platform::posix::heap {
namespace {

bool aligned(const void* block) { return reinterpret_cast<std::uintptr_t>(block) % 16 == 0; }

TEST(InterpreterHeap, BlocksOfEverySizeAreTheirsAlone) {
    const std::size_t sizes[] = {0, 1, 15, 16, 17, 100, 4096, 65535, largest_class, largest_class + 1, 1 << 20};
    std::vector<std::pair<unsigned char*, std::size_t>> blocks;
    for (int round = 0; round < 3; ++round) {
        for (std::size_t size : sizes) {
            auto* block = static_cast<unsigned char*>(allocate(size));
            ASSERT_TRUE(aligned(block)) << size;
            std::memset(block, static_cast<int>(blocks.size() & 0xFF), size);
            blocks.emplace_back(block, size);
        }
    }
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        auto [block, size] = blocks[i];
        for (std::size_t at = 0; at < size; ++at)
            ASSERT_EQ(block[at], static_cast<unsigned char>(i & 0xFF)) << "block " << i << " byte " << at;
    }
    for (auto [block, size] : blocks) release(block);
}

TEST(InterpreterHeap, AFreedBlockIsTheNextOfItsClass) {
    void* first = allocate(40);
    void* second = allocate(40);
    release(first);
    EXPECT_EQ(allocate(33), first);
    EXPECT_NE(allocate(40), second);
    release(second);
    EXPECT_EQ(allocate(64), second);
    // Another class takes none of them.
    void* other = allocate(65);
    EXPECT_NE(other, first);
    EXPECT_NE(other, second);
    release(nullptr);
}

#if TW_ADDRESS_SANITIZER
TEST(InterpreterHeapDeathTest, WhatIsNoBlocksIsCaught) {
    auto* block = static_cast<volatile unsigned char*>(allocate(20));
    block[19] = 1;
    EXPECT_DEATH(block[20] = 1, "use-after-poison");
    EXPECT_DEATH((void)block[-1], "use-after-poison");
    auto* freed = static_cast<volatile unsigned char*>(allocate(100));
    release(const_cast<unsigned char*>(freed));
    EXPECT_DEATH((void)freed[50], "use-after-poison");
    auto* large = static_cast<volatile unsigned char*>(allocate(largest_class + 10));
    large[largest_class + 9] = 1;
    EXPECT_DEATH((void)large[-8], "use-after-poison");
}
#endif

}  // namespace
}  // namespace tw::platform::posix::heap
