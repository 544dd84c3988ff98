#pragma once
// Where a DOS path (CP437) leads on the host: a file's host path, or a device.
//
// FIXME: the interpreter and the child start use this one seam for the DOS path
// mapping until the file channels' own mapping lands; then this header forwards to
// it and posix/dos_path_interim.cpp goes.

#include <string>
#include <string_view>

namespace tw::platform {

enum class HostKind {
    file,         // a file or directory at `path`, which may not exist yet
    null_device,  // NUL and the devices with nothing attached
    console,      // CON
};

struct HostPath {
    int dos_error = 0;  // 0, or 3 (path not found), 15 (invalid drive), 5 (no host form)
    HostKind kind = HostKind::file;
    std::string path;   // host charset
};

// One drive C: rooted at the host's "/"; "\" and "/" both separate; each component
// an exact entry first, else the first entry equal to it without ASCII case, else
// spelled as given (a file to be created). No 8.3 rules: host names pass whole.
HostPath host_path_of(std::string_view dos_path);

// The current directory in DOS form, "C:\" and the host path in upper case.
std::string dos_current_directory();

}  // namespace tw::platform
