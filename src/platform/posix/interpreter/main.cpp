// tabwende-cmd: TabWende's command interpreter, started by the C library.

#include <unistd.h>

#include "platform/posix/interpreter/charset.hpp"
#include "platform/posix/interpreter/entry.hpp"

int main(int argc, char** argv) {
    // The character set of the words, the names and the terminal, read as the
    // build without a C library reads it.
    tw::platform::posix::use_host_locale(environ);
    return tw::platform::posix::run_interpreter(argc, argv);
}
