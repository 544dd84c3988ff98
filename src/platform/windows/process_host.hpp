#pragma once
// What the Windows process services share with the child and the tests.

#include <string>
#include <string_view>
#include <vector>

namespace tw::platform::windows {

// The command line less the program's own name and the blank after it.
std::wstring_view tail_of_command_line(std::wstring_view command_line);

// The host's environment block, entry by entry, Windows' own "=C:" entries too.
std::vector<std::wstring> host_environment();

}  // namespace tw::platform::windows
