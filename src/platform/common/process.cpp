#include "platform/process.hpp"

#include <string>

#include "platform/usage.hpp"
#include "version.hpp"

namespace tw::platform {

HostRequest host_request(std::span<const std::string_view> arguments) {
    if (arguments.size() != 1) return HostRequest::none;
    if (arguments[0] == "--help" || arguments[0] == "-h" || arguments[0] == "/?") return HostRequest::help;
    if (arguments[0] == "--version") return HostRequest::version;
    return HostRequest::none;
}

std::string host_request_text(HostRequest request) {
    switch (request) {
        case HostRequest::help: return std::string(usage_text());
        case HostRequest::version: return std::string("tabwende ") + build::version + "\n";
        case HostRequest::none: break;
    }
    return {};
}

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
