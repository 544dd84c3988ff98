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
// CP437 bytes to host text; nothing when the locale cannot represent a character.
std::optional<std::string> from_cp437(std::string_view cp437_text);
// How one CP437 byte shows on the terminal in the locale's character set, with the
// locale's transliteration where it has no such character.
std::string_view displayed_form(std::uint8_t cp437_byte);

}  // namespace tw::platform
