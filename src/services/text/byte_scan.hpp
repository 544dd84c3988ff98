#pragma once
// Finding the first byte that stops a line read, sixteen bytes at a time: the
// transpose pass reads the whole result file for every line of the table, and a
// walk byte by byte made the 300 x 300 run a third slower. SSE2 is part of every
// x86-64, and AVX2 is used where the processor has it; elsewhere eight-byte words
// do the work.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define TW_BYTE_SCAN_SSE2 1
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define TW_BYTE_SCAN_X86_FEATURES 1
#endif

namespace tw::byte_scan {

#ifdef TW_BYTE_SCAN_X86_FEATURES
// AVX2 is not part of every x86-64, but nearly every one in use has it. Tests turn
// it off to try the other way.
struct ProcessorFeatures {
    bool avx2;
};
inline ProcessorFeatures processor = [] {
    __builtin_cpu_init();
    return ProcessorFeatures{__builtin_cpu_supports("avx2") != 0};
}();
#endif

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

}  // namespace tw::byte_scan
