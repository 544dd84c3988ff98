#pragma once
// How the interpreter reads a command line: the command word, its arguments, and
// the output redirection, as DOS splits them. Pure functions of their text (CP437).

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tw::shell {

enum class Redirect { none, replace, append };

struct CommandLine {
    std::string command;    // the command word as typed
    std::string arguments;  // what follows it, without the redirection
    Redirect redirect = Redirect::none;
    std::string target;     // the redirection's file name
    bool syntax_error = false;  // ">" or ">>" with no name after it
};

CommandLine parse_command_line(std::string_view line);

struct CopyArguments {
    std::vector<std::string> names;
    std::string bad_switch;  // the first switch COPY does not know, with its "/"
};

// The names and switches of COPY. /B (binary, the only way it copies), /V and /Y
// are accepted and change nothing.
CopyArguments parse_copy_arguments(std::string_view arguments);

// What the interpreter was started for.
struct Invocation {
    bool interactive = true;  // no /C: read command lines until EXIT or the end
    std::string command;      // the command line after /C
};

// The words of the interpreter's own command line: "/C" and the text after it, in
// that word or the ones that follow, joined by blanks. Words before /C are not
// looked at.
Invocation parse_invocation(std::span<const std::string> words);

}  // namespace tw::shell
