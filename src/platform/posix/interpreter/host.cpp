// The bundled command interpreter's host services on a POSIX host. Every host call
// goes through sys.hpp, so that the interpreter can be built without a C library.

#include <sys/file.h>

#include <cstdio>

#include <array>
#include <memory>
#include <optional>
#include <utility>
#include <string>
#include <vector>

#include "platform/dos/ascii.hpp"
#include "platform/charset.hpp"
#include "platform/dos/error.hpp"
#include "platform/interpreter.hpp"
#include "platform/posix/dos_walk.hpp"
#include "platform/posix/host_error.hpp"
#include "platform/posix/listing.hpp"
#include "platform/posix/sys.hpp"

namespace tw::platform::posix::interpreter {

using OpenedOutput = Interpreter::OpenedOutput;
using CopyAnswer = Interpreter::CopyAnswer;
constexpr int standard_output = Interpreter::standard_output;

namespace {

// The signal seen last, or 0: a break for every call that waits (sys.hpp) too.
volatile sig_atomic_t& interrupt_seen = sys::noted_break;

void note_interrupt(int signal) { interrupt_seen = signal; }

std::string to_dos(std::string_view host) { return to_cp437_marked(host); }

bool is_terminal(int fd) {
    std::array<unsigned char, 64> attributes;
    return sys::terminal_attributes(fd, attributes.data()) == 0;
}

void write_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        long written = sys::write(fd, data, size);
        if (sys::to_make_again(written)) continue;
        // DOS, too, drops what a full disk or a closed pipe does not take, and a
        // break ends a message that waits.
        if (written < 0) return;
        data += written;
        size -= static_cast<std::size_t>(written);
    }
}

int dos_error_of(int host_error) { return posix::dos_error_of(host_error, dos_error::access_denied); }

CopyAnswer answer_of(int host_error) {
    if (host_error == EINTR) return CopyAnswer::interrupted;
    switch (posix::dos_error_of(host_error, dos_error::general_failure)) {
        case dos_error::file_not_found:
        case dos_error::path_not_found:
            return CopyAnswer::path_not_found;
        case dos_error::access_denied:
        case dos_error::write_protected:
            return CopyAnswer::access_denied;
        case dos_error::disk_full:
            return CopyAnswer::disk_full;
        default:
            return CopyAnswer::failed;
    }
}

// A name that the walk could not follow: missing rights, a failing disk or no
// memory on the way are failures of their own, not a path that is not there.
CopyAnswer answer_of_lookup(int dos) {
    switch (dos) {
        case dos_error::access_denied: return CopyAnswer::access_denied;
        case dos_error::general_failure:
        case dos_error::not_enough_memory:
        case dos_error::too_many_open_files: return CopyAnswer::failed;
        default: return CopyAnswer::path_not_found;
    }
}

// The host error of a failed call's result.
int error_of(long result) { return static_cast<int>(-result); }

// Moves every byte from `in` to `out` with the kernel's file copy, then sendfile
// where the copy cannot cross file systems, then plain reads and writes. 0 or the
// negated host error; -EINTR once a break has been seen.
long transfer(int in, int out) {
    constexpr std::size_t chunk = 8 << 20;
    enum class Way { copy_range, send_file, read_write } way = Way::copy_range;
    for (;;) {
        if (interrupt_seen) return -EINTR;
        long moved = 0;
        if (way == Way::copy_range) {
            moved = sys::copy_range(in, out, chunk);
            if (moved == -EXDEV || moved == -EINVAL || moved == -ENOSYS || moved == -EOPNOTSUPP || moved == -EBADF) {
                way = moved == -EXDEV ? Way::send_file : Way::read_write;
                continue;
            }
        } else if (way == Way::send_file) {
            moved = sys::send_file(out, in, chunk);
            if (moved == -EINVAL || moved == -ENOSYS) {
                way = Way::read_write;
                continue;
            }
        } else {
            // Made when first needed, which is seldom (interpreter/start.cpp).
            constexpr std::size_t size = 64 * 1024;
            static char* const buffer = new char[size];
            moved = sys::read(in, buffer, size);
            for (long done = 0; done < moved;) {
                long written = sys::write(out, buffer + done, static_cast<std::size_t>(moved - done));
                if (sys::to_make_again(written)) continue;
                if (written < 0) return written;
                done += written;
            }
        }
        if (moved == 0) return 0;
        if (moved < 0 && moved != -EINTR) return moved;
    }
}

