// The keyboard on a POSIX host: the terminal of the screen, read without line
// editing and echo while the hook is in. The hook itself is a set of signal
// handlers: SIGIO for the keys, which the handler reads from a description of the
// terminal of the program's own (so that the shell's description of it is never
// changed), the break, quit and stop keys among them, SIGINT for the break key
// where the terminal sends it as its signal, SIGTERM and SIGHUP for the host's end
// requests.
//
// The keys the program reads and does not use go back into the terminal's input
// when the hook comes out, as DOS left them in its keyboard buffer for the next
// program. Where the kernel refuses that, the hook reads no key at all: the
// terminal stops the output for the pause key and sends the echo key as its quit
// signal, and every other key waits in the terminal's queue.

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include "platform/common/in_use.hpp"
#include "platform/keyboard.hpp"
#include "platform/posix/signals.hpp"
#include "platform/posix/sys.hpp"
#include "platform/posix/terminal_device.hpp"

namespace tw::platform {

namespace {

constexpr long prompt_delay_nanoseconds = std::chrono::nanoseconds(prompt_delay_time).count();

// The signals that can change what a wait waits for: blocked while the wait looks,
// let in only inside the call that sleeps, so that none is lost between the two.
class KeySignalsBlocked {
public:
    KeySignalsBlocked() {
        sigset_t blocked;
        sigemptyset(&blocked);
        for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGIO}) sigaddset(&blocked, signal_number);
        sys::set_signal_mask(SIG_BLOCK, &blocked, &before_);
        while_asleep_ = before_;
        for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) sigdelset(&while_asleep_, signal_number);
        with_key_input_ = while_asleep_;
        sigdelset(&with_key_input_, SIGIO);
    }
    ~KeySignalsBlocked() { sys::set_signal_mask(SIG_SETMASK, &before_, nullptr); }
    KeySignalsBlocked(const KeySignalsBlocked&) = delete;
    KeySignalsBlocked& operator=(const KeySignalsBlocked&) = delete;

    // The key signals, SIGIO with them or not.
    const sigset_t* asleep(bool key_input) const { return key_input ? &with_key_input_ : &while_asleep_; }

private:
    sigset_t before_;
    sigset_t while_asleep_;
    sigset_t with_key_input_;
};

timespec now() {
    timespec time{};
    clock_gettime(CLOCK_MONOTONIC, &time);
    return time;
}

long nanoseconds_between(const timespec& from, const timespec& to) {
    return (to.tv_sec - from.tv_sec) * 1'000'000'000L + (to.tv_nsec - from.tv_nsec);
}

class PosixKeyboard final : public Keyboard {
public:
    KeyRequests& requests() override { return requests_; }

    void install_hook(std::atomic<bool>& event_pending) override {
        event_pending_ = &event_pending;
        requests_.connect(event_pending);
        posix::install_run_signal_handlers(requests_);
        posix::catch_break_key();
        if (open_keyboard() < 0) return;
        // The terminal's quit character is the echo key from the moment it is set.
        if (key_return_ == posix::KeyReturn::leave_unread) posix::set_terminal_takes_keys(true);
        take_terminal_modes(true);
        if (key_return_ == posix::KeyReturn::leave_unread) {
            hook_in_ = true;
            return;
        }
        KeySignalsBlocked blocked;
        if (!announce_keys()) {
            // A terminal that cannot announce its keys keeps them itself: the program
            // reads none, as where the kernel cannot take keys back.
            key_return_ = posix::KeyReturn::leave_unread;
            posix::set_terminal_takes_keys(true);
            take_terminal_modes(true);
            hook_in_ = true;
            return;
        }
        hook_in_ = true;
        std::uint8_t bytes[64];
        long count;
        while ((count = sys::read(fd_, bytes, sizeof bytes)) > 0)
            requests_.keys_typed_before(std::span<const std::uint8_t>(bytes, static_cast<std::size_t>(count)));
        // Reading every key, the hook takes the interrupt, quit and stop keys as
        // bytes too, from now on (those typed before were signals): at every moment
        // of the run they reach the program alone, not the other processes of its
        // group (a script around it, a pipeline) nor its child, and no mode changes
        // around each child.
        set_own_modes(false);
    }

    void remove_hook() override {
        if (hook_in_) {
            if (key_return_ == posix::KeyReturn::push_back) {
                KeySignalsBlocked blocked;
                // No more SIGIO, and none still on its way once fcntl has returned:
                // the child program reads the terminal from now on. The keys still
                // in the terminal are taken first, so that those given back keep
                // their order.
                // Should the host refuse, the handler no longer reads what SIGIO
                // announces: the keys are the child's all the same.
                (void)sys::control(fd_, F_SETFL, O_NONBLOCK);
                posix::read_keys_now();
                posix::set_key_input(fd_, false);
                give_back_keys();
            }
            give_back_terminal_modes();
            posix::set_terminal_takes_keys(false);
            hook_in_ = false;
        }
        posix::release_break_key();
    }

