#include "platform/posix/terminal_device.hpp"

#include <errno.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>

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
    int fd;
    do {
        fd = open("/proc/sys/dev/tty/legacy_tiocsti", O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return errno == ENOENT;
    char setting = '0';
    ssize_t count;
    do {
        count = read(fd, &setting, 1);
    } while (count < 0 && errno == EINTR);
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
        int answer;
        do {
            answer = ioctl(fd, TIOCSTI, &typed);
        } while (answer != 0 && errno == EINTR);
        if (answer != 0) return;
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
