#pragma once
// The lines of a disk file's bytes by the text file rules, one byte at a time: a
// CR ends a line and takes an LF right behind it along; an LF, a run of LFs and a
// CR right behind them are text; 00h is dropped; 1Ah ends the data.

#include <string>
#include <string_view>
#include <vector>

namespace tw::testing {

inline std::vector<std::string> reference_lines(std::string_view bytes) {
    bytes = bytes.substr(0, bytes.find('\x1a'));
    std::vector<std::string> lines;
    std::size_t i = 0;
    while (i < bytes.size()) {
        std::string line;
        bool after_line_feed = false;
        for (; i < bytes.size(); ++i) {
            char byte = bytes[i];
            if (byte == '\r' && !after_line_feed) {
                ++i;
                if (i < bytes.size() && bytes[i] == '\n') ++i;
                break;
            }
            after_line_feed = byte == '\n';
            if (byte != '\0') line += byte;
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

}  // namespace tw::testing
