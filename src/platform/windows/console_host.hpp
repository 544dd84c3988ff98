#pragma once
// The Win32 console calls the screen and the keyboard make, one wrapper each,
// behind an interface that a test can fill with a console of its own.

#include <windows.h>

#include <cstddef>
#include <span>
#include <string_view>

namespace tw::platform::windows {

class ConsoleOutput {
public:
    virtual ~ConsoleOutput() = default;
    virtual bool screen_information(CONSOLE_SCREEN_BUFFER_INFO& information) = 0;
    // Characters from `at` on, each cell taking `attribute`.
    virtual void write_cells(COORD at, std::wstring_view characters, WORD attribute) = 0;
    virtual void fill_cells(COORD at, DWORD count, wchar_t character, WORD attribute) = 0;
    // Moves the source's cells to `destination`, changing cells inside `clip` only;
    // the source's cells that nothing moved onto take `fill`.
    virtual void scroll(SMALL_RECT source, SMALL_RECT clip, COORD destination, CHAR_INFO fill) = 0;
    virtual bool cursor_information(CONSOLE_CURSOR_INFO& information) = 0;
    virtual void set_cursor_information(const CONSOLE_CURSOR_INFO& information) = 0;
    virtual void set_cursor_position(COORD at) = 0;
    // Text written at the cursor, as the console's own output shows it (the bell).
    virtual void write_text(std::wstring_view text) = 0;
};

class ConsoleInput {
public:
    virtual ~ConsoleInput() = default;
    virtual bool mode(DWORD& mode) = 0;
    virtual void set_mode(DWORD mode) = 0;
    // Waits until an input event is there, or `wake` is set, or the time is up
    // (INFINITE: no limit). True when an event is there.
    virtual bool wait(HANDLE wake, DWORD milliseconds) = 0;
    // The events that are there now, without waiting: their count.
    virtual std::size_t read_events(std::span<INPUT_RECORD> events) = 0;
    virtual void discard_events() = 0;
};

// The real console behind a handle, which the object does not own.
class Win32ConsoleOutput final : public ConsoleOutput {
public:
    explicit Win32ConsoleOutput(HANDLE handle) : handle_(handle) {}
    bool screen_information(CONSOLE_SCREEN_BUFFER_INFO& information) override;
    void write_cells(COORD at, std::wstring_view characters, WORD attribute) override;
    void fill_cells(COORD at, DWORD count, wchar_t character, WORD attribute) override;
    void scroll(SMALL_RECT source, SMALL_RECT clip, COORD destination, CHAR_INFO fill) override;
    bool cursor_information(CONSOLE_CURSOR_INFO& information) override;
    void set_cursor_information(const CONSOLE_CURSOR_INFO& information) override;
    void set_cursor_position(COORD at) override;
    void write_text(std::wstring_view text) override;

private:
    HANDLE handle_;
};

class Win32ConsoleInput final : public ConsoleInput {
public:
    explicit Win32ConsoleInput(HANDLE handle) : handle_(handle) {}
    bool mode(DWORD& mode) override;
    void set_mode(DWORD mode) override;
    bool wait(HANDLE wake, DWORD milliseconds) override;
    std::size_t read_events(std::span<INPUT_RECORD> events) override;
    void discard_events() override;

private:
    HANDLE handle_;
};

// The console of the program: the standard handle when it is one, else the
// process's console itself (CONOUT$, CONIN$); nullptr when there is none.
ConsoleOutput* console_output();
ConsoleInput* console_input();

}  // namespace tw::platform::windows
