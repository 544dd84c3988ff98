// The interpreter's heap (heap.hpp). The interpreter is single-threaded and
// short-lived; what is freed is kept for reuse, and the process's end returns the
// rest. Built with the address sanitizer, the heap tells it which bytes are no
// block's, so that a read or write beyond a block, or into one freed, is caught
// there as it would be in the C library's heap.

#include "platform/posix/interpreter/heap.hpp"

#include <cstdint>
#include <new>

#include "platform/posix/sys.hpp"

#if TW_ADDRESS_SANITIZER
#include <sanitizer/asan_interface.h>
#define TW_NO_BLOCKS(start, size) ASAN_POISON_MEMORY_REGION(start, size)
#define TW_BLOCK(start, size) ASAN_UNPOISON_MEMORY_REGION(start, size)
#else
#define TW_NO_BLOCKS(start, size) ((void)(start), (void)(size))
#define TW_BLOCK(start, size) ((void)(start), (void)(size))
#endif

namespace sys = tw::platform::sys;

namespace tw::platform::posix::heap {

namespace {

struct FreeBlock {
    FreeBlock* next;
};

// One object, its lists before its arena: every page of memory the interpreter
// touches costs a fault at each start, so the few words it uses lie together with
// the start of the arena, which this file, linked last, puts at the end of all.
struct Heap {
    FreeBlock* free_lists[size_classes];
    std::size_t arena_used;
    alignas(16) unsigned char arena[256 * 1024];
};
Heap heap;
FreeBlock** const free_lists = heap.free_lists;

int class_of(std::size_t size) {
    int index = 0;
    while ((std::size_t{16} << index) < size) ++index;
    return index;
}

// The command did not do its work; the copy never started or is abandoned, and an
// unnamed temporary file goes with the process.
[[noreturn]] void out_of_memory() { sys::exit(1); }

unsigned char* mapped_block(std::size_t whole) {
    long mapped = sys::map(whole);
    if (mapped < 0 && mapped > -4096) out_of_memory();
    return reinterpret_cast<unsigned char*>(mapped);
}

void* handed_out(unsigned char* block, std::size_t tag, std::size_t size, std::size_t room) {
    TW_BLOCK(block, block_header);
    *reinterpret_cast<std::size_t*>(block) = tag;
    // The header and the room past `size` are no part of the block.
    TW_NO_BLOCKS(block, block_header);
    TW_BLOCK(block + block_header, size);
    TW_NO_BLOCKS(block + block_header + size, room - size);
    return block + block_header;
}

}  // namespace

void* allocate(std::size_t size) {
    if (size == 0) size = 1;
    if (size > largest_class) {
        std::size_t whole = size + block_header;
        return handed_out(mapped_block(whole), whole, size, size);
    }
    int index = class_of(size);
    std::size_t room = std::size_t{16} << index;
    if (FreeBlock* block = free_lists[index]) {
        TW_BLOCK(block, sizeof(FreeBlock));
        free_lists[index] = block->next;
        return handed_out(reinterpret_cast<unsigned char*>(block) - block_header, static_cast<std::size_t>(index),
                          size, room);
    }
    std::size_t whole = room + block_header;
    unsigned char* block;
    if (heap.arena_used + whole <= sizeof heap.arena) {
        if (heap.arena_used == 0) TW_NO_BLOCKS(heap.arena, sizeof heap.arena);
        block = heap.arena + heap.arena_used;
        heap.arena_used += whole;
    } else {
        block = mapped_block(whole);
    }
    return handed_out(block, static_cast<std::size_t>(index), size, room);
}

void release(void* pointer) {
    if (!pointer) return;
    auto* block = static_cast<unsigned char*>(pointer) - block_header;
    TW_BLOCK(block, block_header);
    std::size_t tag = *reinterpret_cast<std::size_t*>(block);
    TW_NO_BLOCKS(block, block_header);
    if (tag >= static_cast<std::size_t>(size_classes)) {
        sys::unmap(block, tag);
        return;
    }
    auto* free_block = static_cast<FreeBlock*>(pointer);
    TW_BLOCK(free_block, std::size_t{16} << tag);
    free_block->next = free_lists[tag];
    free_lists[tag] = free_block;
    // A freed block is no block until it is handed out again; its list's link too.
    TW_NO_BLOCKS(free_block, std::size_t{16} << tag);
}

}  // namespace tw::platform::posix::heap

using tw::platform::posix::heap::allocate;
using tw::platform::posix::heap::release;

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void operator delete(void* pointer) noexcept { release(pointer); }
void operator delete[](void* pointer) noexcept { release(pointer); }
void operator delete(void* pointer, std::size_t) noexcept { release(pointer); }
void operator delete[](void* pointer, std::size_t) noexcept { release(pointer); }
