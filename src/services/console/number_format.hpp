#pragma once
// The printed form of a single-precision real: a sign position, then at most seven
// significant digits in fixed or exponent notation.

#include <cstdint>
#include <span>
#include <string_view>

namespace tw {

struct NumberText {
    static constexpr int capacity = 13;  // "-1.234567E-38"
    char bytes[capacity];
    std::uint8_t size = 0;

    std::string_view view() const { return {bytes, size}; }
    std::span<const std::uint8_t> span() const {
        return {reinterpret_cast<const std::uint8_t*>(bytes), size};
    }
};

// The number text of x, without the blank that follows it as a print item.
NumberText format_single(float x);

}  // namespace tw
