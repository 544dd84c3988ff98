#pragma once
// A scriptable DOS for tests: version, memory, floating point, environment, tail.

#include <string>
#include <vector>

#include "platform/process.hpp"

namespace tw::platform {

class FakeProcess final : public Process {
public:
    DosVersion dos_version{5, 0};
    MemoryGrant memory_grant{};
    bool floating_point_works = true;
    std::vector<std::string> environment_entries;
    std::vector<std::uint8_t> tail{'\r'};
    bool tail_lacks = false;
    // What start_floating_point was last asked.
    bool coprocessor_asked = false;
    // Every line show_hints was handed, as if standard error were a terminal.
    std::vector<std::string> hints_shown;

    std::vector<std::string> words;

    void set_words(std::vector<std::string> typed) {
        words = std::move(typed);
        tail = build_command_tail(words);
    }

    DosVersion version() override { return dos_version; }
    MemoryGrant memory() override { return memory_grant; }
    bool start_floating_point(bool use_coprocessor) override {
        coprocessor_asked = use_coprocessor;
        return floating_point_works;
    }
    const std::vector<std::string>& environment() override { return environment_entries; }
    std::span<const std::uint8_t> command_tail() override { return tail; }
    bool tail_lacks_characters() override { return tail_lacks; }
    std::span<const std::string> command_words() override { return words; }
    void show_hints(std::span<const std::string> lines) override {
        hints_shown.insert(hints_shown.end(), lines.begin(), lines.end());
    }
    // The fake never ends the test's process.
    [[noreturn]] void terminate(int status) override { throw Terminated{status}; }

    struct Terminated {
        int status;
    };
};

}  // namespace tw::platform
