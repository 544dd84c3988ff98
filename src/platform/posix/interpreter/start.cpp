// The interpreter's own start and the little runtime its C++ needs, in place of a C
// library: the entry point, the constructors of static objects, the memory
// functions the compiler calls. The heap (heap.cpp) and the run from the words to
// the exit (entry.cpp) are the hosted start's too, so that the sanitizer build
// runs them.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/posix/interpreter/bytes.hpp"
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
    tw::platform::posix::run_interpreter(argc, argv, environment);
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
    tw::platform::posix::bytes::copy(static_cast<unsigned char*>(to), static_cast<const unsigned char*>(from), size);
    return to;
}

void* memmove(void* to, const void* from, std::size_t size) {
    tw::platform::posix::bytes::move(static_cast<unsigned char*>(to), static_cast<const unsigned char*>(from), size);
    return to;
}

void* memset(void* to, int value, std::size_t size) {
    tw::platform::posix::bytes::fill(static_cast<unsigned char*>(to), static_cast<unsigned char>(value), size);
    return to;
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

// The one instantiation the library's headers leave to its shared object even when
// told to instantiate everything in the program.
template class std::allocator<char>;

// What the standard library's templates call where a hosted program would throw:
// none of these can happen in the interpreter's use, so each is a plain end, the
// first three as the heap ends a process out of memory.
namespace std {
[[noreturn]] void __throw_bad_alloc() { sys::exit(1); }
[[noreturn]] void __throw_bad_array_new_length() { sys::exit(1); }
[[noreturn]] void __throw_length_error(const char*) { sys::exit(1); }
[[noreturn]] void __throw_logic_error(const char*) { sys::exit(255); }
[[noreturn]] void __throw_out_of_range(const char*) { sys::exit(255); }
[[noreturn]] void __throw_out_of_range_fmt(const char*, ...) { sys::exit(255); }
[[noreturn]] void __throw_bad_function_call() { sys::exit(255); }
}  // namespace std
