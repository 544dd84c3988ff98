// The program's DOS services on a POSIX host.

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

#include "platform/charset.hpp"
#include "platform/posix/signals.hpp"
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

class PosixProcess final : public Process {
public:
    DosVersion version() override { return {5, 0}; }

    // A host process always has the room of a full data segment.
    MemoryGrant memory() override { return {}; }

    bool start_floating_point(bool) override { return true; }

    const std::vector<std::string>& environment() override {
        if (!environment_read_) read_environment();
        return environment_;
    }

    std::span<const std::uint8_t> command_tail() override {
        if (tail_.empty()) {
            std::vector<std::string> words;
            for (int i = 1; i < saved_argc; ++i) {
                // A character the code page cannot hold comes as a wildcard, which
                // the name that uses it refuses.
                words.push_back(to_cp437_marked(saved_argv[i]));
            }
            tail_ = build_command_tail(words);
        }
        return tail_;
    }

    [[noreturn]] void terminate(int status) override {
        std::fflush(nullptr);
        std::_Exit(status);
    }

private:
    void read_environment() {
        bool has_comspec = false;
        for (char** entry = environ; entry && *entry; ++entry) {
            std::optional<std::string> converted = to_cp437(*entry);
            if (!converted) continue;  // DOS has no form for this entry
            if (converted->starts_with("COMSPEC=")) has_comspec = true;
            environment_.push_back(std::move(*converted));
        }
        if (!has_comspec) {
            if (std::string interpreter = posix::bundled_interpreter(); !interpreter.empty()) {
                std::optional<std::string> converted = to_cp437(interpreter);
                if (converted) environment_.push_back("COMSPEC=" + *converted);
            }
        }
        environment_read_ = true;
    }

    bool environment_read_ = false;
    std::vector<std::string> environment_;
    std::vector<std::uint8_t> tail_;
};

PosixProcess posix_process;
Process* current = &posix_process;

}  // namespace

namespace posix {

std::string bundled_interpreter() {
    static const std::string found = [] {
        char self[4096];
        ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
        if (length <= 0) return std::string{};
        std::string directory(self, static_cast<std::size_t>(length));
        directory.erase(directory.rfind('/') + 1);
        for (const char* candidate : {"tabwende-cmd", TABWENDE_INSTALLED_INTERPRETER}) {
            std::string path = directory + candidate;
            if (access(path.c_str(), X_OK) == 0) {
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

Process& process() { return *current; }
void use_process(Process& implementation) { current = &implementation; }

void set_arguments(int argc, char** argv) {
    std::setlocale(LC_ALL, "");
    posix::ignore_file_size_signal();
    posix::take_child_signal_default();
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
