#pragma once
// The interpreter's start on a POSIX host, shared by the build with a C library and
// the one without.

namespace tw::platform::posix {

// Runs the interpreter for the words after the program's name, taken into CP437 by
// the character set of the environment's locale, and ends the process with its
// exit status.
[[noreturn]] void run_interpreter(int argc, char** argv, char** environment);

}  // namespace tw::platform::posix
