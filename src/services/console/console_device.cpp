#include "services/console/console_device.hpp"

#include <algorithm>
#include <array>
#include <utility>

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

bool is_console(platform::DeviceInformation device) { return device.character_device && device.console; }

// The bytes that do more on redirected output than take one column.
bool moves_output_column(std::uint8_t byte) { return byte >= tab && byte <= carriage_return; }

}  // namespace

void ConsoleDevice::start() {
    if (started_) return;
    started_ = true;
    if (!fixed_terminal_) terminal_ = &platform::terminal();
    platform::Terminal& terminal = *terminal_;

    state_ = {};
    input_console_ = is_console(terminal.device_information(0));
    output_console_ = is_console(terminal.device_information(1));
    state_.redirected = !output_console_;

    platform::ScreenSize size = terminal.screen_size();
    state_.columns = std::max<std::uint8_t>(size.columns, 1);
    state_.rows = std::max<std::uint8_t>(size.rows, 2);
    state_.window_top = 1;
    state_.window_bottom = static_cast<std::uint8_t>(state_.rows - 1);

    // Output before any clearing goes on where the command prompt left the cursor; a
    // screen that cannot tell is taken to have it at the start of its last row.
    platform::CellPosition cursor{state_.rows, 1};
    if (!state_.redirected) cursor = terminal.cursor_position().value_or(cursor);
    state_.cursor_row = std::clamp<std::uint8_t>(cursor.row, 1, state_.rows);
    state_.cursor_column = std::clamp<std::uint16_t>(cursor.column, 1, state_.columns);
    screen_used_ = false;
    scroll_at_first_use_ = state_.cursor_row == state_.rows;
    if (scroll_at_first_use_) state_.cursor_row = state_.window_bottom;
}

bool ConsoleDevice::input_is_console() {
    start();
    return input_console_;
}

bool ConsoleDevice::output_is_console() {
    start();
    return output_console_;
}

void ConsoleDevice::use_screen() {
    if (screen_used_) return;
    screen_used_ = true;
    // The cursor stays hidden while the program runs.
    terminal_->hide_cursor();
    if (scroll_at_first_use_) terminal_->scroll_up(state_.window_top, state_.window_bottom, state_.attribute);
}

void ConsoleDevice::clear_screen() {
    start();
    use_screen();
    std::uint8_t last = state_.rows;
    terminal_->blank({state_.window_top, 1}, {state_.window_bottom, state_.columns}, state_.attribute);
    terminal_->blank({last, 1}, {last, state_.columns}, state_.attribute);
    state_.cursor_row = 1;
    state_.cursor_column = 1;
    terminal_->flush();
}

void ConsoleDevice::print_text(TextArg s, bool with_line_end) {
    start();
    print_item(s.bytes());
    s.release();
    if (with_line_end) line_end();
    terminal_->flush();
}

void ConsoleDevice::print_number(float value) {
    start();
    NumberText number = format_single(value);
    std::array<std::uint8_t, NumberText::capacity + 1> item;
    std::span<const std::uint8_t> text = number.span();
    std::copy(text.begin(), text.end(), item.begin());
    item[text.size()] = ' ';
    print_item(std::span<const std::uint8_t>(item.data(), text.size() + 1));
    terminal_->flush();
}

void ConsoleDevice::print_item(std::span<const std::uint8_t> item) {
    int column = state_.redirected ? state_.output_column : state_.cursor_column;
    if (line_end_first(column, static_cast<int>(item.size()), state_.columns)) line_end();

    if (state_.redirected) {
        if (std::none_of(item.begin(), item.end(), moves_output_column)) {
            terminal_->write_output(item);
            advance_output_column(static_cast<unsigned>(item.size()));
            return;
        }
    } else if (!item.empty() && state_.cursor_column - 1 + item.size() <= state_.columns &&
               std::none_of(item.begin(), item.end(), [](std::uint8_t byte) { return byte < 0x20; })) {
        // A text that fits on the cursor's row and holds no control byte is stored in
        // one pass.
        use_screen();
        terminal_->put_cells({state_.cursor_row, static_cast<std::uint8_t>(state_.cursor_column)}, item,
                             state_.attribute);
        state_.cursor_column = static_cast<std::uint16_t>(state_.cursor_column + item.size());
        echo(item);
        return;
    }
    for (std::uint8_t byte : item) write(byte);
}

void ConsoleDevice::write(std::uint8_t byte) {
    if (state_.redirected)
        write_redirected(byte);
    else
        write_on_screen(byte);
}

void ConsoleDevice::line_end() {
    if (state_.redirected) {
        terminal_->write_output(cr_lf);
        state_.output_column = 1;
        return;
    }
    next_row();
    echo(carriage_return);
}

void ConsoleDevice::advance_output_column(unsigned count) {
    state_.output_column = static_cast<std::uint16_t>(std::min<unsigned>(state_.output_column + count, 0xFFFF));
}

