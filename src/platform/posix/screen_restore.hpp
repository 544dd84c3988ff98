#pragma once
// The screen's last resort, for a handler of a crash signal, and what a stop of the
// run (Ctrl-Z) gives back and takes again.

namespace tw::platform::posix {

// Gives the terminal back its full scroll region, a visible cursor and its default
// attributes, when the program has drawn on it. Async-signal-safe: one write(2) of
// bytes prepared when the screen was set up.
void emergency_restore_screen() noexcept;

// The run goes on after a stop: the cursor hidden again when the program had hidden
// it, and the next drawing addresses its cell anew, wherever the shell left the
// terminal's cursor. Async-signal-safe.
void take_screen_again() noexcept;

}  // namespace tw::platform::posix
