#pragma once
// Hints for the person at the terminal: what the DOS reports leave unsaid (a table
// with LF line ends, one separated by commas, quoted fields that the separator
// split, a table in another encoding, an empty last line, the rule a refused name
// broke, several names or an option that is none, the line at which the string
// space ran out, a table that is not there). The file service tells its facts to
// the observer that start() hands it (services/files/facts.hpp); at the very end
// of the run the lifecycle hands the lines to the platform, which shows them only
// on a terminal, so the program's output, files and exit status stay DOS's. Names
// are shown as the user typed them, and a remedy is the host shell's own
// (platform/remedies.hpp). Names and lines are CP437.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "services/files/facts.hpp"

namespace tw::hints {

// The facts that the file service gathers, by the names the hints have known them.
using files::Encoding;
using files::NameRefused;
using files::Place;
using files::QuoteSplit;
using files::TableReading;

// LF line ends: the table was one line that held an LF, and it did not end at a
// CR. Another separator: no line held the separator, and every line that was not
// empty a comma or a tab. A quoted field split, an encoding other than code page
// 437, an empty last line of several.
void note_table_read(std::string_view name, const TableReading& reading);

// A name refused with error 64.
void note_name_refused(std::string_view name, const NameRefused& refused);

// Error 76 for a name whose directories the host finds as typed, but DOS does not:
// a long name it cuts, or one whose DOS form another entry shares.
void note_path_not_found(std::string_view name);

// No file of the name was there: an open for random access created it, empty, and
// the run removed it again, or left it behind empty at `left_behind` (its DOS path)
// when it could not.
void note_table_missing(std::string_view name, std::string_view left_behind = {});

// Error 14 while a line of the table was read: the line is too long to be held,
// or the table is one line, of LF line ends.
void note_table_line_too_long(std::string_view name, std::uint32_t line, const TableReading& reading);
// Error 14 while line `table_line` of the table was merged into the result: its
// lines grow with every line of the table.
void note_result_outgrew(std::string_view name, std::uint32_t table_line);

// The lines noted since the run began, in the order noted, each once.
std::span<const std::string> lines();
// Nothing noted.
void forget();
// The start of a run: nothing noted, and the file service's facts told to the hints.
void start();

// Error 70 at the end of the transpose pass: the table changed during the run, so
// the result is the turn of no one content of it.
void note_table_changed(std::string_view name);

}  // namespace tw::hints
