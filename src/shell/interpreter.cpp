#include "shell/interpreter.hpp"

#include <array>
#include <cstdint>

#include "platform/dos/ascii.hpp"
#include "platform/interpreter.hpp"
#include "shell/command_line.hpp"
#include "shell/exit_status.hpp"
#include "shell/messages.hpp"
#include "shell/names.hpp"

namespace tw::shell {

namespace {

using Host = platform::Interpreter;

Host& host() { return platform::interpreter(); }

// Where a command's messages go: standard output, a redirection file, or nowhere
// (NUL, which is never opened).
class Output {
public:
    explicit Output(int handle) : handle_(handle) {}
    ~Output() {
        flush();
        if (handle_ >= 0) host().close_output(handle_);
    }
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    Output& operator<<(Literal text) {
        return *this << std::string_view(reinterpret_cast<const char*>(text.data()), text.length());
    }
    template <std::size_t Capacity>
    Output& operator<<(const Cp437String<Capacity>& text) { return *this << Literal(text); }
    Output& operator<<(std::string_view text) {
        if (handle_ >= 0) pending_.append(text);
        return *this;
    }
    void line_end() { *this << std::string_view("\r\n"); }
    // DOS's count of copied files: the number right-aligned in nine places.
    void count(unsigned value) {
        std::array<char, 9> field;
        field.fill(' ');
        std::size_t position = field.size();
        do {
            field[--position] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value > 0 && position > 0);
        *this << std::string_view(field.data(), field.size());
    }
    void flush() {
        if (handle_ >= 0 && !pending_.empty())
            host().write(handle_, {reinterpret_cast<const std::uint8_t*>(pending_.data()), pending_.size()});
        pending_.clear();
    }

private:
    int handle_;
    std::string pending_;
};

int copy_command(std::string_view arguments, Output& out) {
    CopyArguments parsed = parse_copy_arguments(arguments);
    if (!parsed.bad_switch.empty()) {
        out << message::bad_switch << parsed.bad_switch;
        out.line_end();
        return 1;
    }
    if (parsed.names.empty()) {
        out << message::parameter_missing;
        out.line_end();
        return 1;
    }
    if (parsed.names.size() > 2) {
        out << message::too_many_parameters << parsed.names[2];
        out.line_end();
        return 1;
    }
    platform::HostPath source = resolve_name(parsed.names[0], platform::Reach::by_name_or_form);
    // Without a destination DOS copies into the current directory.
    platform::HostPath destination = parsed.names.size() == 2 ? resolve_name(parsed.names[1], platform::Reach::by_name)
                                                              : platform::HostPath{0, platform::DosDevice::none, "."};
    host().watch_interrupt();
    Host::CopyAnswer answer = host().copy_file(source, destination);
    switch (answer) {
        case Host::CopyAnswer::copied:
            break;
        case Host::CopyAnswer::source_not_found:
            out << message::file_not_found << parsed.names[0];
            break;
        case Host::CopyAnswer::path_not_found:
            out << message::path_not_found;
            break;
        case Host::CopyAnswer::access_denied:
            out << message::access_denied;
            break;
        case Host::CopyAnswer::onto_itself:
            out << message::onto_itself;
            break;
        case Host::CopyAnswer::disk_full:
            out << message::disk_full;
            break;
        case Host::CopyAnswer::interrupted:
            out << message::interrupted;
            break;
        case Host::CopyAnswer::failed:
            out << message::copy_failed;
            break;
    }
    bool copied = answer == Host::CopyAnswer::copied;
    if (!copied) out.line_end();
    out.count(copied ? 1 : 0);
    out << message::files_copied;
    out.line_end();
    if (answer == Host::CopyAnswer::disk_full) return disk_full_status;
    return copied ? 0 : 1;
}

}  // namespace

Outcome carry_out(std::string_view line) {
    CommandLine parsed = parse_command_line(line);
    if (parsed.syntax_error) {
        Output out(Host::standard_output);
        out << message::syntax_error;
        out.line_end();
        return {1, false};
    }
    // DOS opens the redirection before it looks at the command.
    int handle = Host::standard_output;
    if (parsed.redirect != Redirect::none) {
        platform::HostPath target = resolve_name(parsed.target, platform::Reach::by_name);
        // Output redirected to NUL, the printer, a port or the clock goes nowhere.
        bool discarded = target.dos_error == 0 && target.device != platform::DosDevice::none &&
                         target.device != platform::DosDevice::console;
        if (discarded) {
            handle = -1;
        } else {
            Host::OpenedOutput opened = host().open_output(target, parsed.redirect == Redirect::append);
            if (opened.dos_error != 0) {
                Output out(Host::standard_output);
                out << message::cannot_create;
                out.line_end();
                return {1, false};
            }
            handle = opened.handle;
        }
    }
    Output out(handle);
    std::string command = platform::ascii_upper(parsed.command);
    if (command.empty()) return {0, false};
    if (command == "EXIT") return {0, true};
    if (command == "COPY") return {copy_command(parsed.arguments, out), false};
    out << message::bad_command;
    out.line_end();
    return {1, false};
}

int run_interpreter(std::span<const std::string> words) {
    Invocation invocation = parse_invocation(words);
    if (!invocation.interactive) {
        int status = carry_out(invocation.command).status;
        // A break or the host's request to end during the command ends the
        // interpreter by it once the command has come to a clean end, so the caller
        // sees it.
        host().end_by_interrupt();
        return status;
    }

    // The break key at the prompt discards the line typed so far.
    host().watch_interrupt();
    bool echo = !host().input_is_terminal();
    for (;;) {
        {
            Output prompt(Host::standard_output);
            prompt << current_directory() << message::prompt_end;
        }
        std::optional<std::string> line = host().read_line();
        if (!line) {
            Output out(Host::standard_output);
            out.line_end();
            return 0;
        }
        if (host().ending()) host().end_by_interrupt();
        if (host().interrupted()) {
            host().clear_interrupt();
            Output out(Host::standard_output);
            out.line_end();
            continue;
        }
        if (echo) {
            Output out(Host::standard_output);
            out << *line;
            out.line_end();
        }
        Outcome outcome = carry_out(*line);
        // The break key ends only the command at the prompt; the host's request to
        // end ends the interpreter.
        if (host().ending()) host().end_by_interrupt();
        host().clear_interrupt();
        if (outcome.exit) return 0;
        if (!parse_command_line(*line).command.empty()) {
            Output out(Host::standard_output);
            out.line_end();
        }
    }
}

}  // namespace tw::shell
