#pragma once
// The byte walks of the passes, sixteen bytes at a time: counting one byte value,
// finding the first byte that stops a line read, and an index of a whole block for
// the survey's line after line. SSE2 is part of every x86-64, and POPCNT and AVX2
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

// Whether a block holds a byte of 80h or above, and a double quote.
struct Notable {
    bool high_bytes = false;
    bool quotes = false;
};

#ifdef TW_BYTE_SCAN_X86_FEATURES
// The stop bits and the match bits of 32 bytes.
[[gnu::target("avx2")]] inline std::uint64_t stops_in32(__m256i bytes) {
    __m256i found = _mm256_or_si256(
        _mm256_or_si256(_mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(0x0D)), _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(0x0A))),
        _mm256_or_si256(_mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(0x1A)), _mm256_cmpeq_epi8(bytes, _mm256_setzero_si256())));
    return std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(found))};
}
[[gnu::target("avx2")]] inline std::uint64_t matches_in32(__m256i bytes, __m256i pattern) {
    return std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(bytes, pattern)))};
}

// The bits of LineIndex for that many whole words at p, 32 bytes a compare, and
// what of Notable they hold; the number of words done.
[[gnu::target("avx2")]] inline std::size_t index_words_avx2(const std::uint8_t* p, std::size_t words,
                                                            std::uint8_t wanted, std::uint64_t* stops,
                                                            std::uint64_t* matches, Notable& notable) {
    const __m256i pattern = _mm256_set1_epi8(static_cast<char>(wanted));
    const __m256i quote = _mm256_set1_epi8('"');
    // Or-ed over the block: a high bit is a byte of 80h or above, or a quote.
    __m256i high = _mm256_setzero_si256();
    __m256i quotes = _mm256_setzero_si256();
    for (std::size_t word = 0; word < words; ++word) {
        __m256i first = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 64 * word));
        __m256i second = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 64 * word + 32));
        stops[word] = stops_in32(first) | stops_in32(second) << 32;
        matches[word] = matches_in32(first, pattern) | matches_in32(second, pattern) << 32;
        high = _mm256_or_si256(high, _mm256_or_si256(first, second));
        quotes = _mm256_or_si256(quotes,
                                 _mm256_or_si256(_mm256_cmpeq_epi8(first, quote), _mm256_cmpeq_epi8(second, quote)));
    }
    notable.high_bytes = notable.high_bytes || _mm256_movemask_epi8(high) != 0;
    notable.quotes = notable.quotes || _mm256_movemask_epi8(quotes) != 0;
    return words;
}
#endif

// One bit per byte of a block of input: where a line read stops, and where the
// bytes equal one wanted value, with the count of those before every 64 bytes.
// Made once for the block, it finds a line's end and counts its bytes with a few
// word operations instead of a walk per line. On the way it notes whether the
// block holds a byte of 80h or above or a double quote, which a table's hints look
// for: the lines of a block without them need no look of their own.
class LineIndex {
public:
    bool built_for(std::uint8_t wanted) const { return bytes_ && wanted_ == wanted; }
    // A new block is read: the index no longer holds.
    void clear() { bytes_ = nullptr; }

    // The n bytes at p, which stay in place while the index is used.
    void build(const std::uint8_t* p, std::size_t n, std::uint8_t wanted) {
        // Every byte beyond the block is a stop, in the last word and one more, so
        // that a look 64 bytes ahead stays within the index and a walk from stop to
        // stop ends there.
        std::size_t whole = n / 64;
        stops_.resize(whole + 2);
        matches_.resize(whole + 2);
        before_.resize(whole + 2);
        std::size_t word = 0;
        notable_ = {};
#ifdef TW_BYTE_SCAN_X86_FEATURES
        if (processor.avx2) word = index_words_avx2(p, whole, wanted, stops_.data(), matches_.data(), notable_);
#endif
        for (; word < whole; ++word) index_word(p + 64 * word, word, wanted);
        std::uint8_t tail[64] = {};
        if (n > 64 * whole) std::memcpy(tail, p + 64 * whole, n - 64 * whole);
        index_word(tail, whole, wanted);
        std::uint64_t beyond = ~std::uint64_t{0} << (n - 64 * whole);
        stops_[whole] |= beyond;
        matches_[whole] &= ~beyond;
        stops_[whole + 1] = ~std::uint64_t{0};
        matches_[whole + 1] = 0;
        std::uint32_t sum = 0;
        for (word = 0; word < whole + 2; ++word) {
            before_[word] = sum;
            sum += bits_in64(matches_[word]);
        }
        bytes_ = p;
        size_ = n;
        wanted_ = wanted;
    }

