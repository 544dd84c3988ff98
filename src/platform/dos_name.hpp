#pragma once
// The rules of one DOS name component, in code page 437: the same for a component
// the user types and for the DOS form of a host entry, so that both meet.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tw::platform {

// A component as DOS keeps it: letters a to z upper case, at most 8 characters
// before the dot (a ninth one starts the extension), the extension cut to 3
// characters; nothing when DOS refuses it: a leading dot, a second dot, a control
// character, one of " + , : ; < = > [ ] | or a wildcard. "." and ".." are the
// path's business and have no form here.
std::optional<std::string> dos_component(std::string_view cp437_component);

// The DOS form of a host entry's name (host charset), as the component that
// reaches it is spelled: nothing when it has none. An empty extension is no
// extension, as DOS reaches X through "X.".
std::optional<std::string> dos_form_of_host_name(std::string_view host_name);

// DOS's character devices, which it finds in every directory and under every
// extension: the last component's base names them, in any case.
enum class DosDevice : std::uint8_t {
    none,
    null,     // NUL
    console,  // CON
    printer,  // PRN, LPT1 to LPT3
    serial,   // AUX, COM1 to COM4
    clock,    // CLOCK$
};
DosDevice dos_device_named(std::string_view cp437_component);

}  // namespace tw::platform
