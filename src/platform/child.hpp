#pragma once
// Load and execute a child program (DOS function 4B00h), and wait for it to end.

#include <cstdint>
#include <span>
#include <string_view>

#include "platform/dos_error.hpp"

namespace tw::platform {

// What became of a load-and-execute request.
struct ChildOutcome {
    // 0 when the child ran; else the DOS error that kept it from starting:
    // 2 no such program, 5 access denied, 8 not enough memory (no free process), ...
    int dos_error = 0;
    // The child's return code, as the host's wait reports it; a child ended by a
    // signal counts as 128 plus the signal's number.
    int exit_status = 0;
};


class Child {
public:
    virtual ~Child() = default;

    // From here to release_break_key the break and quit keys cannot end the program
    // while its own handlers come out and go back in: they are held back.
    virtual void hold_break_key() = 0;
    // A break held back since the child ended reaches the program's handler now.
    virtual void release_break_key() = 0;

    // Starts the program at the DOS path `program` (CP437) with the command tail
    // `tail` (count byte, the counted bytes, CR), the program's own environment and
    // working directory, and waits until it ends. The break key is not the
    // program's while the child runs: it goes to the child alone, and a break that
    // came while the program waited is gone when it returns.
    virtual ChildOutcome execute(std::string_view program, std::span<const std::uint8_t> tail) = 0;
};

// The implementation in use: the POSIX host unless a test put in another.
Child& child();
void use_child(Child& implementation);

}  // namespace tw::platform
