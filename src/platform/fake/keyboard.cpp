#include "platform/fake/keyboard.hpp"

namespace tw::platform {

void FakeKeyboard::press(const Event& event) {
    switch (event.kind) {
        case Event::Kind::break_key:
            requests_.break_key();
            return;
        case Event::Kind::bytes:
            requests_.key_bytes(event.bytes);
            return;
        case Event::Kind::end_request:
            requests_.end_request();
            return;
    }
}

void FakeKeyboard::install_hook(std::atomic<bool>& event_pending) {
    requests_.connect(event_pending);
    installed = true;
    ++installs;
}

void FakeKeyboard::remove_hook() {
    installed = false;
    ++removals;
}

void FakeKeyboard::wait_for_event() {
    ++waits;
    if (during_waits.empty()) throw NothingToWaitFor{};
    press(during_waits.front());
    during_waits.pop_front();
}

void FakeKeyboard::discard_type_ahead() {
    ++discards;
    requests_.discard_type_ahead();
}

void FakeKeyboard::prompt_delay() {
    ++prompt_delays;
    for (const Event& event : during_prompt_delay) {
        press(event);
        if (requests_.end_requested()) break;
    }
    during_prompt_delay.clear();
}

PromptAnswer FakeKeyboard::read_prompt_key() {
    ++prompt_reads;
    requests_.begin_prompt_read();
    while (!requests_.end_requested()) {
        if (during_waits.empty()) throw NothingToWaitFor{};
        Event event = during_waits.front();
        during_waits.pop_front();
        // The read takes a typed key itself, before the hook could decode it.
        if (event.kind != Event::Kind::end_request) return PromptAnswer::key;
        press(event);
    }
    return PromptAnswer::end_request;
}

}  // namespace tw::platform
