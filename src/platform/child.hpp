#pragma once
// Load and execute a child program (DOS function 4B00h), and wait for it to end.

#include <cstdint>
#include <span>
#include <string_view>

#include "platform/dos/error.hpp"

namespace tw::platform {

// What became of a load-and-execute request.
struct ChildOutcome {
    // 0 when the child ran; else the DOS error that kept it from starting:
    // 2 no such program, 5 access denied, 8 not enough memory (no free process), ...
    int dos_error = 0;
    // The child's return code, as the host's wait reports it; a child ended by a
    // signal counts as 128 plus the signal's number.
    int exit_status = 0;
    // The child's end is a break request of the run's rather than a failed command:
    // it was ended by the host's break or end signals (SIGINT, SIGTERM, SIGHUP, or
    // the kill of one that did not end after them), or a break or end request came
    // while it ran and it did not end well.
    bool break_request = false;
};

// Whose the keyboard is while a child runs.
enum class ChildKeyboard {
    // The program's (a command the child carries out): its keyboard modes stay, and
    // the break, pause and echo keys are requests of the program's as between two
    // statements. The child does its work to the end.
    program,
    // The child's (the interpreter for the user): the host's keyboard modes, and the
    // break key the child's.
    child,
};


class Child {
public:
    virtual ~Child() = default;

    // From here to release_break_key the break and quit keys cannot end the program
    // while its own handlers come out and go back in: they are held back.
    virtual void hold_break_key() = 0;
    // A break held back since the child ended reaches the program's handler now.
    virtual void release_break_key() = 0;

    // Whether the DOS path `program` (CP437) names the same file as the program's
    // own command interpreter.
    virtual bool is_own_interpreter(std::string_view program) = 0;

    // Starts the program at the DOS path `program` (CP437) with the command tail
    // `tail` (count byte, the counted bytes, CR), the program's own environment and
    // working directory, and waits until it ends. With the keyboard the child's, a
    // break key that came while the program waited is gone when it returns. Either
    // way, an end request of the host's is passed on to the child, and a child
    // that does not end soon after is ended.
    virtual ChildOutcome execute(std::string_view program, std::span<const std::uint8_t> tail,
                                 ChildKeyboard keyboard) = 0;
};

// The implementation in use: the host's own, from the host folder the build picked,
// unless a test put in another.
Child& child();
void use_child(Child& implementation);

}  // namespace tw::platform
