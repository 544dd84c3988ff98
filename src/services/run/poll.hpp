#pragma once
// The statement poll: before every statement of the main routine, the keyboard's
// requests (break, pause, printer echo) are acted on. A break is taken only here.

#include <atomic>

namespace tw::run {

namespace detail {
// Set by the keyboard hook when it has recorded a request; kept set by the poll
// while a pause or a break is still to be handled.
// Starts set, so that the first poll of the run puts the hook in.
inline std::atomic<bool> event_pending{true};
void handle_events();
}  // namespace detail

// One flag exchange and one test when nothing is pending.
inline void statement_poll() {
    if (detail::event_pending.exchange(false, std::memory_order_acquire)) [[unlikely]]
        detail::handle_events();
}

// The keyboard hook goes in at the first poll; these take it out and put it back,
// around a child program and for good at the end of the run.
void remove_keyboard_hook();
void restore_keyboard_hook();

// Discards every key typed ahead (the break report's first step).
void discard_type_ahead();

// The key prompt's wait: a short pause, the type-ahead discarded, one key read.
// Ends too when the host asks the program to end.
void wait_for_prompt_key();

}  // namespace tw::run
