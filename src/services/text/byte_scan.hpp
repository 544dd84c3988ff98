#pragma once
// The byte walks of the passes, sixteen bytes at a time: counting one byte value and
// finding the first byte that stops a line read. SSE2 is part of every x86-64, and POPCNT and AVX2
// are used where the processor has them; elsewhere eight-byte words do the work.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define TW_BYTE_SCAN_SSE2 1
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define TW_BYTE_SCAN_X86_FEATURES 1
#endif

namespace tw::byte_scan {

// The set bits of a 16-bit mask in a few shifts and adds: x86-64 without POPCNT
// would call the library for std::popcount.
inline unsigned bits_in(unsigned mask) {
    mask = mask - ((mask >> 1) & 0x5555u);
    mask = (mask & 0x3333u) + ((mask >> 2) & 0x3333u);
    mask = (mask + (mask >> 4)) & 0x0F0Fu;
    return (mask + (mask >> 8)) & 0x1Fu;
}

#ifdef TW_BYTE_SCAN_X86_FEATURES
// POPCNT and AVX2 are not part of every x86-64, but nearly every one in use has
// them. Tests turn them off to try the other way.
struct ProcessorFeatures {
    bool popcnt;
    bool avx2;
};
inline ProcessorFeatures processor = [] {
    __builtin_cpu_init();
    return ProcessorFeatures{__builtin_cpu_supports("popcnt") != 0, __builtin_cpu_supports("avx2") != 0};
}();
#endif

// The same for 64 bits.
inline unsigned bits_in64(std::uint64_t mask) {
#ifdef TW_BYTE_SCAN_X86_FEATURES
    if (processor.popcnt) {
        std::uint64_t bits;
        asm("popcnt %1, %0" : "=r"(bits) : "r"(mask));
        return static_cast<unsigned>(bits);
    }
#endif
    mask = mask - ((mask >> 1) & 0x5555555555555555u);
    mask = (mask & 0x3333333333333333u) + ((mask >> 2) & 0x3333333333333333u);
    mask = (mask + (mask >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
    return static_cast<unsigned>((mask * 0x0101010101010101u) >> 56);
}

// How many of the n bytes at p equal `wanted`.
inline std::size_t count(const std::uint8_t* p, std::size_t n, std::uint8_t wanted) {
    std::size_t i = 0;
    std::size_t total = 0;
#ifdef TW_BYTE_SCAN_SSE2
    const __m128i pattern = _mm_set1_epi8(static_cast<char>(wanted));
    const __m128i zero = _mm_setzero_si128();
    while (i + 16 <= n) {
        // A match is -1 in its byte; up to 255 blocks are summed per byte before
        // the sums are folded into two 64-bit lanes.
        __m128i sums = zero;
        std::size_t blocks = (n - i) / 16;
        if (blocks > 255) blocks = 255;
        for (std::size_t block = 0; block < blocks; ++block, i += 16) {
            __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
            sums = _mm_sub_epi8(sums, _mm_cmpeq_epi8(bytes, pattern));
        }
        __m128i lanes = _mm_sad_epu8(sums, zero);
        total += static_cast<std::size_t>(_mm_cvtsi128_si32(lanes)) +
                 static_cast<std::size_t>(_mm_cvtsi128_si32(_mm_srli_si128(lanes, 8)));
    }
    if (i < n && n >= 16) {
        // The last sixteen bytes in one load, those counted already masked off.
        __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + n - 16));
        unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, pattern)));
        return total + bits_in(mask >> (16 - (n - i)));
    }
#else
    // A byte of the word equals the wanted one exactly when its XOR with it is
    // zero, and the high bit of ((x & 7F..) + 7F..) | x is clear exactly for the
    // zero bytes of x, with no carry from one byte into the next.
    constexpr std::uint64_t low7 = 0x7F7F7F7F7F7F7F7Fu;
    const std::uint64_t pattern = 0x0101010101010101u * wanted;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, p + i, 8);
        std::uint64_t x = word ^ pattern;
        std::uint64_t matches = ~(((x & low7) + low7) | x | low7) >> 7;
        // One bit in the low bit of every matching byte: a multiply sums the bytes.
        total += static_cast<std::size_t>((matches * 0x0101010101010101u) >> 56);
    }
#endif
    for (; i < n; ++i) total += p[i] == wanted;
    return total;
}

// The bytes at which a line read stops: CR, LF, 00h and 1Ah.
inline bool is_line_stop(std::uint8_t byte) { return byte == 0x0D || byte == 0x0A || byte == 0x00 || byte == 0x1A; }

#ifdef TW_BYTE_SCAN_X86_FEATURES
// How far from the start no 64-byte step holds a byte below 1Bh, which every
// line stop is: a wide table's line passes two 32-byte compares a step.
[[gnu::target("avx2")]] inline std::size_t without_low_bytes_avx2(const std::uint8_t* p, std::size_t n) {
    const __m256i highest_stop = _mm256_set1_epi8(0x1A);
    std::size_t i = 0;
    for (; i + 64 <= n; i += 64) {
        __m256i first = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
        __m256i second = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i + 32));
        __m256i lows = _mm256_or_si256(_mm256_cmpeq_epi8(_mm256_min_epu8(first, highest_stop), first),
                                       _mm256_cmpeq_epi8(_mm256_min_epu8(second, highest_stop), second));
        if (!_mm256_testz_si256(lows, lows)) break;
    }
    return i;
}
#endif

