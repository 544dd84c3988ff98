// What a table's lines show of quotes, of the encoding and of a byte-order mark.

#include "services/files/facts.hpp"

#include <algorithm>
#include <cstring>

namespace tw::files {

namespace {

bool ascii_letter(std::uint8_t byte) { return (byte | 0x20) >= 'a' && (byte | 0x20) <= 'z'; }
// Windows-1252's letters in its upper half (À to ÿ, but × and ÷), save á, whose
// byte is code page 437's ß.
bool letter_1252(std::uint8_t byte) { return byte >= 0xC0 && byte != 0xD7 && byte != 0xF7 && byte != 0xE1; }
// Code page 437's letters: Ç to Ñ, and ß.
bool letter_437(std::uint8_t byte) { return (byte >= 0x80 && byte <= 0xA5) || byte == 0xE1; }

// Eight bytes a step: most lines of most tables are ASCII.
bool has_high_byte(std::span<const std::uint8_t> line) {
    std::uint64_t bits = 0;
    std::size_t i = 0;
    for (; i + 8 <= line.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, line.data() + i, 8);
        bits |= word;
    }
    for (; i < line.size(); ++i) bits |= line[i];
    return (bits & 0x8080808080808080u) != 0;
}

// The length of the well-formed UTF-8 sequence of more than one byte at `at`, or 0.
std::size_t utf8_sequence(std::span<const std::uint8_t> line, std::size_t at) {
    std::uint8_t lead = line[at];
    std::size_t length = 0;
    std::uint8_t lowest = 0x80;
    std::uint8_t highest = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF) length = 3;
    else if (lead >= 0xF0 && lead <= 0xF4) length = 4;
    else return 0;
    // No overlong form, no surrogate, nothing beyond U+10FFFF.
    if (lead == 0xE0) lowest = 0xA0;
    if (lead == 0xED) highest = 0x9F;
    if (lead == 0xF0) lowest = 0x90;
    if (lead == 0xF4) highest = 0x8F;
    if (line.size() - at < length || line[at + 1] < lowest || line[at + 1] > highest) return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (line[at + i] < 0x80 || line[at + i] > 0xBF) return 0;
    return length;
}

// The encoding a line's bytes of 80h and above show: UTF-8 when they all make its
// sequences; Windows-1252 where one of its letters stands between letters, as an
// umlaut in a word; code page 437 where one of its letters stands beside one.
Encoding encoding_of(std::span<const std::uint8_t> line) {
    bool high = false;
    bool utf8 = true;
    bool windows = false;
    bool dos = false;
    for (std::size_t i = 0; i < line.size();) {
        std::uint8_t byte = line[i];
        if (byte < 0x80) {
            ++i;
            continue;
        }
        high = true;
        if (std::size_t length = utf8_sequence(line, i)) {
            i += length;
            continue;
        }
        utf8 = false;
        std::uint8_t before = i > 0 ? line[i - 1] : 0;
        std::uint8_t after = i + 1 < line.size() ? line[i + 1] : 0;
        auto letter = [](std::uint8_t c) { return ascii_letter(c) || letter_1252(c); };
        windows = windows || (letter_1252(byte) && letter(before) && letter(after));
        dos = dos || (letter_437(byte) && (ascii_letter(before) || ascii_letter(after)));
        ++i;
    }
    if (!high) return Encoding::undecided;
    if (utf8) return Encoding::utf8;
    if (windows) return Encoding::windows_1252;
    return dos ? Encoding::code_page_437 : Encoding::undecided;
}

// Fields that begin with a double quote end at the quote that closes them; one
// that the separator or the line's end comes to first was split there. An LF
// outside a quoted field begins a field too, as it ends a line in a table of LF
// line ends.
void look_at_quotes(TableReading& reading, std::span<const std::uint8_t> line, std::uint32_t number,
                    std::uint8_t separator) {
    bool field_start = true;
    bool quoted = false;
    std::uint32_t part = 1;
    std::uint32_t opened_in = 0;
    auto note = [&](Place& place) {
        if (!place.found()) place = {number, opened_in};
    };
    auto split = [&](QuoteSplit where) {
        if (!reading.wants_quotes()) return;
        reading.quote_split = where;
        note(reading.quote_split_at);
    };
    for (std::size_t i = 0; i < line.size(); ++i) {
        std::uint8_t byte = line[i];
        if (quoted) {
            if (byte == '"') {
                // Two quotes are one of the field's.
                if (i + 1 < line.size() && line[i + 1] == '"') ++i;
                else quoted = false;
            } else if (byte == separator) {
                split(QuoteSplit::at_separator);
            } else if (byte == '\n') {
                note(reading.quoted_line_feed);
                ++part;
            } else if (byte == ',') {
                note(reading.quoted_comma);
            } else if (byte == '\t') {
                note(reading.quoted_tab);
            }
            continue;
        }
        if (byte == '"' && field_start) {
            quoted = true;
            opened_in = part;
            field_start = false;
            continue;
        }
        field_start = byte == separator || byte == '\n';
        if (byte == '\n') ++part;
    }
    if (quoted) split(QuoteSplit::at_line_end);
}

}  // namespace

void look_at_line(TableReading& reading, std::span<const std::uint8_t> line, std::uint32_t number,
                  std::uint8_t separator) {
    static constexpr std::uint8_t byte_order_mark[] = {0xEF, 0xBB, 0xBF};
    if (number == 1 && line.size() >= 3 && std::equal(line.begin(), line.begin() + 3, byte_order_mark)) {
        reading.byte_order_mark = true;
        reading.encoding = Encoding::utf8;
        reading.encoding_line = 1;
    }
    // An LF in a quoted field matters to a table of LF line ends, whose one line
    // comes here whole.
    if (std::memchr(line.data(), '"', line.size()) &&
        (reading.wants_quotes() || (!reading.quoted_line_feed.found() && std::memchr(line.data(), '\n', line.size()))))
        look_at_quotes(reading, line, number, separator);
    if (reading.wants_encoding() && has_high_byte(line)) {
        Encoding encoding = encoding_of(line);
        if (encoding != Encoding::undecided) {
            reading.encoding = encoding;
            reading.encoding_line = number;
        }
    }
}

}  // namespace tw::files
