#pragma once
// The host's errors as DOS error codes, in one table for the file services, the
// child start and the bundled interpreter. Header only and free of the C++
// library, so that a freestanding build of the interpreter can take it as it is.

#include <cerrno>
#include <cstdint>

#include "platform/dos/error.hpp"

namespace tw::platform::posix {

struct HostError {
    int host;
    std::uint16_t dos;
};

inline constexpr HostError host_errors[] = {
    {ENOENT, dos_error::file_not_found},
    // A missing or non-directory component, or a name the host cannot take.
    {ENOTDIR, dos_error::path_not_found},
    {ENAMETOOLONG, dos_error::path_not_found},
    {ELOOP, dos_error::path_not_found},
    {EMFILE, dos_error::too_many_open_files},
    {ENFILE, dos_error::too_many_open_files},
    // The host has no sharing modes: a refusal is missing rights.
    {EACCES, dos_error::access_denied},
    {EPERM, dos_error::access_denied},
    {EISDIR, dos_error::access_denied},
    {ETXTBSY, dos_error::access_denied},
    {EBADF, dos_error::invalid_handle},
    {ENOMEM, dos_error::not_enough_memory},
    {EAGAIN, dos_error::not_enough_memory},
    {ENOEXEC, dos_error::bad_format},
    {EROFS, dos_error::write_protected},
    {ENOSPC, dos_error::disk_full},
    {EDQUOT, dos_error::disk_full},
    // Past the file size limit a file takes no more, as a full disk.
    {EFBIG, dos_error::disk_full},
    {EIO, dos_error::general_failure},
};

// The DOS code of a host error; `otherwise` for one the table does not hold.
constexpr std::uint16_t dos_error_of(int host_error, std::uint16_t otherwise) {
    for (const HostError& entry : host_errors)
        if (entry.host == host_error) return entry.dos;
    return otherwise;
}

}  // namespace tw::platform::posix
