#pragma once
// Case folding of the ASCII letters, the only letters DOS folds in names and
// commands; every other byte, code page 437's letters included, stays as it is.

#include <cstdint>

namespace tw::platform {

constexpr char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
constexpr std::uint8_t ascii_upper(std::uint8_t c) {
    return static_cast<std::uint8_t>(ascii_upper(static_cast<char>(c)));
}
constexpr std::uint8_t ascii_lower(std::uint8_t c) {
    return static_cast<std::uint8_t>(ascii_lower(static_cast<char>(c)));
}

}  // namespace tw::platform
