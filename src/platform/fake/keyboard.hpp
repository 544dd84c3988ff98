#pragma once
// A scriptable keyboard for tests: keys pressed between statements go straight to
// the hook's requests; keys queued for later are delivered one at a time whenever
// the program waits (a pause, the key prompt).

#include <deque>
#include <string_view>
#include <vector>

#include "platform/keyboard.hpp"

namespace tw::platform {

class FakeKeyboard final : public Keyboard {
public:
    struct Event {
        enum class Kind { break_key, bytes, end_request } kind;
        std::vector<std::uint8_t> bytes{};
    };
    static Event break_key() { return {Event::Kind::break_key}; }
    static Event typed(std::string_view bytes) { return {Event::Kind::bytes, {bytes.begin(), bytes.end()}}; }
    static Event end_request() { return {Event::Kind::end_request}; }

    // A wait with nothing left to deliver would wait for ever.
    struct NothingToWaitFor {};

    // Pressed now, as if between two statements.
    void press(const Event& event);
    void press_break() { press(break_key()); }
    void type(std::string_view bytes) { press(typed(bytes)); }

    // Delivered one per wait, in order.
    std::deque<Event> during_waits;
    // Delivered during the key prompt's short wait, before its discard.
    std::vector<Event> during_prompt_delay;

    bool installed = false;
    // Between keep_keys_during_child and end_keys_during_child.
    bool keys_kept_for_child = false;
    int installs = 0;
    int removals = 0;
    int waits = 0;
    int discards = 0;
    int prompt_delays = 0;
    int prompt_reads = 0;

    KeyRequests& requests() override { return requests_; }
    void install_hook(std::atomic<bool>& event_pending) override;
    void remove_hook() override;
    void keep_keys_during_child() override { keys_kept_for_child = true; }
    void end_keys_during_child() override { keys_kept_for_child = false; }
    void wait_for_event() override;
    void discard_type_ahead() override;
    void prompt_delay() override;
    PromptAnswer read_prompt_key() override;

private:
    KeyRequests requests_;
};

}  // namespace tw::platform
