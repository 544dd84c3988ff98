/*
 * Keeps a screen buffer and an input queue in memory behind the interfaces the Windows layer talks
 * to, so that tests run without a real console. Output calls change a vector of cells that a test
 * reads back with text and attribute. Input goes the other way: a test pushes key records, an
 * event object signals them, and the reader waits on it and drains the queue. The input queue has
 * a lock because a test and a reading thread use it at once; the output side has none.
 */
#pragma once
// A console of cells in memory, with the Win32 console's rules for the calls the
// Windows layer makes; and a console input whose events a test queues.

#include <deque>
#include <string>
#include <vector>

#include "platform/windows/console_host.hpp"

class FakeConsole final : public tw::platform::windows::ConsoleOutput {
public:
    // The window covers the whole buffer; its right and bottom edges are inclusive, hence the
    // minus one.
    FakeConsole(SHORT width, SHORT height) : FakeConsole(width, height, {0, 0, SHORT(width - 1), SHORT(height - 1)}) {}
    FakeConsole(SHORT width, SHORT height, SMALL_RECT window)
        : width_(width), height_(height), window_(window), cells_(std::size_t(width) * height) {
        // A zeroed cell would hold a NUL character, and tests that expect blanks compare with
        // spaces.
        for (CHAR_INFO& cell : cells_) {
            cell.Char.UnicodeChar = L' ';
            cell.Attributes = 7;
        }
        cursor.dwSize = 25;
        cursor.bVisible = TRUE;
    }

    // The span has to lie within the buffer. One that passes the right edge goes on in the next
    // row, as the cells are stored row after row.
    std::wstring text(SHORT row, SHORT column, SHORT count) const {
        std::wstring out;
        for (SHORT i = 0; i < count; ++i) out += at(row, SHORT(column + i)).Char.UnicodeChar;
        return out;
    }
    WORD attribute(SHORT row, SHORT column) const { return at(row, column).Attributes; }

    // Built from the fields at each call, so a test may move the cursor or change the colours
    // between calls.
    bool screen_information(CONSOLE_SCREEN_BUFFER_INFO& information) override {
        information = {};
        information.dwSize = {width_, height_};
        information.dwCursorPosition = position;
        information.wAttributes = attributes;
        information.srWindow = window_;
        information.dwMaximumWindowSize = {width_, height_};
        return true;
    }
    // Text running past the right edge continues in the next row and stops at the end of the
    // buffer. The window is not looked at, so cutting off at its edge is left to the caller.
    void write_cells(COORD start, std::wstring_view characters, WORD attribute) override {
        std::size_t index = offset(start);
        for (wchar_t c : characters) {
            if (index >= cells_.size()) break;
            cells_[index].Char.UnicodeChar = c;
            cells_[index++].Attributes = attribute;
        }
    }
    void fill_cells(COORD start, DWORD count, wchar_t character, WORD attribute) override {
        std::wstring same(count, character);
        write_cells(start, same, attribute);
    }
    // Fills the source first and copies afterwards, so cells that receive nothing keep the fill.
    // Moving rows 1 to 3 to row 0 leaves row 3 filled, while rows 1 and 2 are overwritten again.
    void scroll(SMALL_RECT source, SMALL_RECT clip, COORD destination, CHAR_INFO fill) override {
        // Source and destination may overlap, and the fill below wipes the source, so the copy has
        // to read from a snapshot.
        std::vector<CHAR_INFO> before = cells_;
        auto inside = [](const SMALL_RECT& r, SHORT x, SHORT y) {
            return x >= r.Left && x <= r.Right && y >= r.Top && y <= r.Bottom;
        };
        for (SHORT y = source.Top; y <= source.Bottom; ++y)
            for (SHORT x = source.Left; x <= source.Right; ++x)
                if (inside(clip, x, y)) cells_[offset({x, y})] = fill;
        for (SHORT y = source.Top; y <= source.Bottom; ++y)
            for (SHORT x = source.Left; x <= source.Right; ++x) {
                SHORT to_x = SHORT(destination.X + x - source.Left);
                SHORT to_y = SHORT(destination.Y + y - source.Top);
                // A cell whose target is outside the clip is dropped.
                if (inside(clip, to_x, to_y)) cells_[offset({to_x, to_y})] = before[offset({x, y})];
            }
    }
    bool cursor_information(CONSOLE_CURSOR_INFO& information) override {
        information = cursor;
        return true;
    }
    void set_cursor_information(const CONSOLE_CURSOR_INFO& information) override { cursor = information; }
    void set_cursor_position(COORD at) override { position = at; }
    void write_text(std::wstring_view text) override { written += text; }

