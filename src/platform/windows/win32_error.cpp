#include "platform/windows/win32_error.hpp"

#include <windows.h>

namespace tw::platform::windows {

DosAnswer dos_answer_of(unsigned long win32_error) {
    switch (win32_error) {
        case ERROR_FILE_NOT_FOUND:
            return {dos_error::file_not_found};
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
        case ERROR_BAD_PATHNAME:
        case ERROR_DIRECTORY:
        case ERROR_FILENAME_EXCED_RANGE:
        case ERROR_BAD_NETPATH:
        case ERROR_BAD_NET_NAME:
        case ERROR_CANT_RESOLVE_FILENAME:
            return {dos_error::path_not_found};
        case ERROR_TOO_MANY_OPEN_FILES:
            return {dos_error::too_many_open_files};
        case ERROR_INVALID_HANDLE:
            return {dos_error::invalid_handle};
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY:
        case ERROR_NO_PROC_SLOTS:
        case ERROR_COMMITMENT_LIMIT:
            return {dos_error::not_enough_memory};
        case ERROR_BAD_FORMAT:
        case ERROR_BAD_EXE_FORMAT:
        case ERROR_EXE_MACHINE_TYPE_MISMATCH:
            return {dos_error::bad_format};
        case ERROR_INVALID_DRIVE:
            return {dos_error::invalid_drive};
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            return {dos_error::file_exists};
        case ERROR_SHARING_VIOLATION:
            return {dos_error::sharing_violation};
        case ERROR_LOCK_VIOLATION:
            return {dos_error::lock_violation};
        case ERROR_INVALID_FUNCTION:
        case ERROR_NEGATIVE_SEEK:
        case ERROR_SEEK_ON_DEVICE:
            return {dos_error::invalid_function};
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return {0, Critical::none, true};
        case ERROR_WRITE_PROTECT:
            return {0, Critical::write_protected};
        case ERROR_BAD_UNIT:
            return {0, Critical::unknown_unit};
        case ERROR_NOT_READY:
            return {0, Critical::not_ready};
        case ERROR_WRONG_DISK:
        case ERROR_NOT_DOS_DISK:
        case ERROR_UNRECOGNIZED_MEDIA:
            return {0, Critical::unknown_medium};
        case ERROR_OUT_OF_PAPER:
            return {0, Critical::out_of_paper};
        case ERROR_WRITE_FAULT:
            return {0, Critical::write_fault};
        case ERROR_CRC:
        case ERROR_SEEK:
        case ERROR_SECTOR_NOT_FOUND:
        case ERROR_READ_FAULT:
        case ERROR_GEN_FAILURE:
        case ERROR_IO_DEVICE:
            return {0, Critical::other};
        case ERROR_ACCESS_DENIED:
        default:
            // Every other refusal is the answer DOS gave when it would not say more.
            return {dos_error::access_denied};
    }
}

}  // namespace tw::platform::windows
