// The character-set borders on Windows: inside the program host text is UTF-8; the
// Win32 calls take UTF-16, converted at the call.

#include "platform/charset.hpp"

#include <array>

#include "platform/windows/host_text.hpp"

namespace tw::platform {

std::optional<std::string> to_cp437(std::string_view host_text) {
    return windows::cp437_of_wide(windows::wide_of_utf8(host_text));
}

std::string to_cp437_marked(std::string_view host_text) {
    return windows::cp437_of_wide_or_marked(windows::wide_of_utf8(host_text));
}

std::optional<std::string> from_cp437(std::string_view cp437_text) {
    return windows::utf8_of_wide(windows::wide_of_cp437(cp437_text));
}

std::string_view displayed_form(std::uint8_t cp437_byte) {
    static const std::array<std::string, 256> forms = [] {
        std::array<std::string, 256> table;
        for (int byte = 0; byte < 256; ++byte) {
            wchar_t glyph = windows::glyph_of(static_cast<unsigned char>(byte));
            table[byte] = windows::utf8_of_wide(std::wstring_view(&glyph, 1));
        }
        return table;
    }();
    return forms[cp437_byte];
}

// The program's own texts are UTF-8 already; the console or the redirected
// output's code page is the business of the write that shows them.
std::string host_text_of_utf8(std::string_view utf8_text) { return std::string(utf8_text); }

}  // namespace tw::platform
