#include "platform/posix/interpreter/entry.hpp"

#include <string>
#include <utility>
#include <vector>

#include "platform/charset.hpp"
#include "platform/posix/interpreter/charset.hpp"
#include "platform/posix/sys.hpp"
#include "shell/interpreter.hpp"

namespace tw::platform::posix {

void run_interpreter(int argc, char** argv, char** environment) {
    use_host_locale(environment);
    std::vector<std::string> words;
    for (int i = 1; i < argc; ++i) {
        // A character the code page cannot hold comes as a wildcard, which the name
        // that uses it refuses, as the program takes its own words.
        words.push_back(to_cp437_marked(argv[i]));
    }
    sys::exit(shell::run_interpreter(words));
}

}  // namespace tw::platform::posix
