#pragma once
// Hints for the person at the terminal: what the DOS reports leave unsaid (a table
// with LF line ends, one separated by commas, the rule a refused name broke, the
// line at which the string space ran out, a file the run left empty). The services
// note the facts as they meet them; at the very end of the run the lifecycle hands
// the lines to the platform, which shows them only on a terminal, so the program's
// output, files and exit status stay DOS's. Names and lines are CP437.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/dos_name.hpp"

namespace tw::hints {

// A table read line by line with its separators counted, up to its end.
struct TableReading {
    std::uint32_t lines = 0;
    bool separated = false;     // a line held the separator
    bool line_feed = false;     // a line held an LF, which DOS keeps as text
    bool cr_line_end = false;   // a line that held an LF ended at a CR
    char other_separator = 0;   // the first comma or tab of a line without the separator
    bool line_without = false;  // a line held none of them and was not empty
};

// LF line ends: the table was one line that held an LF, and it did not end at a
// CR. Another separator: no line held the separator, and every line that was not
// empty a comma or a tab.
void note_table_read(std::string_view name, const TableReading& reading);

// A name refused with error 64: the rule, the character that broke it, the
// component as typed, and whether that is a directory on the way.
struct NameRefused {
    platform::NameRule rule = platform::NameRule::kept;
    char character = 0;
    std::string_view component;
    bool in_directory = false;
};
void note_name_refused(std::string_view name, const NameRefused& refused);

// A file that an open for random access created, empty, for a name that had none.
void note_created_empty(std::string_view dos_path, std::string_view name);

// Error 14 while a line of the table was read: the line is too long to be held.
void note_table_line_too_long(std::string_view name, std::uint32_t line);
// Error 14 while line `table_line` of the table was merged into the result: its
// lines grow with every line of the table.
void note_result_outgrew(std::string_view name, std::uint32_t table_line);

// The lines noted since the run began, in the order noted, each once.
std::span<const std::string> lines();
// The start of a run.
void forget();

// Error 70 at the end of the transpose pass: the table changed during the run, so
// the result is the turn of no one content of it.
void note_table_changed(std::string_view name);

}  // namespace tw::hints
