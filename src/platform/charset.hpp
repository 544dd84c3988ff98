#pragma once
// The character-set borders: DOS text is code page 437, the host's is the locale's.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tw::platform {

// Host text to CP437 bytes; nothing when a character has no CP437 form.
std::optional<std::string> to_cp437(std::string_view host_text);
// Host text to CP437 bytes, each character without a CP437 form (or a byte that
// is no character of the locale) put as "?": the wildcard that DOS refuses in
// every name, so the word reaches its user and is refused where it is used.
std::string to_cp437_marked(std::string_view host_text);
// CP437 bytes to host text; nothing when the locale cannot represent a character.
std::optional<std::string> from_cp437(std::string_view cp437_text);
// How one CP437 byte shows on the terminal in the locale's character set, with the
// locale's transliteration where it has no such character.
std::string_view displayed_form(std::uint8_t cp437_byte);
// The program's own UTF-8 text in the locale's character set, with the locale's
// transliteration where it has no such character.
std::string host_text_of_utf8(std::string_view utf8_text);

}  // namespace tw::platform
