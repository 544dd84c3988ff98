#pragma once
// The file or device a DOS name given to the interpreter reaches.

#include <string_view>

#include "platform/dos_path.hpp"

namespace tw::shell {

// FIXME: until the file channels land, names go to the host mapping as they are
// typed; then they pass through the program's own name normalisation first, so that
// the interpreter and the program read every name alike.
platform::HostPath resolve_name(std::string_view dos_name);

}  // namespace tw::shell
