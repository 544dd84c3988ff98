#pragma once
// The host's signals as the keyboard and the run see them: the interrupt key is the
// break key, SIGTERM and SIGHUP ask the run to end, SIGIO brings the keys, and a
// signal that kills the program gives the terminal back first.

#include <termios.h>

#include <cstdint>
#include <span>

#include "platform/keyboard.hpp"

namespace tw::platform::posix {

// The end requests, the key input, the stop and continue of job control and the
// fatal signals, handled from now on and for the rest of the run. A signal the program was started with ignored stays
// ignored. An end request, and the break key that is no pause's end, note a break
// for every wait on the host (sys::noted_break): the call it interrupts, and every
// call that waits from then on, gives up. Installed once; later calls do nothing.
void install_run_signal_handlers(KeyRequests& requests);

// The interrupt key reaches the hook, or gets back the action it had at start-up
// (so that a child program can be run as the host expects).
void catch_break_key();
void release_break_key();

// The descriptor whose input SIGIO announces; the handler reads it only while key
// input is on.
void set_key_input(int fd, bool on);

// Takes the keys the terminal holds now, as the SIGIO handler would.
void read_keys_now();

// Keys that another reader of the terminal took (the cursor question's): to the
// hook, while it reads the keyboard; false when it does not.
bool take_typed_keys(std::span<const std::uint8_t> bytes);

// While the program reads every key, the terminal sends its interrupt, quit and
// stop characters as bytes (ISIG off): given the modes whose characters they are,
// the key reader takes them as the keys they stand for; nullptr ends that.
void set_break_bytes(const termios* modes);
// While a child runs with the keyboard left to the program, the stop key does not
// stop the run: it is noted, and acts once the child has ended, as it would have
// between two statements.
void hold_stop_key(bool held);
// The stop key pressed while held acts now.
void take_stop_key();

// With the keys left unread: the terminal stops the output for the pause key, and
// its quit character is the echo key, which the quit signal's handler takes when
// the terminal sent it. An end request lets a stopped output go on.
void set_terminal_takes_keys(bool on);

// Whether the signal runs a handler of the program's now: a child's execve gives
// such a signal its default action by itself.
bool is_caught(int signal_number);

// Marks the start of a child on the program's memory (vfork), set by the parent
// before the start and cleared as it goes on: a signal that runs a handler of the
// program's in the child meanwhile, before its execve, takes the signal's default
// action instead. In the program the handlers act as ever.
void mark_started_child(bool starting);

// The last of SIGTERM and SIGHUP that asked the run to end; 0 before any.
int end_signal();

// The terminal's modes while the program has them set: those it found, which a
// fatal signal or a stop (Ctrl-Z) gives back, and its own, which it takes again
// when it continues. Both nullptr while the terminal has the host's modes.
void set_terminal_modes(int fd, const termios* found, const termios* own);

// From start-up on, a write past the host's file size limit fails with EFBIG
// instead of ending the program with SIGXFSZ: the files answer it as a full disk,
// the console loses it as a device that fails. The signal is caught by a handler
// that does nothing, so that a child gets the default back from execve.
void catch_file_size_signal();
// A parent that ignores SIGCHLD (a supervisor, a language runtime, a daemon) hands
// that on, and the kernel would then reap the interpreter before the program
// learns how it ended. The program catches the signal instead, with a handler that
// does nothing: a child's end then ends the wait that lets it in, and nothing else
// notices it (calls under way go on).
void catch_child_ends();
// Whether the handler is in: without it a child's end ends no wait.
bool child_ends_caught();

// Fatal signals only, for a caller that changes the terminal before the keyboard
// hook goes in. Installed once.
void install_fatal_signal_handlers();

}  // namespace tw::platform::posix
