#pragma once
// What the Windows process services share with the child and the tests.

#include <string>
#include <string_view>
#include <vector>

namespace tw::platform::windows {

// The words of a command line after the program's own name, as the C run-time's
// start-up code makes them of it for every Windows program's argv: blanks and tabs
// part words, quotes group and are taken off, a backslash counts only before a
// quote.
std::vector<std::wstring> arguments_of_command_line(std::wstring_view command_line);

// Text written where standard output is no console, as Windows' own tools write
// it: lines ended by CR LF, characters in the code page `code_page`.
std::string redirected_text_of(std::wstring_view text, unsigned code_page);

// The host's environment block, entry by entry, Windows' own "=C:" entries too.
std::vector<std::wstring> host_environment();

}  // namespace tw::platform::windows
