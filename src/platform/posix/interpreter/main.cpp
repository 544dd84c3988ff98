// tabwende-cmd: TabWende's command interpreter, started by the C library.

#include <clocale>

#include "platform/posix/interpreter/entry.hpp"

int main(int argc, char** argv) {
    // The character set of the words, the names and the terminal.
    std::setlocale(LC_CTYPE, "");
    return tw::platform::posix::run_interpreter(argc, argv);
}
