#pragma once
// The host's character set and its border with code page 437, compiled into the
// program and into its interpreter, which has no C library to ask: which locale
// the environment names, as the C library's setlocale(LC_ALL, "") takes it, the
// character set that locale's data gives, and the conversions of the character sets
// known here. Bytes that a conversion cannot take are refused, or marked as "?".

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tw::platform::posix {

enum class HostCharset { ascii, utf8, latin1, latin9, other };

// The character set of a codeset name, as nl_langinfo(CODESET) or a locale's name
// spells it ("UTF-8", "utf8", "ANSI_X3.4-1968", "ISO-8859-15").
HostCharset charset_named(std::string_view codeset);

// Host text to CP437 bytes; nothing when a character has no CP437 form or a byte
// starts no character. Not for HostCharset::other.
std::optional<std::string> to_cp437(std::string_view host_text, HostCharset host);
// The same, with each such character, or byte, put as "?".
std::string to_cp437_marked(std::string_view host_text, HostCharset host);
// CP437 bytes to host text; nothing when the host's set lacks a character.
std::optional<std::string> from_cp437(std::string_view cp437_text, HostCharset host);

// Reads the locale files, as the C library would find them.
class LocaleFiles {
public:
    // `size` bytes of the file from `offset`, fewer at its end; nothing when it
    // cannot be read.
    virtual std::optional<std::string> read(const std::string& path, std::size_t offset, std::size_t size) = 0;

protected:
    ~LocaleFiles() = default;
};

// The files of the host, read through the system-call layer.
LocaleFiles& host_locale_files();

// The codeset of the locale that setlocale(LC_ALL, "") would take for this
// environment; the C locale's when any category names a locale the host lacks.
std::string locale_codeset(char* const* environment, LocaleFiles& files);

}  // namespace tw::platform::posix
