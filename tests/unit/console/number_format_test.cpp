#include "services/console/number_format.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace tw {
namespace {

std::string text_of(float x) { return std::string(format_single(x).view()); }

TEST(NumberFormat, Table) {
    struct Case {
        float value;
        const char* text;
    } cases[] = {
        {0.0f, " 0"},
        {-0.0f, " 0"},
        {1.0f, " 1"},
        {5.0f, " 5"},
        {-1.0f, "-1"},
        {-2.5f, "-2.5"},
        {10000.0f, " 10000"},
        {32768.0f, " 32768"},
        {9999999.0f, " 9999999"},
        {1234567.5f, " 1234568"},
        {10000000.0f, " 1E+07"},
        {10000001.0f, " 1E+07"},
        {12345665.0f, " 1.234567E+07"},
        {12345678.0f, " 1.234568E+07"},
        {16777216.0f, " 1.677722E+07"},
        {123456789.0f, " 1.234568E+08"},
        {0.5f, " .5"},
        {0.05f, " .05"},
        {2.0f / 3.0f, " .6666667"},
        {0.0000001f, " .0000001"},
        {0.00000015f, " 1.5E-07"},
        {0.00012345f, " 1.2345E-04"},
        {3.4e38f, " 3.4E+38"},
        // Exact halves go away from zero, where ties-to-even would go down.
        {1234566.5f, " 1234567"},
        {123456.25f, " 123456.3"},
        {-12345665.0f, "-1.234567E+07"},
        // Seven nines and a five carry into one digit 1 a place higher.
        {std::bit_cast<float>(0x24E69594u), " 1E-16"},  // 9.99999950687...E-17
        {std::bit_cast<float>(0x9AF1C900u), "-1E-22"},  // -9.99999968265...E-23
        {9.9999994e-8f, " 9.999999E-08"},  // the single just below 0.0000001
        {99999995.0f, " 9.999999E+07"},  // stored as 99999992
        {0.000000099f, " 9.9E-08"},
        {1.0f / 1024.0f, " 9.765625E-04"},
        {1.0f / 128.0f, " .0078125"},
        {std::numeric_limits<float>::max(), " 3.402823E+38"},
        {-std::numeric_limits<float>::max(), "-3.402823E+38"},
        {std::numeric_limits<float>::min(), " 1.175494E-38"},
        {std::numeric_limits<float>::denorm_min(), " 1.401298E-45"},
        {-std::numeric_limits<float>::denorm_min(), "-1.401298E-45"},
        {std::bit_cast<float>(0x007FFFFFu), " 1.175494E-38"},
    };
    for (const Case& c : cases) EXPECT_EQ(text_of(c.value), c.text) << std::hexfloat << c.value;
}

// An independent route to the number text: the exact digits that std::to_chars gives
// with more precision than any single needs (at most 112 significant digits), rounded
// by hand on the digit string.
std::string reference_text(float x) {
    if (x == 0) return " 0";
    char buffer[200];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(double{x}),
                                      std::chars_format::scientific, 120);
    EXPECT_EQ(error, std::errc{});
    std::string all(buffer, end);
    std::size_t e_at = all.find('e');
    int exponent = std::stoi(all.substr(e_at + 1));  // of the first digit
    std::string digits = all.substr(0, 1) + all.substr(2, e_at - 2);

    std::string seven = digits.substr(0, 7);
    if (digits[7] >= '5') {
        int i = 6;
        for (; i >= 0 && seven[i] == '9'; --i) seven[i] = '0';
        if (i < 0) {
            seven = "1000000";
            ++exponent;
        } else {
            ++seven[i];
        }
    }
    while (seven.size() > 1 && seven.back() == '0') seven.pop_back();
    int n = static_cast<int>(seven.size());
    int last_place = exponent - (n - 1);  // power of ten of the last significant digit

    std::string body;
    if (exponent >= 7 || last_place < -7) {
        body = seven.substr(0, 1);
        if (n > 1) body += "." + seven.substr(1);
        body += exponent < 0 ? "E-" : "E+";
        body += std::to_string(std::abs(exponent) / 10) + std::to_string(std::abs(exponent) % 10);
    } else if (exponent < 0) {
        body = "." + std::string(-exponent - 1, '0') + seven;
    } else {
        std::string whole = seven.substr(0, std::min(n, exponent + 1));
        whole += std::string(exponent + 1 - static_cast<int>(whole.size()), '0');
        body = whole;
        if (n > exponent + 1) body += "." + seven.substr(exponent + 1);
    }
    return (std::signbit(x) ? "-" : " ") + body;
}

TEST(NumberFormat, MatchesExactDigitsRoundedByHand) {
    std::vector<float> values;
    // Random bit patterns over the whole range, denormals included.
    std::mt19937 random(20240601);
    for (int i = 0; i < 400'000; ++i) {
        float x = std::bit_cast<float>(static_cast<std::uint32_t>(random()));
        if (std::isfinite(x)) values.push_back(x);
    }
    // Around every power of ten and every rounding boundary 9.9999995 × 10^q,
    // where the carry and the choice of notation turn.
    for (int q = -46; q <= 38; ++q) {
        for (double boundary : {1.0, 9.9999995, 9.99999949999, 5.0, 1.00000005}) {
            float centre = static_cast<float>(boundary * std::pow(10.0, q));
            float up = centre, down = centre;
            if (!std::isfinite(centre)) continue;
            for (int step = 0; step < 300; ++step) {
                if (std::isfinite(up)) values.push_back(up);
                values.push_back(-down);
                up = std::nextafter(up, std::numeric_limits<float>::infinity());
                down = std::nextafter(down, 0.0f);
            }
        }
    }
    // Exact ties: eight-digit integers ending in 5, and halves with seven whole digits.
    for (std::uint32_t n = 10000005; n <= 16777215; n += 10) values.push_back(static_cast<float>(n));
    for (std::uint32_t n = 1000000; n < 8388608; n += 101) values.push_back(static_cast<float>(n) + 0.5f);
    // Short dyadic fractions end in a 5 at many lengths.
    for (int shift = 1; shift <= 40; ++shift)
        for (std::uint32_t m = 1; m < 4096; m += 2) values.push_back(std::ldexp(static_cast<float>(m), -shift));

    int mismatches = 0;
    for (float x : values) {
        std::string expected = reference_text(x);
        std::string actual = text_of(x);
        if (actual != expected && ++mismatches <= 20)
            ADD_FAILURE() << std::hexfloat << x << ": " << actual << " instead of " << expected;
        ASSERT_LE(actual.size(), std::size_t{NumberText::capacity});
    }
    EXPECT_EQ(mismatches, 0);
}

}  // namespace
}  // namespace tw