    CONSOLE_CURSOR_INFO cursor{};
    COORD position{0, 0};
    WORD attributes = 7;
    std::wstring written;

private:
    // In a buffer 80 wide, row 2 and column 4 give 2 * 80 + 4 = 164.
    std::size_t offset(COORD c) const { return std::size_t(c.Y) * width_ + c.X; }
    // COORD takes X first, so row and column change places here.
    const CHAR_INFO& at(SHORT row, SHORT column) const { return cells_[offset({column, row})]; }

    SHORT width_;
    SHORT height_;
    SMALL_RECT window_;
    std::vector<CHAR_INFO> cells_;
};

// Console input whose key events the test queues; `available` is set while there are
// events, as the console input handle is signalled.
class FakeConsoleInput final : public tw::platform::windows::ConsoleInput {
public:
    // A manual reset event: it stays signalled while records remain, where an automatic one would
    // be used up by the first wait.
    FakeConsoleInput() : available_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
        InitializeCriticalSection(&lock_);
    }
    ~FakeConsoleInput() override {
        CloseHandle(available_);
        DeleteCriticalSection(&lock_);
    }

    static INPUT_RECORD key(wchar_t character, WORD virtual_key = 0, WORD scan = 0, bool down = true) {
        INPUT_RECORD record{};
        record.EventType = KEY_EVENT;
        record.Event.KeyEvent.bKeyDown = down ? TRUE : FALSE;
        record.Event.KeyEvent.wRepeatCount = 1;
        record.Event.KeyEvent.wVirtualKeyCode = virtual_key;
        record.Event.KeyEvent.wVirtualScanCode = scan;
        record.Event.KeyEvent.uChar.UnicodeChar = character;
        return record;
    }
    // A key pressed and let go, as the console reports a typed character.
    void type(wchar_t character) {
        push(key(character));
        push(key(character, 0, 0, false));
    }
    void push(const INPUT_RECORD& record) {
        EnterCriticalSection(&lock_);
        events_.push_back(record);
        // Signalled under the lock, so that a reader cannot empty the queue in between and leave
        // the event set with nothing to read.
        SetEvent(available_);
        LeaveCriticalSection(&lock_);
    }
    // Counts records, not keys: one typed character gives 2.
    std::size_t pending() {
        EnterCriticalSection(&lock_);
        std::size_t count = events_.size();
        LeaveCriticalSection(&lock_);
        return count;
    }

    bool mode(DWORD& mode) override {
        mode = mode_;
        return true;
    }
    void set_mode(DWORD mode) override { mode_ = mode; }
    bool wait(HANDLE wake, DWORD milliseconds) override {
        HANDLE handles[] = {available_, wake};
        // Input is listed first, so it wins when both handles are signalled. A wake or a timeout
        // gives false, and without a wake handle the count of 1 keeps the null out of the wait.
        return WaitForMultipleObjects(wake ? 2 : 1, handles, FALSE, milliseconds) == WAIT_OBJECT_0;
    }
    std::size_t read_events(std::span<INPUT_RECORD> events) override {
        EnterCriticalSection(&lock_);
        std::size_t count = 0;
        while (count < events.size() && !events_.empty()) {
            events[count++] = events_.front();
            events_.pop_front();
        }
        // Reset only once the queue is empty: a reader with a short buffer finds the rest still
        // signalled.
        if (events_.empty()) ResetEvent(available_);
        LeaveCriticalSection(&lock_);
        return count;
    }
    void discard_events() override {
        EnterCriticalSection(&lock_);
        events_.clear();
        ResetEvent(available_);
        LeaveCriticalSection(&lock_);
    }

    // Line input and echo start switched on, so a test can see them taken away and given back.
    DWORD mode_ = ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_MOUSE_INPUT;

private:
    HANDLE available_;
    // Guards the queue together with the event's matching state.
    CRITICAL_SECTION lock_;
    std::deque<INPUT_RECORD> events_;
};
