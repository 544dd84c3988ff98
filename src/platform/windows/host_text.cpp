#include "platform/windows/host_text.hpp"

#include <windows.h>

#include <array>

#include "platform/dos/cp437_glyphs.hpp"

namespace tw::platform::windows {

namespace {

constexpr UINT cp437 = 437;

std::wstring wide_of(UINT code_page, std::string_view text) {
    if (text.empty()) return {};
    int size = MultiByteToWideChar(code_page, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size > 0 ? size : 0), L'\0');
    if (size > 0)
        MultiByteToWideChar(code_page, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
    return wide;
}

}  // namespace

std::wstring wide_of_cp437(std::string_view cp437_text) { return wide_of(cp437, cp437_text); }

std::wstring wide_of_utf8(std::string_view utf8_text) { return wide_of(CP_UTF8, utf8_text); }

std::optional<std::string> cp437_of_wide(std::wstring_view wide_text) {
    if (wide_text.empty()) return std::string();
    BOOL defaulted = FALSE;
    int length = static_cast<int>(wide_text.size());
    int size = WideCharToMultiByte(cp437, WC_NO_BEST_FIT_CHARS, wide_text.data(), length, nullptr, 0, nullptr,
                                   &defaulted);
    if (size <= 0 || defaulted) return std::nullopt;
    std::string text(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(cp437, WC_NO_BEST_FIT_CHARS, wide_text.data(), length, text.data(), size, nullptr,
                        &defaulted);
    return text;
}

std::string cp437_of_wide_or_marked(std::wstring_view wide_text) {
    if (std::optional<std::string> whole = cp437_of_wide(wide_text)) return *whole;
    std::string text;
    for (wchar_t character : wide_text) {
        std::optional<std::string> one = cp437_of_wide(std::wstring_view(&character, 1));
        text += one ? *one : std::string("?");
    }
    return text;
}

std::string utf8_of_wide(std::wstring_view wide_text) {
    if (wide_text.empty()) return {};
    int length = static_cast<int>(wide_text.size());
    int size = WideCharToMultiByte(CP_UTF8, 0, wide_text.data(), length, nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
    if (size > 0) WideCharToMultiByte(CP_UTF8, 0, wide_text.data(), length, text.data(), size, nullptr, nullptr);
    return text;
}

wchar_t glyph_of(unsigned char cp437_byte) {
    static const std::array<wchar_t, 256> glyphs = [] {
        std::array<wchar_t, 256> table{};
        for (int byte = 0; byte < 256; ++byte) {
            if (byte < 0x20) {
                table[byte] = static_cast<wchar_t>(cp437_control_glyphs[byte]);
            } else if (byte == 0x7F) {
                table[byte] = static_cast<wchar_t>(cp437_delete_glyph);
            } else {
                char one = static_cast<char>(byte);
                std::wstring wide = wide_of(cp437, std::string_view(&one, 1));
                table[byte] = wide.size() == 1 ? wide[0] : L'?';
            }
        }
        return table;
    }();
    return glyphs[cp437_byte];
}

}  // namespace tw::platform::windows
