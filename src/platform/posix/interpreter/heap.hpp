#pragma once
// The interpreter's heap, which operator new takes its blocks from in both of its
// builds, the one without a C library (start.cpp) and the one the C library starts
// (main.cpp), so that the sanitizer build runs the heap that ships.

#include <cstddef>

// Whether the build has the address sanitizer: GCC says so by a macro, clang by a
// feature.
#if defined(__SANITIZE_ADDRESS__)
#define TW_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TW_ADDRESS_SANITIZER 1
#endif
#endif
#ifndef TW_ADDRESS_SANITIZER
#define TW_ADDRESS_SANITIZER 0
#endif

namespace tw::platform::posix::heap {

// Free blocks are kept in lists by size class (16 bytes to 64 KiB, doubling); a
// larger block is mapped and unmapped on its own. Every block is preceded by its
// class, or the size of its mapping, in a 16-byte header.
inline constexpr std::size_t block_header = 16;
inline constexpr int size_classes = 13;
inline constexpr std::size_t largest_class = std::size_t{16} << (size_classes - 1);

// A block of at least `size` bytes, 16-byte aligned; a process out of memory ends
// with status 1 (the command did not do its work).
void* allocate(std::size_t size);
void release(void* block);

}  // namespace tw::platform::posix::heap
