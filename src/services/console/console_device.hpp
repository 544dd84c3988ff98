#pragma once
// The console as a device: the screen form over the cell grid, or the redirected form
// over standard output, with the print items and the line-fit rule on top. One serves
// the program (console.hpp); tests make their own over a fake terminal.

#include <cstdint>
#include <span>

#include "platform/terminal.hpp"
#include "services/console/console.hpp"

namespace tw::console {

// The line-fit rule: an item of `length` bytes at column `column` starts a new line
// first when it would run past column `width`. At column 1 nothing does.
constexpr bool line_end_first(int column, int length, int width) {
    return column > 1 && column - 1 + length > width;
}

class ConsoleDevice {
public:
    // The program's console: takes the platform's terminal at each start.
    ConsoleDevice() = default;
    // A console over a given terminal.
    explicit ConsoleDevice(platform::Terminal& terminal) : terminal_(&terminal), fixed_terminal_(true) {}

    // Start-up; every operation does it first when it has not been done in this run.
    void start();
    const ConsoleState& state() const { return state_; }
    bool input_is_console();
    bool output_is_console();

    void clear_screen();
    void print_text(TextArg s, bool line_end);
    void print_number(float value);
    void report_bytes(std::span<const std::uint8_t> bytes);
    void report_line_end();
    void flush();
    void show_cursor();
    void toggle_printer_echo();
    void before_child(bool expect_silent);
    void after_child(bool may_have_written);
    void restore();

private:
    void print_item(std::span<const std::uint8_t> item);
    // The device operations under the print items: console_write and console_line_end.
    void write(std::uint8_t byte);
    void line_end();
    void write_redirected(std::uint8_t byte);
    void write_on_screen(std::uint8_t byte);
    // One shown cell at the cursor, after the line end of a pending wrap.
    void show(std::uint8_t byte);
    // The cursor to column 1 of the next row, scrolling at the window's bottom.
    void next_row();
    void use_screen();
    void echo(std::uint8_t byte);
    void echo(std::span<const std::uint8_t> bytes);
    void advance_output_column(unsigned count);
    platform::CellPosition shown_cursor() const;

    platform::Terminal* terminal_ = nullptr;
    bool fixed_terminal_ = false;
    bool started_ = false;
    bool input_console_ = false;
    bool output_console_ = false;
    bool screen_used_ = false;
    bool scroll_at_first_use_ = false;
    bool cursor_shown_for_child_ = false;
    ConsoleState state_;
};

}  // namespace tw::console
