#include "services/run/shell.hpp"

#include "platform/child.hpp"
#include "platform/dos/command_line.hpp"
#include "platform/keyboard.hpp"
#include "platform/process.hpp"
#include "services/console/console.hpp"
#include "services/run/poll.hpp"
#include "shell/exit_status.hpp"

namespace tw::run {

namespace {

constexpr std::string_view comspec_key = "COMSPEC=";
constexpr std::string_view root_interpreter = "\\COMMAND.COM";

}  // namespace

std::string interpreter_path(std::span<const std::string> environment) {
    for (const std::string& entry : environment)
        if (entry.starts_with(comspec_key)) return entry.substr(comspec_key.size());
    return std::string(root_interpreter);
}

bool output_to_null(std::span<const std::uint8_t> command) {
    platform::CommandLine parsed =
        platform::parse_command_line({reinterpret_cast<const char*>(command.data()), command.size()});
    if (parsed.syntax_error || parsed.redirect == platform::Redirect::none) return false;
    std::string_view target = parsed.target;
    if (target.size() == 4 && target[3] == ':') target.remove_suffix(1);
    // The case bit of a letter: 'N' and 'n' alike, and no other byte.
    auto is = [](char byte, char lower) { return (byte | 0x20) == lower; };
    return target.size() == 3 && is(target[0], 'n') && is(target[1], 'u') && is(target[2], 'l');
}

void run_shell(TextArg command, const Site& site) {
    ServiceCall call(site);
    if (command.length() > platform::max_command_length) {
        command.release();
        raise_error(error::illegal_function_call);
    }
    platform::CommandTail tail = platform::make_command_tail(command.bytes());
    // The interpreter for the user gets the keyboard; a command leaves it to the
    // program, whose keys mean what they mean between two statements.
    const bool for_the_user = command.bytes().empty();
    const bool sent_to_null = output_to_null(command.bytes());
    command.release();
    std::string path = interpreter_path(platform::process().environment());

    platform::Child& child = platform::child();
    platform::Keyboard& keyboard = platform::keyboard();
    // The program's own interpreter carrying out a command whose output goes to
    // NUL writes nothing on the screen, unless it fails.
    const bool expect_silent = sent_to_null && child.is_own_interpreter(path);
    console::flush();
    console::before_child(expect_silent);
    child.hold_break_key();
    if (for_the_user) {
        remove_keyboard_hook();
    } else {
        restore_keyboard_hook();
        keyboard.keep_keys_during_child();
    }
    platform::ChildOutcome outcome = child.execute(
        path, tail.used(), for_the_user ? platform::ChildKeyboard::child : platform::ChildKeyboard::program);
    if (for_the_user)
        restore_keyboard_hook();
    else
        keyboard.end_keys_during_child();
    console::after_child(!(expect_silent && outcome.dos_error == 0 && outcome.exit_status == 0));
    child.release_break_key();

    if (outcome.dos_error == platform::dos_error::not_enough_memory) raise_error(error::out_of_memory);
    if (outcome.dos_error != 0) raise_error(error::illegal_function_call);
    // The statement after the call takes the break; what the child left undone is
    // no failure of its then.
    if (outcome.break_request) {
        request_break();
        return;
    }
    if (outcome.exit_status == shell::disk_full_status) raise_error(error::disk_full);
    if (outcome.exit_status != 0) raise_error(error::path_file_access_error);
}

}  // namespace tw::run
