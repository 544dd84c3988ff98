// The program as the reaper of the interpreter's descendants, and their end.

#include "platform/posix/descendants.hpp"

#include <fcntl.h>
#include <signal.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/posix/signals.hpp"
#include "platform/posix/sys.hpp"

namespace tw::platform::posix {

namespace {

bool adopting = false;
pid_t own_child = -1;
// The host's list of the program's children: its one thread's.
char children_path[48];

// At most this many children are ended in one round; the rest are listed again in
// the next, with those that the ended ones left behind.
constexpr int round_size = 64;

// The program's children but its own, at most a round of them; -1 when the list
// cannot be read. The host ends each number with a blank: one that the read cut
// is left for the next round.
int list_children(pid_t (&found)[round_size]) {
    long fd = sys::open(children_path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    // Room for a round of numbers of the host's range (seven digits) and their blanks.
    char bytes[round_size * 8];
    long got = sys::again([&] { return sys::read(static_cast<int>(fd), bytes, sizeof bytes); });
    sys::close(static_cast<int>(fd));
    if (got < 0) return -1;
    int count = 0;
    pid_t number = 0;
    for (long i = 0; i < got && count < round_size; ++i) {
        if (bytes[i] != ' ') {
            number = number * 10 + (bytes[i] - '0');
            continue;
        }
        if (number != own_child) found[count++] = number;
        number = 0;
    }
    return count;
}

}  // namespace

void adopt_descendants() {
#ifdef __linux__
    if (adopting || !child_ends_caught()) return;
    std::snprintf(children_path, sizeof children_path, "/proc/self/task/%ld/children", sys::process_id());
    // Where the host does not list the children (no /proc, a kernel without the
    // list) the program could not end them: it does not take them in, and ends
    // the interpreter's group alone.
    if (sys::may_access(children_path, R_OK) != 0) return;
    adopting = sys::process_control(PR_SET_CHILD_SUBREAPER, 1) == 0;
#endif
}

bool adopts_descendants() { return adopting; }

void keep_own_child(pid_t pid) { own_child = pid; }

namespace {

// Signals held while what was left behind is ended: the wait is for processes
// killed outright, so it is short, and it is made to its end also after a request
// to end the run, as the list's reads are: this end is part of that request's.
// Nothing interrupts a call then; what came meanwhile acts after.
class AllSignalsHeld {
public:
    AllSignalsHeld() {
        sigset_t all;
        sigfillset(&all);
        held_ = sys::set_signal_mask(SIG_BLOCK, &all, &before_) == 0;
    }
    ~AllSignalsHeld() {
        if (held_) sys::set_signal_mask(SIG_SETMASK, &before_, nullptr);
    }
    AllSignalsHeld(const AllSignalsHeld&) = delete;
    AllSignalsHeld& operator=(const AllSignalsHeld&) = delete;

private:
    sigset_t before_;
    bool held_ = false;
};

}  // namespace

void reap_killed(pid_t pid) {
    AllSignalsHeld held;
    int status;
    (void)sys::wait_for(pid, status, 0);
}

void end_left_behind() {
    if (!adopting) return;
    AllSignalsHeld held;
    for (;;) {
        pid_t children[round_size];
        int count = list_children(children);
        if (count <= 0) return;
        // All are killed first and reaped after, so that they end side by side. A
        // child is the program's until it is reaped: its number cannot be another's.
        pid_t killed[round_size];
        int killed_count = 0;
        for (int i = 0; i < count; ++i)
            if (sys::send_signal(children[i], SIGKILL) == 0) killed[killed_count++] = children[i];
        if (killed_count == 0) return;
        for (int i = 0; i < killed_count; ++i) {
            int status;
            (void)sys::wait_for(killed[i], status, 0);
        }
    }
}

}  // namespace tw::platform::posix
