#pragma once
// Sequential text files on numbered channels, with DOS names and DOS errors.

#include <cstdint>
#include <initializer_list>

#include "services/text/text.hpp"

namespace tw::files {

// Opens `name` on channel `number` in the mode of the mode text's first letter
// ("I", "O", "R"; "A" and "B" too). A record length of -1 takes the default buffer.
void open_channel(TextArg mode, std::int16_t number, TextArg name, std::int16_t record_length = -1,
                  const Site& site = Site::current());
// Closes the channels given, in order; the empty list closes every open channel.
void close_channels(std::initializer_list<std::int16_t> numbers = {}, const Site& site = Site::current());
// -1 when no byte is left before the end of the data, 0 otherwise.
std::int16_t channel_at_end(std::int16_t number, const Site& site = Site::current());
std::int32_t channel_length(std::int16_t number, const Site& site = Site::current());
Temp read_line(std::int16_t number, const Site& site = Site::current());
void write_text(std::int16_t number, TextArg text, bool line_end, const Site& site = Site::current());

// Error 55 when the two names reach the same host file, however they are spelled.
void refuse_same_file(TextArg name, TextArg other, const Site& site = Site::current());

// Error 75 unless the two files hold the same number of bytes: a copy that did not
// take place must not go unnoticed.
void require_same_length(TextArg name, TextArg other, const Site& site = Site::current());

// The end-of-run step: every channel still open is closed with its output written.
// A failing close releases its channel and raises, so a retry never repeats it.
void close_all_at_end();

}  // namespace tw::files