    // The terminal keeps the hook's modes: the child runs in a process group of its
    // own, which the terminal's signals do not reach, and the keys come to the hook
    // as between two statements, not echoed. Only the stop key waits for the
    // child's end. Left unread, the keys need nothing at all.
    void keep_keys_during_child() override {
        if (!hook_in_ || keys_kept_ || key_return_ == posix::KeyReturn::leave_unread) return;
        posix::hold_stop_key(true);
        keys_kept_ = true;
    }

    void end_keys_during_child() override {
        if (!keys_kept_) return;
        keys_kept_ = false;
        posix::hold_stop_key(false);
    }

    void wait_for_event() override {
        KeySignalsBlocked blocked;
        while (!event_pending_->load()) sys::suspend(blocked.asleep(true));
    }

    // The keys typed so far are not for the program: they stay kept for the next
    // one. Pushed back, they are all taken from the terminal now; left unread, the
    // number waiting in its queue marks where the keys typed from now on begin.
    void discard_type_ahead() override {
        if (fd_ >= 0 && (hook_in_ || prompt_holds_terminal_)) {
            if (key_return_ == posix::KeyReturn::leave_unread) {
                waiting_at_discard_ = posix::keys_waiting(fd_);
            } else if (hook_in_) {
                posix::read_keys_now();
            } else {
                std::uint8_t bytes[64];
                long count;
                while ((count = sys::read(fd_, bytes, sizeof bytes)) > 0)
                    requests_.keys_typed_before(
                        std::span<const std::uint8_t>(bytes, static_cast<std::size_t>(count)));
            }
        }
        requests_.discard_type_ahead();
    }

    void prompt_delay() override {
        take_prompt_modes();
        KeySignalsBlocked blocked;
        const timespec start = now();
        while (!requests_.end_requested()) {
            long left = prompt_delay_nanoseconds - nanoseconds_between(start, now());
            if (left <= 0) break;
            timespec timeout{left / 1'000'000'000L, left % 1'000'000'000L};
            sys::sleep_until(nullptr, 0, &timeout, blocked.asleep(hook_in_));
        }
    }

