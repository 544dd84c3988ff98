#pragma once
// Console output: the screen as a grid of character cells, or standard output when
// it is redirected, with the number format and the line-fit rule of print lists.
// The console draws on the platform's terminal, taken at each start of a run; a test
// puts its own in (platform::use_terminal) and ends the console's run by restore().

#include <cstdint>
#include <span>

#include "services/text/text.hpp"

namespace tw::console {

struct ConsoleState {
    bool redirected = false;          // standard output is not the console
    std::uint8_t columns = 80;        // W, also the line width of redirected output
    std::uint8_t rows = 25;           // R
    std::uint8_t window_top = 1;      // the text window: rows 1 to R - 1
    std::uint8_t window_bottom = 24;
    std::uint8_t cursor_row = 1;      // 1-based
    // 1 to W + 1; W + 1 is a pending wrap. Wider than a byte, as W may be 255.
    std::uint16_t cursor_column = 1;
    std::uint8_t attribute = 7;
    // Redirected output only. It stops at its top rather than wrapping to 0, so a
    // long line still gets its line end before the next item that does not fit.
    std::uint16_t output_column = 1;
    bool printer_echo = false;
};

// The line-fit rule: an item of `length` bytes at column `column` starts a new line
// first when it would run past column `width`. At column 1 nothing does.
constexpr bool line_end_first(int column, int length, int width) {
    return column > 1 && column - 1 + length > width;
}

const ConsoleState& state();

// Start-up: asks the device information of standard input and output, takes the
// screen's geometry and cursor. Whether both are the console decides the key prompt.
// Once per run; any console operation before it does it first.
void start();
bool input_is_console();
bool output_is_console();

void clear_screen();
void print_text(TextArg s, bool line_end);
void print_number(float value);

// Report output goes straight to standard output, past the print operations, and
// keeps the console's output position in step. On the screen it is written at the
// console's cursor; a report line end moves it to column 1 of the next row.
void report_bytes(std::span<const std::uint8_t> bytes);
void report_line_end();

// Writes out what the screen and standard output hold, before any wait and at the end.
void flush();
// The cursor shown at the output position while the program waits for a key (the
// key prompt), as DOS showed its cursor at a prompt.
void show_cursor();
// Switches the printer echo (the echo key of the statement poll).
void toggle_printer_echo();

// Around a child program: output written out first. A child expected to leave the
// screen alone finds the cursor at the output position as it is, hidden; any other
// is shown it there. Afterwards, when the child may have written to the screen, the
// cursor position it left is taken over (a full row survives a cursor that did not
// move) and the cursor is hidden again; else the output position stays as it was.
// after_child() may ask the terminal where its cursor is and read the answer from
// the keyboard.
void before_child(bool expect_silent);
void after_child(bool may_have_written);

// The end of the run: the cursor shown at the output position, the printer closed,
// the terminal's scroll region and attributes given back, everything written out.
// The next use starts the console anew.
void restore();

}  // namespace tw::console
