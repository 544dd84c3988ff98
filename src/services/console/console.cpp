#include "services/console/console.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "platform/terminal.hpp"
#include "services/console/number_format.hpp"

namespace tw::console {

namespace {

constexpr std::uint8_t bell = 0x07;
constexpr std::uint8_t tab = 0x09;
constexpr std::uint8_t line_feed = 0x0A;
constexpr std::uint8_t vertical_tab = 0x0B;
constexpr std::uint8_t form_feed = 0x0C;
constexpr std::uint8_t carriage_return = 0x0D;
constexpr std::uint8_t cursor_right = 0x1C;
constexpr std::uint8_t cursor_left = 0x1D;
constexpr std::uint8_t cursor_up = 0x1E;
constexpr std::uint8_t cursor_down = 0x1F;
constexpr std::array<std::uint8_t, 2> cr_lf{carriage_return, line_feed};

bool is_console(platform::DeviceInformation information) { return information.character_device && information.console; }

// The bytes that do more on redirected output than take one column.
bool moves_output_column(std::uint8_t byte) { return byte >= tab && byte <= carriage_return; }

// The program's console: the terminal it draws on, taken from the platform at each
// start, the grid's state, and what the start found.
struct Device {
    platform::Terminal* terminal = nullptr;
    bool started = false;
    bool input_console = false;
    bool output_console = false;
    bool screen_used = false;
    bool scroll_at_first_use = false;
    bool cursor_shown_for_child = false;
    ConsoleState state;
};

Device console;

void use_screen() {
    if (console.screen_used) return;
    console.screen_used = true;
    // The cursor stays hidden while the program runs.
    console.terminal->hide_cursor();
    if (console.scroll_at_first_use)
        console.terminal->scroll_up(console.state.window_top, console.state.window_bottom, console.state.attribute);
}

void next_row() {
    use_screen();
    console.state.cursor_column = 1;
    if (console.state.cursor_row >= console.state.window_bottom) {
        console.terminal->scroll_up(console.state.window_top, console.state.window_bottom, console.state.attribute);
        console.state.cursor_row = console.state.window_bottom;
    } else {
        ++console.state.cursor_row;
    }
}

void echo(std::span<const std::uint8_t> bytes) {
    if (console.state.printer_echo && !console.state.redirected) console.terminal->write_printer(bytes);
}

void echo(std::uint8_t byte) { echo(std::span(&byte, 1)); }

void advance_output_column(unsigned count) {
    console.state.output_column =
        static_cast<std::uint16_t>(std::min<unsigned>(console.state.output_column + count, 0xFFFF));
}

void line_end() {
    if (console.state.redirected) {
        console.terminal->write_output(cr_lf);
        console.state.output_column = 1;
        return;
    }
    next_row();
    echo(carriage_return);
}

void show(std::uint8_t byte) {
    // The new row that a pending wrap starts is no line end of the program's: the
    // printer gets nothing for it.
    if (console.state.cursor_column > console.state.columns) next_row();
    console.terminal->put_cells({console.state.cursor_row, static_cast<std::uint8_t>(console.state.cursor_column)},
                                std::span(&byte, 1), console.state.attribute);
    ++console.state.cursor_column;
}

void write_redirected(std::uint8_t byte) {
    switch (byte) {
        case carriage_return:
        case line_feed:
            console.terminal->write_output(cr_lf);
            console.state.output_column = 1;
            return;
        case tab:
            console.terminal->write_output(std::span(&byte, 1));
            advance_output_column(8 - (console.state.output_column - 1u) % 8);
            return;
        case vertical_tab:
        case form_feed:
            console.terminal->write_output(std::span(&byte, 1));
            console.state.output_column = 1;
            return;
        default:
            console.terminal->write_output(std::span(&byte, 1));
            advance_output_column(1);
            return;
    }
}

void write_on_screen(std::uint8_t byte) {
    use_screen();
    ConsoleState& s = console.state;
    switch (byte) {
        case bell:
            console.terminal->beep();
            break;
        case tab:
            do {
                show(' ');
                echo(' ');
            } while ((s.cursor_column - 1) % 8 != 0);
            break;
        case line_feed:
        case carriage_return:
            line_end();
            break;
        case vertical_tab:
            s.cursor_row = s.window_top;
            s.cursor_column = 1;
            break;
        case form_feed:
            clear_screen();
            break;
        case cursor_right:
            if (s.cursor_column < s.columns) {
                ++s.cursor_column;
            } else if (s.cursor_row < s.window_bottom) {
                ++s.cursor_row;
                s.cursor_column = 1;
            }
            break;
        case cursor_left:
            if (s.cursor_column > 1) {
                s.cursor_column = std::min<std::uint16_t>(s.cursor_column - 1, s.columns);
            } else if (s.cursor_row > s.window_top) {
                --s.cursor_row;
                s.cursor_column = s.columns;
            }
            break;
        case cursor_up:
            if (s.cursor_row > s.window_top) --s.cursor_row;
            break;
        case cursor_down:
            if (s.cursor_row < s.window_bottom) ++s.cursor_row;
            break;
        default:
            show(byte);
            break;
    }
    echo(byte);
}

void write(std::uint8_t byte) {
    if (console.state.redirected)
        write_redirected(byte);
    else
        write_on_screen(byte);
}

void print_item(std::span<const std::uint8_t> item) {
    int column = console.state.redirected ? console.state.output_column : console.state.cursor_column;
    if (line_end_first(column, static_cast<int>(item.size()), console.state.columns)) line_end();

    if (console.state.redirected) {
        if (std::none_of(item.begin(), item.end(), moves_output_column)) {
            console.terminal->write_output(item);
            advance_output_column(static_cast<unsigned>(item.size()));
            return;
        }
    } else if (!item.empty() && console.state.cursor_column - 1 + item.size() <= console.state.columns &&
               std::none_of(item.begin(), item.end(), [](std::uint8_t byte) { return byte < 0x20; })) {
        // A text that fits on the cursor's row and holds no control byte is stored in
        // one pass.
        use_screen();
        console.terminal->put_cells({console.state.cursor_row, static_cast<std::uint8_t>(console.state.cursor_column)},
                                    item, console.state.attribute);
        console.state.cursor_column = static_cast<std::uint16_t>(console.state.cursor_column + item.size());
        echo(item);
        return;
    }
    for (std::uint8_t byte : item) write(byte);
}

platform::CellPosition shown_cursor() {
    // A pending wrap shows the cursor on the row's last cell.
    return {console.state.cursor_row,
            static_cast<std::uint8_t>(std::min<std::uint16_t>(console.state.cursor_column, console.state.columns))};
}

}  // namespace

const ConsoleState& state() { return console.state; }

void start() {
    if (console.started) return;
    console.started = true;
    console.terminal = &platform::terminal();
    platform::Terminal& terminal = *console.terminal;

    console.state = {};
    console.input_console = is_console(terminal.device_information(0));
    console.output_console = is_console(terminal.device_information(1));
    console.state.redirected = !console.output_console;

    platform::ScreenSize size = terminal.screen_size();
    console.state.columns = std::max<std::uint8_t>(size.columns, 1);
    console.state.rows = std::max<std::uint8_t>(size.rows, 2);
    console.state.window_top = 1;
    console.state.window_bottom = static_cast<std::uint8_t>(console.state.rows - 1);

    // Output before any clearing goes on where the command prompt left the cursor; a
    // screen that cannot tell is taken to have it at the start of its last row.
    platform::CellPosition cursor{console.state.rows, 1};
    if (!console.state.redirected) cursor = terminal.cursor_position().value_or(cursor);
    console.state.cursor_row = std::clamp<std::uint8_t>(cursor.row, 1, console.state.rows);
    console.state.cursor_column = std::clamp<std::uint16_t>(cursor.column, 1, console.state.columns);
    console.screen_used = false;
    console.scroll_at_first_use = console.state.cursor_row == console.state.rows;
    if (console.scroll_at_first_use) console.state.cursor_row = console.state.window_bottom;
}

bool input_is_console() {
    start();
    return console.input_console;
}

bool output_is_console() {
    start();
    return console.output_console;
}

void clear_screen() {
    start();
    use_screen();
    std::uint8_t last = console.state.rows;
    console.terminal->blank({console.state.window_top, 1}, {console.state.window_bottom, console.state.columns},
                            console.state.attribute);
    console.terminal->blank({last, 1}, {last, console.state.columns}, console.state.attribute);
    console.state.cursor_row = 1;
    console.state.cursor_column = 1;
    console.terminal->flush();
}

void print_text(TextArg s, bool with_line_end) {
    start();
    print_item(s.bytes());
    s.release();
    if (with_line_end) line_end();
    console.terminal->flush();
}

void print_number(float value) {
    start();
    NumberText number = format_single(value);
    std::array<std::uint8_t, NumberText::capacity + 1> item;
    std::span<const std::uint8_t> text = number.span();
    std::copy(text.begin(), text.end(), item.begin());
    item[text.size()] = ' ';
    print_item(std::span<const std::uint8_t>(item.data(), text.size() + 1));
    console.terminal->flush();
}

void report_bytes(std::span<const std::uint8_t> bytes) {
    start();
    if (console.state.redirected) {
        console.terminal->write_output(bytes);
        return;
    }
    // As DOS's console output: CR to column 1 (a full row has no column to go back
    // to, its line end comes with the LF), LF to the next row, BEL sounds.
    use_screen();
    for (std::uint8_t byte : bytes) {
        if (byte == carriage_return) {
            if (console.state.cursor_column <= console.state.columns) console.state.cursor_column = 1;
        } else if (byte == line_feed) {
            next_row();
        } else if (byte == bell) {
            console.terminal->beep();
        } else {
            show(byte);
        }
    }
}

void report_line_end() {
    start();
    if (console.state.redirected) {
        console.terminal->write_output(cr_lf);
        console.state.output_column = 1;
        console.state.cursor_column = 1;
        if (console.state.cursor_row < console.state.window_bottom) ++console.state.cursor_row;
    } else {
        next_row();
    }
    console.terminal->flush();
}

void flush() {
    if (console.started) console.terminal->flush();
}

void toggle_printer_echo() {
    start();
    console.state.printer_echo = !console.state.printer_echo;
}

void show_cursor() {
    start();
    if (console.screen_used) console.terminal->show_cursor(shown_cursor());
}

void before_child(bool expect_silent) {
    start();
    if (console.screen_used) {
        // A child that leaves the screen alone is not shown a cursor it has no use
        // for; it still finds it at the output position should it write after all.
        if (expect_silent) {
            console.terminal->place_cursor(shown_cursor());
        } else {
            console.terminal->show_cursor(shown_cursor());
            console.cursor_shown_for_child = true;
        }
    }
    console.terminal->flush();
}

void after_child(bool may_have_written) {
    start();
    if (!console.state.redirected && may_have_written) {
        std::optional<platform::CellPosition> left = console.terminal->cursor_position();
        // Where the cursor did not move, the output position stays what it was: a
        // full row keeps its pending wrap, which no terminal can report.
        if (left && *left != shown_cursor()) {
            console.state.cursor_row = std::clamp<std::uint8_t>(left->row, 1, console.state.rows);
            console.state.cursor_column = std::clamp<std::uint16_t>(left->column, 1, console.state.columns);
            if (console.state.cursor_row == console.state.rows) line_end();
        }
    }
    if (std::exchange(console.cursor_shown_for_child, false)) console.terminal->hide_cursor();
    console.terminal->flush();
}

void restore() {
    // A run that never reached the console has nothing to give back.
    if (!console.started) return;
    if (console.screen_used) console.terminal->show_cursor(shown_cursor());
    console.terminal->restore();
    console.started = false;
}

}  // namespace tw::console
