#include "platform/posix/terminfo.hpp"

#include <curses.h>
#include <term.h>

namespace tw::platform::posix::terminfo {

namespace {

std::string* expansion = nullptr;

int append_byte(int byte) {
    expansion->push_back(static_cast<char>(byte));
    return byte;
}

std::string send(const char* sequence) {
    std::string bytes;
    if (!sequence) return bytes;
    expansion = &bytes;
    tputs(sequence, 1, append_byte);
    expansion = nullptr;
    return bytes;
}

}  // namespace

bool set_up(int fd) {
    int status = 0;
    return setupterm(nullptr, fd, &status) == OK && status == 1;
}

const char* string_capability(const char* name) {
    char* value = tigetstr(name);
    if (value == nullptr || value == reinterpret_cast<char*>(-1) || *value == '\0') return nullptr;
    return value;
}

int number_capability(const char* name) {
    int value = tigetnum(name);
    return value < 0 ? -1 : value;
}

std::string expand(const char* capability) { return send(capability); }

std::string expand(const char* capability, int first, int second) {
    if (!capability) return {};
    return send(tiparm(capability, first, second));
}

}  // namespace tw::platform::posix::terminfo
