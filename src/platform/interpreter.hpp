#pragma once
// The host services of the bundled command interpreter: its names, its output and
// input, the break key, and a whole-file copy. The host's entry point hands the
// interpreter its words, in CP437.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/dos_path.hpp"

namespace tw::platform::interpreter {

// How the last component of a path may reach an existing entry: also by its DOS
// form, or, for a file about to be written, by its name alone, so that a long
// neighbour such as tabwende.out.bak is never replaced for TABWENDE.OUT.
enum class Reach { name_or_form, name };

// Where a full DOS path (CP437) leads, by the host mapping of the file services:
// the host folder of its drive, then each component an exact entry, else the
// first equal to it without ASCII case, else the one entry of that DOS form (the
// last one as `reach` allows), else spelled as given; NUL, CON and the other
// device names.
HostPath host_path(std::string_view dos_path, Reach reach);
// The current drive, the one whose directory the interpreter was started in, as
// the file services name it.
char current_drive();
// The drive whose root is the host's own root, where a name that begins with "/"
// begins (a host path, as the host's shell hands one over).
char host_root_drive();
// The current drive's directory in DOS form, without drive and leading "\".
std::string current_directory();

// An output handle: 1 is standard output.
inline constexpr int standard_output = 1;

struct OpenedOutput {
    int dos_error = 0;  // 0, 2, 3, 5, ...
    int handle = -1;
};

// Opens a redirection target: created or emptied, or appended to.
OpenedOutput open_output(const HostPath& target, bool append);
// Writes every byte; CP437 goes out in the host's character set on a terminal.
void write(int handle, std::span<const std::uint8_t> bytes);
void close_output(int handle);

bool input_is_terminal();
// The next line of standard input without its line end, in CP437; nothing at the
// end of the input. An interrupted read gives an empty line and sets interrupted().
std::optional<std::string> read_line();

// From now on the break key, SIGTERM and SIGHUP only set a flag that the copy and
// the prompt look at.
void watch_interrupt();
bool interrupted();
// SIGTERM or SIGHUP was seen: the interpreter is to end, not only the command.
bool ending();
void clear_interrupt();
// Ends the interpreter by the signal that was seen, as its default action does, so
// that the parent learns how it ended; returns when none was seen.
void end_by_interrupt();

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
// content goes into an unnamed file in the destination's folder, which takes the
// destination's name once it is whole and the old content is removed, so that a
// copy cut at any moment leaves the old content, the new one, or (cut between the
// two steps) no file under the name, and never a file of its own. Where a file
// system has no unnamed files the new content is written under a temporary name
// and renamed over the destination; what an earlier, killed copy to that
// destination left there is removed first. A destination that is a directory
// receives a file of the source's name. A read-only destination is refused, and so
// is a symbolic link that another user planted in a shared sticky folder.
CopyAnswer copy_file(const HostPath& source, const HostPath& destination);

}  // namespace tw::platform::interpreter
