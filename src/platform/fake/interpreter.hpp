#pragma once
// A scriptable host for the command interpreter: names lead where the test says,
// output is kept per handle, input comes from a list of lines, and a break or an
// end request comes at the line or the copy the test picks.

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/interpreter.hpp"

namespace tw::platform {

class FakeInterpreter final : public Interpreter {
public:
    enum class Signal { none, break_key, end_request };

    char drive = 'C';
    std::string directory;  // the current one, DOS form
    // Where a DOS path leads; one not listed is a file of its own spelling.
    std::map<std::string, HostPath, std::less<>> paths;
    struct Lookup {
        std::string dos_path;
        Reach reach;
    };
    std::vector<Lookup> lookups;

    // The DOS error of every open; 0 opens the next handle from 5 up.
    int open_error = 0;
    struct Opened {
        HostPath target;
        bool append;
        int handle;
    };
    std::vector<Opened> opened;
    // What was written, by handle; 1 is standard output.
    std::map<int, std::string> written;
    std::vector<int> closed;

    bool terminal_input = false;
    // Standard input, line by line, then its end. A line with a signal is a read
    // that the signal cuts short; a signal seen and not cleared cuts every read.
    struct InputLine {
        std::string text;
        Signal cut_by = Signal::none;
    };
    std::deque<InputLine> input;

    // The answer of every copy, and a signal that comes while it runs.
    CopyAnswer copy_answer = CopyAnswer::copied;
    Signal during_copy = Signal::none;
    struct Copy {
        HostPath source;
        HostPath destination;
        bool watched;  // the break key only set the flag
    };
    std::vector<Copy> copies;

    Signal seen = Signal::none;
    bool watching = false;

    // The fake never ends the test's process: an end by a signal is thrown.
    struct Ended {
        Signal by;
    };

    // Standard output's bytes so far.
    std::string output() const;

    HostPath host_path(std::string_view dos_path, Reach reach) override;
    char current_drive() override { return drive; }
    char host_root_drive() override { return 'C'; }
    std::string_view current_directory() override { return directory; }
    OpenedOutput open_output(const HostPath& target, bool append) override;
    void write(int handle, std::span<const std::uint8_t> bytes) override;
    void close_output(int handle) override;
    bool input_is_terminal() override { return terminal_input; }
    std::optional<std::string> read_line() override;
    void watch_interrupt() override { watching = true; }
    bool interrupted() override { return seen != Signal::none; }
    bool ending() override { return seen == Signal::end_request; }
    void clear_interrupt() override { seen = Signal::none; }
    void end_by_interrupt() override;
    CopyAnswer copy_file(const HostPath& source, const HostPath& destination) override;
};

}  // namespace tw::platform
