#include "platform/posix/interpreter/charset.hpp"

#include <string_view>

#include "platform/ascii.hpp"
#include "platform/charset.hpp"
#include "platform/cp437.hpp"

namespace tw {

namespace {

bool host_is_utf8 = false;

using platform::equal_without_case;
using platform::is_ascii;

// The name is compared before an entry's length is measured: most entries of an
// environment differ from it in their first bytes, and every start looks up three.
std::string_view value_of(char** environment, std::string_view name) {
    for (char** entry = environment; entry && *entry; ++entry) {
        const char* text = *entry;
        std::size_t i = 0;
        while (i < name.size() && text[i] == name[i]) ++i;
        if (i == name.size() && text[i] == '=') return std::string_view(text + i + 1);
    }
    return {};
}

// The character set a locale's name gives ("de_DE.UTF-8", "C.utf8").
bool names_utf8(std::string_view locale) {
    std::size_t dot = locale.find('.');
    if (dot == std::string_view::npos) return false;
    std::string_view codeset = locale.substr(dot + 1);
    codeset = codeset.substr(0, codeset.find('@'));
    return equal_without_case(codeset, "UTF-8") || equal_without_case(codeset, "UTF8");
}

}  // namespace

void shell::use_host_locale(char** environment) {
    std::string_view locale = value_of(environment, "LC_ALL");
    if (locale.empty()) locale = value_of(environment, "LC_CTYPE");
    if (locale.empty()) locale = value_of(environment, "LANG");
    host_is_utf8 = names_utf8(locale);
}

// Outside ASCII an ASCII host has no characters: nothing converts.
std::optional<std::string> platform::to_cp437(std::string_view host_text) {
    if (is_ascii(host_text)) return std::string(host_text);
    if (host_is_utf8) return cp437::from_utf8(host_text);
    return std::nullopt;
}

std::optional<std::string> platform::from_cp437(std::string_view cp437_text) {
    if (is_ascii(cp437_text)) return std::string(cp437_text);
    if (host_is_utf8) return cp437::to_utf8(cp437_text);
    return std::nullopt;
}

}  // namespace tw
