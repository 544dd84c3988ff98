#pragma once
// The character-set borders of the interpreter, the same in the build with a C
// library and the one without, so that both read every word and name alike: the
// host's text is UTF-8 when the locale's name says so, else ASCII, and code page
// 437 is read from the interpreter's own table (platform/cp437.hpp).

#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include "platform/dos/ascii.hpp"
#include "platform/dos/cp437.hpp"

namespace tw::platform::posix {

enum class HostCharset { ascii, utf8 };

namespace charset_detail {

// The character set a locale's name gives ("de_DE.UTF-8", "C.utf8").
inline bool names_utf8(std::string_view locale) {
    std::size_t dot = locale.find('.');
    if (dot == std::string_view::npos) return false;
    std::string_view codeset = locale.substr(dot + 1);
    codeset = codeset.substr(0, codeset.find('@'));
    return equal_without_case(codeset, "UTF-8") || equal_without_case(codeset, "UTF8");
}

}  // namespace charset_detail

// The host's character set from LC_ALL, LC_CTYPE or LANG, the first that is set
// and not empty, as the C library's locale takes it; of a name given twice the
// first entry counts, as the C library's lookup finds it. One pass over the
// environment, which every start makes: an entry that does not begin with "L" is
// passed over at its first byte.
inline HostCharset charset_of_environment(char** environment) {
    static constexpr std::string_view names[] = {"LC_ALL", "LC_CTYPE", "LANG"};
    std::string_view values[std::size(names)];
    bool seen[std::size(names)] = {};
    for (char** entry = environment; entry && *entry; ++entry) {
        const char* text = *entry;
        if (text[0] != 'L') continue;
        for (std::size_t k = 0; k < std::size(names); ++k) {
            std::string_view name = names[k];
            std::size_t i = 1;
            while (i < name.size() && text[i] == name[i]) ++i;
            if (i < name.size() || text[i] != '=') continue;
            if (!seen[k]) values[k] = std::string_view(text + i + 1);
            seen[k] = true;
            break;
        }
    }
    std::string_view locale;
    for (std::string_view value : values)
        if (locale.empty()) locale = value;
    return charset_detail::names_utf8(locale) ? HostCharset::utf8 : HostCharset::ascii;
}

// Outside ASCII an ASCII host has no characters: nothing converts.
inline std::optional<std::string> to_cp437(std::string_view host_text, HostCharset host) {
    if (is_ascii(host_text)) return std::string(host_text);
    if (host == HostCharset::utf8) return cp437::from_utf8(host_text);
    return std::nullopt;
}

inline std::optional<std::string> from_cp437(std::string_view cp437_text, HostCharset host) {
    if (is_ascii(cp437_text)) return std::string(cp437_text);
    if (host == HostCharset::utf8) return cp437::to_utf8(cp437_text);
    return std::nullopt;
}

// Takes the host's character set for the interpreter's words, names and output.
void use_host_locale(char** environment);

}  // namespace tw::platform::posix
