#pragma once
// The statement poll: before every statement of the main routine, the keyboard's
// requests (break, pause, printer echo) are acted on. A break is taken only here.

#include <atomic>

namespace tw::run {

namespace detail {
// Set by the keyboard hook whenever it records a request or swallows a key, and
// again by the poll while it still has requests to look at.
// Starts set, so that the first poll of the run puts the hook in.
inline std::atomic<bool> event_pending{true};
void handle_events();
// Back to the state of a fresh start: the hook out, nothing paused or pending
// (tests run many runs in one process).
void reset_poll();
}  // namespace detail

// When nothing is pending: one plain load and one test. The exchange that takes the
// flag is a locked instruction, so it is left to the rare pass that finds it set.
inline void statement_poll() {
    if (detail::event_pending.load(std::memory_order_relaxed)) [[unlikely]]
        detail::handle_events();
}

// The keyboard hook goes in at the first poll; these take it out and put it back,
// around a child program and for good at the end of the run. While it is out the
// break key is the host's again, and the host's end requests are still recorded.
void remove_keyboard_hook();
void restore_keyboard_hook();

// A break for the next statement to take, as if the break key had been pressed
// there; no pause turns it aside.
void request_break();

// Discards every key typed ahead (the break report's first step).
void discard_type_ahead();

// The key prompt's wait: a short pause, the keys typed ahead discarded, then one key
// (or the break key) read without echo. Works with the hook in or out. False when
// the host asked the program to end instead (SIGTERM, SIGHUP): the run then ends
// as a break does.
bool wait_for_prompt_key();

}  // namespace tw::run
