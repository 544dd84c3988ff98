#pragma once
// A scriptable child start for tests: records what it was asked and answers with
// the outcome the test set, running the test's action as the child.

#include <functional>
#include <string>
#include <vector>

#include "platform/child.hpp"

namespace tw::platform {

class FakeChild final : public Child {
public:
    struct Request {
        std::string program;
        std::vector<std::uint8_t> tail;
        bool break_key_held = false;  // at the start
        ChildKeyboard keyboard = ChildKeyboard::program;
    };

    // The answer of every start.
    ChildOutcome outcome{};
    // Runs in place of the child when it starts (dos_error 0).
    std::function<void()> while_running;
    std::vector<Request> requests;
    // Whether the break key is held back now.
    bool break_key_held = false;
    // The programs that count as the program's own interpreter.
    std::vector<std::string> own_interpreters;

    void hold_break_key() override { break_key_held = true; }
    void release_break_key() override { break_key_held = false; }
    bool is_own_interpreter(std::string_view program) override;
    ChildOutcome execute(std::string_view program, std::span<const std::uint8_t> tail,
                         ChildKeyboard keyboard) override;
};

}  // namespace tw::platform
