#pragma once

// The interpreter runtime's byte functions, apart from its C functions so that a
// test can hold them against the C library's. The names and paths the interpreter
// compares and searches are some tens of bytes: eight at a time up to the word that
// differs or holds the byte, then byte by byte within it and in the tail. No byte
// past `size` is read. Copies and fills are the processor's string instructions.

#include <cstddef>
#include <cstdint>

namespace tw::platform::posix::bytes {

inline int compare(const unsigned char* left, const unsigned char* right, std::size_t size) {
    std::size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        std::uint64_t left_word;
        std::uint64_t right_word;
        __builtin_memcpy(&left_word, left + i, 8);
        __builtin_memcpy(&right_word, right + i, 8);
        if (left_word != right_word) break;
    }
    for (; i < size; ++i)
        if (left[i] != right[i]) return left[i] < right[i] ? -1 : 1;
    return 0;
}

inline const unsigned char* find(const unsigned char* bytes, unsigned char byte, std::size_t size) {
    constexpr std::uint64_t ones = 0x0101010101010101;
    constexpr std::uint64_t highs = 0x8080808080808080;
    std::size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        std::uint64_t word;
        __builtin_memcpy(&word, bytes + i, 8);
        word ^= ones * byte;
        // Some byte of the word is zero, i.e. was `byte`.
        if ((word - ones) & ~word & highs) break;
    }
    for (; i < size; ++i)
        if (bytes[i] == byte) return bytes + i;
    return nullptr;
}

#if defined(__x86_64__)
inline void copy(unsigned char* to, const unsigned char* from, std::size_t size) {
    __asm__ volatile("rep movsb" : "+D"(to), "+S"(from), "+c"(size) : : "memory");
}

inline void move(unsigned char* to, const unsigned char* from, std::size_t size) {
    if (to <= from || to >= from + size) {
        copy(to, from, size);
        return;
    }
    // Overlapping with the target above: from the end, backwards.
    const unsigned char* from_end = from + size - 1;
    unsigned char* to_end = to + size - 1;
    __asm__ volatile("std\n rep movsb\n cld" : "+D"(to_end), "+S"(from_end), "+c"(size) : : "memory");
}

inline void fill(unsigned char* to, unsigned char value, std::size_t size) {
    __asm__ volatile("rep stosb" : "+D"(to), "+c"(size) : "a"(value) : "memory");
}
#endif

}  // namespace tw::platform::posix::bytes
