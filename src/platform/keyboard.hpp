#pragma once
// The keyboard: the hook that catches the break, pause and echo keys while the
// program runs and records them for the statement poll, the type-ahead buffer, the
// waits of a pause and of the key prompt, and the host's requests to end the run.

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace tw::platform {

// The key prompt waits this long before it discards the keys typed ahead.
inline constexpr std::chrono::milliseconds prompt_delay_time{200};

// The keys the hook acts on, as the terminal sends them.
namespace key {
inline constexpr std::uint8_t pause = 0x13;         // Ctrl-S
inline constexpr std::uint8_t printer_echo = 0x10;  // Ctrl-P
}  // namespace key

// How the key prompt's read ended.
enum class PromptAnswer {
    key,          // a key, or the break key
    end_request,  // the host asked the program to end
};

// What the hook records. Its "interrupt side" runs inside an interrupt (a signal
// handler on a POSIX host), so everything here is a lock-free single-byte flag or a
// ring index, and nothing here allocates, locks or blocks.
class KeyRequests {
public:
    static_assert(std::atomic<bool>::is_always_lock_free);
    static_assert(std::atomic<std::uint8_t>::is_always_lock_free);
    static_assert(std::atomic<std::size_t>::is_always_lock_free);

    // The BIOS keyboard buffer holds 15 keys.
    static constexpr std::size_t type_ahead_capacity = 15;

    // Names the poll's event-pending flag, which every request sets.
    void connect(std::atomic<bool>& event_pending) noexcept { event_pending_.store(&event_pending); }

    // The interrupt side.
    // The break key: a break request; while paused, a pause request (the pause ends,
    // no break).
    void break_key() noexcept;
    // Bytes the keyboard sent, in one piece: Ctrl-S pauses (nothing while paused),
    // Ctrl-P switches the printer echo, and any other key ends a pause and is
    // swallowed with the rest of its piece (a key that sends several bytes is one
    // key); when not paused other keys go to the type-ahead buffer.
    void key_bytes(std::span<const std::uint8_t> bytes) noexcept;
    // Keys typed while the hook was out: they wait in the buffer, and none of them
    // is a request, as the hook never saw them pressed.
    void keys_typed_before(std::span<const std::uint8_t> bytes) noexcept;
    // The host asks the program to end (SIGTERM, SIGHUP): a break that a pause does
    // not turn aside, and that stays recorded for the waits.
    void end_request() noexcept;
    // A break that no pause turns aside: a child program ended by the host's break
    // or end signals.
    void break_request() noexcept;

    // The poll's side: each take clears the request it reports.
    // The echo keys pressed since the last take switch the echo when they are odd.
    bool take_echo_toggle() noexcept { return (echo_presses_.exchange(0) & 1) != 0; }
    bool take_pause() noexcept { return pause_.exchange(false); }
    bool take_break() noexcept { return break_.exchange(false); }
    bool end_requested() const noexcept { return end_.load(); }
    // Whether a break waits for the poll, without taking it.
    bool break_requested() const noexcept { return break_.load(); }
    // The hook's copy of the paused state, switched together with the poll's.
    void set_paused(bool paused) noexcept { paused_.store(paused); }
    bool paused() const noexcept { return paused_.load(); }

    // Empties the type-ahead buffer. The keys stay kept for the host (below): they
    // were typed, only not for this program's next read.
    void discard_type_ahead() noexcept;
    std::size_t type_ahead_count() const noexcept;
    // The keys typed since the last discard answer the key prompt: they are the
    // program's own, and no longer kept.
    void answer_with_type_ahead() noexcept;

    // The key prompt's read, the same on every host. It begins by forgetting a break
    // pressed before it and any pause: only what comes from now on counts, and no
    // pause can turn the break key aside.
    void begin_prompt_read() noexcept;
    // What answers the prompt before the host reads a key of its own, in this order:
    // an end request, the break key, a key typed since the discard (the program's own
    // then, see answer_with_type_ahead); nothing yet when none of them came.
    std::optional<PromptAnswer> prompt_answer() noexcept;

    // Every byte read from the keyboard that was not a key of the program's own (the
    // break, pause and echo keys, a key that ended a pause or answered the key
    // prompt), in order, also when the type-ahead buffer was full or discarded: what
    // the host gives back to the keyboard when the program lets it go. Bytes beyond
    // the capacity, which is what a terminal's own input queue holds, are lost.
    static constexpr std::size_t kept_capacity = 4096;
    std::span<const std::uint8_t> kept() const noexcept { return {kept_.data(), kept_count_.load()}; }
    void forget_kept() noexcept;

    // Back to the state of a fresh start, the event-pending flag forgotten too.
    void reset() noexcept;

private:
    void signal_event() noexcept;
    void store_key(std::uint8_t byte) noexcept;

    std::atomic<std::atomic<bool>*> event_pending_{nullptr};
    std::atomic<bool> break_{false};
    std::atomic<bool> pause_{false};
    std::atomic<std::uint8_t> echo_presses_{0};
    std::atomic<bool> end_{false};
    std::atomic<bool> paused_{false};
    // One slot stays free, so head == tail means empty. Written by the interrupt
    // side (head) and the poll's side (tail) only.
    std::array<std::uint8_t, type_ahead_capacity + 1> ring_{};
    std::atomic<std::uint8_t> head_{0};
    std::atomic<std::uint8_t> tail_{0};
    std::array<std::uint8_t, kept_capacity> kept_{};
    std::atomic<std::size_t> kept_count_{0};
    std::atomic<std::size_t> kept_at_discard_{0};
};

class Keyboard {
public:
    virtual ~Keyboard() = default;

    // What the hook has recorded.
    virtual KeyRequests& requests() = 0;

    // Puts the hook in: the keyboard read without line editing and echo, the break,
    // pause and echo keys caught, every request also setting event_pending.
    virtual void install_hook(std::atomic<bool>& event_pending) = 0;
    // Takes it out: the keyboard's modes and the break key given back to the host.
    // The host's end requests stay recorded.
    virtual void remove_hook() = 0;

    // Around a child program that leaves the keyboard to the program: the hook stays
    // in, and the break key comes as a key the hook takes rather than as a signal
    // that would reach the child too. Keys typed meanwhile are requests as ever.
    virtual void keep_keys_during_child() = 0;
    virtual void end_keys_during_child() = 0;

    // Blocks until the hook records something (the wait of a pause).
    virtual void wait_for_event() = 0;
    // Empties the type-ahead buffer, keys still on their way from the keyboard too.
    virtual void discard_type_ahead() = 0;

    // The key prompt: the short fixed wait before it discards the keys typed ahead
    // (it ends early on an end request), and its read of one key without echo, which
    // counts only a key or break key pressed from now on. Both work with the hook
    // out too.
    virtual void prompt_delay() = 0;
    virtual PromptAnswer read_prompt_key() = 0;
};

// The implementation in use: the host's own, from the host folder the build picked,
// unless a test put in another.
Keyboard& keyboard();
void use_keyboard(Keyboard& implementation);

}  // namespace tw::platform
