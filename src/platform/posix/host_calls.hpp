#pragma once
// The C library's calls of the program's platform layer that a signal can
// interrupt before they did anything, each made again until it is not, as long as
// the signal asked for nothing: a key, a child's end, a stop and continue are
// noted by their handlers for the statement poll. Once a break or a request to end
// has come (sys::noted_break), an interrupted call gives up with EINTR instead,
// which its caller answers as a call that the break ended: the run is to end, and
// no wait on the host may hold it. Close is not among them: Linux releases the
// descriptor even when it reports EINTR.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <type_traits>

#include "platform/posix/sys.hpp"

namespace tw::platform::posix::host {

// Whether a call that has just failed is to be made again: a signal interrupted
// it, and no break or request to end has come.
inline bool to_make_again() { return errno == EINTR && sys::noted_break == 0; }

// A call fails with -1, or with a null pointer for one that gives a pointer.
template <class Call>
auto again(Call call) {
    decltype(call()) result;
    for (;;) {
        result = call();
        bool failed;
        if constexpr (std::is_pointer_v<decltype(result)>) failed = result == nullptr;
        else failed = result == -1;
        if (!failed || !to_make_again()) return result;
    }
}

inline int open(const char* path, int flags, mode_t mode = 0) {
    return again([&] { return ::open(path, flags, mode); });
}
inline off_t seek(int fd, off_t offset, int whence) { return again([&] { return ::lseek(fd, offset, whence); }); }
inline int cut(int fd, off_t length) { return again([&] { return ::ftruncate(fd, length); }); }
inline int lock(int fd, int operation) { return again([&] { return ::flock(fd, operation); }); }
inline int status(const char* path, struct stat& status) { return again([&] { return ::stat(path, &status); }); }
inline int link_status(const char* path, struct stat& status) {
    return again([&] { return ::lstat(path, &status); });
}
inline int file_status(int fd, struct stat& status) { return again([&] { return ::fstat(fd, &status); }); }
inline int sync(int fd) { return again([&] { return ::fsync(fd); }); }
inline int remove(const char* path) { return again([&] { return ::unlink(path); }); }
inline ssize_t read(int fd, void* bytes, std::size_t count) { return again([&] { return ::read(fd, bytes, count); }); }
inline ssize_t write(int fd, const void* bytes, std::size_t count) {
    return again([&] { return ::write(fd, bytes, count); });
}
inline int duplicate(int fd) { return again([&] { return ::fcntl(fd, F_DUPFD_CLOEXEC, 0); }); }
inline int set_terminal(int fd, int when, const termios& modes) {
    return again([&] { return ::tcsetattr(fd, when, &modes); });
}
inline pid_t wait_for(pid_t pid, int& status, int options) {
    return again([&] { return ::waitpid(pid, &status, options); });
}

}  // namespace tw::platform::posix::host
