#pragma once
// The command interpreter's command line, as DOS reads it: the tail a program hands
// it ("/C" and a command), the words a host passes that tail in, and one command's
// word, arguments and output redirection. Pure functions of their text (CP437),
// shared by the program that calls the interpreter and by the bundled interpreter,
// so that both read a command by the same rules.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tw::platform {

// The bytes that separate the parameters of a DOS command.
bool is_parameter_delimiter(char c);

enum class Redirect { none, replace, append };

struct CommandLine {
    std::string command;    // the command word as typed
    std::string arguments;  // what follows it, without the redirection
    Redirect redirect = Redirect::none;
    std::string target;     // the redirection's file name
    bool syntax_error = false;  // ">" or ">>" with no name after it
};

CommandLine parse_command_line(std::string_view line);

// The longest command text a tail can carry: "/C", a blank, the text, and the CR.
inline constexpr std::uint16_t max_command_length = 124;

// The tail handed to the interpreter: the count byte, then "/C", a blank and the
// command text, then a CR that is not counted. An empty command text gives the count
// 0 and the CR alone, which starts the interpreter for the user.
struct CommandTail {
    std::array<std::uint8_t, 1 + 3 + max_command_length + 1> bytes{};
    std::size_t size = 0;

    std::span<const std::uint8_t> used() const { return {bytes.data(), size}; }
};

// The command text must be at most max_command_length bytes.
CommandTail make_command_tail(std::span<const std::uint8_t> command);

// The words a host that starts programs with words passes a tail in: the switch
// "/C" and the command text after its blank; an empty tail gives none.
std::vector<std::string> tail_words(std::span<const std::uint8_t> tail);

// What the interpreter was started for.
struct Invocation {
    bool interactive = true;  // no /C: read command lines until EXIT or the end
    std::string command;      // the command line after /C
};

// The words of the interpreter's own command line: "/C" and the text after it, in
// that word or the ones that follow, joined by blanks. Words before /C are not
// looked at.
Invocation parse_invocation(std::span<const std::string> words);

}  // namespace tw::platform
