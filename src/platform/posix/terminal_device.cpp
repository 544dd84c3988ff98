#include "platform/posix/terminal_device.hpp"

#include <errno.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/posix/host_calls.hpp"

namespace tw::platform::posix {

bool is_terminal(int fd) { return isatty(fd) == 1; }

int terminal_fd() {
    static const int fd = [] {
        if (is_terminal(STDOUT_FILENO)) return STDOUT_FILENO;
        return open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    }();
    return fd;
}

namespace {

// The kernel's word on TIOCSTI: '0' forbids it; a kernel without the setting
// allows it for the controlling terminal.
bool kernel_allows_push_back() {
    if (const char* stand_in = std::getenv("TABWENDE_TEST_TIOCSTI")) return stand_in[0] != '0';
    int fd = host::open("/proc/sys/dev/tty/legacy_tiocsti", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT;
    char setting = '0';
    ssize_t count = host::read(fd, &setting, 1);
    close(fd);
    return count == 1 && setting != '0';
}

}  // namespace

KeyReturn key_return(int fd) {
#ifdef TIOCSTI
    static const bool allowed = kernel_allows_push_back();
    pid_t session = tcgetsid(fd);
    if (allowed && session >= 0 && session == getsid(0)) return KeyReturn::push_back;
#else
    (void)fd;
#endif
    return KeyReturn::leave_unread;
}

void push_back_keys(int fd, std::span<const std::uint8_t> bytes) {
#ifdef TIOCSTI
    for (std::uint8_t byte : bytes) {
        char typed = static_cast<char>(byte);
        // A refusal (the terminal hung up) holds for the rest too.
        if (host::again([&] { return ioctl(fd, TIOCSTI, &typed); }) != 0) return;
    }
#else
    (void)fd;
    (void)bytes;
#endif
}

std::size_t keys_waiting(int fd) {
    int count = 0;
    if (ioctl(fd, FIONREAD, &count) != 0 || count < 0) return 0;
    return static_cast<std::size_t>(count);
}

}  // namespace tw::platform::posix
