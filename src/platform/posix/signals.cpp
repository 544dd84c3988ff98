#include "platform/posix/signals.hpp"

#include <errno.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdint>

#include "platform/posix/screen_restore.hpp"
#include "platform/posix/sys.hpp"

namespace tw::platform::posix {

namespace {

static_assert(std::atomic<int>::is_always_lock_free);
static_assert(std::atomic<const termios*>::is_always_lock_free);

std::atomic<KeyRequests*> hook_requests{nullptr};
std::atomic<int> key_fd{-1};
std::atomic<bool> key_input_on{false};
std::atomic<int> modes_fd{-1};
std::atomic<const termios*> found_modes{nullptr};
std::atomic<const termios*> own_modes{nullptr};
std::atomic<int> last_end_signal{0};
// The terminal's interrupt, quit and stop characters while they come as bytes
// (the program reads every key); -1 while they do not.
std::atomic<int> interrupt_byte{-1};
std::atomic<int> quit_byte{-1};
std::atomic<int> stop_byte{-1};
// The terminal takes the pause key (output stopped) and sends the echo key as its
// quit signal: the program then reads no key at all.
std::atomic<bool> terminal_takes_keys{false};
// The stop key waits while a child runs with the keyboard left to the program;
// pressed meanwhile, it is noted for the child's end.
std::atomic<bool> stop_key_held{false};
std::atomic<bool> stop_key_pressed{false};
// Every signal that runs a handler of the program's now.
sigset_t caught;
bool caught_empty_set = false;

void note_caught(int signal_number, bool is_caught) {
    if (!caught_empty_set) {
        sigemptyset(&caught);
        caught_empty_set = true;
    }
    if (is_caught)
        sigaddset(&caught, signal_number);
    else
        sigdelset(&caught, signal_number);
}

// The actions the host gave the program, for the signals it takes over.
struct sigaction interrupt_at_start_up;
bool interrupt_ignored_at_start_up = false;
bool interrupt_saved = false;

// Set around the start of a child on the program's memory, from before its vfork
// to the parent's return: the child sees it from its first instruction to its
// execve. The program's own number tells the two apart.
volatile sig_atomic_t in_started_child = 0;
volatile sig_atomic_t starting_program = 0;

// A signal that comes to such a child before its execve takes its default action
// there, as it would once the child runs its own program: a handler of the
// program's would act on the program's memory. True when it was so.
bool taken_by_default_in_child(int signal_number) {
    if (!in_started_child || sys::process_id() == starting_program) return false;
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    sys::set_action(signal_number, &default_action, nullptr);
    // Held back while the handler runs; it acts as the handler returns.
    sys::send_signal(sys::process_id(), signal_number);
    return true;
}

constexpr std::array fatal_signals{SIGSEGV, SIGBUS,  SIGFPE,  SIGILL,  SIGABRT, SIGTRAP,   SIGSYS, SIGQUIT,
                                   SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU, SIGVTALRM, SIGPROF};
std::array<struct sigaction, fatal_signals.size()> fatal_at_start_up;

// Once a break or a request to end is noted, no wait on the host may hold the run:
// a call that a signal interrupts then gives up (sys::noted_break). The signal that
// noted it interrupts the call under way, but not one that begins just after it, nor
// one that the kernel makes again after the key input's handler (the break key as a
// byte), nor the waits that the end of the run itself may meet (its report into a
// pipe that nobody drains). So from then on a timer's signal interrupts whatever
// call waits, ten times a second, until the program has ended. Its handler does
// nothing, so it may also run in a child before its execve; the timer's signal
// goes to the program alone.
constexpr int tick_signal = SIGURG;
timer_t ticks{};
bool ticks_made = false;
void on_tick(int) {}

void note_break(int signal_number) {
    if (sys::noted_break == 0 && ticks_made) {
        int saved_errno = errno;
        constexpr timespec tenth{0, 100'000'000};
        const itimerspec every_tenth{tenth, tenth};
        // Without the timer only the signal that noted the break ends a wait.
        (void)sys::set_timer(ticks, every_tenth);
        errno = saved_errno;
    }
    sys::noted_break = signal_number;
}

// The break key: a break, noted for every wait; while paused, the pause's end, which
// asks no wait to end.
void take_break_key(KeyRequests& requests) {
    const bool ends_pause = requests.paused();
    requests.break_key();
    if (!ends_pause) note_break(SIGINT);
}

void on_break_key(int signal_number) {
    if (taken_by_default_in_child(signal_number)) return;
    if (KeyRequests* requests = hook_requests.load()) take_break_key(*requests);
}

void on_end_request(int signal_number) {
    if (taken_by_default_in_child(signal_number)) return;
    last_end_signal.store(signal_number);
    note_break(signal_number);
    if (KeyRequests* requests = hook_requests.load()) requests->end_request();
    // A pause that the terminal holds would keep the program in its next write:
    // flow control switched off and on again lets the output go on.
    if (int fd = modes_fd.load(); fd >= 0 && terminal_takes_keys.load()) {
        int saved_errno = errno;
        termios modes;
        if (sys::terminal_modes(fd, modes) == 0 && (modes.c_iflag & IXON) != 0) {
            termios without_flow_control = modes;
            without_flow_control.c_iflag &= static_cast<tcflag_t>(~IXON);
            sys::set_terminal_modes(fd, TCSANOW, without_flow_control);
            sys::set_terminal_modes(fd, TCSANOW, modes);
        }
        errno = saved_errno;
    }
}

// The stop key stops the program's process group, as the terminal's signal does:
// the job that a shell sees stopped, a pipeline with the program in it.
void press_stop_key() {
    if (sys::send_signal(0, SIGTSTP) != 0) sys::raise_signal(SIGTSTP);
}

// One read's bytes. The terminal's interrupt, quit and stop characters, when they
// come as bytes, act as the signals the terminal would have sent: the break key
// (none for a program started with it ignored) and the quit key, which reach the
// program alone (the quit key waits while a child runs, held back with the break
// key), and the stop key, which waits while it is held.
void take_key_bytes(KeyRequests& requests, std::span<const std::uint8_t> bytes) {
    const int interrupt = interrupt_byte.load();
    const int quit = quit_byte.load();
    const int stop = stop_byte.load();
    std::size_t start = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const int byte = bytes[i];
        if (byte != interrupt && byte != quit && byte != stop) continue;
        if (i > start) requests.key_bytes(bytes.subspan(start, i - start));
        start = i + 1;
        if (byte == interrupt) {
            if (!interrupt_ignored_at_start_up) take_break_key(requests);
        } else if (byte == quit) {
            sys::raise_signal(SIGQUIT);
        } else if (stop_key_held.load()) {
            stop_key_pressed.store(true);
        } else {
            press_stop_key();
        }
    }
    if (start < bytes.size()) requests.key_bytes(bytes.subspan(start));
}

void read_keys() {
    KeyRequests* requests = hook_requests.load();
    int fd = key_fd.load();
    if (requests && fd >= 0 && key_input_on.load()) {
        // All the bytes of one read came together: one key, or keys typed faster
        // than the signal was taken.
        std::uint8_t bytes[64];
        long count;
        while ((count = sys::read(fd, bytes, sizeof bytes)) > 0)
            take_key_bytes(*requests, std::span<const std::uint8_t>(bytes, static_cast<std::size_t>(count)));
    }
}

void on_key_input(int signal_number) {
    int saved_errno = errno;
    if (!taken_by_default_in_child(signal_number)) read_keys();
    errno = saved_errno;
}

void set_modes(const std::atomic<const termios*>& modes) {
    int fd = modes_fd.load();
    if (const termios* set = modes.load(); set && fd >= 0) sys::set_terminal_modes(fd, TCSANOW, *set);
}

// Ctrl-Z: the shell gets the terminal back with the modes it gave the program and
// the screen's cursor, scroll region and attributes as at the run's end, and the
// program stops as it would have without the handler. Going on, it takes them
// again. Every screen write holds the stop back until it is whole, so nothing
// here lands inside one of the program's sequences.
void on_stop(int signal_number) {
    int saved_errno = errno;
    if (taken_by_default_in_child(signal_number)) {
        errno = saved_errno;
        return;
    }
    set_modes(found_modes);
    emergency_restore_screen();
    struct sigaction stop {};
    stop.sa_handler = SIG_DFL;
    sigemptyset(&stop.sa_mask);
    sys::set_action(SIGTSTP, &stop, nullptr);
    sys::raise_signal(SIGTSTP);
    sigset_t stop_signal;
    sigemptyset(&stop_signal);
    sigaddset(&stop_signal, SIGTSTP);
    // The stop happens here; a process group that no shell controls is not
    // stopped, and goes on at once.
    sys::set_signal_mask(SIG_UNBLOCK, &stop_signal, nullptr);
    struct sigaction again {};
    again.sa_handler = on_stop;
    sigemptyset(&again.sa_mask);
    again.sa_flags = SA_RESTART;
    sys::set_action(SIGTSTP, &again, nullptr);
    set_modes(own_modes);
    take_screen_again();
    errno = saved_errno;
}

// Continued (fg, bg, kill -CONT): the keyboard is read as before the stop.
void on_continue(int signal_number) {
    int saved_errno = errno;
    if (!taken_by_default_in_child(signal_number)) set_modes(own_modes);
    errno = saved_errno;
}

// Touches nothing, so it may also run in a child before its execve: the signal
// is only there to end a wait.
void on_child_end(int) {}
// The same for the file size limit: the write that met it answers EFBIG all the
// same, and a handled signal, unlike an ignored one, has its default action again
// in a program the run starts.
void on_file_size_limit(int) {}
bool child_ends_are_caught = false;

bool is_fault(int signal_number) {
    return signal_number == SIGSEGV || signal_number == SIGBUS || signal_number == SIGFPE ||
           signal_number == SIGILL;
}

// The program is about to die: the terminal gets its modes, scroll region and cursor
// back, then the signal takes the action it had before.
void on_fatal_signal(int signal_number, siginfo_t* info, void*) {
    if (taken_by_default_in_child(signal_number)) return;
    if (signal_number == SIGQUIT && info->si_code == SI_KERNEL && terminal_takes_keys.load()) {
        // The echo key, as the terminal's quit character.
        static constexpr std::uint8_t echo_key[] = {key::printer_echo};
        if (KeyRequests* requests = hook_requests.load()) requests->key_bytes(echo_key);
        return;
    }
    set_modes(found_modes);
    emergency_restore_screen();
    for (std::size_t i = 0; i < fatal_signals.size(); ++i)
        if (fatal_signals[i] == signal_number) sys::set_action(signal_number, &fatal_at_start_up[i], nullptr);
    // A fault raised by an instruction comes again when the handler returns; any
    // other signal is sent again.
    if (!is_fault(signal_number) || info->si_code <= 0) sys::raise_signal(signal_number);
}

// How a handled signal leaves the call that it interrupted: made again by the
// kernel, or answered EINTR, so that the break it notes ends the call's wait.
enum class Interrupted { made_again, ends_wait };

void set_handler(int signal_number, void (*handler)(int), Interrupted interrupted = Interrupted::made_again) {
    note_caught(signal_number, true);
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = interrupted == Interrupted::made_again ? SA_RESTART : 0;
    sys::set_action(signal_number, &action, nullptr);
}

bool ignored(int signal_number, struct sigaction* found = nullptr) {
    struct sigaction current {};
    sys::set_action(signal_number, nullptr, &current);
    if (found) *found = current;
    return (current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == SIG_IGN;
}

}  // namespace

void catch_file_size_signal() {
    struct sigaction action {};
    action.sa_handler = on_file_size_limit;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    note_caught(SIGXFSZ, sys::set_action(SIGXFSZ, &action, nullptr) == 0);
}

void catch_child_ends() {
    struct sigaction action {};
    action.sa_handler = on_child_end;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART | SA_NOCLDSTOP;
    child_ends_are_caught = sys::set_action(SIGCHLD, &action, nullptr) == 0;
    note_caught(SIGCHLD, child_ends_are_caught);
}

bool child_ends_caught() { return child_ends_are_caught; }

void install_fatal_signal_handlers() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    struct sigaction action {};
    action.sa_sigaction = on_fatal_signal;
    sigfillset(&action.sa_mask);
    action.sa_flags = SA_SIGINFO;
    for (std::size_t i = 0; i < fatal_signals.size(); ++i) {
        if (ignored(fatal_signals[i], &fatal_at_start_up[i])) continue;
        note_caught(fatal_signals[i], true);
        sys::set_action(fatal_signals[i], &action, nullptr);
    }
}