std::string directory_of(const std::string& path) {
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string final_component(const std::string& path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

using posix::joined;

// The working directory at the first use; the interpreter never changes it.
const posix::WorkingDirectory& working() {
    static posix::WorkingDirectory working;
    static bool read = false;
    if (read) return working;
    read = true;
    // A short path fits the stack's page in use; a longer one gets the room of the
    // longest path from the heap.
    char short_buffer[256];
    std::unique_ptr<char[]> long_buffer;
    const char* buffer = short_buffer;
    long length = sys::working_directory(short_buffer, sizeof short_buffer);
    if (length == -ERANGE) {
        long_buffer.reset(new char[4096 + 1]);
        buffer = long_buffer.get();
        length = sys::working_directory(long_buffer.get(), 4096 + 1);
    }
    working = posix::working_directory_of(std::string(length > 0 ? std::string_view(buffer) : posix::unnamed_working_directory));
    // Reached as ".", the working directory spares every host call of a name in it
    // the lookup of the directories down to it; the interpreter never changes it.
    if (!working.substituted && !working.ancestors.empty()) {
        working.host.assign(1, '.');
        working.ancestors.back().assign(1, '.');
    }
    return working;
}


// A symbolic link planted in a shared directory, which no copy writes through.
bool is_foreign_link(const std::string& path, const struct stat& link) {
    struct stat directory;
    if (sys::status(directory_of(path).c_str(), directory) != 0) return false;
    return posix::is_planted_link(directory, link, static_cast<uid_t>(sys::effective_user()));
}

enum class Follow { missing, found, refused };

// Where the symbolic link at `path` leads; false when it cannot be read. Its own
// function: the room of a longest path is on the stack only while a link is read,
// not in every copy's frames (a page of stack touched is a fault at every start).
[[gnu::noinline]] bool read_link_target(std::string& path) {
    char target[4096];
    long length = sys::read_link(path.c_str(), target, sizeof target);
    if (length <= 0) return false;
    std::string_view to(target, static_cast<std::size_t>(length));
    path = to.front() == '/' ? std::string(to) : joined(directory_of(path), to);
    return true;
}

// Follows the symbolic links that `path` names, so that the file they lead to gets
// the new content, and says what is there; one planted by another user is refused.
Follow follow_links(std::string& path, struct stat& info) {
    for (int depth = 0; depth < 40; ++depth) {
        if (sys::link_status(path.c_str(), info) != 0) return Follow::missing;
        if (!S_ISLNK(info.st_mode)) return Follow::found;
        if (is_foreign_link(path, info)) return Follow::refused;
        if (!read_link_target(path)) return Follow::missing;
    }
    return Follow::missing;
}

// What is at `path`, which is `target.path`: the lookup's answer where it saw the
// entry, else follow_links'. The interpreter writes to a name straight after its
// lookup: the redirection's when it opens it, the copy's after that of its source,
// between them only opening the source for reading and setting its signal handlers,
// which change no entry. What another process changes there in between it can as
// well change after a lookup of the writer's own, and the writing finds it then: a
// name gone or made again before the replace, a file no longer to be written.
Follow look_up(const HostPath& target, std::string& path, struct stat& info) {
    if (!target.entry) return follow_links(path, info);
    info.st_mode = target.entry->mode;
    info.st_dev = target.entry->device;
    info.st_ino = target.entry->inode;
    return Follow::found;
}

// Where a file system has no unnamed files, the new content is written under a
// temporary name: "." + the name's first 200 bytes + "." + a mark + "~". Such a copy
// holds a lock on its file from its creation to its end, so that the next copy can
// tell what a killed one left from one still under way.
std::string temporary_stem(const std::string& name) {
    std::string stem = ".";
    stem.append(name, 0, 200);
    stem += '.';
    return stem;
}

bool is_temporary_of(std::string_view entry, std::string_view stem) {
    return entry.size() > stem.size() + 1 && entry.starts_with(stem) && entry.ends_with('~');
}

// Removes what earlier copies to `name` left in `directory` and nobody holds: a
// copy killed after its file got a name.
void remove_stale_temporaries(const std::string& directory, const std::string& name) {
    std::string stem = temporary_stem(name);
    std::vector<std::string> stale;
    // A directory that cannot be listed leaves nothing to remove that this copy could.
    if (posix::list_directory(directory, [&](std::string_view entry) {
            if (is_temporary_of(entry, stem)) stale.emplace_back(entry);
        }) != 0)
        return;
    for (const std::string& entry : stale) {
        std::string path = joined(directory, entry);
        // Its mode is the destination's, which may allow writing alone.
        long fd = sys::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd == -EACCES) fd = sys::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat held;
        struct stat named;
        if (sys::lock(static_cast<int>(fd), LOCK_EX | LOCK_NB) == 0 && sys::file_status(static_cast<int>(fd), held) == 0 &&
            sys::link_status(path.c_str(), named) == 0 && S_ISREG(named.st_mode) && held.st_ino == named.st_ino &&
            held.st_dev == named.st_dev)
            sys::unlink(path.c_str());
        sys::close(static_cast<int>(fd));
    }
}

// A fresh mark for a temporary name, from the kernel's random bytes.
std::string random_mark() {
    static constexpr char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::array<unsigned char, 8> bytes{};
    static unsigned fallback = 0;
    if (sys::random_bytes(bytes.data(), bytes.size()) != static_cast<long>(bytes.size())) {
        long seed = sys::process_id() * 7919 + ++fallback;
        for (unsigned char& byte : bytes) byte = static_cast<unsigned char>(seed >>= 3);
    }
    std::string mark;
    for (unsigned char byte : bytes) mark += letters[byte % (sizeof letters - 1)];
    return mark;
}

// The new content's file: unnamed while it is written where the file system allows,
// else under a unique temporary name.
struct Temporary {
    int fd = -1;
    std::string name;  // empty while unnamed
};

long create_temporary(const std::string& directory, const std::string& name, Temporary& temporary) {
    long fd = sys::open(directory.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd >= 0) {
        temporary.fd = static_cast<int>(fd);
        return 0;
    }
    if (fd != -EOPNOTSUPP && fd != -EISDIR && fd != -EINVAL) return fd;
    remove_stale_temporaries(directory, name);
    std::string stem = joined(directory, temporary_stem(name));
    for (;;) {
        std::string path = stem + random_mark() + "~";
        fd = sys::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd == -EEXIST) continue;
        if (fd < 0) return fd;
        temporary.fd = static_cast<int>(fd);
        temporary.name = path;
        // Without locks the file cannot be told from a stale one, which is all the
        // lock is for.
        (void)sys::lock(temporary.fd, LOCK_EX);
        return 0;
    }
}

