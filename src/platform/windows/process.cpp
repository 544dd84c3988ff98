// The program's DOS services on Windows: the command line as Windows passes it,
// the environment block, and the version and memory answers DOS gave.

#include "platform/process.hpp"

#include <windows.h>

#include <cstdio>

#include "platform/ascii.hpp"
#include "platform/host_process.hpp"
#include "platform/windows/host_text.hpp"
#include "platform/windows/process_host.hpp"

namespace tw::platform {

namespace windows {

std::wstring_view tail_of_command_line(std::wstring_view command_line) {
    // The program's name ends at the closing quote of a quoted name, else at the first
    // blank or tab, as Windows' own start-up code reads it.
    std::size_t end = 0;
    if (!command_line.empty() && command_line[0] == L'"') {
        std::size_t close = command_line.find(L'"', 1);
        end = close == std::wstring_view::npos ? command_line.size() : close + 1;
    } else {
        while (end < command_line.size() && command_line[end] != L' ' && command_line[end] != L'\t') ++end;
    }
    std::wstring_view tail = command_line.substr(end);
    // The blank between name and arguments is the one DOS puts before the tail itself.
    if (!tail.empty() && (tail[0] == L' ' || tail[0] == L'\t')) tail.remove_prefix(1);
    else if (tail.empty()) return {};
    return tail;
}

std::optional<std::wstring> only_word_of(std::wstring_view tail) {
    auto blank = [](wchar_t c) { return c == L' ' || c == L'\t'; };
    while (!tail.empty() && blank(tail.front())) tail.remove_prefix(1);
    while (!tail.empty() && blank(tail.back())) tail.remove_suffix(1);
    if (tail.empty()) return std::nullopt;
    std::wstring word;
    bool quoted = false;
    for (wchar_t c : tail) {
        if (c == L'"') {
            quoted = !quoted;
        } else if (blank(c) && !quoted) {
            return std::nullopt;
        } else {
            word += c;
        }
    }
    return word;
}

std::string redirected_text_of(std::wstring_view text, unsigned code_page) {
    std::wstring lines;
    for (wchar_t c : text) {
        if (c == L'\n') lines += L'\r';
        lines += c;
    }
    if (lines.empty()) return {};
    int length = static_cast<int>(lines.size());
    int size = WideCharToMultiByte(code_page, 0, lines.data(), length, nullptr, 0, nullptr, nullptr);
    if (size <= 0) return utf8_of_wide(lines);
    std::string bytes(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(code_page, 0, lines.data(), length, bytes.data(), size, nullptr, nullptr);
    return bytes;
}

std::vector<std::wstring> host_environment() {
    std::vector<std::wstring> entries;
    wchar_t* block = GetEnvironmentStringsW();
    if (!block) return entries;
    for (const wchar_t* entry = block; *entry; entry += wcslen(entry) + 1) entries.emplace_back(entry);
    FreeEnvironmentStringsW(block);
    return entries;
}

}  // namespace windows

namespace {

class WindowsProcess final : public HostProcess {
public:
    bool tail_lacks_characters() override {
        std::wstring_view text = windows::tail_of_command_line(GetCommandLineW());
        return !text.empty() && !windows::cp437_of_wide(text);
    }

    // Only a console is the person at the terminal; a file or a pipe gets nothing.
    void show_hints(std::span<const std::string> lines) override {
        HANDLE errors = GetStdHandle(STD_ERROR_HANDLE);
        DWORD mode = 0;
        if (lines.empty() || errors == nullptr || errors == INVALID_HANDLE_VALUE || !GetConsoleMode(errors, &mode))
            return;
        std::wstring text;
        for (const std::string& line : lines) text += windows::wide_of_cp437(line) + L"\r\n";
        // A hint that the console does not take is lost: the run has ended, and its
        // output and status are DOS's whatever becomes of it.
        DWORD done = 0;
        WriteConsoleW(errors, text.data(), static_cast<DWORD>(text.size()), &done, nullptr);
    }

    [[noreturn]] void terminate(int status) override {
        std::fflush(nullptr);
        ExitProcess(static_cast<UINT>(status));
    }

private:
    std::vector<std::string> host_environment() override {
        std::vector<std::string> entries;
        for (const std::wstring& entry : windows::host_environment()) {
            // Windows' own entries for the drives' current directories ("=C:=C:\...")
            // are no DOS variables.
            if (entry.empty() || entry[0] == L'=') continue;
            std::optional<std::string> converted = windows::cp437_of_wide(entry);
            if (!converted) continue;  // DOS has no form for this entry
            // DOS's SET spells a name in capitals; Windows keeps the case it was given
            // ("ComSpec") and finds a name without regard to it.
            std::size_t equals = converted->find('=');
            for (std::size_t i = 0; i < equals; ++i) (*converted)[i] = ascii_upper((*converted)[i]);
            entries.push_back(std::move(*converted));
        }
        return entries;
    }

    // Windows always has a command interpreter: the system's cmd.exe.
    std::optional<std::string> default_interpreter() override {
        wchar_t system[MAX_PATH];
        UINT length = GetSystemDirectoryW(system, MAX_PATH);
        if (length == 0 || length >= MAX_PATH) return std::nullopt;
        return windows::cp437_of_wide(std::wstring(system, length) + L"\\cmd.exe");
    }

    std::vector<std::string> host_words() override {
        std::wstring_view text = windows::tail_of_command_line(GetCommandLineW());
        std::vector<std::string> words;
        // A character the code page cannot hold becomes '?', which no name takes.
        if (!text.empty()) words.push_back(windows::cp437_of_wide_or_marked(text));
        return words;
    }
};

WindowsProcess windows_process;
Process* current = &windows_process;

}  // namespace

Process& process() { return *current; }
void use_process(Process& implementation) { current = &implementation; }

// Windows passes the command line whole; the words the C run-time made of it are
// not needed.
void set_arguments(int, char**) {}

void answer_host_request() {
    std::optional<std::wstring> word = windows::only_word_of(windows::tail_of_command_line(GetCommandLineW()));
    if (!word) return;
    std::string utf8 = windows::utf8_of_wide(*word);
    const std::string_view argument[] = {utf8};
    HostRequest request = host_request(argument);
    if (request == HostRequest::none) return;
    std::wstring text = windows::wide_of_utf8(host_request_text(request));
    HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    bool written = false;
    DWORD mode = 0;
    if (output != nullptr && output != INVALID_HANDLE_VALUE && GetConsoleMode(output, &mode)) {
        // The console shows every character itself.
        DWORD done = 0;
        written = WriteConsoleW(output, text.data(), static_cast<DWORD>(text.size()), &done, nullptr) &&
                  done == text.size();
    } else if (output != nullptr && output != INVALID_HANDLE_VALUE) {
        // A file or a pipe gets the console's code page, the OEM one without a
        // console, as the system's own tools write there.
        UINT code_page = GetConsoleOutputCP();
        std::string bytes = windows::redirected_text_of(text, code_page != 0 ? code_page : GetOEMCP());
        std::size_t offset = 0;
        written = true;
        while (written && offset < bytes.size()) {
            DWORD done = 0;
            written = WriteFile(output, bytes.data() + offset, static_cast<DWORD>(bytes.size() - offset), &done,
                                nullptr) &&
                      done > 0;
            offset += done;
        }
    }
    ExitProcess(written ? 0 : 1);
}

}  // namespace tw::platform