    // What the block holds of the bytes a table's hints look for.
    const Notable& notable() const { return notable_; }

    // The first stop at or after byte `at`, as a distance from it: 64 when the index
    // cannot tell, as when there is none within 64 bytes.
    Stop next_stop(std::size_t at) const {
        std::size_t word = at / 64;
        unsigned shift = at % 64;
        std::uint64_t stops = ahead(stops_, word, shift);
        auto length = static_cast<std::size_t>(std::countr_zero(stops));
        if (length == 64 || at + length >= size_) return {64, 0};
        return {length, bits_in64(ahead(matches_, word, shift) & ((stops & -stops) - 1))};
    }

    // How many of the bytes before byte `at` (at most the block's size) equal the
    // wanted one.
    std::size_t matches_before(std::size_t at) const {
        std::size_t word = at / 64;
        std::uint64_t below = (std::uint64_t{1} << (at % 64)) - 1;
        return before_[word] + bits_in64(matches_[word] & below);
    }

    // The lines from byte `at` on that end in CR LF with no other stop before, wholly
    // in the block and shorter than `longest` bytes: the count of wanted bytes of
    // each, into `counts`, up to the first line that is not one of them or as many
    // as `counts` holds. Lines stop to stop, over the set bits, with no walk.
    struct Lines {
        std::size_t taken;
        std::size_t last;  // where the last one taken starts
        std::size_t next;  // where the line after it starts
    };
    Lines common_lines(std::size_t at, std::size_t longest, std::int16_t* counts, std::size_t room) const {
#ifdef TW_BYTE_SCAN_X86_FEATURES
        if (processor.popcnt) return common_lines_popcnt(at, longest, counts, room);
#endif
        return common_lines_with<false>(at, longest, counts, room);
    }

private:
#ifdef TW_BYTE_SCAN_X86_FEATURES
    [[gnu::target("popcnt")]] Lines common_lines_popcnt(std::size_t at, std::size_t longest, std::int16_t* counts,
                                                        std::size_t room) const {
        return common_lines_with<true>(at, longest, counts, room);
    }
#endif

