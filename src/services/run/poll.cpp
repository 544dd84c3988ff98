#include "services/run/poll.hpp"

#include "platform/keyboard.hpp"
#include "services/console/console.hpp"
#include "services/run/run.hpp"

namespace tw::run {

namespace {

bool hook_installed = false;
bool paused = false;
bool break_pending = false;

// Looks at the requests in their fixed order and handles the first one found.
// False when none was set.
bool handle_one_request(platform::KeyRequests& requests) {
    if (requests.take_echo_toggle()) {
        console::toggle_printer_echo();
    } else if (requests.take_pause()) {
        paused = !paused;
        requests.set_paused(paused);
    } else if (requests.take_break()) {
        break_pending = true;
        paused = false;
        requests.set_paused(false);
    } else {
        return false;
    }
    return true;
}

}  // namespace

void detail::handle_events() {
    platform::Keyboard& keyboard = platform::keyboard();
    if (!hook_installed) {
        keyboard.install_hook(event_pending);
        hook_installed = true;
    }
    platform::KeyRequests& requests = keyboard.requests();
    for (;;) {
        if (event_pending.exchange(false, std::memory_order_acquire)) {
            // Each request handled sets the flag again, so the next pass looks at
            // the rest; a key that arrives meanwhile is seen there too.
            if (handle_one_request(requests)) event_pending.store(true, std::memory_order_relaxed);
        } else if (paused) {
            // The program waits at the statement boundary until the hook records
            // a key.
            keyboard.wait_for_event();
        } else {
            break;
        }
    }
    if (break_pending) {
        break_pending = false;
        take_break();
    }
}

void detail::reset_poll() {
    hook_installed = false;
    paused = false;
    break_pending = false;
    event_pending.store(true);
}

void remove_keyboard_hook() {
    if (!hook_installed) return;
    platform::keyboard().remove_hook();
    hook_installed = false;
    // The next poll looks at the hook again: it puts it back if nobody has, and
    // sees what was recorded while it was out.
    detail::event_pending.store(true);
}

void restore_keyboard_hook() {
    if (hook_installed) return;
    platform::keyboard().install_hook(detail::event_pending);
    hook_installed = true;
}

void request_break() {
    platform::keyboard().requests().break_request();
    detail::event_pending.store(true);
}

void discard_type_ahead() { platform::keyboard().discard_type_ahead(); }

bool wait_for_prompt_key() {
    platform::Keyboard& keyboard = platform::keyboard();
    keyboard.prompt_delay();
    keyboard.discard_type_ahead();
    return keyboard.read_prompt_key() == platform::PromptAnswer::key;
}

}  // namespace tw::run
