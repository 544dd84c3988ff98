#pragma once
// The terminal that is the screen and the keyboard: standard output when it is a
// terminal, else the controlling terminal, else none.

namespace tw::platform::posix {

// A descriptor for that terminal, opened once; -1 when there is none.
int terminal_fd();

// Whether a descriptor is a terminal (the DOS console device).
bool is_terminal(int fd);

}  // namespace tw::platform::posix
