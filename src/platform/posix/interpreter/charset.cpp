#include "platform/posix/interpreter/charset.hpp"

#include "platform/charset.hpp"
#include "platform/dos/ascii.hpp"
#include "platform/posix/host_charset.hpp"

namespace tw::platform {

namespace {

char** host_environment = nullptr;

// Looking the locale up costs some file reads, and most runs convert nothing but
// ASCII, which reads the same in every character set a locale names.
posix::HostCharset host_charset() {
    static bool found = false;
    static posix::HostCharset charset = posix::HostCharset::ascii;
    if (!found) {
        found = true;
        posix::HostCharset named = posix::charset_named(posix::locale_codeset(host_environment, posix::host_locale_files()));
        // A character set the interpreter has no table for holds nothing beyond ASCII here.
        charset = named == posix::HostCharset::other ? posix::HostCharset::ascii : named;
    }
    return charset;
}

}  // namespace

void posix::use_host_locale(char** environment) { host_environment = environment; }

std::optional<std::string> to_cp437(std::string_view host_text) {
    if (is_ascii(host_text)) return std::string(host_text);
    return posix::to_cp437(host_text, host_charset());
}

std::string to_cp437_marked(std::string_view host_text) {
    if (is_ascii(host_text)) return std::string(host_text);
    return posix::to_cp437_marked(host_text, host_charset());
}

std::optional<std::string> from_cp437(std::string_view cp437_text) {
    if (is_ascii(cp437_text)) return std::string(cp437_text);
    return posix::from_cp437(cp437_text, host_charset());
}

}  // namespace tw::platform
