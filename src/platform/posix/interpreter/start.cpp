// The interpreter's own start and the little runtime its C++ needs, in place of a C
// library: the entry point, the constructors of static objects, the memory
// functions the compiler calls, and the heap. The interpreter is single-threaded
// and short-lived; what is freed is kept for reuse, and the process's end returns
// the rest.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

#include "platform/posix/interpreter/bytes.hpp"
#include "platform/posix/interpreter/charset.hpp"
#include "platform/posix/interpreter/entry.hpp"
#include "platform/posix/sys.hpp"

namespace sys = tw::platform::sys;

extern "C" {

// Both arrays are laid out by the linker in a static program.
extern void (*__preinit_array_start[])(int, char**, char**) __attribute__((visibility("hidden")));
extern void (*__preinit_array_end[])(int, char**, char**) __attribute__((visibility("hidden")));
extern void (*__init_array_start[])(int, char**, char**) __attribute__((visibility("hidden")));
extern void (*__init_array_end[])(int, char**, char**) __attribute__((visibility("hidden")));

[[noreturn]] __attribute__((used)) void tw_start(long* stack) {
    int argc = static_cast<int>(stack[0]);
    char** argv = reinterpret_cast<char**>(stack + 1);
    char** environment = argv + argc + 1;
    for (auto* init = __preinit_array_start; init != __preinit_array_end; ++init) (*init)(argc, argv, environment);
    for (auto* init = __init_array_start; init != __init_array_end; ++init) (*init)(argc, argv, environment);
    tw::platform::posix::use_host_locale(environment);
    sys::exit(tw::platform::posix::run_interpreter(argc, argv));
}

// The kernel leaves the words on the stack; the call needs it 16-byte aligned.
__asm__(".text\n"
        ".globl _start\n"
        ".type _start,@function\n"
        "_start:\n"
        "  xor %ebp, %ebp\n"
        "  mov %rsp, %rdi\n"
        "  and $-16, %rsp\n"
        "  call tw_start\n"
        "  hlt\n");

void* memcpy(void* to, const void* from, std::size_t size) {
    void* start = to;
    __asm__ volatile("rep movsb" : "+D"(to), "+S"(from), "+c"(size) : : "memory");
    return start;
}

void* memmove(void* to, const void* from, std::size_t size) {
    auto* target = static_cast<unsigned char*>(to);
    const auto* source = static_cast<const unsigned char*>(from);
    if (target <= source || target >= source + size) return memcpy(to, from, size);
    // Overlapping with the target above: from the end, backwards.
    const unsigned char* source_end = source + size - 1;
    unsigned char* target_end = target + size - 1;
    __asm__ volatile("std\n rep movsb\n cld" : "+D"(target_end), "+S"(source_end), "+c"(size) : : "memory");
    return to;
}

void* memset(void* to, int value, std::size_t size) {
    void* start = to;
    __asm__ volatile("rep stosb" : "+D"(to), "+c"(size) : "a"(value) : "memory");
    return start;
}

int memcmp(const void* a, const void* b, std::size_t size) {
    return tw::platform::posix::bytes::compare(static_cast<const unsigned char*>(a),
                                               static_cast<const unsigned char*>(b), size);
}

void* memchr(const void* text, int value, std::size_t size) {
    const unsigned char* found = tw::platform::posix::bytes::find(static_cast<const unsigned char*>(text),
                                                                  static_cast<unsigned char>(value), size);
    return const_cast<unsigned char*>(found);
}

std::size_t strlen(const char* text) {
    std::size_t length = 0;
    while (text[length]) ++length;
    return length;
}

void* __dso_handle = nullptr;
// Static objects live until the process ends; nothing needs their destructors.
int __cxa_atexit(void (*)(void*), void*, void*) { return 0; }
[[noreturn]] void __cxa_pure_virtual() { sys::exit(255); }
[[noreturn]] void abort() noexcept {
    sys::set_handler(SIGABRT, SIG_DFL);
    sys::send_signal(sys::process_id(), SIGABRT);
    sys::exit(134);
}

}  // extern "C"

namespace {

// Free blocks are kept in lists by size class (16 bytes to 64 KiB, doubling); a
// larger block is mapped and unmapped on its own. Every block is preceded by its
// class in a 16-byte header.
constexpr std::size_t header = 16;
constexpr int classes = 13;
constexpr std::size_t largest = std::size_t{16} << (classes - 1);

struct FreeBlock {
    FreeBlock* next;
};

// One object, its lists before its arena: every page of memory the interpreter
// touches costs a fault at each start, so the few words it uses lie together with
// the start of the arena, which this file, linked last, puts at the end of all.
struct Heap {
    FreeBlock* free_lists[classes];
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

void* allocate(std::size_t size) {
    if (size == 0) size = 1;
    if (size > largest) {
        long mapped = sys::map(size + header);
        if (mapped < 0 && mapped > -4096) out_of_memory();
        auto* block = reinterpret_cast<unsigned char*>(mapped);
        *reinterpret_cast<std::size_t*>(block) = size + header;
        return block + header;
    }
    int index = class_of(size);
    if (FreeBlock* block = free_lists[index]) {
        free_lists[index] = block->next;
        return block;
    }
    std::size_t whole = (std::size_t{16} << index) + header;
    unsigned char* block;
    if (heap.arena_used + whole <= sizeof heap.arena) {
        block = heap.arena + heap.arena_used;
        heap.arena_used += whole;
    } else {
        long mapped = sys::map(whole);
        if (mapped < 0 && mapped > -4096) out_of_memory();
        block = reinterpret_cast<unsigned char*>(mapped);
    }
    *reinterpret_cast<std::size_t*>(block) = static_cast<std::size_t>(index);
    return block + header;
}

void release(void* pointer) {
    if (!pointer) return;
    auto* block = static_cast<unsigned char*>(pointer) - header;
    std::size_t tag = *reinterpret_cast<std::size_t*>(block);
    if (tag >= static_cast<std::size_t>(classes)) {
        sys::unmap(block, tag);
        return;
    }
    auto* free_block = static_cast<FreeBlock*>(pointer);
    free_block->next = free_lists[tag];
    free_lists[tag] = free_block;
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void operator delete(void* pointer) noexcept { release(pointer); }
void operator delete[](void* pointer) noexcept { release(pointer); }
void operator delete(void* pointer, std::size_t) noexcept { release(pointer); }
void operator delete[](void* pointer, std::size_t) noexcept { release(pointer); }

// The one instantiation the library's headers leave to its shared object even when
// told to instantiate everything in the program.
template class std::allocator<char>;

// What the standard library's templates call where a hosted program would throw:
// none of these can happen in the interpreter's use, so each is a plain end.
namespace std {
[[noreturn]] void __throw_bad_alloc() { out_of_memory(); }
[[noreturn]] void __throw_bad_array_new_length() { out_of_memory(); }
[[noreturn]] void __throw_length_error(const char*) { out_of_memory(); }
[[noreturn]] void __throw_logic_error(const char*) { sys::exit(255); }
[[noreturn]] void __throw_out_of_range(const char*) { sys::exit(255); }
[[noreturn]] void __throw_out_of_range_fmt(const char*, ...) { sys::exit(255); }
[[noreturn]] void __throw_bad_function_call() { sys::exit(255); }
}  // namespace std
