// Load and execute on a POSIX host: posix_spawn and a wait, with the break key
// left to the child.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/charset.hpp"
#include "platform/child.hpp"
#include "platform/dos_path.hpp"
#include "platform/posix/files_host.hpp"
#include "platform/process.hpp"

extern char** environ;

namespace tw::platform {

namespace {

bool is_ascii(std::string_view text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

// ASCII reads the same in CP437 and the host's character set, so most texts need
// no conversion at all.
std::string to_host(std::string_view cp437) {
    if (is_ascii(cp437)) return std::string(cp437);
    std::optional<std::string> host = from_cp437(cp437);
    return host ? *host : std::string(cp437);
}

// The words a DOS interpreter reads from its tail: the switch "/C" and the command
// text after its blank; an empty tail gives none.
std::vector<std::string> words_of(std::span<const std::uint8_t> tail) {
    std::vector<std::string> words;
    if (tail.empty() || tail[0] == 0) return words;
    std::size_t count = std::min<std::size_t>(tail[0], tail.size() - 1);
    std::string_view text(reinterpret_cast<const char*>(tail.data() + 1), count);
    if (text.size() >= 3 && (text.starts_with("/C ") || text.starts_with("/c "))) {
        words.push_back(to_host(text.substr(0, 2)));
        words.push_back(to_host(text.substr(3)));
    } else {
        words.push_back(to_host(text));
    }
    return words;
}

int dos_error_of(int host_error) {
    switch (host_error) {
        case ENOENT:
            return dos_error::file_not_found;
        case ENOTDIR:
        case ENAMETOOLONG:
        case ELOOP:
            return dos_error::path_not_found;
        case EACCES:
        case EPERM:
        case EISDIR:
        case ETXTBSY:
            return dos_error::access_denied;
        case ENOEXEC:
            return dos_error::bad_format;
        case ENOMEM:
        case EAGAIN:
            return dos_error::not_enough_memory;
        default:
            return dos_error::general_failure;
    }
}

constexpr int break_keys[] = {SIGINT, SIGQUIT};

// The parent's break and quit actions, set aside while it waits. Setting them to
// be ignored throws away a signal that is pending, though the two are blocked; a break
// key found pending then is noted first, so that it is not lost to the program.
class SignalsIgnored {
public:
    explicit SignalsIgnored(bool& break_noticed) : break_noticed_(break_noticed) {
        notice_break();
        for (std::size_t i = 0; i < std::size(break_keys); ++i) sigaction(break_keys[i], &ignore(), &saved_[i]);
    }
    ~SignalsIgnored() {
        notice_break();
        for (std::size_t i = 0; i < std::size(break_keys); ++i) {
            sigaction(break_keys[i], &ignore(), nullptr);
            sigaction(break_keys[i], &saved_[i], nullptr);
        }
    }
    SignalsIgnored(const SignalsIgnored&) = delete;
    SignalsIgnored& operator=(const SignalsIgnored&) = delete;

private:
    void notice_break() {
        sigset_t pending;
        if (sigpending(&pending) == 0 && sigismember(&pending, SIGINT) == 1) break_noticed_ = true;
    }

    static const struct sigaction& ignore() {
        static const struct sigaction action = [] {
            struct sigaction ignored {};
            ignored.sa_handler = SIG_IGN;
            sigemptyset(&ignored.sa_mask);
            return ignored;
        }();
        return action;
    }

    bool& break_noticed_;
    struct sigaction saved_[std::size(break_keys)] {};
};

class PosixChild final : public Child {
public:
    void hold_break_key() override {
        sigset_t keys;
        sigemptyset(&keys);
        for (int signal : break_keys) sigaddset(&keys, signal);
        sigprocmask(SIG_BLOCK, &keys, &mask_before_);
    }

    // A break key that came while the program held it, outside the child or with the
    // child, is the program's again once its own handler is back: the next statement
    // takes it, unless the child's failure ends the run first.
    void release_break_key() override {
        sigprocmask(SIG_SETMASK, &mask_before_, nullptr);
        if (std::exchange(break_noticed_, false)) raise(SIGINT);
    }

    ChildOutcome execute(std::string_view program, std::span<const std::uint8_t> tail) override {
        HostPath resolved = program_path_of(program);
        if (resolved.dos_error != 0) return {resolved.dos_error, 0};
        if (resolved.kind != HostKind::file) return {dos_error::access_denied, 0};

        std::vector<std::string> words = words_of(tail);
        std::vector<char*> arguments;
        arguments.push_back(resolved.path.data());
        for (std::string& word : words) arguments.push_back(word.data());
        arguments.push_back(nullptr);

        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        // The child gets the break key with its default action, and no blocked
        // signal, whatever the program has set up for itself.
        sigset_t defaults;
        sigemptyset(&defaults);
        for (int signal : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGPIPE}) sigaddset(&defaults, signal);
        sigset_t empty;
        sigemptyset(&empty);
        posix_spawnattr_setsigdefault(&attributes, &defaults);
        posix_spawnattr_setsigmask(&attributes, &empty);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

        // The child sees the files as DOS has left them.
        posix::settle_files();

        ChildOutcome outcome;
        {
            SignalsIgnored ignored(break_noticed_);
            pid_t pid = 0;
            int failure = posix_spawn(&pid, resolved.path.c_str(), nullptr, &attributes, arguments.data(),
                                      host_environment());
            if (failure != 0) {
                outcome.dos_error = dos_error_of(failure);
            } else {
                int status = 0;
                while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
                }
                outcome.exit_status = WIFEXITED(status) ? WEXITSTATUS(status)
                                      : WIFSIGNALED(status) ? 128 + WTERMSIG(status)
                                                            : 255;
            }
        }
        posix_spawnattr_destroy(&attributes);
        return outcome;
    }

private:
    bool break_noticed_ = false;

    // The DOS environment in the host's character set, made once: it does not
    // change during a run.
    char** host_environment() {
        if (!environment_made_) {
            for (const std::string& entry : process().environment()) entries_.push_back(to_host(entry));
            for (std::string& entry : entries_) pointers_.push_back(entry.data());
            pointers_.push_back(nullptr);
            environment_made_ = true;
        }
        return pointers_.data();
    }

    sigset_t mask_before_{};
    bool environment_made_ = false;
    std::vector<std::string> entries_;
    std::vector<char*> pointers_;
};

PosixChild posix_child;
Child* current = &posix_child;

}  // namespace

Child& child() { return *current; }
void use_child(Child& implementation) { current = &implementation; }

}  // namespace tw::platform
