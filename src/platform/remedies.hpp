#pragma once
// The remedies a hint offers, in the words of the host's own shell: sh on a POSIX
// host, cmd.exe on Windows. Texts are CP437, as the hints are, and name files as
// the user typed them; a command in them, pasted into that shell, does what the
// hint says and ends in the run that turns the table.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tw::platform::remedies {

// A name as one word of a command line, quoted where the shell needs it.
std::string quoted(std::string_view name);

// Whether the shell's users type the word to ask a program for an option.
bool looks_like_option(std::string_view word);

// A table whose typed name, or a directory on its way, has no DOS form: the way to
// reach it by a DOS name, a command included. Nothing when no such file is there.
std::optional<std::string> reach_by_dos_name(std::string_view typed);
// The same for a name with a character that code page 437 lacks, which the typed
// name carries as "?".
std::string reach_unspelled(std::string_view typed);

// What a conversion of a table into a new file changes.
struct Conversion {
    bool line_ends = false;       // LF alone becomes CR LF
    char separator = 0;           // ',' or '\t' becomes ';'
    bool drop_last_line = false;  // the empty last line goes
};
// The command that writes `converted` from `table` and turns it.
std::string convert(std::string_view table, std::string_view converted, Conversion conversion);

// The table in parts of `lines` lines each.
std::string split(std::string_view table, std::uint32_t lines);

// The encodings a table shows beside code page 437.
enum class Encoding : std::uint8_t { utf8, windows_1252 };
// The command that shows the result file in that encoding.
std::string show(std::string_view result, Encoding encoding);
// The view that the manual gives for a result in code page 437.
std::string_view code_page_437_view();

}  // namespace tw::platform::remedies