void ConsoleDevice::write_redirected(std::uint8_t byte) {
    switch (byte) {
        case carriage_return:
        case line_feed:
            terminal_->write_output(cr_lf);
            state_.output_column = 1;
            return;
        case tab:
            terminal_->write_output(std::span(&byte, 1));
            advance_output_column(8 - (state_.output_column - 1u) % 8);
            return;
        case vertical_tab:
        case form_feed:
            terminal_->write_output(std::span(&byte, 1));
            state_.output_column = 1;
            return;
        default:
            terminal_->write_output(std::span(&byte, 1));
            advance_output_column(1);
            return;
    }
}

void ConsoleDevice::write_on_screen(std::uint8_t byte) {
    use_screen();
    ConsoleState& s = state_;
    switch (byte) {
        case bell:
            terminal_->beep();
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

void ConsoleDevice::show(std::uint8_t byte) {
    // The new row that a pending wrap starts is no line end of the program's: the
    // printer gets nothing for it.
    if (state_.cursor_column > state_.columns) next_row();
    terminal_->put_cells({state_.cursor_row, static_cast<std::uint8_t>(state_.cursor_column)}, std::span(&byte, 1),
                         state_.attribute);
    ++state_.cursor_column;
}

void ConsoleDevice::next_row() {
    use_screen();
    state_.cursor_column = 1;
    if (state_.cursor_row >= state_.window_bottom) {
        terminal_->scroll_up(state_.window_top, state_.window_bottom, state_.attribute);
        state_.cursor_row = state_.window_bottom;
    } else {
        ++state_.cursor_row;
    }
}

void ConsoleDevice::echo(std::uint8_t byte) { echo(std::span(&byte, 1)); }

void ConsoleDevice::echo(std::span<const std::uint8_t> bytes) {
    if (state_.printer_echo && !state_.redirected) terminal_->write_printer(bytes);
}

void ConsoleDevice::report_bytes(std::span<const std::uint8_t> bytes) {
    start();
    if (state_.redirected) {
        terminal_->write_output(bytes);
        return;
    }
    // As DOS's console output: CR to column 1 (a full row has no column to go back
    // to, its line end comes with the LF), LF to the next row, BEL sounds.
    use_screen();
    for (std::uint8_t byte : bytes) {
        if (byte == carriage_return) {
            if (state_.cursor_column <= state_.columns) state_.cursor_column = 1;
        } else if (byte == line_feed) {
            next_row();
        } else if (byte == bell) {
            terminal_->beep();
        } else {
            show(byte);
        }
    }
}

void ConsoleDevice::report_line_end() {
    start();
    if (state_.redirected) {
        terminal_->write_output(cr_lf);
        state_.output_column = 1;
        state_.cursor_column = 1;
        if (state_.cursor_row < state_.window_bottom) ++state_.cursor_row;
    } else {
        next_row();
    }
    terminal_->flush();
}

void ConsoleDevice::flush() {
    if (started_) terminal_->flush();
}

void ConsoleDevice::toggle_printer_echo() {
    start();
    state_.printer_echo = !state_.printer_echo;
}

platform::CellPosition ConsoleDevice::shown_cursor() const {
    // A pending wrap shows the cursor on the row's last cell.
    return {state_.cursor_row, static_cast<std::uint8_t>(std::min<std::uint16_t>(state_.cursor_column, state_.columns))};
}

void ConsoleDevice::show_cursor() {
    start();
    if (screen_used_) terminal_->show_cursor(shown_cursor());
}

void ConsoleDevice::before_child(bool expect_silent) {
    start();
    if (screen_used_) {
        // A child that leaves the screen alone is not shown a cursor it has no use
        // for; it still finds it at the output position should it write after all.
        if (expect_silent) {
            terminal_->place_cursor(shown_cursor());
        } else {
            terminal_->show_cursor(shown_cursor());
            cursor_shown_for_child_ = true;
        }
    }
    terminal_->flush();
}

void ConsoleDevice::after_child(bool may_have_written) {
    start();
    if (!state_.redirected && may_have_written) {
        std::optional<platform::CellPosition> left = terminal_->cursor_position();
        // Where the cursor did not move, the output position stays what it was: a
        // full row keeps its pending wrap, which no terminal can report.
        if (left && *left != shown_cursor()) {
            state_.cursor_row = std::clamp<std::uint8_t>(left->row, 1, state_.rows);
            state_.cursor_column = std::clamp<std::uint16_t>(left->column, 1, state_.columns);
            if (state_.cursor_row == state_.rows) line_end();
        }
    }
    if (std::exchange(cursor_shown_for_child_, false)) terminal_->hide_cursor();
    terminal_->flush();
}

void ConsoleDevice::restore() {
    // A run that never reached the console has nothing to give back.
    if (!started_) return;
    if (screen_used_) terminal_->show_cursor(shown_cursor());
    terminal_->restore();
    started_ = false;
}

}  // namespace tw::console
