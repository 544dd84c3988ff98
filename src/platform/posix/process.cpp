// The program's DOS services on a POSIX host.

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cerrno>
#include <string>

#include <unistd.h>

#include "platform/charset.hpp"
#include "platform/common/host_process.hpp"
#include "platform/common/in_use.hpp"
#include "platform/common/whole_count.hpp"
#include "platform/posix/descendants.hpp"
#include "platform/posix/signals.hpp"
#include "platform/posix/sys.hpp"
#include "platform/posix/terminal_device.hpp"
#include "platform/posix/bundled_interpreter.hpp"
#include "platform/process.hpp"

extern char** environ;

// The installed interpreter, seen from the program's folder: the build sets it from
// the install folders (src/shell/CMakeLists.txt).
#ifndef TABWENDE_INSTALLED_INTERPRETER
#error "TABWENDE_INSTALLED_INTERPRETER names the installed interpreter from the program's folder"
#endif

namespace tw::platform {

namespace {

int saved_argc = 0;
char** saved_argv = nullptr;

class PosixProcess final : public HostProcess {
public:
    bool tail_lacks_characters() override {
        for (int i = 1; i < saved_argc; ++i)
            if (!to_cp437(saved_argv[i])) return true;
        return false;
    }

    void show_hints(std::span<const std::string> lines) override {
        if (lines.empty() || !posix::is_terminal(STDERR_FILENO)) return;
        std::string text;
        for (const std::string& line : lines) {
            for (char byte : line) text += displayed_form(static_cast<std::uint8_t>(byte));
            text += '\n';
        }
        // A hint that the terminal does not take is lost: the run has ended, and
        // its output and status are DOS's whatever becomes of it.
        (void)move_whole_count(text.size(), true, [&](std::size_t done) {
            long written = sys::again([&] { return sys::write(STDERR_FILENO, text.data() + done, text.size() - done); });
            return written < 0 ? HostPiece{0, true} : HostPiece{static_cast<std::size_t>(written), false};
        });
    }

    [[noreturn]] void terminate(int status) override {
        std::fflush(nullptr);
        std::_Exit(status);
    }

private:
    std::vector<std::string> host_environment() override {
        std::vector<std::string> entries;
        for (char** entry = environ; entry && *entry; ++entry)
            if (std::optional<std::string> converted = to_cp437(*entry)) entries.push_back(std::move(*converted));
        return entries;
    }

    // TabWende's own interpreter, installed beside the program.
    std::optional<std::string> default_interpreter() override {
        std::string interpreter = posix::bundled_interpreter();
        if (interpreter.empty()) return std::nullopt;
        return to_cp437(interpreter);
    }

    std::vector<std::string> host_words() override {
        std::vector<std::string> words;
        // A character the code page cannot hold comes as a wildcard, which the name
        // that uses it refuses.
        for (int i = 1; i < saved_argc; ++i) words.push_back(to_cp437_marked(saved_argv[i]));
        return words;
    }
};

PosixProcess posix_process;

}  // namespace

namespace posix {

std::string bundled_interpreter() {
    static const std::string found = [] {
        char self[4096];
        long length = sys::read_own_link("/proc/self/exe", self, sizeof self - 1);
        if (length <= 0) return std::string{};
        std::string directory(self, static_cast<std::size_t>(length));
        directory.erase(directory.rfind('/') + 1);
        for (const char* candidate : {"tabwende-cmd", TABWENDE_INSTALLED_INTERPRETER}) {
            std::string path = directory + candidate;
            if (sys::may_access(path.c_str(), X_OK) == 0) {
                char resolved[4096];
                if (realpath(path.c_str(), resolved)) path = resolved;
                return path;
            }
        }
        return std::string{};
    }();
    return found;
}

}  // namespace posix

template <>
Process& host_implementation<Process>() {
    return posix_process;
}

void set_arguments(int argc, char** argv) {
    std::setlocale(LC_ALL, "");
    posix::catch_file_size_signal();
    posix::catch_child_ends();
    posix::adopt_descendants();
    saved_argc = argc;
    saved_argv = argv;
}

void answer_host_request() {
    // Only one word can be a request; nothing is allocated before a request is
    // seen, so that a run short of memory still gets to its own report.
    if (saved_argc != 2) return;
    const std::string_view argument[] = {saved_argv[1]};
    HostRequest request = host_request(argument);
    if (request == HostRequest::none) return;
    std::string text = host_text_of_utf8(host_request_text(request));
    bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
    written = std::fflush(stdout) == 0 && written;
    std::_Exit(written ? 0 : 1);
}

}  // namespace tw::platform