// Gives an unnamed temporary the name `path`; -EEXIST when that is taken.
long name_temporary(const Temporary& temporary, const std::string& path) {
    long linked = sys::link_at(temporary.fd, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH);
    if (linked != -ENOENT && linked != -EPERM && linked != -EACCES) return linked;
    // Without the capability that an empty path needs, the process's own view of
    // its descriptors names the file.
    std::string self = "/proc/self/fd/";
    self += std::to_string(temporary.fd);
    return sys::link_at(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW);
}

// Puts the whole new content under `path`. An unnamed file takes the name where the
// old content stood: removed first, so that no old content is left to remove
// afterwards. A cut between the two steps leaves the name absent, never a file of
// the copy's own and never a part of the content. A file written under a
// temporary name is renamed over `path`.
long install(Temporary& temporary, const std::string& path, bool exists) {
    if (!temporary.name.empty()) {
        long renamed = sys::rename(temporary.name.c_str(), path.c_str());
        if (renamed == 0) temporary.name.clear();
        return renamed;
    }
    // Another process may make the name again in between; a few rounds settle it.
    for (int round = 0;; ++round) {
        if (exists || round > 0) {
            long removed = sys::unlink(path.c_str());
            if (removed != 0 && removed != -ENOENT) return removed;
        }
        long linked = name_temporary(temporary, path);
        if (linked != -EEXIST || round == 8) return linked;
    }
}

