#pragma once
// The borders between DOS text (CP437) and Windows' own (UTF-16), and UTF-8, the
// form host text takes inside the program.

#include <optional>
#include <string>
#include <string_view>

namespace tw::platform::windows {

// Every CP437 byte has a UTF-16 form; control bytes stay control characters.
std::wstring wide_of_cp437(std::string_view cp437_text);
// Nothing when a character has no CP437 form.
std::optional<std::string> cp437_of_wide(std::wstring_view wide_text);
// As above, a character without a CP437 form given as '?'.
std::string cp437_of_wide_or_marked(std::wstring_view wide_text);

std::wstring wide_of_utf8(std::string_view utf8_text);
std::string utf8_of_wide(std::wstring_view wide_text);

// How a CP437 byte shows on the PC's screen, as one UTF-16 character: the adapter's
// glyphs for the control bytes included.
wchar_t glyph_of(unsigned char cp437_byte);

}  // namespace tw::platform::windows
