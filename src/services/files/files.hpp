#pragma once
// Sequential text files on numbered channels, with DOS names and DOS errors.
//
// A line is written as its bytes and CR LF; it is read up to a CR (an LF right
// after it belongs to the line end), with every other LF and a CR after an LF as
// text, 00h dropped, and 1Ah as the end of a disk file's data. Files move in pieces
// of 512 bytes (128 for random access, 1 for a character device); a channel's
// record, buffer and path take room in the string pool.

#include <cstdint>
#include <initializer_list>
#include <span>

#include "services/text/text.hpp"

namespace tw::files {

// Opens `name` on channel `number` (1 to 255) in the mode of the mode text's first
// letter ("I", "O", "R"; "A" and "B" too). A record length of -1 takes the default
// buffer. An output channel's file is cut only at its first write-out or its close.
void open_channel(TextArg mode, std::int16_t number, TextArg name, std::int16_t record_length = -1,
                  const Site& site = Site::current());
// Closes the channels given, in order, output written out; numbers not open are
// passed over. The empty list closes every open channel.
void close_channels(std::initializer_list<std::int16_t> numbers = {}, const Site& site = Site::current());
// -1 when no byte is left before the end of the data, 0 otherwise; takes no byte.
std::int16_t channel_at_end(std::int16_t number, const Site& site = Site::current());
// The file's length in bytes; output is written out first.
std::int32_t channel_length(std::int16_t number, const Site& site = Site::current());
// The next line, gathered in 255-byte pieces joined as texts are joined.
Temp read_line(std::int16_t number, const Site& site = Site::current());
// assign(line, read_line(number)) and then count_matching_bytes(line, pattern), with
// their results and their errors: the survey's one statement, which also marks the
// channel as the table's.
std::int16_t read_line_counting(std::int16_t number, Text& line, const Text& pattern,
                                const Site& site = Site::current());
// The text's bytes unchanged, then CR LF when a line end is asked for.
void write_text(std::int16_t number, TextArg text, bool line_end, const Site& site = Site::current());

// Error 55 when the two names reach the same existing host file, however they are
// spelled; nothing when either does not exist. Names fail as in open_channel.
void refuse_same_file(TextArg name, TextArg other, const Site& site = Site::current());

// Error 75 unless the two files exist and hold the same number of bytes: a copy
// that did not take place must not go unnoticed.
void require_same_length(TextArg name, TextArg other, const Site& site = Site::current());

// The named file on the disk, with its directory entry: what a run that ends well
// wrote stays written whatever happens to the host next. A full disk is error 61.
void commit_file(TextArg name, const Site& site = Site::current());

// The table as its survey opens it on channel `number`: the state its content is
// known by, and, when the channel is closed, the lines read from it.
void remember_table(std::int16_t number, const Site& site = Site::current());

// Error 70, with its hint, unless the table read to its end on channel `number`
// is as remember_table found it: the same file, length and last changes, and as
// many lines read. A table on a device or a pipe has no such state and passes.
void require_table_unchanged(std::int16_t number, const Site& site = Site::current());

}  // namespace tw::files
