#pragma once

#include <cstdint>

namespace tw::platform {

// DOS error codes, as AX holds them when the carry flag is set.
namespace dos_error {
inline constexpr std::uint16_t invalid_function = 0x01;
inline constexpr std::uint16_t file_not_found = 0x02;
inline constexpr std::uint16_t path_not_found = 0x03;
inline constexpr std::uint16_t too_many_open_files = 0x04;
inline constexpr std::uint16_t access_denied = 0x05;
inline constexpr std::uint16_t invalid_handle = 0x06;
inline constexpr std::uint16_t not_enough_memory = 0x08;
inline constexpr std::uint16_t bad_format = 0x0B;
inline constexpr std::uint16_t invalid_drive = 0x0F;
// The critical error of a write-protected medium, as the extended error gives it.
inline constexpr std::uint16_t write_protected = 0x13;
inline constexpr std::uint16_t general_failure = 0x1F;
inline constexpr std::uint16_t sharing_violation = 0x20;
inline constexpr std::uint16_t lock_violation = 0x21;
// DOS 4 and later: a handle's disk is full.
inline constexpr std::uint16_t disk_full = 0x27;
// DOS 3 and later: a new file's name is taken.
inline constexpr std::uint16_t file_exists = 0x50;
inline constexpr std::uint16_t cannot_make_entry = 0x52;
// A call that DOS's critical-error handler failed.
inline constexpr std::uint16_t failed_by_critical_handler = 0x53;
// Not a DOS code: the host cannot spell the name in its character set.
inline constexpr std::uint16_t name_not_representable = 0x7B;
}  // namespace dos_error

}  // namespace tw::platform
