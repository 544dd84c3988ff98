// The bundled command interpreter's host services on a POSIX host.

#include <fcntl.h>
#include <signal.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/charset.hpp"
#include "platform/interpreter.hpp"
#include "platform/posix/host_error.hpp"

namespace tw::platform::interpreter {

namespace {

volatile sig_atomic_t interrupt_seen = 0;

void note_interrupt(int) { interrupt_seen = 1; }

bool is_ascii(std::string_view text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

// The locale is needed only where text crosses into or out of the host's
// character set beyond ASCII, so a plain copy never pays for it.
void use_host_locale() {
    static bool done = false;
    if (!done) {
        std::setlocale(LC_ALL, "");
        done = true;
    }
}

std::string to_dos(std::string_view host) {
    if (is_ascii(host)) return std::string(host);
    use_host_locale();
    std::optional<std::string> cp437 = to_cp437(host);
    return cp437 ? *cp437 : std::string(host);
}

void write_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            return;  // DOS, too, drops what a full disk or a closed pipe does not take
        }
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

// Moves every byte from `in` to `out` with the kernel's file copy, then sendfile
// where the copy cannot cross file systems, then plain reads and writes. 0 or the
// host error; EINTR once the break key has been seen.
int transfer(int in, int out) {
    constexpr std::size_t chunk = 8 << 20;
    enum class Way { copy_range, send_file, read_write } way = Way::copy_range;
    for (;;) {
        if (interrupt_seen) return EINTR;
        ssize_t moved = -1;
        if (way == Way::copy_range) {
            moved = copy_file_range(in, nullptr, out, nullptr, chunk, 0);
            if (moved < 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP ||
                              errno == EBADF)) {
                way = errno == EXDEV ? Way::send_file : Way::read_write;
                continue;
            }
        } else if (way == Way::send_file) {
            moved = sendfile(out, in, nullptr, chunk);
            if (moved < 0 && (errno == EINVAL || errno == ENOSYS)) {
                way = Way::read_write;
                continue;
            }
        } else {
            static char buffer[64 * 1024];
            moved = read(in, buffer, sizeof buffer);
            if (moved > 0) {
                for (ssize_t done = 0; done < moved;) {
                    ssize_t written = ::write(out, buffer + done, static_cast<std::size_t>(moved - done));
                    if (written < 0) {
                        if (errno == EINTR && !interrupt_seen) continue;
                        return errno;
                    }
                    done += written;
                }
            }
        }
        if (moved == 0) return 0;
        if (moved < 0 && errno != EINTR) return errno;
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

// A new file beside `path` that nobody else has, and its name.
int create_beside(const std::string& path, std::string& name) {
    static unsigned counter = 0;
    // Cut so that the longest host name still leaves room for the suffix.
    std::string stem = directory_of(path) + "/." + final_component(path).substr(0, 200) + ".";
    for (;;) {
        char suffix[32];
        std::snprintf(suffix, sizeof suffix, "%d-%u~", static_cast<int>(getpid()), counter++);
        name = stem + suffix;
        int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
}

// Whether `path` names something, with a link written through: the file it names
// gets the new content.
bool settle(std::string& path, struct stat& info) {
    if (lstat(path.c_str(), &info) != 0) return false;
    if (!S_ISLNK(info.st_mode)) return true;
    if (char* resolved = realpath(path.c_str(), nullptr)) {
        path = resolved;
        std::free(resolved);
    }
    return stat(path.c_str(), &info) == 0;
}

CopyAnswer copy_to_descriptor(int in, int out) {
    int failure = transfer(in, out);
    return failure == 0 ? CopyAnswer::copied : answer_of(failure);
}

}  // namespace

std::vector<std::string> arguments(int argc, char** argv) {
    std::vector<std::string> words;
    for (int i = 1; i < argc; ++i) words.push_back(to_dos(argv[i]));
    return words;
}

OpenedOutput open_output(const HostPath& target, bool append) {
    if (target.dos_error != 0) return {target.dos_error, -1};
    if (target.kind != HostKind::file) {
        int fd = open(target.kind == HostKind::console ? "/dev/tty" : "/dev/null", O_WRONLY | O_NOCTTY | O_CLOEXEC);
        // Without a terminal the console is standard output.
        if (fd < 0) fd = dup(standard_output);
        return fd < 0 ? OpenedOutput{dos_error_of(errno), -1} : OpenedOutput{0, fd};
    }
    // No write permission bit at all is DOS's read-only attribute, for root too.
    struct stat info;
    if (stat(target.path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & 0222) == 0)
        return {5, -1};
    int fd = open(target.path.c_str(), O_WRONLY | O_CREAT | O_NOCTTY | O_CLOEXEC | (append ? O_APPEND : O_TRUNC), 0666);
    if (fd < 0) return {dos_error_of(errno), -1};
    return {0, fd};
}

void write(int handle, std::span<const std::uint8_t> bytes) {
    std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (!is_ascii(text) && isatty(handle)) {
        use_host_locale();
        if (std::optional<std::string> host = from_cp437(text)) {
            write_all(handle, host->data(), host->size());
            return;
        }
    }
    write_all(handle, text.data(), text.size());
}

void close_output(int handle) {
    if (handle != standard_output) close(handle);
}

bool input_is_terminal() { return isatty(STDIN_FILENO) == 1; }

std::optional<std::string> read_line() {
    std::string line;
    for (;;) {
        char byte;
        ssize_t got = read(STDIN_FILENO, &byte, 1);
        if (got < 0 && errno == EINTR) {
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

void watch_interrupt() {
    struct sigaction action {};
    action.sa_handler = note_interrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no restart: a copy or a read under way notices at once
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
}

bool interrupted() { return interrupt_seen != 0; }
void clear_interrupt() { interrupt_seen = 0; }

CopyAnswer copy_file(const HostPath& source, const HostPath& destination) {
    if (source.dos_error != 0) return source.dos_error == 2 ? CopyAnswer::source_not_found : CopyAnswer::path_not_found;
    if (destination.dos_error != 0) return CopyAnswer::path_not_found;

    int in = source.kind == HostKind::file        ? open(source.path.c_str(), O_RDONLY | O_CLOEXEC)
             : source.kind == HostKind::console   ? dup(STDIN_FILENO)
                                                  : open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (in < 0) return errno == ENOENT || errno == ENOTDIR ? CopyAnswer::source_not_found : answer_of(errno);
    struct stat source_info;
    if (fstat(in, &source_info) != 0 || S_ISDIR(source_info.st_mode)) {
        close(in);
        return CopyAnswer::source_not_found;
    }

    if (destination.kind != HostKind::file) {
        OpenedOutput device = open_output(destination, false);
        if (device.dos_error != 0) {
            close(in);
            return CopyAnswer::access_denied;
        }
        CopyAnswer answer = copy_to_descriptor(in, device.handle);
        close(in);
        close(device.handle);
        return answer;
    }

    std::string path = destination.path;
    struct stat info;
    bool exists = settle(path, info);
    if (exists && S_ISDIR(info.st_mode)) {
        path += "/" + final_component(source.kind == HostKind::file ? source.path : std::string("NUL"));
        exists = settle(path, info);
    }
    if (exists) {
        if (info.st_dev == source_info.st_dev && info.st_ino == source_info.st_ino) {
            close(in);
            return CopyAnswer::onto_itself;
        }
        // No write permission bit at all is DOS's read-only attribute, for root too.
        if (S_ISREG(info.st_mode) && ((info.st_mode & 0222) == 0 || access(path.c_str(), W_OK) != 0)) {
            close(in);
            return CopyAnswer::access_denied;
        }
        if (!S_ISREG(info.st_mode)) {
            int out = open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
            CopyAnswer answer = out < 0 ? answer_of(errno) : copy_to_descriptor(in, out);
            if (out >= 0) close(out);
            close(in);
            return answer;
        }
    }

    std::string temporary;
    int out = create_beside(path, temporary);
    if (out < 0) {
        int failure = errno;
        close(in);
        return answer_of(failure);
    }
    if (exists) fchmod(out, info.st_mode & 07777);
    int failure = transfer(in, out);
    close(in);
    if (close(out) != 0 && failure == 0) failure = errno;
    if (failure == 0 && interrupt_seen) failure = EINTR;
    if (failure == 0) {
        // Exchanging the two names, then removing the old content, leaves a whole
        // file under the name at every moment, as a rename over it does; ext4 starts
        // writing out a file renamed over another one at once, which an exchange
        // spares.
        if (exists && renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, path.c_str(), RENAME_EXCHANGE) == 0) {
            unlink(temporary.c_str());
            return CopyAnswer::copied;
        }
        if (rename(temporary.c_str(), path.c_str()) == 0) return CopyAnswer::copied;
        failure = errno;
    }
    unlink(temporary.c_str());
    return answer_of(failure);
}

}  // namespace tw::platform::interpreter