// The old content's mode for the new. Made with the same process mask as the old
// file mostly was, it has that mode already: asking costs less than a change.
long give_mode(int fd, mode_t mode) {
    struct stat made;
    if (sys::file_status(fd, made) == 0 && (made.st_mode & 07777) == mode) return 0;
    return sys::change_mode(fd, mode);
}

CopyAnswer copy_to_descriptor(int in, int out) {
    long failure = transfer(in, out);
    return failure == 0 ? CopyAnswer::copied : answer_of(error_of(failure));
}

class Descriptor {
public:
    explicit Descriptor(long fd) : fd_(static_cast<int>(fd)) {}
    ~Descriptor() {
        if (fd_ >= 0) sys::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    // Closes now: 0, or the host's error. A file system that writes at the close
    // (NFS) reports a full disk only there.
    long close() {
        long closed = sys::close(std::exchange(fd_, -1));
        return closed == -EINTR ? 0 : closed;
    }

private:
    int fd_;
};

}  // namespace

HostPath host_path(std::string_view dos_path, Reach reach) {
    return posix::host_path_of(posix::resolve<posix::WalkCalls>(working(), dos_path, reach));
}

char current_drive() { return working().substituted ? 'D' : 'C'; }

char host_root_drive() { return 'C'; }

std::string_view current_directory() { return working().dos_form; }

OpenedOutput open_output(const HostPath& target, bool append) {
    if (target.dos_error != 0) return {target.dos_error, -1};
    if (target.device != DosDevice::none) {
        const char* device = target.device == DosDevice::console ? "/dev/tty" : "/dev/null";
        long fd = sys::open(device, O_WRONLY | O_NOCTTY | O_CLOEXEC);
        // Without a terminal the console is standard output.
        if (fd < 0) fd = sys::dup(standard_output);
        return fd < 0 ? OpenedOutput{dos_error_of(error_of(fd)), -1} : OpenedOutput{0, static_cast<int>(fd)};
    }
    std::string path = target.path;
    struct stat info;
    Follow found = look_up(target, path, info);
    if (found == Follow::refused) return {dos_error::access_denied, -1};
    if (found == Follow::found && read_only_attribute(info)) return {dos_error::access_denied, -1};
    long fd = sys::open(path.c_str(), O_WRONLY | O_CREAT | O_NOCTTY | O_CLOEXEC | (append ? O_APPEND : O_TRUNC), 0666);
    if (fd < 0) return {dos_error_of(error_of(fd)), -1};
    return {0, static_cast<int>(fd)};
}

void write(int handle, std::span<const std::uint8_t> bytes) {
    std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (!is_ascii(text) && is_terminal(handle)) {
        if (std::optional<std::string> host = from_cp437(text)) {
            write_all(handle, host->data(), host->size());
            return;
        }
    }
    write_all(handle, text.data(), text.size());
}

void close_output(int handle) {
    if (handle != standard_output) sys::close(handle);
}

bool input_is_terminal() { return is_terminal(0); }

// The next byte of standard input: 1, 0 at its end, or -EINTR for a break. A break
// that comes just before the read is seen too, as the signals wait blocked until
// the wait for input takes them.
long read_byte(char& byte) {
    constexpr sys::SignalMask breaks = sys::mask_of(SIGINT) | sys::mask_of(SIGTERM) | sys::mask_of(SIGHUP);
    sys::SignalMask before = sys::block(breaks);
    long ready = interrupt_seen ? -EINTR : sys::wait_for_input(0, before);
    sys::set_mask(before);
    if (ready == -EINTR || interrupt_seen) return -EINTR;
    return sys::read(0, &byte, 1);
}

