#include <array>

#include "platform/common/in_use.hpp"
#include "platform/windows/console_keyboard.hpp"
#include "platform/windows/console_terminal.hpp"
#include "platform/windows/host_text.hpp"

namespace tw::platform {

namespace windows {

namespace {

constexpr DWORD prompt_delay_milliseconds = static_cast<DWORD>(prompt_delay_time.count());

// Keys the BIOS does not report on their own.
bool is_shift_key(WORD virtual_key) {
    switch (virtual_key) {
        case VK_SHIFT: case VK_CONTROL: case VK_MENU: case VK_CAPITAL: case VK_NUMLOCK: case VK_SCROLL:
        case VK_LSHIFT: case VK_RSHIFT: case VK_LCONTROL: case VK_RCONTROL: case VK_LMENU: case VK_RMENU:
        case VK_LWIN: case VK_RWIN: case VK_APPS:
            return true;
        default:
            return false;
    }
}

ConsoleKeyboard* handler_keyboard = nullptr;

BOOL WINAPI control_handler(DWORD event) {
    return handler_keyboard && handler_keyboard->control_event(event) ? TRUE : FALSE;
}

}  // namespace

std::size_t key_bytes_of(const KEY_EVENT_RECORD& key, std::uint8_t (&bytes)[2]) {
    if (!key.bKeyDown || is_shift_key(key.wVirtualKeyCode)) return 0;
    wchar_t character = key.uChar.UnicodeChar;
    if (character == 0) {
        bytes[0] = 0;
        bytes[1] = static_cast<std::uint8_t>(key.wVirtualScanCode);
        return 2;
    }
    std::optional<std::string> cp437 = cp437_of_wide(std::wstring_view(&character, 1));
    if (!cp437 || cp437->size() != 1) return 0;
    bytes[0] = static_cast<std::uint8_t>((*cp437)[0]);
    return 1;
}

ConsoleKeyboard::ConsoleKeyboard(Events) {
    wake_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    stop_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
}

ConsoleKeyboard::ConsoleKeyboard() : ConsoleKeyboard(Events{}) {
    handler_keyboard = this;
    SetConsoleCtrlHandler(control_handler, TRUE);
}

ConsoleKeyboard::ConsoleKeyboard(ConsoleInput* input) : ConsoleKeyboard(Events{}) {
    input_given_ = true;
    input_ = input;
}

ConsoleKeyboard::~ConsoleKeyboard() {
    stop_reader();
    if (handler_keyboard == this) handler_keyboard = nullptr;
    CloseHandle(wake_);
    CloseHandle(stop_);
}

ConsoleInput* ConsoleKeyboard::input() {
    if (!input_given_ && !input_looked_up_) {
        input_looked_up_ = true;
        input_ = console_input();
    }
    return input_;
}

bool ConsoleKeyboard::control_event(DWORD event) {
    bool run_takes_it = hook_was_in_ || prompt_holds_console_ || child_holds_break_.load();
    if (!run_takes_it && (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT || event == CTRL_CLOSE_EVENT ||
                          event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT)) {
        give_back_console();
        TerminateProcess(GetCurrentProcess(), 130);
    }
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
            // The user's interpreter takes it itself; a command's copy leaves it to
            // the program, as a key typed between two statements.
            if (child_has_console_.load()) return true;
            if (child_holds_break_.load() && !keys_kept_.load())
                child_break_noticed_.store(true);
            else
                requests_.break_key();
            SetEvent(wake_);
            return true;
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            requests_.end_request();
            SetEvent(wake_);
            // The system ends the program once the handler returns: the run gets
            // the time it is given to end at its next statement.
            if (event == CTRL_CLOSE_EVENT && this == handler_keyboard) Sleep(INFINITE);
            return true;
        default:
            return false;
    }
}

void ConsoleKeyboard::hold_for_child() { child_holds_break_.store(true); }

void ConsoleKeyboard::give_console_to_child(bool given) { child_has_console_.store(given); }

// The reader stays in and reads on: the copy takes no key, and what is typed
// meanwhile is the program's as between two statements.
void ConsoleKeyboard::keep_keys_during_child() {
    if (hook_in_) keys_kept_.store(true);
}

void ConsoleKeyboard::end_keys_during_child() { keys_kept_.store(false); }

void ConsoleKeyboard::release_from_child() {
    child_holds_break_.store(false);
    if (child_break_noticed_.exchange(false)) {
        requests_.break_key();
        SetEvent(wake_);
    }
}

// Without line editing and echo; the break key stays a control event.
void ConsoleKeyboard::take_modes() {
    ConsoleInput* console = input();
    if (!console || modes_taken_) return;
    if (!console->mode(found_mode_)) return;
    modes_taken_ = true;
    DWORD own = found_mode_ & ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT);
    console->set_mode(own | ENABLE_PROCESSED_INPUT);
}

void ConsoleKeyboard::give_back_modes() {
    if (!modes_taken_) return;
    input()->set_mode(found_mode_);
    modes_taken_ = false;
}

