// tabwende-cmd: TabWende's command interpreter, started by the C library.

#include <clocale>

#include "shell/interpreter.hpp"

int main(int argc, char** argv) {
    // The character set of the words, the names and the terminal.
    std::setlocale(LC_CTYPE, "");
    return tw::shell::interpreter_main(argc, argv);
}