std::optional<std::string> read_line() {
    std::string line;
    for (;;) {
        char byte;
        long got = read_byte(byte);
        if (got == -EINTR) {
            if (interrupt_seen) return std::string{};
            continue;
        }
        if (got <= 0) {
            if (line.empty()) return std::nullopt;
            break;
        }
        if (byte == '\n') break;
        line += byte;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Typed text is in the host's character set; piped bytes are DOS bytes already.
    return input_is_terminal() ? to_dos(line) : line;
}

// The host's requests to end are SIGTERM and SIGHUP; the break key is SIGINT.
void watch_interrupt() {
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        void (*before)(int) = nullptr;
        // What the caller had ignored (nohup, a background job) stays ignored.
        if (sys::set_handler(signal, note_interrupt, &before) == 0 && before == SIG_IGN)
            sys::set_handler(signal, SIG_IGN);
    }
}

bool interrupted() { return interrupt_seen != 0; }
bool ending() { return interrupt_seen == SIGTERM || interrupt_seen == SIGHUP; }
void clear_interrupt() { interrupt_seen = 0; }

void end_by_interrupt() {
    int signal = interrupt_seen;
    if (signal == 0) return;
    sys::set_handler(signal, SIG_DFL);
    sys::unblock(signal);
    sys::send_signal(sys::process_id(), signal);
    // Delivered before the call returns; the exit is never reached.
    sys::exit(128 + signal);
}

namespace {

// The source's descriptor: the file, standard input for the console, an empty
// input for the null device.
long open_source(const HostPath& source) {
    if (source.device == DosDevice::none) return sys::open(source.path.c_str(), O_RDONLY | O_CLOEXEC);
    if (source.device == DosDevice::console) return sys::dup(0);
    return sys::open("/dev/null", O_RDONLY | O_CLOEXEC);
}

CopyAnswer copy_to_device(int in, const HostPath& destination) {
    OpenedOutput device = open_output(destination, false);
    if (device.dos_error != 0) return CopyAnswer::access_denied;
    Descriptor out(device.handle);
    return copy_to_descriptor(in, out.get());
}

// What the copy writes to, in `path`: the destination, or in a destination folder
// the source's name.
Follow look_up_destination(const HostPath& source, const HostPath& destination, std::string& path,
                           struct stat& info) {
    Follow found = look_up(destination, path, info);
    if (found != Follow::found || !S_ISDIR(info.st_mode)) return found;
    path = joined(path, final_component(source.device == DosDevice::none ? source.path : std::string("NUL")));
    return follow_links(path, info);
}

// What is no regular file (a device, a pipe) takes the bytes where it is.
CopyAnswer copy_into_existing(int in, const std::string& path) {
    Descriptor out(sys::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC));
    return out.get() < 0 ? answer_of(error_of(out.get())) : copy_to_descriptor(in, out.get());
}

// Writes the new content into a temporary file and puts it whole under `path`,
// with the old content's mode where there is one.
CopyAnswer replace_whole(int in, const std::string& path, std::optional<mode_t> old_mode) {
    const bool exists = old_mode.has_value();
    Temporary temporary;
    if (long failure = create_temporary(directory_of(path), final_component(path), temporary); failure != 0)
        return answer_of(error_of(failure));
    Descriptor out(temporary.fd);
    long failure = exists ? give_mode(out.get(), *old_mode) : 0;
    // A file size limit is a full disk to DOS, not an end of the interpreter.
    sys::set_handler(SIGXFSZ, SIG_IGN);
    if (failure == 0) failure = transfer(in, out.get());
    if (failure == 0 && interrupt_seen) failure = -EINTR;
    // A named file is whole once closed, before it takes the destination's place;
    // an unnamed one needs its descriptor to be given a name.
    if (failure == 0 && !temporary.name.empty()) failure = out.close();
    if (failure == 0) failure = install(temporary, path, exists);
    if (long closed = out.get() >= 0 ? out.close() : 0; failure == 0) failure = closed;
    // A temporary name that is still there is the copy's own file, for nobody else.
    if (!temporary.name.empty()) (void)sys::unlink(temporary.name.c_str());
    return failure == 0 ? CopyAnswer::copied : answer_of(error_of(failure));
}

}  // namespace

