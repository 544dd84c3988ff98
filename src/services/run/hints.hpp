#pragma once
// Hints for the person at the terminal: what the DOS reports leave unsaid (a table
// with LF line ends, one separated by commas, quoted fields that the separator
// split, a table in another encoding, an empty last line, the rule a refused name
// broke, several names or an option that is none, the line at which the string
// space ran out, a table that is not there). The services note the facts as they
// meet them; at the very end of the run the lifecycle hands the lines to the
// platform, which shows them only on a terminal, so the program's output, files and
// exit status stay DOS's. Names are shown as the user typed them, and a remedy is
// the host shell's own (platform/remedies.hpp). Names and lines are CP437.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/dos/component.hpp"

namespace tw::hints {

// Where a field that begins with a double quote was split: at a separator before
// its closing quote, or at the end of its line.
enum class QuoteSplit : std::uint8_t { none, at_separator, at_line_end };
// The encoding that a table's bytes of 80h and above show first.
enum class Encoding : std::uint8_t { undecided, code_page_437, utf8, windows_1252 };

// Where in a table: its line, and the part of the line up to an LF in it, from 1.
// A table of LF line ends is one line, whose parts are the lines of the file.
struct Place {
    std::uint32_t line = 0;
    std::uint32_t part = 0;
    bool found() const { return line != 0; }
};

// A table read line by line with its separators counted, up to its end.
struct TableReading {
    std::uint32_t lines = 0;
    bool separated = false;     // a line held the separator
    bool line_feed = false;     // a line held an LF, which DOS keeps as text
    bool cr_line_end = false;   // a line that held an LF ended at a CR
    char other_separator = 0;   // the first comma or tab of a line without the separator
    bool line_without = false;  // a line held none of them and was not empty
    // The first quoted field split, and the first that holds an LF, a comma or a
    // tab, which a conversion of the table would split.
    QuoteSplit quote_split = QuoteSplit::none;
    Place quote_split_at;
    Place quoted_line_feed;
    Place quoted_comma;
    Place quoted_tab;
    Encoding encoding = Encoding::undecided;
    std::uint32_t encoding_line = 0;
    bool byte_order_mark = false;  // UTF-8's, at the start of the first line
    bool last_line_empty = false;

    // What the lines still to come are looked at for: once found, a fact is kept.
    bool wants_quotes() const { return quote_split == QuoteSplit::none; }
    bool wants_encoding() const { return encoding == Encoding::undecided; }
};

// Line `number` of a table, its line end left out: what it shows of quotes, of
// the encoding and of a byte-order mark, for the facts still wanted.
void look_at_line(TableReading& reading, std::span<const std::uint8_t> line, std::uint32_t number,
                  std::uint8_t separator);
// The same for lines one after the other, each ended by CR LF with no CR or LF
// inside, the first of them line `first`.
void look_at_lines(TableReading& reading, std::span<const std::uint8_t> lines, std::uint32_t first,
                   std::uint8_t separator);

// LF line ends: the table was one line that held an LF, and it did not end at a
// CR. Another separator: no line held the separator, and every line that was not
// empty a comma or a tab. A quoted field split, an encoding other than code page
// 437, an empty last line of several.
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
// The start of a run.
void forget();

// Error 70 at the end of the transpose pass: the table changed during the run, so
// the result is the turn of no one content of it.
void note_table_changed(std::string_view name);

}  // namespace tw::hints
