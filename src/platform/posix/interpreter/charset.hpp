#pragma once
// The interpreter's character-set border: the program's rules (posix/host_charset.hpp),
// with the codeset found as the C library would find it, which the interpreter does
// without.

namespace tw::platform::posix {

// Takes the environment whose locale gives the host's character set for the
// interpreter's words, names and output; the set is found when a text beyond ASCII
// first needs it.
void use_host_locale(char** environment);

}  // namespace tw::platform::posix