void install_run_signal_handlers(KeyRequests& requests) {
    hook_requests.store(&requests);
    static bool installed = false;
    if (installed) return;
    installed = true;
    // nohup and its kind start a program with these ignored, and mean it.
    for (int signal_number : {SIGTERM, SIGHUP})
        if (!ignored(signal_number)) set_handler(signal_number, on_end_request, Interrupted::ends_wait);
    set_handler(tick_signal, on_tick, Interrupted::ends_wait);
    // The program's own signal, let in whatever mask the program was started with.
    sigset_t tick_set;
    sigemptyset(&tick_set);
    sigaddset(&tick_set, tick_signal);
    sys::set_signal_mask(SIG_UNBLOCK, &tick_set, nullptr);
    sigevent tick_event{};
    tick_event.sigev_notify = SIGEV_SIGNAL;
    tick_event.sigev_signo = tick_signal;
    ticks_made = sys::make_timer(CLOCK_MONOTONIC, tick_event, ticks) == 0;
    set_handler(SIGIO, on_key_input);
    // A shell without job control starts its background jobs with the stop key
    // ignored.
    if (!ignored(SIGTSTP)) set_handler(SIGTSTP, on_stop);
    set_handler(SIGCONT, on_continue);
    install_fatal_signal_handlers();
}

