#pragma once
// The terminal that is the screen and the keyboard: standard output when it is a
// terminal, else the controlling terminal, else none.

#include <cstddef>
#include <cstdint>
#include <span>

namespace tw::platform::posix {

// A descriptor for that terminal, opened once; -1 when there is none.
int terminal_fd();

// Whether a descriptor is a terminal (the DOS console device).
bool is_terminal(int fd);

// How the keys that the program does not take as its own stay the next program's,
// as the keys left in DOS's keyboard buffer were the command prompt's.
enum class KeyReturn {
    // The program reads every key as it comes and puts back the ones it did not
    // use at its end (TIOCSTI, where the kernel allows it: on Linux before 6.2, and
    // later where /proc/sys/dev/tty/legacy_tiocsti is 1).
    push_back,
    // The program reads no key it does not need: the terminal itself turns the
    // break, pause and echo keys into signals and a stop of the output, and every
    // other key waits in the terminal's input queue.
    leave_unread,
};
// Asked once, for the terminal `fd`, which must be the controlling terminal to take
// keys pushed back. TABWENDE_TEST_TIOCSTI (0 or 1) stands for the kernel's setting
// in the test suite, so that both ways are tested on one kernel.
KeyReturn key_return(int fd);

// Puts bytes into the terminal's input queue, behind what it holds, as if typed.
// Input processing sees them again: the caller has echo off meanwhile.
void push_back_keys(int fd, std::span<const std::uint8_t> bytes);

// How many bytes wait in the terminal's input queue; 0 when it cannot say.
std::size_t keys_waiting(int fd);

}  // namespace tw::platform::posix
