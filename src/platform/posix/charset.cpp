#include "platform/dos/ascii.hpp"
#include "platform/charset.hpp"
#include "platform/dos/cp437_glyphs.hpp"
#include "platform/posix/host_charset.hpp"

#include <iconv.h>
#include <langinfo.h>

#include <array>
#include <cerrno>
#include <cwchar>
#include <vector>

namespace tw::platform {

namespace {

const iconv_t no_descriptor = reinterpret_cast<iconv_t>(-1);

// An iconv descriptor for a pair of character sets, opened at its first use and
// kept: opening one costs more than converting a name, and a lookup may convert
// every name of a directory. Reset to its initial state for each use.
iconv_t converter(const char* to, const char* from) {
    struct Slot {
        std::string to;
        std::string from;
        iconv_t descriptor;
    };
    struct Slots : std::vector<Slot> {
        ~Slots() {
            for (const Slot& slot : *this) iconv_close(slot.descriptor);
        }
    };
    static Slots slots;
    for (const Slot& slot : slots) {
        if (slot.to == to && slot.from == from) {
            iconv(slot.descriptor, nullptr, nullptr, nullptr, nullptr);
            return slot.descriptor;
        }
    }
    iconv_t descriptor = iconv_open(to, from);
    if (descriptor != no_descriptor) slots.push_back({to, from, descriptor});
    return descriptor;
}

// A conversion with iconv, whole or not at all.
std::optional<std::string> convert(const char* to, const char* from, std::string_view text) {
    iconv_t descriptor = converter(to, from);
    if (descriptor == no_descriptor) return std::nullopt;
    std::string result;
    char* in = const_cast<char*>(text.data());
    std::size_t in_left = text.size();
    std::array<char, 256> chunk;
    bool whole = true;
    while (in_left > 0) {
        char* out = chunk.data();
        std::size_t out_left = chunk.size();
        std::size_t done = iconv(descriptor, &in, &in_left, &out, &out_left);
        result.append(chunk.data(), chunk.size() - out_left);
        if (done == static_cast<std::size_t>(-1) && errno != E2BIG) {
            whole = false;
            break;
        }
    }
    if (!whole) return std::nullopt;
    return result;
}

const char* host_codeset() {
    const char* codeset = nl_langinfo(CODESET);
    return (codeset && *codeset) ? codeset : "ANSI_X3.4-1968";
}

std::string utf8_of(char32_t code_point) {
    std::string out;
    if (code_point < 0x80) {
        out += static_cast<char>(code_point);
    } else if (code_point < 0x800) {
        out += static_cast<char>(0xC0 | (code_point >> 6));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (code_point >> 12));
        out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    }
    return out;
}

struct DisplayTable {
    std::array<std::string, 256> forms;
    DisplayTable() {
        std::string target = std::string(host_codeset()) + "//TRANSLIT";
        for (int byte = 0; byte < 256; ++byte) {
            std::optional<std::string> utf8;
            if (byte < 0x20)
                utf8 = utf8_of(cp437_control_glyphs[byte]);
            else if (byte == 0x7F)
                utf8 = utf8_of(cp437_delete_glyph);
            else if (byte < 0x80)
                utf8 = std::string(1, static_cast<char>(byte));
            else
                utf8 = convert("UTF-8", "CP437", std::string_view(reinterpret_cast<const char*>(&byte), 1));
            std::optional<std::string> shown = utf8 ? convert(target.c_str(), "UTF-8", *utf8) : std::nullopt;
            forms[byte] = (shown && !shown->empty()) ? *shown : std::string("?");
        }
    }
};

}  // namespace

// ASCII reads the same in CP437 and in every character set a host locale names, so
// the names, words and entries that hold nothing else need no converter. The
// character sets the interpreter knows too are converted by the rules it shares
// (posix/host_charset.hpp), so that both read every name alike; iconv takes the
// others.

namespace {

posix::HostCharset host_charset() { return posix::charset_named(host_codeset()); }

}  // namespace

std::optional<std::string> to_cp437(std::string_view host_text) {
    if (is_ascii(host_text)) return std::string(host_text);
    posix::HostCharset host = host_charset();
    if (host != posix::HostCharset::other) return posix::to_cp437(host_text, host);
    return convert("CP437", host_codeset(), host_text);
}

std::string to_cp437_marked(std::string_view host_text) {
    if (is_ascii(host_text)) return std::string(host_text);
    posix::HostCharset host = host_charset();
    if (host != posix::HostCharset::other) return posix::to_cp437_marked(host_text, host);
    iconv_t descriptor = converter("CP437", host_codeset());
    if (descriptor == no_descriptor) return std::string(host_text.size(), '?');
    std::string result;
    char* in = const_cast<char*>(host_text.data());
    std::size_t in_left = host_text.size();
    std::array<char, 256> chunk;
    std::mbstate_t state{};
    while (in_left > 0) {
        char* out = chunk.data();
        std::size_t out_left = chunk.size();
        std::size_t done = iconv(descriptor, &in, &in_left, &out, &out_left);
        result.append(chunk.data(), chunk.size() - out_left);
        if (done != static_cast<std::size_t>(-1) || errno == E2BIG) continue;
        // One character that the code page lacks, or one byte that starts none.
        std::size_t length = std::mbrlen(in, in_left, &state);
        if (length == 0 || length > in_left) {
            length = 1;
            state = {};
        }
        result += '?';
        in += length;
        in_left -= length;
        iconv(descriptor, nullptr, nullptr, nullptr, nullptr);
    }
    return result;
}

std::optional<std::string> from_cp437(std::string_view cp437_text) {
    if (is_ascii(cp437_text)) return std::string(cp437_text);
    posix::HostCharset host = host_charset();
    if (host != posix::HostCharset::other) return posix::from_cp437(cp437_text, host);
    return convert(host_codeset(), "CP437", cp437_text);
}

std::string host_text_of_utf8(std::string_view utf8_text) {
    if (is_ascii(utf8_text)) return std::string(utf8_text);
    std::string target = std::string(host_codeset()) + "//TRANSLIT";
    std::optional<std::string> converted = convert(target.c_str(), "UTF-8", utf8_text);
    return converted ? *converted : std::string(utf8_text);
}

std::string_view displayed_form(std::uint8_t cp437_byte) {
    static const DisplayTable table;
    return table.forms[cp437_byte];
}

}  // namespace tw::platform
