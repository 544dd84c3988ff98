#pragma once
// The command shell call: one command text through the command interpreter, as a
// child program that the run waits for.

#include <cstdint>
#include <span>
#include <string>

#include "platform/dos/command_line.hpp"
#include "services/text/text.hpp"

namespace tw::run {

// The tail's rules are the interpreter's own (platform/dos/command_line.hpp).
using platform::CommandTail;
using platform::make_command_tail;
using platform::max_command_length;

// The value of the first entry whose first 8 bytes are "COMSPEC=", else the
// interpreter in the root directory of the current drive.
std::string interpreter_path(std::span<const std::string> environment);

// Whether the command text, read as the interpreter reads it, sends its output to
// the null device.
bool output_to_null(std::span<const std::uint8_t> command);

// Runs the command text through the interpreter and waits for it. Error 5 for a
// text over 124 bytes, before anything else. Error 7 when the child cannot start
// for want of memory, error 5 for any other reason, error 61 when the program's
// own interpreter reports a full disk, and error 75 when the interpreter ends with
// any other status than 0: it did not do what it was asked, so the result the
// caller relies on is not there. All of them only after the console and the
// keyboard are the program's again. A child ended by a break or an end request is
// no failure: the break is recorded, and the next statement takes it.
void run_shell(TextArg command, const Site& site = Site::current());

}  // namespace tw::run
