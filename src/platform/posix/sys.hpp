#pragma once
// The system calls of the bundled command interpreter, made directly, so that the
// interpreter needs no C library: it starts once per line of a table, and the C
// library's start-up costs more than the copy it is started for. Each call gives
// its result, or the negated host error (-ENOENT, ...), as the kernel does. The
// program's file services list directories through them too.
//
// A call that a signal interrupts before it did anything is made again, unless a
// handler has noted a break (below): the interpreter's handlers only note one,
// which the copy and the prompt look at between calls. The reads, writes and
// copies give -EINTR back, for their callers look at the break between pieces, and
// so do the wait for input and close, which Linux completes even when it says so.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>

#if !defined(__x86_64__)
#include <unistd.h>
#endif

namespace tw::platform::sys {

#if defined(__x86_64__)
inline long call(long number, long a = 0, long b = 0, long c = 0, long d = 0, long e = 0, long f = 0) {
    register long r10 __asm__("r10") = d;
    register long r8 __asm__("r8") = e;
    register long r9 __asm__("r9") = f;
    long result;
    __asm__ volatile("syscall"
                     : "=a"(result)
                     : "a"(number), "D"(a), "S"(b), "d"(c), "r"(r10), "r"(r8), "r"(r9)
                     : "rcx", "r11", "memory");
    return result;
}
#else
// Elsewhere the interpreter is a hosted program; the C library makes the call.
inline long call(long number, long a = 0, long b = 0, long c = 0, long d = 0, long e = 0, long f = 0) {
    long result = ::syscall(number, a, b, c, d, e, f);
    return result < 0 ? -errno : result;
}
#endif

// The break or request to end that a signal handler of the process's own has
// noted (its signal), or 0: the one place that knows whether the process is to
// stop what it waits for. While one is noted, a call that a signal interrupts
// gives up with -EINTR, so that no wait on the host (a FIFO without its other end,
// a pipe nobody drains, a lock) holds the end back; while none is, the signal
// asked for nothing (a child's end, a key, a stop and continue), and the call is
// made again. The program's handlers and the interpreter's note it; only the
// interpreter, whose break at its prompt ends one command, clears it again.
inline volatile sig_atomic_t noted_break = 0;

// Whether a call that answered `result` is to be made again.
inline bool to_make_again(long result) { return result == -EINTR && noted_break == 0; }

// The call, made again for as long as a signal that asked for nothing interrupts it.
inline long restarting(long number, long a = 0, long b = 0, long c = 0, long d = 0, long e = 0) {
    long result;
    do result = call(number, a, b, c, d, e);
    while (to_make_again(result));
    return result;
}

template <class T>
long word(T value) {
    if constexpr (requires { static_cast<long>(value); }) return static_cast<long>(value);
    else return reinterpret_cast<long>(value);
}

inline long read(int fd, void* buffer, std::size_t size) { return call(SYS_read, fd, word(buffer), word(size)); }
inline long write(int fd, const void* buffer, std::size_t size) {
    return call(SYS_write, fd, word(buffer), word(size));
}
inline long open_at(int directory, const char* path, int flags, unsigned mode = 0) {
    return restarting(SYS_openat, directory, word(path), flags, mode);
}
inline long open(const char* path, int flags, unsigned mode = 0) { return open_at(AT_FDCWD, path, flags, mode); }
inline long close(int fd) { return call(SYS_close, fd); }
inline long dup(int fd) { return restarting(SYS_fcntl, fd, F_DUPFD_CLOEXEC, 0); }
inline long status_at(int directory, const char* path, struct stat& info, int flags) {
    return restarting(SYS_newfstatat, directory, word(path), word(&info), flags);
}
inline long status(const char* path, struct stat& info) { return status_at(AT_FDCWD, path, info, 0); }
inline long link_status(const char* path, struct stat& info) {
    return status_at(AT_FDCWD, path, info, AT_SYMLINK_NOFOLLOW);
}
inline long file_status(int fd, struct stat& info) { return status_at(fd, "", info, AT_EMPTY_PATH); }
inline long change_mode(int fd, unsigned mode) { return restarting(SYS_fchmod, fd, mode); }
inline long may_write(const char* path) { return restarting(SYS_faccessat, AT_FDCWD, word(path), 2 /* W_OK */); }
inline long read_link(const char* path, char* buffer, std::size_t size) {
    return restarting(SYS_readlinkat, AT_FDCWD, word(path), word(buffer), word(size));
}
inline long link_at(int from_directory, const char* from, int to_directory, const char* to, int flags) {
    return restarting(SYS_linkat, from_directory, word(from), to_directory, word(to), flags);
}
inline long rename(const char* from, const char* to, unsigned flags = 0) {
    return restarting(SYS_renameat2, AT_FDCWD, word(from), AT_FDCWD, word(to), flags);
}
inline long unlink(const char* path) { return restarting(SYS_unlinkat, AT_FDCWD, word(path), 0); }
inline long copy_range(int in, int out, std::size_t size) {
    return call(SYS_copy_file_range, in, 0, out, 0, word(size), 0);
}
inline long send_file(int out, int in, std::size_t size) { return call(SYS_sendfile, out, in, 0, word(size)); }
inline long directory_entries(int fd, void* buffer, std::size_t size) {
    return restarting(SYS_getdents64, fd, word(buffer), word(size));
}
inline long sync(int fd) { return restarting(SYS_fsync, fd); }
inline long working_directory(char* buffer, std::size_t size) { return restarting(SYS_getcwd, word(buffer), word(size)); }
inline long random_bytes(void* buffer, std::size_t size) { return restarting(SYS_getrandom, word(buffer), word(size), 0); }
inline long lock(int fd, int operation) { return restarting(SYS_flock, fd, operation); }
inline long terminal_attributes(int fd, void* termios) { return restarting(SYS_ioctl, fd, 0x5401 /* TCGETS */, word(termios)); }
inline long effective_user() { return call(SYS_geteuid); }
inline long process_id() { return call(SYS_getpid); }
inline long send_signal(long process, int signal) { return call(SYS_kill, process, signal); }
inline long map(std::size_t size) {
    return call(SYS_mmap, 0, word(size), 3 /* PROT_READ | PROT_WRITE */, 0x22 /* MAP_PRIVATE | MAP_ANONYMOUS */, -1, 0);
}
inline long unmap(void* address, std::size_t size) { return call(SYS_munmap, word(address), word(size)); }
[[noreturn]] inline void exit(int status) {
    for (;;) call(SYS_exit_group, status);
}

// The kernel's own form of sigaction, which differs from the C library's.
struct KernelSignalAction {
    void (*handler)(int);
    unsigned long flags;
    void (*restorer)();
    std::uint64_t mask;
};
inline constexpr unsigned long restorer_flag = 0x04000000;  // SA_RESTORER

// A handler returns through rt_sigreturn, which the kernel reaches only through a
// trampoline of the caller's (signal_return.cpp) when no C library gives one.
extern "C" void tw_signal_return();

// Sets a signal's handler (or SIG_DFL, SIG_IGN) and gives the one before; no
// restart: a blocking call under way returns -EINTR.
inline long set_handler(int signal, void (*handler)(int), void (**previous)(int) = nullptr) {
#if defined(__x86_64__)
    KernelSignalAction action{handler, restorer_flag, tw_signal_return, 0};
    KernelSignalAction before{};
    long result = call(SYS_rt_sigaction, signal, word(&action), word(&before), sizeof action.mask);
    if (previous) *previous = before.handler;
#else
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    struct sigaction before {};
    long result = ::sigaction(signal, &action, &before) == 0 ? 0 : -errno;
    if (previous) *previous = before.sa_handler;
#endif
    return result;
}

using SignalMask = std::uint64_t;

constexpr SignalMask mask_of(int signal) { return SignalMask{1} << (signal - 1); }

inline long unblock(int signal) {
    SignalMask mask = mask_of(signal);
    return call(SYS_rt_sigprocmask, SIG_UNBLOCK, word(&mask), 0, sizeof mask);
}

// Blocks the signals of `mask`; gives the mask before.
inline SignalMask block(SignalMask mask) {
    SignalMask before = 0;
    call(SYS_rt_sigprocmask, SIG_BLOCK, word(&mask), word(&before), sizeof mask);
    return before;
}

inline long set_mask(SignalMask mask) { return call(SYS_rt_sigprocmask, SIG_SETMASK, word(&mask), 0, sizeof mask); }

// Waits until `fd` has input, with `mask` as the signal mask while it waits, so a
// signal blocked until the call is taken during it; -EINTR when one came.
inline long wait_for_input(int fd, SignalMask mask) {
    struct {
        int fd;
        short events;
        short returned;
    } entry{fd, 1 /* POLLIN */, 0};
    return call(SYS_ppoll, word(&entry), 1, 0, word(&mask), sizeof mask);
}

}  // namespace tw::platform::sys
