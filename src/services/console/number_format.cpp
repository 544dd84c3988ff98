#include "services/console/number_format.hpp"

#include <array>
#include <bit>
#include <cstdint>

namespace tw {

namespace {

// A single's exact value is m × 2^k, with m below 2^24 and k from -149 to 104. Written
// as M × 10^E with a whole M: for k ≥ 0, M = m × 2^k and E = 0; for k < 0, M = m × 5^-k
// and E = k, because 2^k = 5^-k × 10^k. Either way M is below 2^24 × 5^149 < 2^371,
// so twelve 32-bit limbs hold it and its decimal digits are the exact digits of the
// value: at most 112 of them, thirteen groups of nine.
class ExactDigits {
public:
    ExactDigits(std::uint32_t mantissa, int binary_exponent) {
        if (binary_exponent >= 0) {
            int word = binary_exponent / 32;
            int shift = binary_exponent % 32;
            std::uint64_t shifted = std::uint64_t{mantissa} << shift;
            for (int i = 0; i < word; ++i) limbs_[i] = 0;
            limbs_[word] = static_cast<std::uint32_t>(shifted);
            limbs_[word + 1] = static_cast<std::uint32_t>(shifted >> 32);
            size_ = word + 2;
            trim();
            decimal_exponent_ = 0;
        } else {
            limbs_[0] = mantissa;
            size_ = 1;
            int fives = -binary_exponent;
            constexpr std::uint32_t five_to_13 = 1220703125;
            for (; fives >= 13; fives -= 13) multiply(five_to_13);
            std::uint32_t rest = 1;
            for (; fives > 0; --fives) rest *= 5;
            if (rest != 1) multiply(rest);
            decimal_exponent_ = binary_exponent;
        }
        // Groups of nine decimal digits, lowest first, by division with 10^9.
        while (size_ > 0) groups_[group_count_++] = divide_by_billion();
    }

    // The first eight significant digits, cut off, not rounded (zeros fill in when
    // there are fewer), and the power of ten of the last of them.
    void leading_eight(std::uint32_t& digits, int& exponent) const {
        std::uint64_t top = groups_[group_count_ - 1];
        int top_digits = digit_count(top);
        int total_digits = top_digits + 9 * (group_count_ - 1);
        int available = top_digits;
        if (group_count_ > 1) {
            top = top * 1'000'000'000 + groups_[group_count_ - 2];
            available += 9;
        }
        for (; available > 8; --available) top /= 10;
        for (; available < 8; ++available) top *= 10;
        digits = static_cast<std::uint32_t>(top);
        exponent = decimal_exponent_ + total_digits - 8;
    }

private:
    static int digit_count(std::uint64_t value) {
        int count = 1;
        for (; value >= 10; value /= 10) ++count;
        return count;
    }

    void multiply(std::uint32_t factor) {
        std::uint64_t carry = 0;
        for (int i = 0; i < size_; ++i) {
            std::uint64_t product = std::uint64_t{limbs_[i]} * factor + carry;
            limbs_[i] = static_cast<std::uint32_t>(product);
            carry = product >> 32;
        }
        if (carry != 0) limbs_[size_++] = static_cast<std::uint32_t>(carry);
    }

    std::uint32_t divide_by_billion() {
        std::uint64_t remainder = 0;
        for (int i = size_ - 1; i >= 0; --i) {
            std::uint64_t part = (remainder << 32) | limbs_[i];
            limbs_[i] = static_cast<std::uint32_t>(part / 1'000'000'000);
            remainder = part % 1'000'000'000;
        }
        trim();
        return static_cast<std::uint32_t>(remainder);
    }

    void trim() {
        while (size_ > 0 && limbs_[size_ - 1] == 0) --size_;
    }

    std::array<std::uint32_t, 12> limbs_{};
    int size_ = 0;
    int decimal_exponent_ = 0;
    std::array<std::uint32_t, 13> groups_{};
    int group_count_ = 0;
};

class Writer {
public:
    explicit Writer(NumberText& text) : text_(text) {}
    void put(char byte) { text_.bytes[text_.size++] = byte; }
    void put(const char* bytes, int count) {
        for (int i = 0; i < count; ++i) put(bytes[i]);
    }
    void zeros(int count) {
        for (int i = 0; i < count; ++i) put('0');
    }

private:
    NumberText& text_;
};

// Seven significant digits, rounded, without trailing zeros: the value is
// digits[0, count) × 10^exponent.
struct Significant {
    std::array<char, 7> digits{};
    int count = 0;
    int exponent = 0;