// The new content goes into an unnamed file in the destination's folder, which
// takes the destination's name once it is whole and the old content is removed.
// Where a file system has no unnamed files the new content is written under a
// temporary name and renamed over the destination; what an earlier, killed copy to
// that destination left there is removed first. A planted link is a symbolic link
// of another user's in a sticky folder.
CopyAnswer copy_file(const HostPath& source, const HostPath& destination) {
    if (source.dos_error == dos_error::file_not_found) return CopyAnswer::source_not_found;
    if (source.dos_error != 0) return answer_of_lookup(source.dos_error);
    if (destination.dos_error != 0) return answer_of_lookup(destination.dos_error);

    Descriptor in(open_source(source));
    if (in.get() < 0) {
        long failure = in.get();
        return failure == -ENOENT || failure == -ENOTDIR ? CopyAnswer::source_not_found : answer_of(error_of(failure));
    }
    struct stat source_info;
    if (sys::file_status(in.get(), source_info) != 0 || S_ISDIR(source_info.st_mode)) return CopyAnswer::source_not_found;
    if (destination.device != DosDevice::none) return copy_to_device(in.get(), destination);

    std::string path = destination.path;
    struct stat info;
    Follow found = look_up_destination(source, destination, path, info);
    if (found == Follow::refused) return CopyAnswer::access_denied;
    bool exists = found == Follow::found;
    if (exists) {
        if (info.st_dev == source_info.st_dev && info.st_ino == source_info.st_ino) return CopyAnswer::onto_itself;
        // A file the host would not let this user write is refused as well.
        if (read_only_attribute(info) || (S_ISREG(info.st_mode) && sys::may_write(path.c_str()) != 0))
            return CopyAnswer::access_denied;
        if (!S_ISREG(info.st_mode)) return copy_into_existing(in.get(), path);
    }
    return replace_whole(in.get(), path, exists ? std::optional<mode_t>(info.st_mode & 07777) : std::nullopt);
}

namespace {

class PosixInterpreter final : public Interpreter {
public:
    HostPath host_path(std::string_view dos_path, Reach reach) override { return interpreter::host_path(dos_path, reach); }
    char current_drive() override { return interpreter::current_drive(); }
    char host_root_drive() override { return interpreter::host_root_drive(); }
    std::string_view current_directory() override { return interpreter::current_directory(); }
    OpenedOutput open_output(const HostPath& target, bool append) override {
        return interpreter::open_output(target, append);
    }
    void write(int handle, std::span<const std::uint8_t> bytes) override { interpreter::write(handle, bytes); }
    void close_output(int handle) override { interpreter::close_output(handle); }
    bool input_is_terminal() override { return interpreter::input_is_terminal(); }
    std::optional<std::string> read_line() override { return interpreter::read_line(); }
    void watch_interrupt() override { interpreter::watch_interrupt(); }
    bool interrupted() override { return interpreter::interrupted(); }
    bool ending() override { return interpreter::ending(); }
    void clear_interrupt() override { interpreter::clear_interrupt(); }
    void end_by_interrupt() override { interpreter::end_by_interrupt(); }
    CopyAnswer copy_file(const HostPath& source, const HostPath& destination) override {
        return interpreter::copy_file(source, destination);
    }
};

// Made by the compiler, not at the start: the interpreter starts once per line of
// a table.
constinit PosixInterpreter host;
constinit Interpreter* current = &host;

}  // namespace

}  // namespace tw::platform::posix::interpreter

namespace tw::platform {

Interpreter& interpreter() { return *posix::interpreter::current; }
void use_interpreter(Interpreter& implementation) { posix::interpreter::current = &implementation; }

}  // namespace tw::platform
