#pragma once
// What reading a table and opening files meet that a DOS report leaves unsaid, and
// the observer told of it. The file service gathers the facts; whoever watches
// (the hints) judges what they mean, so the service knows nothing of who listens.

#include <cstdint>
#include <span>
#include <string_view>

#include "platform/dos/component.hpp"

namespace tw::files {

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

// A name refused with error 64: the rule, the character that broke it, the
// component as typed, and whether that is a directory on the way.
struct NameRefused {
    platform::NameRule rule = platform::NameRule::kept;
    char character = 0;
    std::string_view component;
    bool in_directory = false;
};

// Told each fact as the service meets it; names are as the program gave them. By
// default nobody listens.
class Observer {
public:
    // A table read to its end and closed.
    virtual void table_read(std::string_view /*name*/, const TableReading& /*reading*/) {}
    // Error 64 for the name.
    virtual void name_refused(std::string_view /*name*/, const NameRefused& /*refused*/) {}
    // Error 76 for the name.
    virtual void path_not_found(std::string_view /*name*/) {}
    // No file of the name was there: an open for random access created it, empty, and
    // the run removed it again, or left it behind at `left_behind` (its DOS path).
    virtual void table_missing(std::string_view /*name*/, std::string_view /*left_behind*/) {}
    // Error 14 while line `line` of the table was read.
    virtual void table_line_too_long(std::string_view /*name*/, std::uint32_t /*line*/,
                                     const TableReading& /*reading*/) {}
    // Error 14 while line `table_line` of the table was merged into the result.
    virtual void result_outgrew(std::string_view /*name*/, std::uint32_t /*table_line*/) {}
    // Error 70: the table changed between its survey and the end of its last read.
    virtual void table_changed(std::string_view /*name*/) {}

protected:
    ~Observer() = default;
};

// The observer told from now on; it outlives every use of the service.
void observe(Observer& observer);

}  // namespace tw::files