void catch_break_key() {
    if (!interrupt_saved) {
        interrupt_ignored_at_start_up = ignored(SIGINT, &interrupt_at_start_up);
        interrupt_saved = true;
    }
    // A program started in the background of a shell without job control has the
    // interrupt key ignored: it belongs to the foreground.
    if (!interrupt_ignored_at_start_up) set_handler(SIGINT, on_break_key, Interrupted::ends_wait);
}

void release_break_key() {
    if (!interrupt_saved) return;
    sys::set_action(SIGINT, &interrupt_at_start_up, nullptr);
    note_caught(SIGINT, false);
}

void set_key_input(int fd, bool on) {
    key_fd.store(fd);
    key_input_on.store(on);
}

void read_keys_now() {
    sigset_t key_signal;
    sigset_t previous;
    sigemptyset(&key_signal);
    sigaddset(&key_signal, SIGIO);
    sys::set_thread_mask(SIG_BLOCK, &key_signal, &previous);
    read_keys();
    sys::set_thread_mask(SIG_SETMASK, &previous, nullptr);
}

bool take_typed_keys(std::span<const std::uint8_t> bytes) {
    KeyRequests* requests = hook_requests.load();
    if (!requests || !key_input_on.load()) return false;
    if (!bytes.empty()) take_key_bytes(*requests, bytes);
    return true;
}

