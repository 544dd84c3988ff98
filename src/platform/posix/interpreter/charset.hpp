#pragma once
// The character-set borders of the interpreter built without a C library: the
// host's text is UTF-8 when the locale's name says so, else ASCII, and code page
// 437 is read from the interpreter's own table (platform/cp437.hpp).

namespace tw::shell {

// Takes the host's character set from LC_ALL, LC_CTYPE or LANG, in that order, as
// the C library's locale would.
void use_host_locale(char** environment);

}  // namespace tw::shell
