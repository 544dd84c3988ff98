#include "platform/posix/interpreter/charset.hpp"

#include "platform/charset.hpp"

namespace tw::platform {

namespace {

posix::HostCharset host_charset = posix::HostCharset::ascii;

}  // namespace

void posix::use_host_locale(char** environment) { host_charset = charset_of_environment(environment); }

std::optional<std::string> to_cp437(std::string_view host_text) { return posix::to_cp437(host_text, host_charset); }

std::optional<std::string> from_cp437(std::string_view cp437_text) {
    return posix::from_cp437(cp437_text, host_charset);
}

}  // namespace tw::platform
