// tabwende-cmd: TabWende's command interpreter, started by the C library.

#include "shell/interpreter.hpp"

int main(int argc, char** argv, char** environment) { return tw::shell::interpreter_main(argc, argv, environment); }
