/*
 * Draws through a ConsoleTerminal onto a console held in memory, then reads the cells, attributes
 * and cursor back from that console. The terminal is given rows and columns counted from 1 inside
 * the window, while the console's own text and attribute count from 0 over the whole buffer. What
 * the terminal should find, such as colours or cursor size, is set on the console before the
 * terminal is built.
 */
#include "platform/windows/console_terminal.hpp"

#include <gtest/gtest.h>

#include "fake_console.hpp"

namespace {

using tw::platform::CellPosition;
using tw::platform::windows::ConsoleTerminal;

TEST(ConsoleTerminal, size_is_the_window_and_cells_land_in_it) {
    // Both window edges are inclusive: 89 - 10 + 1 gives 80 columns and 224 - 200 + 1 gives 25
    // rows. The terminal's cell {1, 1} is therefore buffer row 200, column 10.
    FakeConsole console(100, 300, {10, 200, 89, 224});  // an 80 x 25 window, scrolled down
    ConsoleTerminal terminal(&console);
    EXPECT_EQ(terminal.screen_size().columns, 80);
    EXPECT_EQ(terminal.screen_size().rows, 25);
    const std::uint8_t text[] = {'A', 'B'};
    terminal.put_cells({1, 1}, text, 7);
    EXPECT_EQ(console.text(200, 10, 2), L"AB");
    terminal.put_cells({25, 80}, text, 7);  // the last cell; the rest is cut off
    // Column 90 lies outside the window but inside the 100 wide buffer, so a B that was not cut
    // off would show here.
    EXPECT_EQ(console.text(224, 89, 2), L"A ");
}

TEST(ConsoleTerminal, cp437_shows_with_the_pc_glyphs) {
    FakeConsole console(80, 25);
    ConsoleTerminal terminal(&console);
    // 0x01 and 0x7F are control codes in ASCII but have pictures on the PC, and 0xE1 must come out
    // as the sharp s.
    const std::uint8_t bytes[] = {0x01, 0x84, 0x94, 0xC4, 0xDB, 0x7F, 0xE1};
    terminal.put_cells({3, 5}, bytes, 7);
    EXPECT_EQ(console.text(2, 4, 7), L"\u263A\u00E4\u00F6\u2500\u2588\u2302\u00DF");
}

TEST(ConsoleTerminal, attribute_seven_is_the_colours_found) {
    FakeConsole console(80, 25);
    console.attributes = 0x1E;  // yellow on blue
    ConsoleTerminal terminal(&console);
    const std::uint8_t x[] = {'x'};
    terminal.put_cells({1, 1}, x, 7);
    // An attribute other than 7 reaches the cell unchanged, here 0x70.
    terminal.put_cells({1, 2}, x, 0x70);
    EXPECT_EQ(console.attribute(0, 0), 0x1E);
    EXPECT_EQ(console.attribute(0, 1), 0x70);
}

TEST(ConsoleTerminal, scroll_up_moves_the_window_rows_only) {
    FakeConsole console(4, 5);
    ConsoleTerminal terminal(&console);
    for (std::uint8_t row = 1; row <= 5; ++row) {
        const std::uint8_t line[] = {static_cast<std::uint8_t>('0' + row), '-', '-', '-'};
        terminal.put_cells({row, 1}, line, 7);
    }
    // Rows 1 to 4 move up by one, so row 4 is left blank and row 5 is outside the move.
    terminal.scroll_up(1, 4, 7);
    EXPECT_EQ(console.text(0, 0, 4), L"2---");
    EXPECT_EQ(console.text(2, 0, 4), L"4---");
    EXPECT_EQ(console.text(3, 0, 4), L"    ");
    EXPECT_EQ(console.text(4, 0, 4), L"5---");  // the status row stays
    terminal.scroll_up(2, 2, 7);                 // a window of one row is blanked
    EXPECT_EQ(console.text(1, 0, 4), L"    ");
}

TEST(ConsoleTerminal, blank_clears_a_rectangle) {
    FakeConsole console(6, 3);
    ConsoleTerminal terminal(&console);
    const std::uint8_t line[] = {'a', 'b', 'c', 'd', 'e', 'f'};
    for (std::uint8_t row = 1; row <= 3; ++row) terminal.put_cells({row, 1}, line, 7);
    // Both corners belong to the rectangle: columns 2 to 6 of rows 2 and 3 go, column 1 keeps its
    // a.
    terminal.blank({2, 2}, {3, 6}, 7);
    EXPECT_EQ(console.text(0, 0, 6), L"abcdef");
    EXPECT_EQ(console.text(1, 0, 6), L"a     ");
    EXPECT_EQ(console.text(2, 0, 6), L"a     ");
}

TEST(ConsoleTerminal, cursor_is_hidden_and_given_back_at_the_end) {
    FakeConsole console(80, 25);
    // Differs from the fake's initial 25, so a fixed size put back instead of the one found would
    // be noticed.
    console.cursor.dwSize = 42;
    ConsoleTerminal terminal(&console);
    terminal.hide_cursor();
    EXPECT_FALSE(console.cursor.bVisible);
    terminal.show_cursor({4, 7});
    EXPECT_TRUE(console.cursor.bVisible);
    EXPECT_EQ(console.cursor.dwSize, 42u);
    EXPECT_EQ(console.position.X, 6);
    EXPECT_EQ(console.position.Y, 3);
    // Placed for a child that may write, the cursor stays as it is shown or hidden.
    terminal.hide_cursor();
    terminal.place_cursor({2, 3});
    EXPECT_FALSE(console.cursor.bVisible);
    EXPECT_EQ(console.position.X, 2);
    EXPECT_EQ(console.position.Y, 1);
    // A run that ends without showing it (a break, an error) gets it back too.
    terminal.restore();
    EXPECT_TRUE(console.cursor.bVisible);
    EXPECT_EQ(console.cursor.dwSize, 42u);
}

TEST(ConsoleTerminal, cursor_position_is_window_relative) {
    FakeConsole console(80, 100, {0, 50, 79, 74});
    // X comes first here: buffer row 60 in a window starting at row 50 is row 60 - 50 + 1 = 11,
    // and X 9 is column 10.
    console.position = {9, 60};
    ConsoleTerminal terminal(&console);
    ASSERT_TRUE(terminal.cursor_position().has_value());
    EXPECT_EQ(*terminal.cursor_position(), (CellPosition{11, 10}));
    console.position = {0, 10};  // above the window
    EXPECT_FALSE(terminal.cursor_position().has_value());
}

TEST(ConsoleTerminal, without_a_console_nothing_is_drawn) {
    // With a null console the size falls back to 80 x 25, and the drawing calls below pass simply
    // by returning.
    ConsoleTerminal terminal(nullptr);
    EXPECT_EQ(terminal.screen_size().columns, 80);
    EXPECT_EQ(terminal.screen_size().rows, 25);
    const std::uint8_t x[] = {'x'};
    terminal.put_cells({1, 1}, x, 7);
    terminal.hide_cursor();
    terminal.restore();
    EXPECT_FALSE(terminal.cursor_position().has_value());
}

}  // namespace
