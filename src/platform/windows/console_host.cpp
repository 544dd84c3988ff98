/*
 * Carries the console interfaces' calls through to Win32 on a stored handle. The query calls turn
 * Win32's result into a bool, while the drawing and setting calls drop it, so a failed write goes
 * unreported. Input is meant to be taken in two steps: a wait that can be woken by a second
 * handle, then a read that takes no more than is queued. The two accessors at the end find the
 * process's console once and share one wrapper object among their callers.
 */
#include "platform/windows/console_host.hpp"

#include <algorithm>

namespace tw::platform::windows {

bool Win32ConsoleOutput::screen_information(CONSOLE_SCREEN_BUFFER_INFO& information) {
    return GetConsoleScreenBufferInfo(handle_, &information) != 0;
}

// Both calls start at the same cell and leave the cursor where it is, unlike write_text, which
// writes at the cursor and moves it.
void Win32ConsoleOutput::write_cells(COORD at, std::wstring_view characters, WORD attribute) {
    DWORD written = 0;
    WriteConsoleOutputCharacterW(handle_, characters.data(), static_cast<DWORD>(characters.size()), at, &written);
    FillConsoleOutputAttribute(handle_, attribute, static_cast<DWORD>(characters.size()), at, &written);
}

void Win32ConsoleOutput::fill_cells(COORD at, DWORD count, wchar_t character, WORD attribute) {
    DWORD written = 0;
    FillConsoleOutputCharacterW(handle_, character, count, at, &written);
    FillConsoleOutputAttribute(handle_, attribute, count, at, &written);
}

void Win32ConsoleOutput::scroll(SMALL_RECT source, SMALL_RECT clip, COORD destination, CHAR_INFO fill) {
    ScrollConsoleScreenBufferW(handle_, &source, &clip, destination, &fill);
}

bool Win32ConsoleOutput::cursor_information(CONSOLE_CURSOR_INFO& information) {
    return GetConsoleCursorInfo(handle_, &information) != 0;
}

void Win32ConsoleOutput::set_cursor_information(const CONSOLE_CURSOR_INFO& information) {
    SetConsoleCursorInfo(handle_, &information);
}

void Win32ConsoleOutput::set_cursor_position(COORD at) { SetConsoleCursorPosition(handle_, at); }

void Win32ConsoleOutput::write_text(std::wstring_view text) {
    DWORD written = 0;
    WriteConsoleW(handle_, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

bool Win32ConsoleInput::mode(DWORD& mode) { return GetConsoleMode(handle_, &mode) != 0; }

void Win32ConsoleInput::set_mode(DWORD mode) { SetConsoleMode(handle_, mode); }

bool Win32ConsoleInput::wait(HANDLE wake, DWORD milliseconds) {
    HANDLE handles[] = {handle_, wake};
    // A null wake must stay out of the count, since one invalid handle makes the whole wait fail.
    DWORD count = wake ? 2 : 1;
    for (;;) {
        DWORD result = WaitForMultipleObjects(count, handles, FALSE, milliseconds);
        // The lowest signalled index is reported, so input wins when both handles are set. Wake,
        // timeout and a failed wait all end here as false.
        if (result != WAIT_OBJECT_0) return false;
        // The input handle is signalled for events that carry no key too (focus,
        // mouse): those are there to be read all the same.
        DWORD events = 0;
        if (GetNumberOfConsoleInputEvents(handle_, &events) && events > 0) return true;
        // Another round would start the full time again, so a wait of 50 ms could outlast its 50
        // ms; only an unlimited wait goes round.
        if (milliseconds != INFINITE) return false;
    }
}

std::size_t Win32ConsoleInput::read_events(std::span<INPUT_RECORD> events) {
    DWORD waiting = 0;
    // ReadConsoleInputW blocks on an empty queue, hence the early return. Asking for at most the
    // waiting count, say 3 for a span of 128, keeps the read short.
    if (!GetNumberOfConsoleInputEvents(handle_, &waiting) || waiting == 0) return 0;
    DWORD read = 0;
    DWORD asked = static_cast<DWORD>(std::min<std::size_t>(events.size(), waiting));
    if (!ReadConsoleInputW(handle_, events.data(), asked, &read)) return 0;
    return read;
}

void Win32ConsoleInput::discard_events() { FlushConsoleInputBuffer(handle_); }

namespace {

HANDLE console_handle(DWORD standard, const wchar_t* own_name) {
    HANDLE handle = GetStdHandle(standard);
    DWORD mode = 0;
    // GetConsoleMode fails for a file or a pipe, so a redirected standard handle falls through to
    // the console opened by name.
    if (handle && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode)) return handle;
    handle = CreateFileW(own_name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
    if (handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode)) return handle;
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    return nullptr;
}

}  // namespace

ConsoleOutput* console_output() {
    // Looked up on the first call only, and initialized before the wrapper that copies it. A
    // handle opened by name is kept for the rest of the process.
    static HANDLE handle = console_handle(STD_OUTPUT_HANDLE, L"CONOUT$");
    static Win32ConsoleOutput output(handle);
    return handle ? &output : nullptr;
}

ConsoleInput* console_input() {
    static HANDLE handle = console_handle(STD_INPUT_HANDLE, L"CONIN$");
    static Win32ConsoleInput input(handle);
    return handle ? &input : nullptr;
}

}  // namespace tw::platform::windows
