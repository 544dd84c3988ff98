#include "platform/windows/console_keyboard.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "fake_console.hpp"

namespace {

using tw::platform::PromptAnswer;
using tw::platform::windows::ConsoleKeyboard;
using tw::platform::windows::key_bytes_of;

// Waits for a condition that another thread brings about, with a ceiling far above
// any machine's need.
bool eventually(const std::function<bool()>& condition) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// A keyboard on a console in memory. A test puts its hook in when it wants it;
// the end takes it out, also after a test that failed midway.
class KeyboardOnConsole : public ::testing::Test {
protected:
    void TearDown() override { keyboard.remove_hook(); }
    void hook() { keyboard.install_hook(pending); }

    FakeConsoleInput input;
    std::atomic<bool> pending{false};
    ConsoleKeyboard keyboard{&input};
};

TEST(KeyBytes, a_press_gives_the_bios_bytes) {
    struct Case {
        INPUT_RECORD record;
        std::size_t count;
        std::uint8_t first;
        std::uint8_t second;
    };
    const Case cases[] = {
        {FakeConsoleInput::key(L'a'), 1, 'a', 0},
        {FakeConsoleInput::key(L'\u00e4'), 1, 0x84, 0},          // ä in CP437
        {FakeConsoleInput::key(L'\x13', 'S'), 1, 0x13, 0},        // Ctrl-S
        {FakeConsoleInput::key(0, VK_F1, 0x3B), 2, 0, 0x3B},      // F1: no character
        {FakeConsoleInput::key(0, VK_SHIFT, 0x2A), 0, 0, 0},      // a shift key alone
        {FakeConsoleInput::key(L'a', 0, 0, false), 0, 0, 0},      // a release
        {FakeConsoleInput::key(L'\u20ac'), 0, 0, 0},              // € has no CP437 form
    };
    for (const Case& c : cases) {
        std::uint8_t bytes[2] = {0xFF, 0xFF};
        std::size_t count = key_bytes_of(c.record.Event.KeyEvent, bytes);
        EXPECT_EQ(count, c.count) << int(c.record.Event.KeyEvent.uChar.UnicodeChar);
        if (count >= 1) {
            EXPECT_EQ(bytes[0], c.first);
        }
        if (count == 2) {
            EXPECT_EQ(bytes[1], c.second);
        }
    }
}

TEST_F(KeyboardOnConsole, hook_takes_line_editing_and_echo_and_gives_them_back) {
    DWORD found = input.mode_;
    hook();
    EXPECT_EQ(input.mode_ & (ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT), 0u);
    EXPECT_NE(input.mode_ & ENABLE_PROCESSED_INPUT, 0u);  // Ctrl-C stays the break key
    keyboard.remove_hook();
    EXPECT_EQ(input.mode_, found);
}

TEST_F(KeyboardOnConsole, keys_typed_before_wait_and_later_keys_are_requests) {
    input.type(L'x');
    hook();
    EXPECT_EQ(keyboard.requests().type_ahead_count(), 1u);
    EXPECT_FALSE(pending.load());

    input.type(L'\x13');  // Ctrl-S
    ASSERT_TRUE(eventually([&] { return pending.load(); }));
    keyboard.wait_for_event();
    EXPECT_TRUE(keyboard.requests().take_pause());
    EXPECT_TRUE(keyboard.requests().paused());
    pending = false;
    input.type(L'q');  // any key ends the pause and is swallowed
    ASSERT_TRUE(eventually([&] { return pending.load(); }));
    EXPECT_TRUE(keyboard.requests().take_pause());
    EXPECT_FALSE(keyboard.requests().paused());
    EXPECT_EQ(keyboard.requests().type_ahead_count(), 1u);

    input.type(L'\x10');  // Ctrl-P
    ASSERT_TRUE(eventually([&] { return keyboard.requests().take_echo_toggle(); }));
    keyboard.remove_hook();
    // With the hook out the keys stay in the console for the child.
    input.type(L'y');
    Sleep(50);
    EXPECT_EQ(input.pending(), 2u);
}

TEST_F(KeyboardOnConsole, break_key_is_a_break_and_ends_a_pause_without_one) {
    hook();
    EXPECT_TRUE(keyboard.control_event(CTRL_C_EVENT));
    EXPECT_TRUE(pending.load());
    EXPECT_TRUE(keyboard.requests().take_break());
    keyboard.requests().set_paused(true);
    EXPECT_TRUE(keyboard.control_event(CTRL_BREAK_EVENT));
    EXPECT_FALSE(keyboard.requests().take_break());
    EXPECT_TRUE(keyboard.requests().take_pause());
}

TEST_F(KeyboardOnConsole, a_break_during_a_child_reaches_the_hook_at_the_release) {
    hook();
    keyboard.hold_for_child();
    keyboard.remove_hook();
    EXPECT_TRUE(keyboard.control_event(CTRL_C_EVENT));  // taken: the program lives on
    EXPECT_FALSE(keyboard.requests().take_break());
    // Keys typed meanwhile count as typed between statements.
    input.type(L'\x10');
    hook();
    keyboard.release_from_child();
    EXPECT_TRUE(keyboard.requests().take_break());
    EXPECT_TRUE(keyboard.requests().take_echo_toggle());
    EXPECT_EQ(keyboard.requests().type_ahead_count(), 0u);
}

TEST_F(KeyboardOnConsole, during_a_commands_copy_the_keys_are_the_programs_as_between_statements) {
    hook();
    keyboard.hold_for_child();
    keyboard.keep_keys_during_child();
    pending.store(false);
    // The break waits for the statement after the copy, where the poll finds it.
    EXPECT_TRUE(keyboard.control_event(CTRL_C_EVENT));
    EXPECT_TRUE(pending.load());
    EXPECT_TRUE(keyboard.requests().break_requested());
    input.type(L'\x13');
    EXPECT_TRUE(eventually([&] { return keyboard.requests().take_pause(); }));
    keyboard.end_keys_during_child();
    keyboard.release_from_child();
    EXPECT_TRUE(keyboard.requests().take_break());
    EXPECT_FALSE(keyboard.requests().take_break());  // one break, not a second at the release
}

TEST_F(KeyboardOnConsole, the_users_interpreter_takes_the_break_key_itself) {
    hook();
    keyboard.hold_for_child();
    keyboard.remove_hook();
    keyboard.give_console_to_child(true);
    EXPECT_TRUE(keyboard.control_event(CTRL_C_EVENT));  // taken: the program lives on
    keyboard.give_console_to_child(false);
    hook();
    keyboard.release_from_child();
    EXPECT_FALSE(keyboard.requests().take_break());
}

TEST_F(KeyboardOnConsole, prompt_counts_a_key_pressed_from_now_on) {
    hook();
    keyboard.discard_type_ahead();
    std::atomic<bool> answered{false};
    PromptAnswer answer = PromptAnswer::end_request;
    std::thread prompt([&] {
        answer = keyboard.read_prompt_key();
        answered = true;
    });
    // A shift key alone and a release are no key.
    input.push(FakeConsoleInput::key(0, VK_SHIFT, 0x2A));
    input.push(FakeConsoleInput::key(L'k', 0, 0, false));
    Sleep(50);
    EXPECT_FALSE(answered.load());
    input.type(L'k');
    prompt.join();
    EXPECT_EQ(answer, PromptAnswer::key);
}

TEST_F(KeyboardOnConsole, prompt_ends_on_the_break_key_and_on_closing_the_console) {
    for (DWORD event : {DWORD{CTRL_C_EVENT}, DWORD{CTRL_LOGOFF_EVENT}}) {
        PromptAnswer answer = PromptAnswer::key;
        std::thread prompt([&] { answer = keyboard.read_prompt_key(); });
        // The prompt has the console once line input is off.
        ASSERT_TRUE(eventually([&] { return (input.mode_ & ENABLE_LINE_INPUT) == 0; }));
        keyboard.control_event(event);
        prompt.join();
        EXPECT_EQ(answer, event == CTRL_C_EVENT ? PromptAnswer::key : PromptAnswer::end_request);
    }
    // The prompt before any hook gave the console's modes back.
    EXPECT_NE(input.mode_ & ENABLE_LINE_INPUT, 0u);
}

TEST(KeyboardWithoutConsole, the_prompt_does_not_wait) {
    ConsoleKeyboard keyboard(nullptr);
    std::atomic<bool> pending{false};
    keyboard.install_hook(pending);
    EXPECT_EQ(keyboard.read_prompt_key(), PromptAnswer::key);
    keyboard.remove_hook();
}

}  // namespace
