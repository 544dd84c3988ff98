#include "platform/posix/terminal_device.hpp"

#include <fcntl.h>
#include <unistd.h>

namespace tw::platform::posix {

bool is_terminal(int fd) { return isatty(fd) == 1; }

int terminal_fd() {
    static const int fd = [] {
        if (is_terminal(STDOUT_FILENO)) return STDOUT_FILENO;
        return open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    }();
    return fd;
}

}  // namespace tw::platform::posix
