// The program's DOS services on Windows: the command line's words as every Windows
// program reads them, the environment block, and the version and memory answers DOS gave.

#include "platform/process.hpp"

#include <windows.h>

#include <cstdio>

#include "platform/dos/ascii.hpp"
#include "platform/common/host_process.hpp"
#include "platform/common/in_use.hpp"
#include "platform/common/whole_count.hpp"
#include "platform/windows/host_text.hpp"
#include "platform/windows/process_host.hpp"

namespace tw::platform {

namespace windows {

std::vector<std::wstring> arguments_of_command_line(std::wstring_view command_line) {
    auto blank = [](wchar_t c) { return c == L' ' || c == L'\t'; };
    std::size_t at = 0;
    // The program's name ends at the closing quote of a quoted name, else at the
    // first blank or tab; it knows no backslash rule.
    if (!command_line.empty() && command_line[0] == L'"') {
        std::size_t close = command_line.find(L'"', 1);
        at = close == std::wstring_view::npos ? command_line.size() : close + 1;
    } else {
        while (at < command_line.size() && !blank(command_line[at])) ++at;
    }
    std::vector<std::wstring> words;
    for (;;) {
        while (at < command_line.size() && blank(command_line[at])) ++at;
        if (at == command_line.size()) return words;
        std::wstring word;
        bool quoted = false;
        while (at < command_line.size() && (quoted || !blank(command_line[at]))) {
            std::size_t backslashes = 0;
            while (at < command_line.size() && command_line[at] == L'\\') {
                ++backslashes;
                ++at;
            }
            if (at < command_line.size() && command_line[at] == L'"') {
                // 2n backslashes and a quote are n backslashes and a quote that opens
                // or closes; 2n + 1 are n and a quote of the word's. Within quotes,
                // two quotes are one of the word's.
                word.append(backslashes / 2, L'\\');
                if (backslashes % 2 == 1) {
                    word += L'"';
                } else if (quoted && at + 1 < command_line.size() && command_line[at + 1] == L'"') {
                    word += L'"';
                    ++at;
                } else {
                    quoted = !quoted;
                }
                ++at;
            } else {
                word.append(backslashes, L'\\');
                if (backslashes == 0) word += command_line[at++];
            }
        }
        words.push_back(std::move(word));
    }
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
        for (const std::wstring& word : windows::arguments_of_command_line(GetCommandLineW()))
            if (!windows::cp437_of_wide(word)) return true;
        return false;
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

    // The words as every Windows program reads its command line: a quoted name is
    // the name, and the blanks cmd.exe leaves before a redirection belong to no word.
    std::vector<std::string> host_words() override {
        std::vector<std::string> words;
        // A character the code page cannot hold becomes '?', which no name takes.
        for (const std::wstring& word : windows::arguments_of_command_line(GetCommandLineW()))
            words.push_back(windows::cp437_of_wide_or_marked(word));
        return words;
    }
};

WindowsProcess windows_process;

}  // namespace

template <>
Process& host_implementation<Process>() {
    return windows_process;
}

// Windows passes the command line whole; the words the C run-time made of it are
// in the ANSI code page, which cannot hold every character: the layer reads the
// wide line itself.
void set_arguments(int, char**) {}

void answer_host_request() {
    std::vector<std::wstring> words = windows::arguments_of_command_line(GetCommandLineW());
    if (words.size() != 1) return;
    std::string utf8 = windows::utf8_of_wide(words[0]);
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
        WholeCount whole = move_whole_count(bytes.size(), true, [&](std::size_t offset) {
            DWORD done = 0;
            bool ok = WriteFile(output, bytes.data() + offset, static_cast<DWORD>(bytes.size() - offset), &done,
                                nullptr);
            return HostPiece{done, !ok};
        });
        written = whole.count == bytes.size();
    }
    ExitProcess(written ? 0 : 1);
}

}  // namespace tw::platform
