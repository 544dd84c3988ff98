#pragma once
// The pieces of a child's start on Windows, pure functions of their inputs.

#include <windows.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tw::platform::windows {

// The quoted program path, then the tail's text (count byte, text, CR) after one blank;
// cmd.exe gets /D before a /C, so that no AutoRun command of the user's runs first.
std::wstring child_command_line(std::wstring_view program, std::span<const std::uint8_t> tail);
// An environment block for CreateProcessW: the entries, each ended by a zero and the
// block by another. A command of the program's gets COPYCMD=/Y in place of the
// user's COPYCMD; the interpreter for the user gets the entries as they are.
std::wstring child_environment(const std::vector<std::wstring>& host_entries, bool program_command);
// The child's return code as the Linux build reports it.
int exit_status_of(DWORD code);

}  // namespace tw::platform::windows