// The index of the first of the n bytes at p that stops a line read, or n.
inline std::size_t find_line_stop(const std::uint8_t* p, std::size_t n) {
    std::size_t i = 0;
#ifdef TW_BYTE_SCAN_X86_FEATURES
    if (processor.avx2) i = without_low_bytes_avx2(p, n);
#endif
#ifdef TW_BYTE_SCAN_SSE2
    const __m128i cr = _mm_set1_epi8(0x0D);
    const __m128i lf = _mm_set1_epi8(0x0A);
    const __m128i ctrl_z = _mm_set1_epi8(0x1A);
    const __m128i zero = _mm_setzero_si128();
    auto stops_in = [&](std::size_t at) {
        __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
        __m128i stops = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, cr), _mm_cmpeq_epi8(bytes, lf)),
                                     _mm_or_si128(_mm_cmpeq_epi8(bytes, ctrl_z), _mm_cmpeq_epi8(bytes, zero)));
        return static_cast<unsigned>(_mm_movemask_epi8(stops));
    };
    // All four stops are below 1Bh: a step with no byte that low, as in a wide
    // table's lines, is passed by one compare a 16 bytes.
    const __m128i highest_stop = _mm_set1_epi8(0x1A);
    auto lows_in = [&](std::size_t at) {
        __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
        return _mm_cmpeq_epi8(_mm_min_epu8(bytes, highest_stop), bytes);
    };
    // Long runs without a stop go 32 bytes a step.
    for (; i + 32 <= n; i += 32) {
        if (_mm_movemask_epi8(_mm_or_si128(lows_in(i), lows_in(i + 16))) == 0) continue;
        unsigned mask = stops_in(i) | (stops_in(i + 16) << 16);
        if (mask) return i + static_cast<std::size_t>(std::countr_zero(mask));
    }
    for (; i + 16 <= n; i += 16) {
        unsigned mask = stops_in(i);
        if (mask) return i + static_cast<std::size_t>(std::countr_zero(mask));
    }
#else
    // Eight bytes are tested at once for a byte below 1Bh, which all four stops
    // are; only a word that holds one is looked at byte by byte.
    constexpr std::uint64_t ones = 0x0101010101010101u;
    constexpr std::uint64_t highs = 0x8080808080808080u;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, p + i, 8);
        if (((word - ones * 0x1B) & ~word & highs) == 0) continue;
        for (std::size_t j = i; j < i + 8; ++j)
            if (is_line_stop(p[j])) return j;
    }
#endif
    for (; i < n; ++i)
        if (is_line_stop(p[i])) return i;
    return n;
}

// Where a line read stops, and how many bytes equal to a wanted one stand before.
struct Stop {
    std::size_t at;
    std::size_t matches;
};

// find_line_stop, counting on the way the bytes equal to `wanted` before the stop:
// one walk where a line read followed by a count makes two. n is at most 4080, so
// that no byte of the sums overflows.
inline Stop find_line_stop_counting(const std::uint8_t* p, std::size_t n, std::uint8_t wanted) {
    std::size_t i = 0;
    std::size_t counted = 0;
#ifdef TW_BYTE_SCAN_SSE2
    const __m128i cr = _mm_set1_epi8(0x0D);
    const __m128i lf = _mm_set1_epi8(0x0A);
    const __m128i ctrl_z = _mm_set1_epi8(0x1A);
    const __m128i zero = _mm_setzero_si128();
    const __m128i pattern = _mm_set1_epi8(static_cast<char>(wanted));
    // A match is -1 in its byte, so subtracting the compares sums them per byte.
    __m128i sums = zero;
    auto stops_in = [&](__m128i bytes) {
        __m128i stops = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, cr), _mm_cmpeq_epi8(bytes, lf)),
                                     _mm_or_si128(_mm_cmpeq_epi8(bytes, ctrl_z), _mm_cmpeq_epi8(bytes, zero)));
        return static_cast<unsigned>(_mm_movemask_epi8(stops));
    };
    auto total = [&] {
        __m128i lanes = _mm_sad_epu8(sums, zero);
        return static_cast<std::size_t>(_mm_cvtsi128_si32(lanes)) +
               static_cast<std::size_t>(_mm_cvtsi128_si32(_mm_srli_si128(lanes, 8)));
    };
    for (; i + 16 <= n; i += 16) {
        __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        unsigned stops = stops_in(bytes);
        unsigned matches = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, pattern)));
        if (stops)
            return {i + static_cast<std::size_t>(std::countr_zero(stops)),
                    total() + bits_in(matches & ((stops & -stops) - 1))};
        sums = _mm_sub_epi8(sums, _mm_cmpeq_epi8(bytes, pattern));
    }
    counted = total();
#endif
    for (; i < n; ++i) {
        if (is_line_stop(p[i])) return {i, counted};
        counted += p[i] == wanted;
    }
    return {n, counted};
}

}  // namespace tw::byte_scan
