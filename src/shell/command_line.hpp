#pragma once
// How the interpreter reads its command lines: the command line's rules, which the
// program that calls the interpreter shares (platform/dos/command_line.hpp), and
// COPY's arguments.

#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/command_line.hpp"

namespace tw::shell {

using platform::CommandLine;
using platform::parse_command_line;
using platform::Redirect;

struct CopyArguments {
    std::vector<std::string> names;
    std::string bad_switch;  // the first switch COPY does not know, with its "/"
};

// The names and switches of COPY. /B (binary, the only way it copies), /V and /Y
// are accepted and change nothing.
CopyArguments parse_copy_arguments(std::string_view arguments);

using platform::Invocation;
using platform::parse_invocation;

}  // namespace tw::shell
