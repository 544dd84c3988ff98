#pragma once
// The program's own DOS services: version, memory, floating point, environment block,
// command tail and termination.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tw::platform {

struct DosVersion {
    std::uint8_t major = 5;
    std::uint8_t minor = 0;
    friend constexpr auto operator<=>(DosVersion, DosVersion) = default;
};

// What DOS answered when start-up asked for memory.
enum class MemoryAnswer {
    granted,           // the largest block was had
    blocks_damaged,    // DOS error 7: memory control blocks destroyed
    other_error,       // any other DOS error
};

struct MemoryGrant {
    MemoryAnswer answer = MemoryAnswer::granted;
    // Bytes of the data segment that DOS gave the program, at most 64 KB.
    std::uint32_t data_segment_bytes = 65536;
};

class Process {
public:
    virtual ~Process() = default;

    virtual DosVersion version() = 0;
    virtual MemoryGrant memory() = 0;
    // Sets up floating point, with or without a coprocessor; false when it fails.
    virtual bool start_floating_point(bool use_coprocessor) = 0;
    // The DOS environment: entries in CP437, in order, without their terminating zero.
    virtual const std::vector<std::string>& environment() = 0;
    // The bytes from offset 81h of the program segment prefix: at most 126 bytes of
    // tail text, then a CR.
    virtual std::span<const std::uint8_t> command_tail() = 0;
    // Whether a word of the command line held a character that code page 437 lacks,
    // which the tail carries as "?".
    virtual bool tail_lacks_characters() = 0;
    // The words of the command line after the program's name, as the host's shell
    // split them, in CP437 as the tail carries them, case kept: the names a hint
    // speaks of as the user typed them.
    virtual std::span<const std::string> command_words() = 0;
    // Lines for the person at the terminal, CP437, each without its line end: written
    // to standard error in the host's character set when that is a terminal, and
    // dropped when it is a file or a pipe, so that a script sees exactly DOS's output.
    virtual void show_hints(std::span<const std::string> lines) = 0;
    // Hands the return code to the host and does not return.
    [[noreturn]] virtual void terminate(int status) = 0;
};

// The implementation in use: the host's own, from the host folder the build picked,
// unless a test put in another.
Process& process();
void use_process(Process& implementation);

// Where the POSIX layer gets its command line: set once by main.
void set_arguments(int argc, char** argv);

// The host's own conventions for a whole command line, asked before DOS starts:
// "--help" (also "-h" and DOS's "/?") or "--version" as the one argument is
// answered as every host tool answers it; every other command line is the program's.
enum class HostRequest : std::uint8_t { none, help, version };
HostRequest host_request(std::span<const std::string_view> arguments);
// The answer's text, UTF-8, ending in a line end.
std::string host_request_text(HostRequest request);
// Answers a host request on standard output in the locale's character set and
// ends the program (status 0, or 1 when standard output takes nothing); returns
// when the command line is the program's. After set_arguments.
void answer_host_request();

// The tail DOS would build from words: each preceded by one blank, cut to 126 bytes
// and at the first CR, then a CR. The words are CP437 already.
std::vector<std::uint8_t> build_command_tail(std::span<const std::string> words);

}  // namespace tw::platform
