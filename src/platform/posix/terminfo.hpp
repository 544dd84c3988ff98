#pragma once
// The terminal's capabilities from the terminfo database, kept apart because the
// library's header defines a macro for every capability name.

#include <string>

namespace tw::platform::posix::terminfo {

// Reads the entry that TERM names for the terminal on fd; false when there is none.
bool set_up(int fd);
// A string capability by its terminfo name; nothing when the entry lacks it.
const char* string_capability(const char* name);
// A numeric capability; -1 when the entry lacks it.
int number_capability(const char* name);
// The bytes that send a capability, with its padding, for two parameters at most.
std::string expand(const char* capability);
std::string expand(const char* capability, int first, int second);

}  // namespace tw::platform::posix::terminfo