void ConsoleKeyboard::take_events(bool typed_before) {
    std::array<INPUT_RECORD, 32> events;
    std::size_t count = input()->read_events(events);
    for (std::size_t i = 0; i < count; ++i) {
        if (events[i].EventType != KEY_EVENT) continue;
        const KEY_EVENT_RECORD& key = events[i].Event.KeyEvent;
        std::uint8_t bytes[2];
        std::size_t length = key_bytes_of(key, bytes);
        if (length == 0) continue;
        for (WORD repeat = 0; repeat < std::max<WORD>(key.wRepeatCount, 1); ++repeat) {
            std::span<const std::uint8_t> piece(bytes, length);
            if (typed_before)
                requests_.keys_typed_before(piece);
            else
                requests_.key_bytes(piece);
        }
    }
    if (count > 0 && !typed_before) SetEvent(wake_);
}

DWORD WINAPI ConsoleKeyboard::reader_main(void* keyboard) {
    auto& self = *static_cast<ConsoleKeyboard*>(keyboard);
    while (WaitForSingleObject(self.stop_, 0) != WAIT_OBJECT_0) {
        if (self.input()->wait(self.stop_, INFINITE)) self.take_events(false);
    }
    return 0;
}

void ConsoleKeyboard::start_reader() {
    if (reader_ || !input()) return;
    ResetEvent(stop_);
    reader_ = CreateThread(nullptr, 0, reader_main, this, 0, nullptr);
}

void ConsoleKeyboard::stop_reader() {
    if (!reader_) return;
    SetEvent(stop_);
    WaitForSingleObject(reader_, INFINITE);
    CloseHandle(reader_);
    reader_ = nullptr;
}

void ConsoleKeyboard::install_hook(std::atomic<bool>& event_pending) {
    event_pending_ = &event_pending;
    requests_.connect(event_pending);
    hook_in_ = true;
    bool first = !hook_was_in_.exchange(true);
    if (!input()) return;
    take_modes();
    // Keys typed before the program's first statement wait in the buffer; those
    // typed while a child ran (nearly the whole of a pass) count as typed between
    // statements, Ctrl-S and Ctrl-P included.
    take_events(first);
    start_reader();
}

void ConsoleKeyboard::remove_hook() {
    if (!hook_in_) return;
    // No key is read from now on: the child program reads the console.
    stop_reader();
    give_back_modes();
    hook_in_ = false;
}

void ConsoleKeyboard::wait_for_event() {
    while (!event_pending_->load()) WaitForSingleObject(wake_, INFINITE);
}

void ConsoleKeyboard::discard_type_ahead() {
    if (input() && (hook_in_ || prompt_holds_console_)) input()->discard_events();
    requests_.discard_type_ahead();
}

void ConsoleKeyboard::begin_prompt_without_hook() {
    prompt_holds_console_ = true;
    take_modes();
}

void ConsoleKeyboard::prompt_delay() {
    if (!hook_in_ && !prompt_holds_console_) begin_prompt_without_hook();
    ULONGLONG start = GetTickCount64();
    while (!requests_.end_requested()) {
        ULONGLONG passed = GetTickCount64() - start;
        if (passed >= prompt_delay_milliseconds) break;
        WaitForSingleObject(wake_, static_cast<DWORD>(prompt_delay_milliseconds - passed));
    }
}

PromptAnswer ConsoleKeyboard::read_prompt_key() {
    if (!hook_in_ && !prompt_holds_console_) begin_prompt_without_hook();
    // The read takes the keys itself, and only what comes from now on counts. No
    // pause can turn the break key aside now.
    bool reader_was_running = reader_ != nullptr;
    stop_reader();
    requests_.begin_prompt_read();
    PromptAnswer answer = PromptAnswer::key;
    for (;;) {
        if (std::optional<PromptAnswer> early = requests_.prompt_answer()) {
            answer = *early;
            break;
        }
        ConsoleInput* console = input();
        if (!console) break;
        if (!console->wait(wake_, INFINITE)) continue;
        std::array<INPUT_RECORD, 32> events;
        std::size_t count = console->read_events(events);
        bool pressed = false;
        for (std::size_t i = 0; i < count && !pressed; ++i) {
            std::uint8_t bytes[2];
            pressed = events[i].EventType == KEY_EVENT && key_bytes_of(events[i].Event.KeyEvent, bytes) > 0;
        }
        if (pressed) break;
    }
    if (reader_was_running) start_reader();
    if (prompt_holds_console_) {
        give_back_modes();
        prompt_holds_console_ = false;
    }
    return answer;
}

namespace {

ConsoleKeyboard windows_keyboard;

}  // namespace

ConsoleKeyboard& console_keyboard() { return windows_keyboard; }

}  // namespace windows

template <>
Keyboard& host_implementation<Keyboard>() {
    return windows::console_keyboard();
}

}  // namespace tw::platform
