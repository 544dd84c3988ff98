#pragma once
// DOS names: the runtime's named devices and the normalised full path of a disk
// name. Pure functions that raise nothing, shared by the file services and the
// command interpreter, so that both read a name by the same rules.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/dos/component.hpp"

namespace tw::platform {

// Which rule a name refused with error 64 broke, and where.
struct NameRefusal {
    NameRule rule = NameRule::kept;
    char character = 0;         // the character that broke it
    std::string component;      // as typed
    bool in_directory = false;  // a directory on the way, not the last component
};

// Why a name has no full path: it is empty, it breaks a rule of names (the refusal
// says which), or it needs the current directory of a drive that DOS refuses.
enum class NameError : std::uint8_t { none, empty, rule_broken, drive_refused };

// A full DOS path in code page 437 ("C:\DATEN.CSV"), or why there is none.
struct NameResult {
    std::string path;
    NameError error = NameError::none;
    NameRefusal refusal;
    bool ok() const { return error == NameError::none; }
};

// The current directory of a drive letter (A to Z), without drive and leading
// backslash, empty for the root; nothing when DOS refuses the drive.
using DirectoryOf = std::function<std::optional<std::string>(char drive)>;

// Drive, current directory, "." and "..", one dot, 8 + 3 with the silent cut of the
// extension, the forbidden characters, "*" and "?", at most 128 characters. A name
// without a drive that begins with "/" begins at the root of `slash_drive`, a host
// path where the host's root is a drive of its own; by default the current drive's,
// as DOS reads it.
NameResult normalise_name(std::span<const std::uint8_t> name, char current_drive, const DirectoryOf& directory_of,
                          char slash_drive = 0);
// The same where only the current drive has a directory: every other drive that a
// relative name needs is refused.
NameResult normalise_name(std::span<const std::uint8_t> name, char current_drive,
                          std::string_view current_directory, char slash_drive = 0);

// The runtime's own devices, named with four letters and a colon.
enum class NamedDevice : std::uint8_t { keyboard, screen, console, com1, com2, lpt1, lpt2, lpt3, pipe };

struct NamedDeviceName {
    NamedDevice device;
    std::span<const std::uint8_t> options;  // what follows the colon
};

// "KYBD:", "SCRN:", "CONS:", "COM1:", "COM2:", "LPT1:" to "LPT3:", "PIPE:", any case.
std::optional<NamedDeviceName> named_device(std::span<const std::uint8_t> name);

}  // namespace tw::platform
