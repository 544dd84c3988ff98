#pragma once
// Finding the first byte that stops a line read, sixteen bytes at a time with SSE2,
// which every x86-64 has: the transpose pass reads the whole result file for every
// line of the table, and a walk byte by byte makes a 300 x 300 run a third slower.

#include <bit>
#include <cstddef>
#include <cstdint>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define TW_BYTE_SCAN_SSE2 1
#endif

namespace tw::byte_scan {

// The bytes at which a line read stops: CR, LF, 00h and 1Ah.
inline bool is_line_stop(std::uint8_t byte) { return byte == 0x0D || byte == 0x0A || byte == 0x00 || byte == 0x1A; }

// The index of the first of the n bytes at p that stops a line read, or n.
inline std::size_t find_line_stop(const std::uint8_t* p, std::size_t n) {
    std::size_t i = 0;
#ifdef TW_BYTE_SCAN_SSE2
    const __m128i cr = _mm_set1_epi8(0x0D);
    const __m128i lf = _mm_set1_epi8(0x0A);
    const __m128i ctrl_z = _mm_set1_epi8(0x1A);
    const __m128i zero = _mm_setzero_si128();
    for (; i + 16 <= n; i += 16) {
        __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        __m128i stops = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, cr), _mm_cmpeq_epi8(bytes, lf)),
                                     _mm_or_si128(_mm_cmpeq_epi8(bytes, ctrl_z), _mm_cmpeq_epi8(bytes, zero)));
        auto mask = static_cast<unsigned>(_mm_movemask_epi8(stops));
        if (mask) return i + static_cast<std::size_t>(std::countr_zero(mask));
    }
#endif
    for (; i < n; ++i)
        if (is_line_stop(p[i])) return i;
    return n;
}

}  // namespace tw::byte_scan
