// Load and execute on Windows: CreateProcessW with the command interpreter's path
// and the tail as its command line, and a wait that keeps watching the program's
// keys and the host's end requests.

#include "platform/child.hpp"
#include "platform/common/child_rules.hpp"
#include "platform/common/in_use.hpp"
#include "platform/common/child_wait.hpp"

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/dos/ascii.hpp"
#include "platform/dos/path.hpp"
#include "platform/keyboard.hpp"
#include "platform/windows/child_host.hpp"
#include "platform/windows/console_keyboard.hpp"
#include "platform/windows/host_text.hpp"
#include "platform/windows/process_host.hpp"
#include "platform/windows/win32_error.hpp"

namespace tw::platform {

namespace windows {

namespace {

bool names_variable(std::wstring_view entry, std::wstring_view name) {
    if (entry.size() <= name.size() || entry[name.size()] != L'=') return false;
    for (std::size_t i = 0; i < name.size(); ++i)
        if (ascii_upper(entry[i]) != name[i]) return false;
    return true;
}

// Whether the path's file name is cmd.exe, in any case.
bool is_cmd_exe(std::wstring_view program) {
    std::size_t name = program.find_last_of(L"\\/:");
    std::wstring_view file = name == std::wstring_view::npos ? program : program.substr(name + 1);
    constexpr std::wstring_view cmd = L"CMD.EXE";
    if (file.size() != cmd.size()) return false;
    for (std::size_t i = 0; i < cmd.size(); ++i)
        if (ascii_upper(file[i]) != cmd[i]) return false;
    return true;
}

}  // namespace

std::wstring child_command_line(std::wstring_view program, std::span<const std::uint8_t> tail) {
    std::wstring line = L"\"" + std::wstring(program) + L"\"";
    if (tail.empty()) return line;
    std::size_t count = std::min<std::size_t>(tail[0], tail.size() - 1);
    if (count == 0) return line;
    std::string_view text(reinterpret_cast<const char*>(tail.data() + 1), count);
    // cmd.exe carries out the user's AutoRun commands from the registry before every
    // /C unless /D comes first: they would slow every copy, and a "cd" there would
    // move the copy to another folder. The interpreter for the user keeps them.
    if (is_cmd_exe(program) && (text.starts_with("/C") || text.starts_with("/c"))) line += L" /D";
    return line + L" " + wide_of_cp437(text);
}

std::wstring child_environment(const std::vector<std::wstring>& host_entries, bool program_command) {
    std::wstring block;
    for (const std::wstring& entry : host_entries) {
        // cmd.exe asks before COPY overwrites a file unless the command comes from a
        // batch file; behind ">nul" nobody would see the question and the run would
        // hang. COPYCMD=/Y turns it off, whatever switches the user keeps there.
        if (program_command && names_variable(entry, L"COPYCMD")) continue;
        block += entry;
        block += L'\0';
    }
    if (program_command) {
        block += L"COPYCMD=/Y";
        block += L'\0';
    }
    block += L'\0';
    return block;
}

int exit_status_of(DWORD code) {
    // A child ended by the break key ends as a POSIX child ended by SIGINT does.
    if (code == static_cast<DWORD>(STATUS_CONTROL_C_EXIT)) return 130;
    return code > 255 ? 255 : static_cast<int>(code);
}

}  // namespace windows

namespace {

// Ctrl-Break is the one control event that reaches a process group of its own;
// TerminateProcess ends a child that ignores it.
void pass_break_on(const PROCESS_INFORMATION& started, bool own_group) {
    if (own_group) GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, started.dwProcessId);
}

// Waits for the child to end, watching the requests the program's handler records
// meanwhile, as ChildEscalation says.
void wait_for_child(const PROCESS_INFORMATION& started, ChildKeyboard keyboard, bool& passed_on) {
    KeyRequests& requests = platform::keyboard().requests();
    const bool own_group = keyboard == ChildKeyboard::program;
    HANDLE waits[] = {started.hProcess, windows::console_keyboard().wake_event()};
    ChildEscalation escalation(keyboard == ChildKeyboard::program);
    for (;;) {
        const WaitClock::time_point now = WaitClock::now();
        switch (escalation.step(now, requests.end_requested(), requests.break_requested())) {
            case ChildEscalation::Step::pass_end:
            case ChildEscalation::Step::pass_break:
                pass_break_on(started, own_group);
                break;
            case ChildEscalation::Step::end:
                TerminateProcess(started.hProcess, static_cast<UINT>(STATUS_CONTROL_C_EXIT));
                break;
            case ChildEscalation::Step::wait:
                break;
        }
        passed_on = escalation.passed_on();
        std::optional<WaitClock::time_point> next = escalation.next_step();
        DWORD timeout = INFINITE;
        if (next) {
            auto left = std::chrono::ceil<std::chrono::milliseconds>(*next - now).count();
            timeout = static_cast<DWORD>(left > 0 ? left : 0);
        }
        DWORD woken = WaitForMultipleObjects(2, waits, FALSE, timeout);
        if (woken == WAIT_OBJECT_0 || woken == WAIT_FAILED) return;
    }
}

class WindowsChild final : public Child {
public:
    void hold_break_key() override { windows::console_keyboard().hold_for_child(); }

