#pragma once
// The host services of the bundled command interpreter: its names, its output and
// input, the break key, and a whole-file copy. The host's entry point hands the
// interpreter its words, in CP437.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/dos/path.hpp"

namespace tw::platform {

class Interpreter {
public:
    // Where a full DOS path (CP437) leads, by the host mapping of the file services:
    // the host folder of its drive, then each component an exact entry, else the
    // first equal to it without ASCII case, else the one entry of that DOS form (the
    // last one as `reach` allows), else spelled as given; NUL, CON and the other
    // device names.
    virtual HostPath host_path(std::string_view dos_path, Reach reach) = 0;
    // The current drive, the one whose directory the interpreter was started in, as
    // the file services name it.
    virtual char current_drive() = 0;
    // The drive whose root is the host's own root, where a name that begins with "/"
    // begins (a host path, as the host's shell hands one over).
    virtual char host_root_drive() = 0;
    // The current drive's directory in DOS form, without drive and leading "\"; it
    // stays as it is while the interpreter runs.
    virtual std::string_view current_directory() = 0;

    // An output handle: 1 is standard output.
    static constexpr int standard_output = 1;

    struct OpenedOutput {
        int dos_error = 0;  // 0, 2, 3, 5, ...
        int handle = -1;
    };

    // Opens a redirection target: created or emptied, or appended to.
    virtual OpenedOutput open_output(const HostPath& target, bool append) = 0;
    // Writes every byte; CP437 goes out in the host's character set on a terminal.
    virtual void write(int handle, std::span<const std::uint8_t> bytes) = 0;
    virtual void close_output(int handle) = 0;

    virtual bool input_is_terminal() = 0;
    // The next line of standard input without its line end, in CP437; nothing at the
    // end of the input. An interrupted read gives an empty line and sets interrupted().
    virtual std::optional<std::string> read_line() = 0;

    // From now on the break key and the host's requests to end only set a flag that
    // the copy and the prompt look at.
    virtual void watch_interrupt() = 0;
    virtual bool interrupted() = 0;
    // The host asked the interpreter to end, not only the command.
    virtual bool ending() = 0;
    virtual void clear_interrupt() = 0;
    // Ends the interpreter as the host's request or break would have ended it
    // without the flag, so that the caller learns how it ended; returns when none
    // was seen.
    virtual void end_by_interrupt() = 0;

    enum class CopyAnswer {
        copied,
        source_not_found,
        path_not_found,
        access_denied,
        onto_itself,
        disk_full,
        interrupted,
        failed,
    };

    // Copies the source's bytes onto the destination, whole or not at all: the new
    // content takes the destination's name only once it is whole, so that a copy cut
    // at any moment leaves the old content, the new one, or (cut between the two
    // steps) no file under the name, and never a file of its own. A destination that
    // is a directory receives a file of the source's name. A read-only destination
    // is refused, and so is a link that another user planted in a shared folder.
    virtual CopyAnswer copy_file(const HostPath& source, const HostPath& destination) = 0;

protected:
    // Never deleted through the interface: its implementations are static objects
    // or a test's own, and without a virtual destructor the interpreter built
    // without a C library carries no deleting one.
    ~Interpreter() = default;
};

// The implementation in use: the host's own unless a test put in another.
Interpreter& interpreter();
void use_interpreter(Interpreter& implementation);

}  // namespace tw::platform
