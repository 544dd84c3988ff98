#include "platform/posix/terminal_device.hpp"

#include <errno.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/posix/sys.hpp"

namespace tw::platform::posix {

bool is_terminal(int fd) { return sys::check_terminal(fd) == 0; }

int terminal_fd() {
    static const int fd = [] {
        if (is_terminal(STDOUT_FILENO)) return STDOUT_FILENO;
        long opened = sys::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
        return opened < 0 ? -1 : static_cast<int>(opened);
    }();
    return fd;
}

namespace {

// The kernel's word on TIOCSTI: '0' forbids it; a kernel without the setting
// allows it for the controlling terminal.
bool kernel_allows_push_back() {
    if (const char* stand_in = std::getenv("TABWENDE_TEST_TIOCSTI")) return stand_in[0] != '0';
    long fd = sys::open("/proc/sys/dev/tty/legacy_tiocsti", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fd == -ENOENT;
    char setting = '0';
    long count = sys::again([&] { return sys::read(static_cast<int>(fd), &setting, 1); });
    sys::close(static_cast<int>(fd));
    return count == 1 && setting != '0';
}

}  // namespace

KeyReturn key_return(int fd) {
#ifdef TIOCSTI
    static const bool allowed = kernel_allows_push_back();
    const long session = sys::terminal_session(fd);
    if (allowed && session >= 0 && session == sys::session_of(0)) return KeyReturn::push_back;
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
        if (sys::device_control(fd, TIOCSTI, &typed) != 0) return;
    }
#else
    (void)fd;
    (void)bytes;
#endif
}

std::size_t keys_waiting(int fd) {
    int count = 0;
    if (sys::device_control(fd, FIONREAD, &count) != 0 || count < 0) return 0;
    return static_cast<std::size_t>(count);
}

}  // namespace tw::platform::posix
