#pragma once
// A directory's entries, read with the kernel's own call, and the path walk's
// other host calls, for the file services and the bundled interpreter alike. The C library's readdir cannot tell a read
// that failed from the end of the directory; a name missed that way would be taken
// for a file not there, and created over the one that is.

#include <dirent.h>

#include <string>
#include <string_view>

#include "platform/posix/sys.hpp"

namespace tw::platform::posix {

// Hands every entry's name to `visit`: 0 when the directory was read to its end,
// else the negated host error of the open or of the read that failed.
template <class Visit>
long list_directory(const std::string& directory, Visit visit) {
    long fd = sys::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return fd;
    alignas(8) char buffer[16 * 1024];
    long result = 0;
    for (;;) {
        long got = sys::directory_entries(static_cast<int>(fd), buffer, sizeof buffer);
        if (got <= 0) {
            result = got;
            break;
        }
        for (long at = 0; at < got;) {
            auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
            visit(std::string_view(entry->d_name));
            at += entry->d_reclen;
        }
    }
    sys::close(static_cast<int>(fd));
    return result;
}

// The path walk's host calls (dos_walk.hpp), the kernel's own, for the file
// services and the interpreter alike.
struct WalkCalls {
    static long link_status(const char* path, struct stat& info) { return sys::link_status(path, info); }
    static long status(const char* path, struct stat& info) { return sys::status(path, info); }
    template <class Visit>
    static long list(const std::string& directory, Visit visit) {
        return list_directory(directory, visit);
    }
};

}  // namespace tw::platform::posix
