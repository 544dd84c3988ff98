#pragma once
// A DOS read or write of a count, made of as many host calls as it takes, the same
// on every host: a file is read or written to the whole count, a device or a pipe
// gives or takes what one call does. A call that moves nothing ends it (the end of a
// file, a full disk, which DOS answers with a short count); so does a failure, which
// after some bytes is only a short count, and before any the call's failure.

#include <cstddef>

namespace tw::platform {

// What one host call did: how many bytes it moved, or that it failed (the host
// keeps its error).
struct HostPiece {
    std::size_t count = 0;
    bool failed = false;
};

struct WholeCount {
    std::size_t count = 0;
    bool failed = false;  // before any byte moved
};

// `piece(done)` moves the bytes from `done` to `size` in one host call; with
// `to_whole_count` false one call that moved something is the answer.
template <class Piece>
WholeCount move_whole_count(std::size_t size, bool to_whole_count, Piece piece) {
    std::size_t total = 0;
    while (total < size) {
        HostPiece one = piece(total);
        if (one.failed) return {total, total == 0};
        if (one.count == 0) break;
        total += one.count;
        if (!to_whole_count) break;
    }
    return {total, false};
}

}  // namespace tw::platform
