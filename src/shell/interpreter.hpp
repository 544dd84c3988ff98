#pragma once
// The bundled command interpreter: COPY, EXIT and the output redirection, for one
// command line after /C or line by line from standard input.

#include <span>
#include <string>
#include <string_view>

namespace tw::shell {

struct Outcome {
    int status = 0;     // 0 when the command did its work, 1 when it did not
    bool exit = false;  // the command was EXIT
};

// Carries out one command line.
Outcome carry_out(std::string_view line);

// The interpreter's run for its words (CP437), as the host's entry point gives
// them; gives its exit status.
int run_interpreter(std::span<const std::string> words);

}  // namespace tw::shell
