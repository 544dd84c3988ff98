#include "platform/posix/interpreter/entry.hpp"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/charset.hpp"
#include "shell/interpreter.hpp"

namespace tw::platform::posix {

int run_interpreter(int argc, char** argv) {
    std::vector<std::string> words;
    for (int i = 1; i < argc; ++i) {
        // A word the code page cannot hold goes on as the host gave it.
        std::optional<std::string> cp437 = to_cp437(argv[i]);
        words.push_back(cp437 ? std::move(*cp437) : std::string(argv[i]));
    }
    return shell::run_interpreter(words);
}

}  // namespace tw::platform::posix
