#pragma once
// The screen's last resort, for a handler of a crash signal.

namespace tw::platform::posix {

// Gives the terminal back its full scroll region, a visible cursor and its default
// attributes, when the program has drawn on it. Async-signal-safe: one write(2) of
// bytes prepared when the screen was set up.
void emergency_restore_screen() noexcept;

}  // namespace tw::platform::posix
