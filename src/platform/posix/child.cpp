// Load and execute on a POSIX host: vfork and execve, and a wait that keeps
// watching the program's keys and the host's end requests.

#include <poll.h>
#include <sched.h>
#include <signal.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/dos/ascii.hpp"
#include "platform/charset.hpp"
#include "platform/child.hpp"
#include "platform/common/child_rules.hpp"
#include "platform/common/in_use.hpp"
#include "platform/common/child_wait.hpp"
#include "platform/dos/command_line.hpp"
#include "platform/dos/path.hpp"
#include "platform/keyboard.hpp"
#include "platform/posix/bundled_interpreter.hpp"
#include "platform/posix/descendants.hpp"
#include "platform/posix/files_host.hpp"
#include "platform/posix/host_error.hpp"
#include "platform/posix/signals.hpp"
#include "platform/posix/sys.hpp"
#include "platform/process.hpp"

extern char** environ;

namespace tw::platform {

namespace {

// ASCII reads the same in CP437 and the host's character set, so most texts need
// no conversion at all.
std::string to_host(std::string_view cp437) {
    if (is_ascii(cp437)) return std::string(cp437);
    std::optional<std::string> host = from_cp437(cp437);
    return host ? *host : std::string(cp437);
}

// The tail's words as the interpreter reads them, each in the host's character set.
std::vector<std::string> words_of(std::span<const std::uint8_t> tail) {
    std::vector<std::string> words = tail_words(tail);
    for (std::string& word : words) word = to_host(word);
    return words;
}

constexpr int break_keys[] = {SIGINT, SIGQUIT};

bool is_break_signal(int signal_number) {
    return signal_number == SIGINT || signal_number == SIGTERM || signal_number == SIGHUP;
}

// The signals the wait sleeps with let in: the keys, the break, the host's end
// requests and the child's end. The quit key stays held back by the caller.
constexpr int wait_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGIO, SIGCHLD};

// Held from the child's start to the wait's end; the mask before is given back.
class WaitSignals {
public:
    // `held`: the mask is `before` with the wait's signals added now.
    WaitSignals(const sigset_t& before, bool held) : before_(before), asleep_(before), held_(held) {
        for (int signal_number : wait_signals) sigdelset(&asleep_, signal_number);
    }
    ~WaitSignals() { sys::set_signal_mask(SIG_SETMASK, &before_, nullptr); }
    WaitSignals(const WaitSignals&) = delete;
    WaitSignals& operator=(const WaitSignals&) = delete;

