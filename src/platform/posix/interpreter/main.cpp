// tabwende-cmd: TabWende's command interpreter, started by the C library, on the
// heap of the build without one (heap.cpp).

#include <unistd.h>

#include "platform/posix/interpreter/entry.hpp"

int main(int argc, char** argv) { tw::platform::posix::run_interpreter(argc, argv, environ); }
