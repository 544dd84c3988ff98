#pragma once
// The interpreter's start on a POSIX host, shared by the build with a C library and
// the one without.

namespace tw::platform::posix {

// Runs the interpreter for the words after the program's name, taken into CP437 by
// the host's character set, which must be known by now; gives its exit status.
int run_interpreter(int argc, char** argv);

}  // namespace tw::platform::posix
