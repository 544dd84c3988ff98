#pragma once
// What the Windows process services share with the child and the tests.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tw::platform::windows {

// The command line less the program's own name and the blank after it.
std::wstring_view tail_of_command_line(std::wstring_view command_line);

// The one word of a command tail that could be a host request ("--help"), its
// quotes taken off as Windows' start-up code does; nothing when the tail holds no
// word or more than one.
std::optional<std::wstring> only_word_of(std::wstring_view tail);
// Text written where standard output is no console, as Windows' own tools write
// it: lines ended by CR LF, characters in the code page `code_page`.
std::string redirected_text_of(std::wstring_view text, unsigned code_page);

// The host's environment block, entry by entry, Windows' own "=C:" entries too.
std::vector<std::wstring> host_environment();

}  // namespace tw::platform::windows