    PromptAnswer read_prompt_key() override {
        take_prompt_modes();
        PromptAnswer answer = read_key();
        if (prompt_holds_terminal_) {
            if (fd_ >= 0) {
                if (key_return_ == posix::KeyReturn::push_back) give_back_keys();
                give_back_terminal_modes();
            }
            posix::release_break_key();
            prompt_holds_terminal_ = false;
        }
        return answer;
    }

private:
    int open_keyboard() {
        if (fd_ >= 0) return fd_;
        int terminal = posix::terminal_fd();
        if (terminal < 0) return -1;
        char path[256];
        if (ttyname_r(terminal, path, sizeof path) != 0) return -1;
        long opened = sys::open(path, O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        fd_ = opened < 0 ? -1 : static_cast<int>(opened);
        if (fd_ >= 0 && sys::terminal_modes(fd_, found_modes_) != 0) {
            sys::close(fd_);
            fd_ = -1;
        }
        if (fd_ >= 0) key_return_ = posix::key_return(fd_);
        return fd_;
    }

    // With echo still off: input processing sees the bytes again.
    void give_back_keys() {
        posix::push_back_keys(fd_, requests_.kept());
        requests_.forget_kept();
    }

    // Set once, without flushing: a key typed a moment ago stays typed. The key
    // prompt alone takes every key, with no pause or echo key.
    void take_terminal_modes(bool for_hook) {
        own_modes_ = found_modes_;
        own_modes_.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
        own_modes_.c_iflag &= static_cast<tcflag_t>(~IXON);
        own_modes_.c_cc[VMIN] = 1;
        own_modes_.c_cc[VTIME] = 0;
        // The interrupt key leaves the keys typed before it in the queue, and a
        // child in the background may write to the terminal.
        own_modes_.c_lflag |= NOFLSH;
        own_modes_.c_lflag &= static_cast<tcflag_t>(~TOSTOP);
        if (for_hook && key_return_ == posix::KeyReturn::leave_unread) {
            // The terminal's own flow control is the pause: the pause key stops
            // the output, and with it the program at its next write; any key
            // lets it go on.
            own_modes_.c_iflag |= IXON | IXANY;
            own_modes_.c_cc[VSTOP] = key::pause;
            own_modes_.c_cc[VSTART] = 0x11;  // Ctrl-Q
            own_modes_.c_cc[VQUIT] = key::printer_echo;
        }
        set_own_modes(true);
    }

    // The program's modes, with the terminal's signals on or with their keys as
    // bytes for the hook. A terminal set to send no signals has no such keys.
    void set_own_modes(bool terminal_signals) {
        const bool signal_keys = (found_modes_.c_lflag & ISIG) != 0;
        if (terminal_signals)
            own_modes_.c_lflag |= ISIG & found_modes_.c_lflag;
        else
            own_modes_.c_lflag &= static_cast<tcflag_t>(~ISIG);
        signal_keys_as_bytes_ = !terminal_signals && signal_keys;
        posix::set_break_bytes(signal_keys_as_bytes_ ? &own_modes_ : nullptr);
        posix::set_terminal_modes(fd_, &found_modes_, &own_modes_);
        (void)sys::set_terminal_modes(fd_, TCSANOW, own_modes_);
    }

    // Keys are announced to this process by SIGIO on its own description; false when
    // the terminal refuses.
    bool announce_keys() {
        if (sys::control(fd_, F_SETOWN, sys::process_id()) != 0) return false;
        posix::set_key_input(fd_, true);
        if (sys::control(fd_, F_SETFL, O_NONBLOCK | O_ASYNC) == 0) return true;
        posix::set_key_input(fd_, false);
        return false;
    }

    void give_back_terminal_modes() {
        signal_keys_as_bytes_ = false;
        posix::set_break_bytes(nullptr);
        posix::set_terminal_modes(-1, nullptr, nullptr);
        // A terminal that refuses its modes back has hung up: nobody is left at it.
        (void)sys::set_terminal_modes(fd_, TCSANOW, found_modes_);
    }

    // The prompt reads its key itself, and the terminal's signals are its signals
    // again: the interrupt key answers it, the quit and stop keys act as ever.
    void take_prompt_modes() {
        if (!hook_in_ && !prompt_holds_terminal_) begin_prompt_without_hook();
        if (hook_in_ && signal_keys_as_bytes_) set_own_modes(true);
    }

    // A report before the first statement: the prompt puts in what it needs itself.
    void begin_prompt_without_hook() {
        posix::install_run_signal_handlers(requests_);
        posix::catch_break_key();
        prompt_holds_terminal_ = true;
        if (open_keyboard() >= 0) take_terminal_modes(false);
    }

    PromptAnswer read_key() {
        KeySignalsBlocked blocked;
        // The read takes the keys itself: the hook's SIGIO stays out until it is
        // done, and only what comes from now on counts. No pause can turn the
        // break key aside now.
        requests_.begin_prompt_read();
        // Keys left unread for the next program stand before the one that answers,
        // which is seen by the queue growing; it stays in the queue behind them.
        // FIXME: it reaches the next program too.
        const bool behind_unread_keys = key_return_ == posix::KeyReturn::leave_unread && waiting_at_discard_ > 0;
        for (;;) {
            if (std::optional<PromptAnswer> answer = requests_.prompt_answer()) return *answer;
            if (fd_ < 0) return PromptAnswer::key;
            if (behind_unread_keys) {
                if (posix::keys_waiting(fd_) != waiting_at_discard_) return PromptAnswer::key;
                timespec look_again{0, 20'000'000};
                sys::sleep_until(nullptr, 0, &look_again, blocked.asleep(false));
                continue;
            }
            std::uint8_t bytes[64];
            // All the bytes of a key that sends several, so none is left behind.
            long count = sys::read(fd_, bytes, sizeof bytes);
            if (count > 0) return PromptAnswer::key;
            // The terminal has hung up: nobody is left to press a key.
            if (count == 0 || (count != -EAGAIN && count != -EINTR)) return PromptAnswer::end_request;
            pollfd input{fd_, POLLIN, 0};
            sys::sleep_until(&input, 1, nullptr, blocked.asleep(false));
        }
    }

    KeyRequests requests_;
    std::atomic<bool>* event_pending_ = nullptr;
    int fd_ = -1;
    termios found_modes_{};
    termios own_modes_{};
    bool hook_in_ = false;
    bool signal_keys_as_bytes_ = false;
    bool keys_kept_ = false;
    posix::KeyReturn key_return_ = posix::KeyReturn::push_back;
    std::size_t waiting_at_discard_ = 0;
    bool prompt_holds_terminal_ = false;
};

PosixKeyboard posix_keyboard;

}  // namespace

template <>
Keyboard& host_implementation<Keyboard>() {
    return posix_keyboard;
}

}  // namespace tw::platform
