#pragma once
// Every system call of the program and of its bundled command interpreter, in one
// layer with one form: each call gives its result, or the negated host error
// (-ENOENT, ...), as the kernel does. Most are made directly, so that the
// interpreter needs no C library: it starts once per line of a table, and the C
// library's start-up costs more than the copy it is started for. Those whose
// kernel form differs from the C library's, or that the C library keeps state
// for (terminal modes, signal actions and masks, timers, the working directory),
// are made through it (through_library), by the program only, in the same form.
//
// A call that a signal interrupts before it did anything is made again, unless a
// handler has noted a break (noted_break, below): one rule for every call. The
// reads, writes and copies give -EINTR back, for their callers look at the break
// between pieces (sys::again makes one again by the rule), and so do the waits
// for input and close, which Linux completes even when it says so.
//
// Every call passes one point first (answered_in_place), where a test may answer
// in place of the kernel (stand_in): an interruption, a failure that a real host
// cannot be made to give at that moment.
//
// The calls that the signal handlers make are async-signal-safe: those made
// directly touch nothing but their arguments, and the C library's sigaction,
// sigprocmask, tcgetattr, tcsetattr, raise and timer_settime are so by POSIX.

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>

#include <poll.h>
#include <sched.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>

namespace tw::platform::sys {

#if defined(__x86_64__)
inline long kernel(long number, long a, long b, long c, long d, long e, long f) {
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
inline long kernel(long number, long a, long b, long c, long d, long e, long f) {
    long result = ::syscall(number, a, b, c, d, e, f);
    return result < 0 ? -errno : result;
}
#endif

// A test's answer in place of the kernel's: given the call's number (SYS_...) and
// its arguments, it sets `answer` and gives true, or gives false to let the call
// be made. Set only while no other thread and no handler of the test's runs.
using StandIn = bool (*)(long number, const long (&arguments)[6], long& answer);
inline StandIn stand_in = nullptr;

// Whether the test's stand-in answered the call, and its answer.
inline bool answered_in_place(long number, const long (&arguments)[6], long& answer) {
    return stand_in != nullptr && stand_in(number, arguments, answer);
}

// The call by its number: the stand-in's answer, or the kernel's.
inline long call(long number, long a = 0, long b = 0, long c = 0, long d = 0, long e = 0, long f = 0) {
    long answer;
    if (answered_in_place(number, {a, b, c, d, e, f}, answer)) return answer;
    return kernel(number, a, b, c, d, e, f);
}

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
template <class Call>
long again(Call made) {
    long result;
    do result = made();
    while (to_make_again(result));
    return result;
}

inline long restarting(long number, long a = 0, long b = 0, long c = 0, long d = 0, long e = 0) {
    return again([&] { return call(number, a, b, c, d, e); });
}

// A call made through the C library: `number` is the system call that the library
// makes, as the stand-in sees it; the library's -1 becomes -errno, as do the
// error numbers that the thread calls give back themselves.
template <class Made>
long through_library(long number, const long (&arguments)[6], Made made) {
    long answer;
    if (answered_in_place(number, arguments, answer)) return answer;
    const long result = made();
    return result == -1 ? -errno : result;
}
template <class Made>
long through_library_again(long number, const long (&arguments)[6], Made made) {
    return again([&] { return through_library(number, arguments, made); });
}

template <class T>
long word(T value) {
    if constexpr (requires { static_cast<long>(value); }) return static_cast<long>(value);
    else return reinterpret_cast<long>(value);
}

inline long read(int fd, void* buffer, std::size_t size) { return call(SYS_read, fd, word(buffer), word(size)); }
inline long read_at(int fd, void* buffer, std::size_t size, long offset) {
    return call(SYS_pread64, fd, word(buffer), word(size), offset);
}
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
inline long seek(int fd, long offset, int whence) { return restarting(SYS_lseek, fd, offset, whence); }
inline long cut(int fd, long length) { return restarting(SYS_ftruncate, fd, length); }
inline long control(int fd, int command, long argument = 0) { return restarting(SYS_fcntl, fd, command, argument); }
inline long device_control(int fd, unsigned long request, void* argument) {
    return restarting(SYS_ioctl, fd, word(request), word(argument));
}
inline long may_access(const char* path, int mode) { return restarting(SYS_access, word(path), mode); }
inline long read_own_link(const char* path, char* buffer, std::size_t size) {
    return restarting(SYS_readlink, word(path), word(buffer), word(size));
}
inline long file_system_status(int fd, void* info) { return restarting(SYS_fstatfs, fd, word(info)); }
// The limits of the process's own (a struct rlimit).
inline long resource_limit(int resource, void* limit) { return call(SYS_prlimit64, 0, resource, 0, word(limit)); }
inline long wait_for(long process, int& status, int options) {
    return restarting(SYS_wait4, process, word(&status), options, 0);
}
// A child's state without reaping it, or waiting for it (a siginfo_t).
inline long wait_info(int id_type, long id, void* info, int options) {
    return restarting(SYS_waitid, id_type, id, word(info), options, 0);
}
inline long process_control(int option, long argument) { return restarting(SYS_prctl, option, argument); }
inline long set_group(long process, long group) { return restarting(SYS_setpgid, process, group); }
inline long effective_user() { return call(SYS_geteuid); }
inline long session_of(long process) { return call(SYS_getsid, process); }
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
// trampoline of the caller's (interpreter/signal_return.cpp) when no C library
// gives one.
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
    long result = through_library(SYS_rt_sigaction, {signal, word(&action), word(&before)},
                                  [&] { return static_cast<long>(::sigaction(signal, &action, &before)); });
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

// Made through the C library (through_library, above).

inline long terminal_modes(int fd, termios& modes) {
    return through_library(SYS_ioctl, {fd, TCGETS, word(&modes)}, [&] { return ::tcgetattr(fd, &modes); });
}
inline long set_terminal_modes(int fd, int when, const termios& modes) {
    return through_library_again(SYS_ioctl, {fd, TCSETS + when, word(&modes)},
                                 [&] { return ::tcsetattr(fd, when, &modes); });
}
// 0, the path in `buffer`. The C library's, which refuses a working directory that
// the root does not reach.
inline long current_directory(char* buffer, std::size_t size) {
    return through_library_again(SYS_getcwd, {word(buffer), word(size)},
                                 [&] { return ::getcwd(buffer, size) != nullptr ? 0L : -1L; });
}
// 0 when `fd` is a terminal.
inline long check_terminal(int fd) {
    return through_library(SYS_ioctl, {fd, TCGETS}, [&] { return ::isatty(fd) == 1 ? 0L : -1L; });
}
inline long terminal_group(int fd) {
    return through_library(SYS_ioctl, {fd, TIOCGPGRP}, [&] { return static_cast<long>(::tcgetpgrp(fd)); });
}
inline long terminal_session(int fd) {
    return through_library(SYS_ioctl, {fd, TIOCGSID}, [&] { return static_cast<long>(::tcgetsid(fd)); });
}
inline long own_group() {
    return through_library(SYS_getpgid, {}, [] { return static_cast<long>(::getpgrp()); });
}
inline long set_action(int signal, const struct sigaction* action, struct sigaction* before) {
    return through_library(SYS_rt_sigaction, {signal, word(action), word(before)},
                           [&] { return static_cast<long>(::sigaction(signal, action, before)); });
}
inline long set_signal_mask(int how, const sigset_t* mask, sigset_t* before) {
    return through_library(SYS_rt_sigprocmask, {how, word(mask), word(before)},
                           [&] { return static_cast<long>(::sigprocmask(how, mask, before)); });
}
// The calling thread's mask, as the C library keeps it (its own signals aside).
inline long set_thread_mask(int how, const sigset_t* mask, sigset_t* before) {
    return through_library(SYS_rt_sigprocmask, {how, word(mask), word(before)}, [&] {
        const int failed = ::pthread_sigmask(how, mask, before);
        if (failed == 0) return 0L;
        errno = failed;
        return -1L;
    });
}
inline long pending_signals(sigset_t& pending) {
    return through_library(SYS_rt_sigpending, {word(&pending)}, [&] { return static_cast<long>(::sigpending(&pending)); });
}
// Sleeps until a signal that `mask` lets in comes, or `fds` are ready, or the time
// has passed; -EINTR for a signal, never made again.
inline long sleep_until(pollfd* fds, std::size_t count, const timespec* timeout, const sigset_t* mask) {
    return through_library(SYS_ppoll, {word(fds), word(count), word(timeout), word(mask)},
                           [&] { return static_cast<long>(::ppoll(fds, count, timeout, mask)); });
}
inline long poll_for(pollfd* fds, std::size_t count, int milliseconds) {
    return through_library(SYS_poll, {word(fds), word(count), milliseconds},
                           [&] { return static_cast<long>(::poll(fds, count, milliseconds)); });
}
// Takes a pending signal of `set`, waiting for one as long as `timeout`.
inline long take_signal(const sigset_t* set, const timespec* timeout) {
    return through_library(SYS_rt_sigtimedwait, {word(set), 0, word(timeout)},
                           [&] { return static_cast<long>(::sigtimedwait(set, nullptr, timeout)); });
}
// The CPUs the process may run on (the C library's form: the whole set filled).
inline long cpu_mask(cpu_set_t& mask) {
    return through_library(SYS_sched_getaffinity, {0, sizeof mask, word(&mask)},
                           [&] { return static_cast<long>(::sched_getaffinity(0, sizeof mask, &mask)); });
}
inline long set_cpu_mask(const cpu_set_t& mask) {
    return through_library(SYS_sched_setaffinity, {0, sizeof mask, word(&mask)},
                           [&] { return static_cast<long>(::sched_setaffinity(0, sizeof mask, &mask)); });
}
inline long make_timer(clockid_t clock, sigevent& event, timer_t& timer) {
    return through_library(SYS_timer_create, {clock, word(&event), word(&timer)},
                           [&] { return static_cast<long>(::timer_create(clock, &event, &timer)); });
}
inline long set_timer(timer_t timer, const itimerspec& every) {
    return through_library(SYS_timer_settime, {0, 0, word(&every)},
                           [&] { return static_cast<long>(::timer_settime(timer, 0, &every, nullptr)); });
}
inline long suspend(const sigset_t* mask) {
    return through_library(SYS_rt_sigsuspend, {word(mask)}, [&] { return static_cast<long>(::sigsuspend(mask)); });
}
inline long raise_signal(int signal) {
    return through_library(SYS_tgkill, {signal}, [&] { return static_cast<long>(::raise(signal)); });
}
inline long pipe_pair(int (&ends)[2], int flags) {
    return through_library(SYS_pipe2, {word(&ends[0]), flags}, [&] { return static_cast<long>(::pipe2(ends, flags)); });
}
inline long execute(const char* path, char* const* arguments, char* const* environment) {
    return through_library_again(SYS_execve, {word(path), word(arguments), word(environment)},
                                 [&] { return static_cast<long>(::execve(path, arguments, environment)); });
}

}  // namespace tw::platform::sys
