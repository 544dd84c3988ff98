#pragma once
// The file or device a DOS name given to the interpreter reaches: the program's own
// name rules (the current directory, 8 + 3, the refused characters), then the host
// mapping of the file services, so that the two read every name alike.

#include <string_view>

#include "platform/dos/path.hpp"
#include "platform/interpreter.hpp"

namespace tw::shell {

// `reach`: name alone for a file about to be written.
platform::HostPath resolve_name(std::string_view dos_name, platform::Reach reach);

// The current directory as the prompt shows it: "C:\" and its DOS form.
std::string current_directory();

}  // namespace tw::shell
