#include "shell/command_line.hpp"

#include "platform/dos/ascii.hpp"

namespace tw::shell {

CopyArguments parse_copy_arguments(std::string_view arguments) {
    CopyArguments parsed;
    std::size_t i = 0;
    while (i < arguments.size()) {
        if (platform::is_parameter_delimiter(arguments[i])) {
            ++i;
            continue;
        }
        std::size_t start = i;
        ++i;
        while (i < arguments.size() && !platform::is_parameter_delimiter(arguments[i]) && arguments[i] != '/') ++i;
        std::string_view word = arguments.substr(start, i - start);
        if (word.front() != '/') {
            parsed.names.emplace_back(word);
            continue;
        }
        std::string name = platform::ascii_upper(word);
        bool known = name == "/B" || name == "/V" || name == "/Y" || name == "/-Y";
        if (!known && parsed.bad_switch.empty()) parsed.bad_switch = std::string(word);
    }
    return parsed;
}

}  // namespace tw::shell
