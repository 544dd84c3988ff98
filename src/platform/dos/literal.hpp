#pragma once
// Texts that stand in the program as constants. They are written in the source as
// UTF-8 and turned into code page 437 bytes by the compiler, so a message reads as
// German in the code and goes out byte for byte as DOS shows it.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace tw {

namespace detail {

// The characters above 7Fh that the program's texts use, with their CP437 codes.
struct Cp437Mapping {
    char32_t code_point;
    std::uint8_t byte;
};
inline constexpr Cp437Mapping cp437_upper_half[] = {
    {U'Ç', 0x80}, {U'ü', 0x81}, {U'é', 0x82}, {U'â', 0x83}, {U'ä', 0x84}, {U'à', 0x85},
    {U'å', 0x86}, {U'ç', 0x87}, {U'ê', 0x88}, {U'ë', 0x89}, {U'è', 0x8A}, {U'ï', 0x8B},
    {U'î', 0x8C}, {U'ì', 0x8D}, {U'Ä', 0x8E}, {U'Å', 0x8F}, {U'É', 0x90}, {U'æ', 0x91},
    {U'Æ', 0x92}, {U'ô', 0x93}, {U'ö', 0x94}, {U'ò', 0x95}, {U'û', 0x96}, {U'ù', 0x97},
    {U'ÿ', 0x98}, {U'Ö', 0x99}, {U'Ü', 0x9A}, {U'¢', 0x9B}, {U'£', 0x9C}, {U'¥', 0x9D},
    {U'á', 0xA0}, {U'í', 0xA1}, {U'ó', 0xA2}, {U'ú', 0xA3}, {U'ñ', 0xA4}, {U'Ñ', 0xA5},
    {U'ß', 0xE1},
};

// Not usable in a constant expression: a literal that reaches one of these does not
// compile, and the call names the reason.
void character_has_no_cp437_code_in_the_programs_table();
void only_one_and_two_byte_utf8_sequences_are_expected();

consteval std::uint8_t cp437_byte(char32_t code_point) {
    if (code_point < 0x80) return static_cast<std::uint8_t>(code_point);
    for (auto mapping : cp437_upper_half)
        if (mapping.code_point == code_point) return mapping.byte;
    character_has_no_cp437_code_in_the_programs_table();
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