void set_break_bytes(const termios* modes) {
    auto byte_of = [modes](int index) {
        if (!modes || modes->c_cc[index] == _POSIX_VDISABLE) return -1;
        return static_cast<int>(modes->c_cc[index]);
    };
    interrupt_byte.store(byte_of(VINTR));
    quit_byte.store(byte_of(VQUIT));
    stop_byte.store(byte_of(VSUSP));
}

void set_terminal_takes_keys(bool on) { terminal_takes_keys.store(on); }

bool is_caught(int signal_number) { return caught_empty_set && sigismember(&caught, signal_number) == 1; }

void mark_started_child(bool starting) {
    // getpid always succeeds; asked once.
    if (starting && starting_program <= 0) starting_program = static_cast<sig_atomic_t>(sys::process_id());
    in_started_child = starting ? 1 : 0;
}

void hold_stop_key(bool held) { stop_key_held.store(held); }
void take_stop_key() {
    if (stop_key_pressed.exchange(false)) press_stop_key();
}
int end_signal() { return last_end_signal.load(); }

void set_terminal_modes(int fd, const termios* found, const termios* own) {
    // A handler that comes between sees no modes rather than a mixture.
    found_modes.store(nullptr);
    own_modes.store(nullptr);
    modes_fd.store(fd);
    own_modes.store(own);
    found_modes.store(found);
}

}  // namespace tw::platform::posix