    // A break key that came while the program held it, outside the child or with the
    // child, is the program's again: the next statement takes it, unless the child's
    // failure ends the run first.
    void release_break_key() override { windows::console_keyboard().release_from_child(); }

    // The program brings no interpreter of its own on Windows: COMSPEC is cmd.exe.
    bool is_own_interpreter(std::string_view) override { return false; }

    ChildOutcome execute(std::string_view program, std::span<const std::uint8_t> tail,
                         ChildKeyboard keyboard) override {
        HostPath resolved = host_path_of(program);
        if (int refused = start_refusal(resolved)) return {refused, 0};

        std::wstring path = windows::wide_of_cp437(program);
        std::wstring line = windows::child_command_line(path, tail);
        std::wstring environment =
            windows::child_environment(windows::host_environment(), keyboard == ChildKeyboard::program);

        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION started{};
        // The child shares the program's console and standard handles, and its
        // working directory. A command's child runs in a process group of its own,
        // which ignores Ctrl-C: a break typed during the copy lets the copy finish
        // and ends the run at the statement after it, never as a failed copy. The
        // user's interpreter shares the program's group and takes the key itself.
        DWORD flags = CREATE_UNICODE_ENVIRONMENT;
        if (keyboard == ChildKeyboard::program) flags |= CREATE_NEW_PROCESS_GROUP;
        windows::ConsoleKeyboard& console = windows::console_keyboard();
        if (keyboard == ChildKeyboard::child) console.give_console_to_child(true);
        if (!CreateProcessW(path.c_str(), line.data(), nullptr, nullptr, TRUE, flags, environment.data(), nullptr,
                            &startup, &started)) {
            console.give_console_to_child(false);
            windows::DosAnswer answer = windows::dos_answer_of(GetLastError());
            return {answer.dos != 0 ? answer.dos : dos_error::general_failure, 0};
        }
        CloseHandle(started.hThread);
        bool passed_on = false;
        wait_for_child(started, keyboard, passed_on);
        console.give_console_to_child(false);
        DWORD code = 0;
        GetExitCodeProcess(started.hProcess, &code);
        CloseHandle(started.hProcess);

        ChildOutcome outcome{0, windows::exit_status_of(code)};
        outcome.break_request =
            ended_as_break(code == static_cast<DWORD>(STATUS_CONTROL_C_EXIT), passed_on, outcome.exit_status);
        return outcome;
    }
};

WindowsChild windows_child;

}  // namespace

template <>
Child& host_implementation<Child>() {
    return windows_child;
}

}  // namespace tw::platform
