#pragma once
// The host's signals as the keyboard and the run see them: the interrupt key is the
// break key, SIGTERM and SIGHUP ask the run to end, SIGIO brings the keys, and a
// signal that kills the program gives the terminal back first.

#include <termios.h>

#include "platform/keyboard.hpp"

namespace tw::platform::posix {

// The end requests, the key input, the stop and continue of job control and the
// fatal signals, handled from now on and for the rest of the run. A signal the program was started with ignored stays
// ignored. Installed once; later calls do nothing.
void install_run_signal_handlers(KeyRequests& requests);

// The interrupt key reaches the hook, or gets back the action it had at start-up
// (so that a child program can be run as the host expects).
void catch_break_key();
void release_break_key();

// The descriptor whose input SIGIO announces; the handler reads it only while key
// input is on.
void set_key_input(int fd, bool on);

// The terminal's modes while the program has them set: those it found, which a
// fatal signal or a stop (Ctrl-Z) gives back, and its own, which it takes again
// when it continues. Both nullptr while the terminal has the host's modes.
void set_terminal_modes(int fd, const termios* found, const termios* own);

// From start-up on, a write past the host's file size limit fails with EFBIG
// instead of ending the program with SIGXFSZ: the files answer it as a full disk,
// the console loses it as a device that fails. A child gets the default back.
void ignore_file_size_signal();

// Fatal signals only, for a caller that changes the terminal before the keyboard
// hook goes in. Installed once.
void install_fatal_signal_handlers();

}  // namespace tw::platform::posix
