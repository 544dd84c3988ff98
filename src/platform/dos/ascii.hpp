#pragma once
// Case folding of the ASCII letters, the only letters DOS folds in names and
// commands; every other byte, code page 437's letters included, stays as it is.

#include <cstdint>
#include <string>
#include <string_view>

namespace tw::platform {

constexpr char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
constexpr std::uint8_t ascii_upper(std::uint8_t c) {
    return static_cast<std::uint8_t>(ascii_upper(static_cast<char>(c)));
}
constexpr std::uint8_t ascii_lower(std::uint8_t c) {
    return static_cast<std::uint8_t>(ascii_lower(static_cast<char>(c)));
}
// A host's wide text, as Windows names its programs and variables.
constexpr wchar_t ascii_upper(wchar_t c) { return c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - L'a' + L'A') : c; }

// Text of ASCII alone reads the same in code page 437 and in the host's character
// set: it needs no conversion at the border.
constexpr bool is_ascii(std::string_view text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

constexpr bool equal_without_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (ascii_upper(a[i]) != ascii_upper(b[i])) return false;
    return true;
}

inline std::string ascii_upper(std::string_view text) {
    std::string result(text);
    for (char& c : result) c = ascii_upper(c);
    return result;
}

}  // namespace tw::platform
