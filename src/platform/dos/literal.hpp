#pragma once
// Texts that stand in the program as constants. They are written in the source as
// UTF-8 and turned into code page 437 bytes by the compiler, so a message reads as
// German in the code and goes out byte for byte as DOS shows it.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "platform/dos/cp437.hpp"

namespace tw {

namespace detail {

// Not usable in a constant expression: a literal that reaches one of these does not
// compile, and the call names the reason.
void character_has_no_cp437_code();
void only_one_and_two_byte_utf8_sequences_are_expected();

consteval std::uint8_t cp437_byte(char32_t code_point) {
    if (code_point < 0x80) return static_cast<std::uint8_t>(code_point);
    for (std::size_t i = 0; i < 128; ++i)
        if (platform::cp437::upper_half[i] == code_point) return static_cast<std::uint8_t>(0x80 + i);
    character_has_no_cp437_code();
    return 0;
}

}  // namespace detail

namespace detail {

// Decodes UTF-8 text into CP437 bytes; returns their number.
consteval std::size_t to_cp437(const char* utf8, std::uint8_t* out) {
    std::size_t size = 0;
    for (std::size_t i = 0; utf8[i] != 0;) {
        auto lead = static_cast<unsigned char>(utf8[i]);
        char32_t code_point;
        if (lead < 0x80) {
            code_point = lead;
            i += 1;
        } else if ((lead & 0xE0) == 0xC0) {
            code_point = (char32_t(lead & 0x1F) << 6) | (static_cast<unsigned char>(utf8[i + 1]) & 0x3F);
            i += 2;
        } else {
            only_one_and_two_byte_utf8_sequences_are_expected();
            code_point = 0;
            i += 1;
        }
        out[size++] = cp437_byte(code_point);
    }
    return size;
}

}  // namespace detail

// A fixed CP437 byte string made at compile time from a UTF-8 string literal.
template <std::size_t Capacity>
struct Cp437String {
    std::uint8_t bytes[Capacity]{};
    std::size_t size = 0;

    // A table may give every row the same capacity, so shorter literals fit too.
    template <std::size_t Length>
        requires(Length <= Capacity)
    consteval Cp437String(const char (&utf8)[Length]) {
        size = detail::to_cp437(utf8, bytes);
    }
};

template <std::size_t Length>
Cp437String(const char (&)[Length]) -> Cp437String<Length>;

// A literal text: bytes outside the string pool that are never released.
class Literal {
public:
    constexpr Literal() = default;
    template <std::size_t Capacity>
    constexpr Literal(const Cp437String<Capacity>& text)
        : data_(text.bytes), length_(static_cast<std::uint16_t>(text.size)) {}
    // Raw bytes that are already CP437, for tests and tables.
    constexpr Literal(const std::uint8_t* data, std::uint16_t length) : data_(data), length_(length) {}

    constexpr const std::uint8_t* data() const { return data_; }
    constexpr std::uint16_t length() const { return length_; }
    constexpr std::span<const std::uint8_t> bytes() const { return {data_, length_}; }

private:
    const std::uint8_t* data_ = nullptr;
    std::uint16_t length_ = 0;
};

}  // namespace tw

// Usage: inline constexpr tw::Cp437String stop_text{"Datei ist nicht übergeben."};