    const sigset_t* asleep() const { return &asleep_; }
    // Whether every signal that ends the sleep waits for it: one that came just
    // before would be lost to it otherwise.
    bool no_end_missed() const { return held_ && posix::child_ends_caught(); }

private:
    sigset_t before_;
    sigset_t asleep_;
    bool held_;
};

// Kills a child whose wait failed and reaps it where the host lets it. With
// SIGCHLD caught its number is still its own, as only this program reaps it;
// without, the host may have reaped it and given the number to another process.
void end_unwaitable(pid_t pid) {
    if (!posix::child_ends_caught()) return;
    sys::send_signal(pid, SIGKILL);
    posix::reap_killed(pid);
}

// A signal for the child and, when it runs in a process group of its own, for
// everything it started; the child alone where that group could not be made.
void signal_child(pid_t pid, bool own_group, int signal_number) {
    if (own_group && sys::send_signal(-pid, signal_number) == 0) return;
    sys::send_signal(pid, signal_number);
}

// Whether the child has ended: waitpid's answer (or the negated host error), the
// child reaped with its status when it has. `group_to_end`: its process group is
// killed first, while the ended child is not yet reaped, as until then its number,
// which is the group's, cannot be given to another process. Cleared once done;
// kept where the look failed.
long look_at_child(pid_t pid, int& status, bool& group_to_end) {
    if (group_to_end) {
        siginfo_t info{};
        if (long looked = sys::wait_info(P_PID, pid, &info, WEXITED | WNOHANG | WNOWAIT); looked == 0) {
            if (info.si_pid != pid) return 0;
            sys::send_signal(-pid, SIGKILL);
            group_to_end = false;
        } else if (looked == -EINTR) {
            return looked;
        }
    }
    return sys::wait_for(pid, status, WNOHANG);
}

// Waits for the child to end, watching the requests the program's handlers record
// meanwhile: an end request goes on to the child at once, a break only when the
// child is slow to end by itself; a child that has been passed one and does not end
// is killed. Returns the wait status; `group_to_end` as for look_at_child.
int wait_for_child(pid_t pid, bool own_group, ChildKeyboard keyboard, const WaitSignals& signals,
                   bool& passed_on, bool& group_to_end) {
    KeyRequests& requests = platform::keyboard().requests();
    ChildEscalation escalation(keyboard == ChildKeyboard::program);
    int status = 0;
    // With no request to pass on, the first look would only decide whether to
    // sleep: a child that has ended already has its SIGCHLD pending, held from
    // before its start, and the sleep ends at once.
    bool look_before_sleeping = !signals.no_end_missed() || requests.end_requested() || requests.break_requested();
    for (;;) {
        if (!std::exchange(look_before_sleeping, true)) {
            sys::sleep_until(nullptr, 0, nullptr, signals.asleep());
            continue;
        }
        long ended = look_at_child(pid, status, group_to_end);
        if (ended == pid) break;
        // Only a child seen running may be slept on: its end is still to come.
        if (ended == -EINTR) continue;
        if (ended < 0) {
            // A child that cannot be waited for is ended all the same, so that no
            // copy goes on behind the run's end.
            end_unwaitable(pid);
            status = 0xFF00;
            break;
        }
        const WaitClock::time_point now = WaitClock::now();
        switch (escalation.step(now, requests.end_requested(), requests.break_requested())) {
            case ChildEscalation::Step::pass_end: {
                int end_signal = posix::end_signal();
                signal_child(pid, own_group, end_signal != 0 ? end_signal : SIGTERM);
                break;
            }
            case ChildEscalation::Step::pass_break:
                signal_child(pid, own_group, SIGINT);
                break;
            case ChildEscalation::Step::end:
                signal_child(pid, own_group, SIGKILL);
                break;
            case ChildEscalation::Step::wait:
                break;
        }
        passed_on = escalation.passed_on();

        // The child's end, a request or a key comes as a signal, which ends the
        // sleep; one that came since the look above is pending, and does so at once.
        // Without that certainty the wait looks now and then.
        std::optional<WaitClock::time_point> next = escalation.next_step();
        timespec timeout{0, 20'000'000};
        const bool no_end_missed = signals.no_end_missed();
        if (next) {
            auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(*next - now).count();
            if (left < 0) left = 0;
            if (no_end_missed || left < timeout.tv_nsec) timeout = {static_cast<time_t>(left / 1'000'000'000),
                                                           static_cast<long>(left % 1'000'000'000)};
        }
        sys::sleep_until(nullptr, 0, next || !no_end_missed ? &timeout : nullptr, signals.asleep());
    }
    return status;
}

// The parent's break and quit actions, set aside while it waits. Setting them to
// be ignored throws away a signal that is pending, though the two are blocked; a break
// key found pending then is noted first, so that it is not lost to the program.
class SignalsIgnored {
public:
    explicit SignalsIgnored(bool& break_noticed) : break_noticed_(break_noticed) {
        notice_break();
        for (std::size_t i = 0; i < std::size(break_keys); ++i) sys::set_action(break_keys[i], &ignore(), &saved_[i]);
    }
    ~SignalsIgnored() {
        notice_break();
        for (std::size_t i = 0; i < std::size(break_keys); ++i) {
            sys::set_action(break_keys[i], &ignore(), nullptr);
            sys::set_action(break_keys[i], &saved_[i], nullptr);
        }
    }
    SignalsIgnored(const SignalsIgnored&) = delete;
    SignalsIgnored& operator=(const SignalsIgnored&) = delete;

private:
    void notice_break() {
        sigset_t pending;
        if (sys::pending_signals(pending) == 0 && sigismember(&pending, SIGINT) == 1) break_noticed_ = true;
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

// The signals the child sets to their default action, each once, listed so that
// it looks at no others: those of `to_default` that the program does not handle,
// and the break keys while the program's handlers of them are set aside. A function
// of its own, not inlined: its counter would otherwise be a variable of spawn's,
// changed before the vfork and read after it, which a vfork may clobber (GCC's
// -Wclobbered says so).
[[gnu::noinline]] std::size_t defaults_in_child(std::span<int, NSIG> defaults, std::span<const int> to_default,
                                                bool break_keys_ignored) {
    std::size_t count = 0;
    auto add = [&](int signal_number) {
        for (std::size_t i = 0; i < count; ++i)
            if (defaults[i] == signal_number) return;
        if (count < defaults.size()) defaults[count++] = signal_number;
    };
    for (int signal_number : to_default)
        if (!posix::is_caught(signal_number)) add(signal_number);
    if (break_keys_ignored)
        for (int signal_number : break_keys) add(signal_number);
    return count;
}

// Holds the wait's signals on top of the thread's mask, which goes to `before`;
// false where they could not be held.
bool hold_wait_signals(sigset_t& before) {
    sigset_t wait_set;
    sigemptyset(&wait_set);
    for (int signal_number : wait_signals) sigaddset(&wait_set, signal_number);
    if (sys::set_thread_mask(SIG_BLOCK, &wait_set, &before) == 0) return true;
    // Without the mask before, the one given back is the one asked for now.
    sys::set_thread_mask(SIG_SETMASK, nullptr, &before);
    return false;
}

// Takes the child out of the program's process group into one of its own, in the
// terminal's background, with the background's stop signals ignored.
void leave_program_group() {
    struct sigaction ignore_action {};
    ignore_action.sa_handler = SIG_IGN;
    sys::set_action(SIGTTOU, &ignore_action, nullptr);
    sys::set_action(SIGTTIN, &ignore_action, nullptr);
    sys::set_group(0, 0);
#ifdef __linux__
    // Out of the program's group, the interpreter no longer dies with it
    // when a supervisor kills that group outright: it dies with the program.
    // (The program waits in vfork meanwhile; only a SIGKILL of it in these
    // instants would leave the interpreter running.)
    sys::process_control(PR_SET_PDEATHSIG, SIGKILL);
#endif
}

// The child's side of the start, from vfork to execve: `defaults` get their
// default action, the group is left where asked, every signal is let in, and the
// program is started. The host's error goes to `exec_error` where it cannot be.
[[noreturn]] void become_program(const char* path, char* const* arguments, char* const* environment,
                                 std::span<const int> defaults, bool own_group, volatile int& exec_error) {
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    for (int signal_number : defaults) sys::set_action(signal_number, &default_action, nullptr);
    if (own_group) leave_program_group();
    sigset_t none;
    sigemptyset(&none);
    sys::set_signal_mask(SIG_SETMASK, &none, nullptr);
    exec_error = static_cast<int>(-sys::execute(path, arguments, environment));
    sys::exit(127);
}

// Starts the program at `path` and gives 0, or the host's error that kept it from
// starting; `to_default` get their default action in it. `break_keys_ignored`:
// the program has its break and quit keys set to be ignored meanwhile. The child
// borrows the program's memory until execve (vfork): a signal that would run a
// handler of the program's in it before execve takes its default action instead
// (execve gives the handled ones theirs), so only those of `to_default` that the
// program does not handle are set here, and the child lets in the signals the
// parent holds only once it has. From before the start, the wait's signals are
// held (WaitSignals) on top of the mask the program had, which goes to `before`;
// `held` says whether they are.
//
// A child in a process group of its own is in the terminal's background: the
// terminal's keys do not reach it, and whatever it starts can be ended with it.
// It may write to the terminal and set its modes (the stop signals of the
// background ignored), and a read of the keyboard, which is the program's, fails.
int spawn(pid_t& pid, sigset_t& before, bool& held, const char* path, char* const* arguments, char* const* environment,
          std::span<const int> to_default, bool own_group, bool break_keys_ignored) {
    int defaults[NSIG];
    const std::size_t count = defaults_in_child(defaults, to_default, break_keys_ignored);
    // The wait's signals are held from before the start, so that the child's end
    // cannot come before the wait looks for it.
    held = hold_wait_signals(before);
    // Written by the child, which shares the memory, when execve fails.
    volatile int exec_error = 0;
    // Marked before the child exists, so that a signal that comes to it at its
    // first instruction already takes its default action there.
    posix::mark_started_child(true);
    // vfork cannot sit in a wrapper of its own: the child would return through the
    // wrapper's frame, which the parent goes on to use.
    pid_t started;
    do started = vfork();
    while (started < 0 && sys::to_make_again(-errno));
    if (started == 0) become_program(path, arguments, environment, {defaults, count}, own_group, exec_error);
    const int vfork_error = errno;
    posix::mark_started_child(false);
    // The parent goes on only once the child has called execve or ended: its own
    // group is made by then, and a call of the parent's could only come too late.
    if (started < 0 || exec_error != 0) {
        sys::set_thread_mask(SIG_SETMASK, &before, nullptr);
        if (started < 0) return vfork_error;
        int ignored;
        sys::wait_for(started, ignored, 0);
        return exec_error;
    }
    pid = started;
    return 0;
}

// The program's own interpreter starts on the CPU the program runs on. The program
// sleeps while it runs, and the host's scheduler would start the new process on
// another CPU, and move it again at execve: a CPU whose caches hold nothing of it
// and that has to be woken (in a virtual machine, through the host), which costs
// more than the copy it is started for. The interpreter is given that one CPU of
// the program's mask, and starts no programs that could inherit it. The program
// keeps to that CPU too until the child has ended, else the child's end would
// wake it on another CPU, the child's own being busy with that end.
class OnThisCpu {
public:
    explicit OnThisCpu(bool wanted) {
        if (!wanted || !usable) return;
        if (sys::cpu_mask(given_) != 0) return;
        const int cpu = sched_getcpu();
        if (cpu < 0 || cpu >= CPU_SETSIZE || CPU_ISSET(cpu, &given_) == 0 || CPU_COUNT(&given_) == 1) return;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        pinned_ = sys::set_cpu_mask(one) == 0;
    }
    ~OnThisCpu() {
        // A host that will not give the mask back has the program on one CPU, its
        // own choice: that is not made again.
        if (pinned_ && sys::set_cpu_mask(given_) != 0) usable = false;
    }
    OnThisCpu(const OnThisCpu&) = delete;
    OnThisCpu& operator=(const OnThisCpu&) = delete;

private:
    static inline bool usable = true;
    cpu_set_t given_;
    bool pinned_ = false;
};

// The program's path and the tail's words as execve takes them, pointing into both.
std::vector<char*> argument_vector(std::string& path, std::vector<std::string>& words) {
    std::vector<char*> arguments;
    arguments.push_back(path.data());
    for (std::string& word : words) arguments.push_back(word.data());
    arguments.push_back(nullptr);
    return arguments;
}

// The child's end as the program reads it, from its wait status; `passed_on`: the
// program passed it a break or an end request.
ChildOutcome outcome_of(int status, bool passed_on) {
    ChildOutcome outcome;
    outcome.exit_status = WIFEXITED(status)     ? WEXITSTATUS(status)
                          : WIFSIGNALED(status) ? 128 + WTERMSIG(status)
                                                : 255;
    outcome.break_request = ended_as_break(WIFSIGNALED(status) && is_break_signal(WTERMSIG(status)), passed_on,
                                           outcome.exit_status);
    return outcome;
}

class PosixChild final : public Child {
public:
    void hold_break_key() override {
        sigset_t keys;
        sigemptyset(&keys);
        for (int signal : break_keys) sigaddset(&keys, signal);
        sys::set_signal_mask(SIG_BLOCK, &keys, &mask_before_);
    }

    // A break key that came while the program held it, outside the child or with the
    // child, is the program's again once its own handler is back: the next statement
    // takes it, unless the child's failure ends the run first.
    void release_break_key() override {
        sys::set_signal_mask(SIG_SETMASK, &mask_before_, nullptr);
        if (std::exchange(break_noticed_, false)) sys::raise_signal(SIGINT);
        // The stop key that came meanwhile acts now, as it would have between two
        // statements.
        posix::take_stop_key();
    }

    bool is_own_interpreter(std::string_view program) override {
        if (program == checked_program_) return is_own_;
        checked_program_ = std::string(program);
        is_own_ = false;
        std::string own = posix::bundled_interpreter();
        HostPath resolved = program_path_of(program);
        struct stat own_status;
        struct stat program_status;
        if (!own.empty() && resolved.dos_error == 0 && sys::status(own.c_str(), own_status) == 0 &&
            sys::status(resolved.path.c_str(), program_status) == 0)
            is_own_ = own_status.st_dev == program_status.st_dev && own_status.st_ino == program_status.st_ino;
        return is_own_;
    }

    ChildOutcome execute(std::string_view program, std::span<const std::uint8_t> tail,
                         ChildKeyboard keyboard) override {
        HostPath resolved = program_path_of(program);
        if (int refused = start_refusal(resolved)) return {refused, 0};
        std::vector<std::string> words = words_of(tail);
        std::vector<char*> arguments = argument_vector(resolved.path, words);
        // The child sees the files as DOS has left them.
        posix::settle_files();
        // With the keyboard the child's, so is the break key: the program's
        // handler is out of the way while it waits.
        std::optional<SignalsIgnored> ignored;
        if (keyboard == ChildKeyboard::child) ignored.emplace(break_noticed_);
        return start_and_wait(program, resolved.path.c_str(), arguments.data(), keyboard, ignored.has_value());
    }

private:
    bool break_noticed_ = false;
    std::string checked_program_;
    bool is_own_ = false;

    // Starts the child and waits for its end, and for the end of what it left.
    // A command runs in a process group of its own, so that an end request reaches
    // whatever it started. Nothing it started outlives it: the processes it leaves
    // behind, in its group or out of it, are killed once it has ended, and hold the
    // program's output no longer. The interpreter for the user stays in the
    // program's group, the terminal's foreground, as it reads the keyboard.
    ChildOutcome start_and_wait(std::string_view program, const char* path, char* const* arguments,
                                ChildKeyboard keyboard, bool break_keys_ignored) {
        // The child gets the break key with its default action, and no blocked
        // signal, whatever the program has set up for itself. The end requests
        // get theirs as the program's handlers end with execve; one that the
        // program was started with ignored (nohup) stays ignored for the child too.
        static constexpr int defaults[] = {SIGINT, SIGQUIT, SIGPIPE, SIGXFSZ};
        const bool own_group = keyboard == ChildKeyboard::program;
        const bool own_interpreter = is_own_interpreter(program);
        OnThisCpu cpu(own_interpreter);
        pid_t pid = 0;
        sigset_t before;
        bool held = false;
        int failure = spawn(pid, before, held, path, arguments, host_environment(), defaults, own_group,
                            break_keys_ignored);
        if (failure != 0) return {posix::dos_error_of(failure, dos_error::general_failure), 0};
        // The program's own interpreter starts no program: its group ends with it.
        // Another's leaves behind what it started, which the program ends once it
        // has reaped the interpreter, wherever it went: where the host hands the
        // program its orphans, those are all the program's own children then;
        // elsewhere only the interpreter's group can be ended.
        const bool leaves_processes = !own_interpreter;
        bool group_to_end = own_group && leaves_processes && !posix::adopts_descendants();
        bool passed_on = false;
        int status = 0;
        {
            WaitSignals signals(before, held);
            status = wait_for_child(pid, own_group, keyboard, signals, passed_on, group_to_end);
        }
        // Where the host could not show the end without reaping, the group is
        // ended after it, as leftovers would hold the program's output.
        if (group_to_end) sys::send_signal(-pid, SIGKILL);
        if (leaves_processes) posix::end_left_behind();
        return outcome_of(status, passed_on);
    }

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

}  // namespace

template <>
Child& host_implementation<Child>() {
    return posix_child;
}

}  // namespace tw::platform
