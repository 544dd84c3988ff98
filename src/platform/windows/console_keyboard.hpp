#pragma once
// The keyboard on Windows: the console's input, read without line editing and
// echo while the hook is in, by a thread of the hook's own; the break key and the
// host's end requests come as console control events.

#include <cstddef>
#include <cstdint>

#include "platform/keyboard.hpp"
#include "platform/windows/console_host.hpp"

namespace tw::platform::windows {

// The bytes a key press gives, as the BIOS gives them: the character in CP437, or
// 0 and the scan code for a key without one. Nothing for a release, a shift key, or
// a character CP437 does not have. Returns the count (0 to 2).
std::size_t key_bytes_of(const KEY_EVENT_RECORD& key, std::uint8_t (&bytes)[2]);

class ConsoleKeyboard final : public Keyboard {
public:
    // The program's console, looked up when the hook first goes in. Its handler of
    // the console's control events is in from the start of the process.
    ConsoleKeyboard();
    // The given console input (nullptr: none), for a test; no handler.
    explicit ConsoleKeyboard(ConsoleInput* input);
    ~ConsoleKeyboard() override;
    ConsoleKeyboard(const ConsoleKeyboard&) = delete;
    ConsoleKeyboard& operator=(const ConsoleKeyboard&) = delete;

    KeyRequests& requests() override { return requests_; }
    void install_hook(std::atomic<bool>& event_pending) override;
    void remove_hook() override;
    void keep_keys_during_child() override;
    void end_keys_during_child() override;
    void wait_for_event() override;
    void discard_type_ahead() override;
    void prompt_delay() override;
    PromptAnswer read_prompt_key() override;

    // A console control event (CTRL_C_EVENT, CTRL_CLOSE_EVENT, ...), as the handler
    // gets it from the system: true when taken.
    // Before the hook first went in (and outside a prompt) nothing of the program
    // takes the event: the console is given back and the program ends as a break
    // ends one, with 130.
    bool control_event(DWORD event);
    // From hold to release the break key belongs to a child program: one that comes
    // is noted, and reaches the hook at the release.
    void hold_for_child();
    void release_from_child();
    // While a child that has the keyboard runs, the break key is the child's alone.
    void give_console_to_child(bool given);
    // Set whenever the handler or the reader records something: a child's wait
    // wakes by it.
    HANDLE wake_event() const { return wake_; }

private:
    struct Events {};
    explicit ConsoleKeyboard(Events);
    ConsoleInput* input();
    void take_modes();
    void give_back_modes();
    void start_reader();
    void stop_reader();
    void take_events(bool typed_before);
    static DWORD WINAPI reader_main(void* keyboard);
    void begin_prompt_without_hook();

    KeyRequests requests_;
    std::atomic<bool>* event_pending_ = nullptr;
    bool input_given_ = false;
    bool input_looked_up_ = false;
    ConsoleInput* input_ = nullptr;
    DWORD found_mode_ = 0;
    bool modes_taken_ = false;
    bool hook_in_ = false;
    // Both read by the control handler's thread too.
    std::atomic<bool> hook_was_in_{false};
    std::atomic<bool> prompt_holds_console_{false};
    // Set by the control handler and the reader whenever they record something.
    HANDLE wake_ = nullptr;
    HANDLE stop_ = nullptr;
    HANDLE reader_ = nullptr;
    std::atomic<bool> child_holds_break_{false};
    std::atomic<bool> child_break_noticed_{false};
    std::atomic<bool> keys_kept_{false};
    std::atomic<bool> child_has_console_{false};
};

// The keyboard in use by the program's own console, for the child services.
ConsoleKeyboard& console_keyboard();

}  // namespace tw::platform::windows
