// tabwende-cmd: TabWende's command interpreter.

#include <string>
#include <vector>

#include "platform/interpreter.hpp"
#include "shell/interpreter.hpp"

int main(int argc, char** argv) {
    std::vector<std::string> words = tw::platform::interpreter::arguments(argc, argv);
    return tw::shell::run_interpreter(words);
}
