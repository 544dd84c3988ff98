#pragma once
// The command shell call: one command text through the command interpreter, as a
// child program that the run waits for.

#include "services/text/text.hpp"

namespace tw::run {

// Runs the command text (at most 124 bytes, else error 5) through the interpreter
// named by COMSPEC. Error 7 or 5 when the child cannot be started.
void run_shell(TextArg command, const Site& site = Site::current());

}  // namespace tw::run
