#include "platform/process.hpp"

namespace tw::platform {

std::vector<std::uint8_t> build_command_tail(std::span<const std::string> words) {
    std::vector<std::uint8_t> tail;
    for (const std::string& word : words) {
        tail.push_back(' ');
        tail.insert(tail.end(), word.begin(), word.end());
    }
    for (std::size_t i = 0; i < tail.size(); ++i) {
        if (tail[i] == '\r') {
            tail.resize(i);
            break;
        }
    }
    // DOS keeps 126 bytes of tail text before its CR.
    if (tail.size() > 126) tail.resize(126);
    tail.push_back('\r');
    return tail;
}

}  // namespace tw::platform
