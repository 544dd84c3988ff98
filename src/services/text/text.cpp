#include "services/text/text.hpp"

#include <algorithm>

#include "platform/dos/ascii.hpp"
#include "platform/process.hpp"

namespace tw {

void StringPool::reset(std::uint32_t capacity) {
    capacity_ = capacity;
    channel_room_ = 0;
    limit_ = capacity;
    held_ = 0;
    pending_ = 0;
}

void StringPool::out_of_room() const {
    // The pool compacts before it gives up, so the only question is whether the
    // room that channels leave holds the new text beside all texts held.
    if (held_ > limit_) run::raise_internal(report::string_space_corrupt);
    run::raise_error(error::out_of_string_space);
}

void StringPool::too_many_pending() { run::raise_error(error::string_formula_too_complex); }

void StringPool::take_channel_room(std::uint32_t bytes) {
    if (bytes > limit_ - held_) run::raise_error(error::out_of_memory);
    channel_room_ += bytes;
    limit_ -= bytes;
}

void StringPool::give_back_channel_room(std::uint32_t bytes) noexcept {
    channel_room_ -= bytes;
    limit_ += bytes;
}


Temp command_tail(const Site& site) {
    run::ServiceCall call(site);
    std::span<const std::uint8_t> tail = platform::process().command_tail();
    std::size_t begin = 0;
    while (begin < tail.size() && tail[begin] == ' ') ++begin;
    std::size_t end = begin;
    while (end < tail.size() && tail[end] != '\r' && tail[end] != '\0') ++end;
    std::uint8_t* out;
    Temp result = Temp::create(static_cast<std::uint16_t>(end - begin), &out);
    for (std::size_t i = begin; i < end; ++i) {
        std::uint8_t byte = tail[i];
        *out++ = platform::ascii_upper(byte);
    }
    return result;
}

Temp to_lower(TextArg s, const Site& site) {
    run::ServiceCall call(site);
    std::uint8_t* out;
    Temp result = Temp::create(s.length(), &out);
    for (std::uint8_t byte : s.bytes())
        *out++ = platform::ascii_lower(byte);
    s.release();
    return result;
}

void assign(Text& variable, TextArg value, const Site& site) {
    run::ServiceCall call(site);
    if (Temp* result = value.intermediate()) {
        variable.release();
        variable.take_over(*result);
        return;
    }
    // A copy is made while the variable still holds its previous text; it belongs
    // to the variable at once, so it is never pending.
    string_pool.take(value.length());
    Text copy;
    if (!value.bytes().empty()) std::memcpy(copy.allocate(value.length()), value.data(), value.length());
    variable = std::move(copy);
}

Temp join(TextArg a, TextArg b, const Site& site) {
    run::ServiceCall call(site);
    std::uint32_t total = std::uint32_t{a.length()} + b.length();
    if (total > max_text_length) run::raise_error(error::illegal_function_call);
    std::uint8_t* out;
    Temp result = Temp::create(static_cast<std::uint16_t>(total), &out);
    if (a.length()) std::memcpy(out, a.data(), a.length());
    if (b.length()) std::memcpy(out + a.length(), b.data(), b.length());
    a.release();
    b.release();
    return result;
}

std::int16_t length(TextArg s) {
    auto result = static_cast<std::int16_t>(s.length());
    s.release();
    return result;
}

std::int16_t find(TextArg s, TextArg pattern) {
    std::int16_t position = 0;
    if (s.length() == 0) {
        position = 0;
    } else if (pattern.length() == 0) {
        position = 1;
    } else {
        auto haystack = s.bytes();
        auto needle = pattern.bytes();
        auto found = std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end());
        if (found != haystack.end()) position = static_cast<std::int16_t>(found - haystack.begin() + 1);
    }
    s.release();
    pattern.release();
    return position;
}

Temp left(TextArg s, std::int16_t count, const Site& site) {
    run::ServiceCall call(site);
    if (count < 0) run::raise_error(error::illegal_function_call);
    Temp result = Temp::copy_of(s.bytes().first(std::min<std::size_t>(count, s.length())));
    s.release();
    return result;
}

std::int16_t count_matching_bytes(TextArg s, TextArg pattern, const Site& site) {
    run::ServiceCall call(site);
    std::int16_t count = 0;
    if (s.length() > 0) {
        // In the order Temp::create tests them.
        if (string_pool.pending() == StringPool::max_pending) run::raise_error(error::string_formula_too_complex);
        if (StringPool::cost(1) > string_pool.free_room()) run::raise_error(error::out_of_string_space);
        if (pattern.length() == 1) count = static_cast<std::int16_t>(std::count(s.data(), s.data() + s.length(), pattern.data()[0]));
    }
    s.release();
    pattern.release();
    return count;
}

std::int16_t to_int16(float value, const Site& site) {
    run::ServiceCall call(site);
    // Rounded in the current mode, which the program leaves at nearest-even: from
    // 2^23 on a float holds whole numbers only, so a sum there drops the fraction
    // as the mode says. Done here rather than by nearbyint, whose library would be
    // the program's only use of the host's maths library.
    constexpr float whole_from = 8388608.0f;
    float rounded = value;
    if (value > 0.0f && value < whole_from)
        rounded = (value + whole_from) - whole_from;
    else if (value < 0.0f && value > -whole_from)
        rounded = (value - whole_from) + whole_from;
    if (!(rounded >= -32768.0f && rounded <= 32767.0f)) run::raise_error(error::overflow);
    return static_cast<std::int16_t>(rounded);
}

}  // namespace tw
