#pragma once
// The rules of one DOS name component, in code page 437: the same for a component
// the user types and for the DOS form of a host entry, so that both meet.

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

}  // namespace tw::platform
