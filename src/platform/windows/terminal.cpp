#include <algorithm>
#include <vector>

#include "platform/common/in_use.hpp"
#include "platform/common/whole_count.hpp"
#include "platform/windows/console_terminal.hpp"
#include "platform/windows/host_text.hpp"

namespace tw::platform {

namespace windows {

namespace {

constexpr std::size_t flush_threshold = 16 * 1024;

// Writes all of it or gives up quietly: a closed pipe is lost output, nothing more.
void write_quietly(HANDLE handle, const std::string& bytes) {
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return;
    (void)move_whole_count(bytes.size(), true, [&](std::size_t done) {
        DWORD written = 0;
        bool ok = WriteFile(handle, bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &written, nullptr);
        return HostPiece{written, !ok};
    });
}

// What an unhandled fault gives back before the program goes: the cursor.
ConsoleOutput* emergency_screen = nullptr;
CONSOLE_CURSOR_INFO emergency_cursor{};

LONG WINAPI give_back_cursor(EXCEPTION_POINTERS*) {
    give_back_console();
    return EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace

void give_back_console() {
    if (emergency_screen) emergency_screen->set_cursor_information(emergency_cursor);
}

ConsoleTerminal::ConsoleTerminal(ConsoleOutput* screen) : screen_given_(true), screen_(screen) {}

void ConsoleTerminal::set_up() {
    if (set_up_done_) return;
    set_up_done_ = true;
    if (!screen_given_) screen_ = console_output();
    CONSOLE_SCREEN_BUFFER_INFO information;
    if (!screen_ || !screen_->screen_information(information)) {
        screen_ = nullptr;
        return;
    }
    left_ = information.srWindow.Left;
    top_ = information.srWindow.Top;
    int columns = information.srWindow.Right - information.srWindow.Left + 1;
    int rows = information.srWindow.Bottom - information.srWindow.Top + 1;
    size_ = {static_cast<std::uint8_t>(std::clamp(columns, 1, 255)), static_cast<std::uint8_t>(std::clamp(rows, 1, 255))};
    found_attributes_ = information.wAttributes;
}

DeviceInformation ConsoleTerminal::device_information(int handle) {
    HANDLE host = GetStdHandle(handle == 0 ? STD_INPUT_HANDLE : STD_OUTPUT_HANDLE);
    if (host == nullptr || host == INVALID_HANDLE_VALUE) return {};
    DWORD mode = 0;
    bool character = GetFileType(host) == FILE_TYPE_CHAR;
    return {character, character && GetConsoleMode(host, &mode) != 0};
}

ScreenSize ConsoleTerminal::screen_size() {
    set_up();
    return size_;
}

COORD ConsoleTerminal::cell(int row, int column) const {
    return {static_cast<SHORT>(left_ + column - 1), static_cast<SHORT>(top_ + row - 1)};
}

// The DOS attribute byte has the console's own layout; 7, the normal one, is the
// colours the console had when the program started.
WORD ConsoleTerminal::attribute_of(std::uint8_t dos_attribute) const {
    return dos_attribute == 7 ? found_attributes_ : dos_attribute;
}

std::optional<CellPosition> ConsoleTerminal::cursor_position() {
    set_up();
    CONSOLE_SCREEN_BUFFER_INFO information;
    if (!screen_ || !screen_->screen_information(information)) return std::nullopt;
    int row = information.dwCursorPosition.Y - top_ + 1;
    int column = information.dwCursorPosition.X - left_ + 1;
    if (row < 1 || column < 1 || row > size_.rows || column > size_.columns) return std::nullopt;
    return CellPosition{static_cast<std::uint8_t>(row), static_cast<std::uint8_t>(column)};
}

void ConsoleTerminal::put_cells(CellPosition at, std::span<const std::uint8_t> bytes, std::uint8_t attribute) {
    set_up();
    if (!screen_ || at.column > size_.columns || at.row > size_.rows) return;
    std::size_t room = static_cast<std::size_t>(size_.columns - at.column + 1);
    std::wstring glyphs;
    for (std::uint8_t byte : bytes.first(std::min(room, bytes.size()))) glyphs += glyph_of(byte);
    screen_->write_cells(cell(at.row, at.column), glyphs, attribute_of(attribute));
}

void ConsoleTerminal::scroll_up(std::uint8_t top, std::uint8_t bottom, std::uint8_t attribute) {
    set_up();
    if (!screen_ || top > bottom) return;
    SHORT right = static_cast<SHORT>(left_ + size_.columns - 1);
    SMALL_RECT clip{left_, static_cast<SHORT>(top_ + top - 1), right, static_cast<SHORT>(top_ + bottom - 1)};
    CHAR_INFO fill{};
    fill.Char.UnicodeChar = L' ';
    fill.Attributes = attribute_of(attribute);
    if (top == bottom) {
        screen_->fill_cells(cell(top, 1), size_.columns, L' ', fill.Attributes);
        return;
    }
    SMALL_RECT source{left_, static_cast<SHORT>(clip.Top + 1), right, clip.Bottom};
    screen_->scroll(source, clip, COORD{left_, clip.Top}, fill);
}

void ConsoleTerminal::blank(CellPosition top_left, CellPosition bottom_right, std::uint8_t attribute) {
    set_up();
    if (!screen_) return;
    int last_column = std::min<int>(bottom_right.column, size_.columns);
    int last_row = std::min<int>(bottom_right.row, size_.rows);
    if (top_left.column > last_column) return;
    for (int row = top_left.row; row <= last_row; ++row)
        screen_->fill_cells(cell(row, top_left.column), static_cast<DWORD>(last_column - top_left.column + 1), L' ',
                            attribute_of(attribute));
}

void ConsoleTerminal::hide_cursor() {
    set_up();
    if (!screen_) return;
    if (!cursor_found_) {
        if (!screen_->cursor_information(found_cursor_)) return;
        cursor_found_ = true;
        emergency_screen = screen_;
        emergency_cursor = found_cursor_;
        SetUnhandledExceptionFilter(give_back_cursor);
    }
    CONSOLE_CURSOR_INFO hidden = found_cursor_;
    hidden.bVisible = FALSE;
    screen_->set_cursor_information(hidden);
    cursor_hidden_ = true;
}

void ConsoleTerminal::place_cursor(CellPosition at) {
    set_up();
    if (!screen_) return;
    screen_->set_cursor_position(cell(std::min(at.row, size_.rows), std::min(at.column, size_.columns)));
}

void ConsoleTerminal::show_cursor(CellPosition at) {
    place_cursor(at);
    if (!screen_) return;
    if (cursor_found_) {
        CONSOLE_CURSOR_INFO shown = found_cursor_;
        shown.bVisible = TRUE;
        screen_->set_cursor_information(shown);
    }
    cursor_hidden_ = false;
}

void ConsoleTerminal::beep() {
    set_up();
    if (screen_) screen_->write_text(L"\a");
}

void ConsoleTerminal::write_output(std::span<const std::uint8_t> bytes) {
    output_.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (output_.size() >= flush_threshold) flush();
}

// PRN is Windows' own device, as it was DOS's: the printer takes DOS's bytes as they
// are. Without a printer there the bytes are lost, as with one switched off.
void ConsoleTerminal::write_printer(std::span<const std::uint8_t> bytes) {
    if (printer_ == Printer::closed) {
        printer_handle_ = CreateFileW(L"PRN", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                      0, nullptr);
        printer_ = printer_handle_ == INVALID_HANDLE_VALUE ? Printer::absent : Printer::open;
    }
    if (printer_ != Printer::open) return;
    write_quietly(printer_handle_, std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

void ConsoleTerminal::flush() {
    write_quietly(GetStdHandle(STD_OUTPUT_HANDLE), output_);
    output_.clear();
}

void ConsoleTerminal::restore() {
    flush();
    // The cursor as the program found it, whatever end the run came to.
    if (screen_ && cursor_found_ && cursor_hidden_) {
        screen_->set_cursor_information(found_cursor_);
        cursor_hidden_ = false;
    }
    if (printer_ == Printer::open) CloseHandle(printer_handle_);
    printer_ = Printer::closed;
    printer_handle_ = INVALID_HANDLE_VALUE;
}

}  // namespace windows

namespace {

windows::ConsoleTerminal windows_terminal;

}  // namespace

template <>
Terminal& host_implementation<Terminal>() {
    return windows_terminal;
}

}  // namespace tw::platform
