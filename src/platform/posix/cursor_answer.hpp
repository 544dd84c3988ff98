#pragma once
// A terminal's answer to the cursor question, ESC [ row ; column R, taken from the
// bytes as they come in: whatever stands before or instead of it was typed, and is
// the keyboard's. Host-neutral: the question is the terminal's, the reading pure.

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "platform/terminal.hpp"

namespace tw::platform {

class CursorAnswer {
public:
    // Takes the next bytes; the position once a whole answer stands among them.
    std::optional<CellPosition> take(std::string_view bytes) {
        pending_.append(bytes);
        std::size_t start = pending_.rfind("\x1b[");
        if (start == std::string::npos) return std::nullopt;
        std::size_t end = pending_.find('R', start);
        if (end == std::string::npos) return std::nullopt;
        int row = 0;
        int column = 0;
        char last = 0;
        std::string answer = pending_.substr(start + 2, end + 1 - (start + 2));
        bool whole = std::sscanf(answer.c_str(), "%d;%d%c", &row, &column, &last) == 3 && last == 'R' && row > 0 &&
                     column > 0;
        // A sequence that is no answer was typed, as its bytes before were.
        typed_ += pending_.substr(0, whole ? start : end + 1);
        pending_.erase(0, end + 1);
        if (!whole) return std::nullopt;
        return CellPosition{static_cast<std::uint8_t>(std::min(row, 255)),
                            static_cast<std::uint8_t>(std::min(column, 255))};
    }

    // What was typed around the answer, the bytes of one not yet whole included.
    std::string typed() const { return typed_ + pending_; }

private:
    std::string pending_;
    std::string typed_;
};

}  // namespace tw::platform