    template <bool popcnt>
    [[gnu::always_inline]] inline Lines common_lines_with(std::size_t at, std::size_t longest, std::int16_t* counts,
                                                          std::size_t room) const {
        const std::uint64_t* stops = stops_.data();
        const std::uint64_t* matches = matches_.data();
        const std::uint32_t* before_word = before_.data();
        const std::uint8_t* bytes = bytes_;
        const std::size_t size = size_;
        auto matches_before = [&](std::size_t place) {
            std::uint64_t below = matches[place / 64] & ((std::uint64_t{1} << (place % 64)) - 1);
#ifdef TW_BYTE_SCAN_X86_FEATURES
            if constexpr (popcnt) return before_word[place / 64] + static_cast<unsigned>(__builtin_popcountll(below));
#endif
            return before_word[place / 64] + bits_in64(below);
        };
        // CR LF as one 16-bit load sees it.
        constexpr std::uint16_t line_end = std::endian::native == std::endian::little ? 0x0A0D : 0x0D0A;
        // A line end's own bytes may be the wanted ones; they belong to no line.
        const std::size_t in_line_end = (wanted_ == 0x0D) + (wanted_ == 0x0A);

        std::size_t word = at / 64;
        std::uint64_t bits = stops[word] & (~std::uint64_t{0} << (at % 64));
        std::size_t before = matches_before(at);
        std::size_t start = at;
        std::size_t last = at;
        std::int16_t* out = counts;
        std::int16_t* const end = counts + room;
        while (out != end) {
            // The words beyond the block are all stops, so this ends there.
            while (bits == 0) bits = stops[++word];
            std::size_t stop = 64 * word + static_cast<std::size_t>(std::countr_zero(bits));
            std::uint16_t pair;
            if (stop + 1 >= size) break;
            std::memcpy(&pair, bytes + stop, 2);
            if (pair != line_end || stop - start >= longest) break;
            // Past the CR and its LF, which may be the next word's first byte.
            bits &= bits - 1;
            if (bits == 0) bits = stops[++word];
            bits &= bits - 1;
            std::size_t through = matches_before(stop);
            *out++ = static_cast<std::int16_t>(through - before);
            before = through + in_line_end;
            last = start;
            start = stop + 2;
        }
        return {static_cast<std::size_t>(out - counts), last, start};
    }

    // The 64 bits from bit `shift` of that word on, into the next one.
    static std::uint64_t ahead(const std::vector<std::uint64_t>& bits, std::size_t word, unsigned shift) {
        return (bits[word] >> shift) | ((bits[word + 1] << 1) << (63 - shift));
    }

    void index_word(const std::uint8_t* p, std::size_t word, std::uint8_t wanted) {
        std::uint64_t stops = 0;
        std::uint64_t matches = 0;
#ifdef TW_BYTE_SCAN_SSE2
        const __m128i cr = _mm_set1_epi8(0x0D);
        const __m128i lf = _mm_set1_epi8(0x0A);
        const __m128i ctrl_z = _mm_set1_epi8(0x1A);
        const __m128i zero = _mm_setzero_si128();
        const __m128i pattern = _mm_set1_epi8(static_cast<char>(wanted));
        const __m128i quote = _mm_set1_epi8('"');
        auto bits = [](__m128i mask) { return std::uint64_t{static_cast<unsigned>(_mm_movemask_epi8(mask))}; };
        __m128i high = zero;
        __m128i quotes = zero;
        for (unsigned block = 0; block < 4; ++block) {
            __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * block));
            __m128i found = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, cr), _mm_cmpeq_epi8(bytes, lf)),
                                         _mm_or_si128(_mm_cmpeq_epi8(bytes, ctrl_z), _mm_cmpeq_epi8(bytes, zero)));
            stops |= bits(found) << (16 * block);
            matches |= bits(_mm_cmpeq_epi8(bytes, pattern)) << (16 * block);
            high = _mm_or_si128(high, bytes);
            quotes = _mm_or_si128(quotes, _mm_cmpeq_epi8(bytes, quote));
        }
        notable_.high_bytes = notable_.high_bytes || _mm_movemask_epi8(high) != 0;
        notable_.quotes = notable_.quotes || _mm_movemask_epi8(quotes) != 0;
#else
        for (unsigned i = 0; i < 64; ++i) {
            stops |= std::uint64_t{is_line_stop(p[i])} << i;
            matches |= std::uint64_t{p[i] == wanted} << i;
            notable_.high_bytes = notable_.high_bytes || p[i] >= 0x80;
            notable_.quotes = notable_.quotes || p[i] == '"';
        }
#endif
        stops_[word] = stops;
        matches_[word] = matches;
    }

    std::vector<std::uint64_t> stops_;
    std::vector<std::uint64_t> matches_;
    std::vector<std::uint32_t> before_;  // matches in the words before
    Notable notable_;
    const std::uint8_t* bytes_ = nullptr;
    std::size_t size_ = 0;
    std::uint8_t wanted_ = 0;
};

}  // namespace tw::byte_scan
