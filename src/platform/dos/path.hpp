#pragma once
// Where a DOS path (CP437) leads on the host: a file's host path, or a device. The
// same mapping as the file services', for what must reach a host file by its path:
// the child program to start, and the files the command interpreter copies.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/dos/component.hpp"

namespace tw::platform {

// How the last component may reach an existing entry: also by its DOS form, or, for
// a file about to be written, by its name alone, so that a long neighbour such as
// tabwende.out.bak is never replaced for TABWENDE.OUT.
enum class Reach { by_name_or_form, by_name };

// What the lookup of a path found at it, where it learnt that on the way: an entry
// that is no symbolic link.
struct HostEntry {
    std::uint32_t mode = 0;  // the host's type and permission bits
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
};

struct HostPath {
    int dos_error = 0;  // 0, or the DOS error that refuses the path (3, 7Bh, ...)
    // The device the path names; none for a file or directory at `path`, which
    // may not exist yet.
    DosDevice device = DosDevice::none;
    std::string path;   // host charset
    // What is at `path`, where the lookup saw it: the one who writes there next
    // may take it in place of a lookup of its own.
    std::optional<HostEntry> entry = std::nullopt;
};

// On POSIX: drive C: rooted at the host's "/" (and D: where the working directory
// has no DOS form); "\" and "/" both separate; each component an exact entry
// first, else the first entry equal to it without ASCII case, else the one entry
// whose DOS form it is (a long host name as DOS spells it), else spelled as given
// (a file to be created). On Windows the system takes the path as it is.
HostPath host_path_of(std::string_view dos_path);

// The same for a program to start: a file found is remembered for the run, which
// starts its command interpreter by one unchanging path once per input line. A
// program that has gone since fails to start as a missing file does.
HostPath program_path_of(std::string_view dos_path);

}  // namespace tw::platform
