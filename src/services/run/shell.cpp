#include "services/run/shell.hpp"

#include <cstring>

#include "platform/child.hpp"
#include "platform/process.hpp"
#include "services/console/console.hpp"
#include "services/run/poll.hpp"

namespace tw::run {

namespace {

constexpr std::string_view comspec_key = "COMSPEC=";
constexpr std::string_view root_interpreter = "\\COMMAND.COM";

}  // namespace

CommandTail make_command_tail(std::span<const std::uint8_t> command) {
    CommandTail tail;
    if (command.empty()) {
        tail.bytes[0] = 0;
        tail.bytes[1] = '\r';
        tail.size = 2;
        return tail;
    }
    tail.bytes[0] = static_cast<std::uint8_t>(3 + command.size());
    tail.bytes[1] = '/';
    tail.bytes[2] = 'C';
    tail.bytes[3] = ' ';
    std::memcpy(&tail.bytes[4], command.data(), command.size());
    tail.bytes[4 + command.size()] = '\r';
    tail.size = 5 + command.size();
    return tail;
}

std::string interpreter_path(std::span<const std::string> environment) {
    for (const std::string& entry : environment)
        if (entry.starts_with(comspec_key)) return entry.substr(comspec_key.size());
    return std::string(root_interpreter);
}

void run_shell(TextArg command, const Site& site) {
    ServiceCall call(site);
    if (command.length() > max_command_length) {
        command.release();
        raise_error(error::illegal_function_call);
    }
    CommandTail tail = make_command_tail(command.bytes());
    command.release();
    std::string path = interpreter_path(platform::process().environment());

    platform::Child& child = platform::child();
    console::flush();
    console::before_child();
    child.hold_break_key();
    remove_keyboard_hook();
    platform::ChildOutcome outcome = child.execute(path, tail.used());
    restore_keyboard_hook();
    child.release_break_key();
    console::after_child();

    if (outcome.dos_error == platform::dos_error::not_enough_memory) raise_error(error::out_of_memory);
    if (outcome.dos_error != 0) raise_error(error::illegal_function_call);
    if (outcome.exit_status != 0) raise_error(error::path_file_access_error);
}

}  // namespace tw::run
