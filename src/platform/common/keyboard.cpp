#include "platform/keyboard.hpp"

#include <algorithm>

namespace tw::platform {

void KeyRequests::signal_event() noexcept {
    if (std::atomic<bool>* pending = event_pending_.load()) pending->store(true);
}

void KeyRequests::break_key() noexcept {
    if (paused_.load()) {
        paused_.store(false);
        pause_.store(true);
    } else {
        break_.store(true);
    }
    signal_event();
}

void KeyRequests::key_bytes(std::span<const std::uint8_t> bytes) noexcept {
    for (std::uint8_t byte : bytes) {
        if (byte == key::pause) {
            // A pause key during a pause is swallowed and changes nothing.
            if (!paused_.load()) {
                paused_.store(true);
                pause_.store(true);
            }
            signal_event();
        } else if (byte == key::printer_echo) {
            echo_presses_.fetch_add(1);
            signal_event();
        } else if (paused_.load()) {
            paused_.store(false);
            pause_.store(true);
            signal_event();
            return;
        } else {
            store_key(byte);
        }
    }
}

void KeyRequests::keys_typed_before(std::span<const std::uint8_t> bytes) noexcept {
    for (std::uint8_t byte : bytes) store_key(byte);
}

void KeyRequests::end_request() noexcept {
    end_.store(true);
    break_.store(true);
    signal_event();
}

void KeyRequests::break_request() noexcept {
    break_.store(true);
    signal_event();
}

void KeyRequests::store_key(std::uint8_t byte) noexcept {
    if (std::size_t kept = kept_count_.load(); kept < kept_.size()) {
        kept_[kept] = byte;
        kept_count_.store(kept + 1);
    }
    std::uint8_t head = head_.load();
    auto next = static_cast<std::uint8_t>((head + 1) % ring_.size());
    // A full buffer drops the key, as the BIOS does.
    if (next == tail_.load()) return;
    ring_[head] = byte;
    head_.store(next);
}

void KeyRequests::discard_type_ahead() noexcept {
    tail_.store(head_.load());
    kept_at_discard_.store(kept_count_.load());
}

void KeyRequests::answer_with_type_ahead() noexcept {
    tail_.store(head_.load());
    kept_count_.store(std::min(kept_at_discard_.load(), kept_count_.load()));
}

void KeyRequests::begin_prompt_read() noexcept {
    set_paused(false);
    take_break();
}

std::optional<PromptAnswer> KeyRequests::prompt_answer() noexcept {
    if (end_requested()) return PromptAnswer::end_request;
    if (take_break()) return PromptAnswer::key;
    if (type_ahead_count() > 0) {
        answer_with_type_ahead();
        return PromptAnswer::key;
    }
    return std::nullopt;
}

void KeyRequests::forget_kept() noexcept {
    kept_count_.store(0);
    kept_at_discard_.store(0);
}

std::size_t KeyRequests::type_ahead_count() const noexcept {
    return (head_.load() + ring_.size() - tail_.load()) % ring_.size();
}

void KeyRequests::reset() noexcept {
    event_pending_.store(nullptr);
    break_.store(false);
    pause_.store(false);
    echo_presses_.store(0);
    end_.store(false);
    paused_.store(false);
    head_.store(0);
    tail_.store(0);
    forget_kept();
}

}  // namespace tw::platform
