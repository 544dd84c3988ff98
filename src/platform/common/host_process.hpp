#pragma once
// The program's DOS services as every host gives them: DOS 5.0, a full data
// segment, floating point without a coprocessor to find, the environment read
// once with a command interpreter always named, the command tail built once. A
// host says only what its own environment, words and interpreter are.

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/process.hpp"

namespace tw::platform {

class HostProcess : public Process {
public:
    DosVersion version() override { return {5, 0}; }

    // A host process always has the room of a full data segment.
    MemoryGrant memory() override { return {}; }

    bool start_floating_point(bool) override { return true; }

    const std::vector<std::string>& environment() override {
        if (!environment_read_) {
            environment_ = host_environment();
            // DOS always has a command interpreter, named by COMSPEC; a host entry
            // of that name is kept as it is.
            bool has_comspec = false;
            for (const std::string& entry : environment_) has_comspec = has_comspec || entry.starts_with("COMSPEC=");
            if (!has_comspec) {
                if (std::optional<std::string> interpreter = default_interpreter())
                    environment_.push_back("COMSPEC=" + *interpreter);
            }
            environment_read_ = true;
        }
        return environment_;
    }

    std::span<const std::uint8_t> command_tail() override {
        if (tail_.empty()) tail_ = build_command_tail(command_words());
        return tail_;
    }

    std::span<const std::string> command_words() override {
        if (!words_read_) {
            words_ = host_words();
            words_read_ = true;
        }
        return words_;
    }

protected:
    // The host's environment entries in CP437, in order; an entry DOS has no form
    // for is left out.
    virtual std::vector<std::string> host_environment() = 0;
    // The interpreter that COMSPEC names when the host's environment names none, in
    // CP437; nothing when there is none to name.
    virtual std::optional<std::string> default_interpreter() = 0;
    // The words of the command line after the program's name, in CP437.
    virtual std::vector<std::string> host_words() = 0;

private:
    bool environment_read_ = false;
    std::vector<std::string> environment_;
    bool words_read_ = false;
    std::vector<std::string> words_;
    std::vector<std::uint8_t> tail_;
};

}  // namespace tw::platform
