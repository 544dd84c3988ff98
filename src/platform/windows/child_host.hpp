#pragma once
// The pieces of a child's start on Windows, pure functions of their inputs.

#include <windows.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tw::platform::windows {

// The quoted program path, then the tail's text (count byte, text, CR) after one blank.
std::wstring child_command_line(std::wstring_view program, std::span<const std::uint8_t> tail);
// An environment block for CreateProcessW: the entries, COPYCMD=/Y added when none
// names COPYCMD, each ended by a zero and the block by another.
std::wstring child_environment(const std::vector<std::wstring>& host_entries);
// The child's return code as the Linux build reports it.
int exit_status_of(DWORD code);

}  // namespace tw::platform::windows