    // How many of the digits stand before the decimal point; below 1 where zeros
    // stand between the point and the first of them.
    int before_point() const { return exponent + count; }
};

Significant seven_digits(std::uint32_t mantissa, int binary_exponent) {
    std::uint32_t eight;
    int exponent;
    ExactDigits(mantissa, binary_exponent).leading_eight(eight, exponent);
    // Seven digits, half away from zero: the eighth digit alone decides. Seven nines
    // that carry give 10,000,000, which the trailing zeros turn into the digit 1.
    std::uint32_t digits = eight / 10 + (eight % 10 >= 5 ? 1 : 0);
    exponent += 1;
    while (digits % 10 == 0) {
        digits /= 10;
        ++exponent;
    }
    Significant result;
    result.exponent = exponent;
    for (std::uint32_t rest = digits; rest != 0; rest /= 10) ++result.count;
    std::uint32_t rest = digits;
    for (int i = result.count - 1; i >= 0; --i, rest /= 10) result.digits[i] = static_cast<char>('0' + rest % 10);
    return result;
}

// Whole digits with zeros up to the point, a point among the digits, or a point
// with zeros before the digits; no trailing point, no leading zero.
void write_plain(Writer& out, const Significant& value) {
    const char* first = value.digits.data();
    int before_point = value.before_point();
    if (before_point >= value.count) {
        out.put(first, value.count);
        out.zeros(before_point - value.count);
    } else if (before_point > 0) {
        out.put(first, before_point);
        out.put('.');
        out.put(first + before_point, value.count - before_point);
    } else {
        out.put('.');
        out.zeros(-before_point);
        out.put(first, value.count);
    }
}

// One digit before the point, the point only when more follow, then E, the sign
// and two digits of the exponent.
void write_scientific(Writer& out, const Significant& value) {
    const char* first = value.digits.data();
    out.put(first[0]);
    if (value.count > 1) {
        out.put('.');
        out.put(first + 1, value.count - 1);
    }
    int shown_exponent = value.before_point() - 1;
    out.put('E');
    out.put(shown_exponent >= 0 ? '+' : '-');
    if (shown_exponent < 0) shown_exponent = -shown_exponent;
    out.put(static_cast<char>('0' + shown_exponent / 10));
    out.put(static_cast<char>('0' + shown_exponent % 10));
}

}  // namespace

NumberText format_single(float x) {
    NumberText text;
    Writer out(text);
    auto bits = std::bit_cast<std::uint32_t>(x);
    bool negative = (bits >> 31) != 0;
    std::uint32_t biased_exponent = (bits >> 23) & 0xFF;
    std::uint32_t fraction = bits & 0x7FFFFF;

    if (biased_exponent == 0 && fraction == 0) {
        out.put(' ');
        out.put('0');
        return text;
    }
    out.put(negative ? '-' : ' ');
    // The program's arithmetic raises error 6 before a value overflows, so these never
    // come from it; they get a body that no number has.
    if (biased_exponent == 0xFF) {
        out.put(fraction == 0 ? "INF" : "NAN", 3);
        return text;
    }

    std::uint32_t mantissa = biased_exponent == 0 ? fraction : fraction | 0x800000;
    int binary_exponent = biased_exponent == 0 ? -149 : static_cast<int>(biased_exponent) - 150;
    Significant value = seven_digits(mantissa, binary_exponent);
    if (value.before_point() <= 7 && value.exponent >= -7)
        write_plain(out, value);
    else
        write_scientific(out, value);
    return text;
}

}  // namespace tw
