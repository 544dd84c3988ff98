#pragma once
// Win32 errors as DOS answers them, in one table. Windows kept DOS's own numbers for
// the errors DOS knew, so most rows map a code onto itself.

#include <cstdint>

#include "platform/files.hpp"

namespace tw::platform::windows {

struct DosAnswer {
    std::uint16_t dos = 0;
    Critical critical = Critical::none;
    // A write that met a full disk: DOS reports the short count, not an error.
    bool disk_full = false;
};

DosAnswer dos_answer_of(unsigned long win32_error);

}  // namespace tw::platform::windows
