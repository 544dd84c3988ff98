#pragma once
// The rules of one DOS name component, in code page 437: the same for a component
// the user types and for the DOS form of a host entry, so that both meet.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tw::platform {

// The rule of DOS names that a name breaks; the first ones are a component's own.
enum class NameRule : std::uint8_t {
    kept,
    leading_dot,
    base_too_long,      // a dot after the ninth character, which began the extension
    second_dot,
    refused_character,  // a control character, one of " + , : ; < = > [ ] | or a wildcard
    above_root,         // ".." in the root
    path_too_long,      // the full path beyond DOS's 128 characters
    outside_code_page,  // a character that code page 437 lacks, carried as "?"
    host_charset,       // a character the host's character set lacks
};

// A component as DOS keeps it, or the rule it breaks and the character that broke it.
struct DosComponent {
    std::string form;
    NameRule broken = NameRule::kept;
    char character = 0;
};

// A component as DOS keeps it: letters a to z upper case, at most 8 characters
// before the dot (a ninth one starts the extension), the extension cut to 3
// characters; a leading dot, a second dot, a control character, one of
// " + , : ; < = > [ ] | or a wildcard break its rules. "." and ".." are the path's
// business and have no form here.
DosComponent checked_dos_component(std::string_view cp437_component);
// The same, nothing when DOS refuses the component.
std::optional<std::string> dos_component(std::string_view cp437_component);

// The rule a component breaks, and the character that broke it.
struct ComponentCheck {
    NameRule broken = NameRule::kept;
    char character = 0;
};
// The same rules for a caller that builds a whole path: the form is appended to
// `path` where DOS keeps the component, which is left as it was where DOS does not.
ComponentCheck append_dos_component(std::string_view cp437_component, std::string& path);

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
