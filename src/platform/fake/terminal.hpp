#pragma once
// A screen, standard output and printer in memory, for tests: the cell grid as the
// console drew it, the bytes written, and scripted answers to the cursor question.

#include <deque>
#include <string>
#include <vector>

#include "platform/terminal.hpp"

namespace tw::platform {

class FakeTerminal final : public Terminal {
public:
    struct Cell {
        std::uint8_t byte = ' ';
        std::uint8_t attribute = 7;
    };

    // The screen: a grid of size.columns x size.rows, or none at all.
    explicit FakeTerminal(ScreenSize size = {}, bool has_screen = true);

    DeviceInformation input{true, true};
    DeviceInformation output{true, true};
    // Answers to cursor_position(), in order; nothing once they are used up.
    std::deque<std::optional<CellPosition>> cursor_answers;

    // What the console did.
    std::string output_bytes;   // written to standard output, flushed or not
    std::string flushed_output; // what flush() has written out
    std::string printer_bytes;
    int beeps = 0;
    int scrolls = 0;
    int flushes = 0;
    int cursor_questions = 0;
    int cursor_visibility_changes = 0;
    bool cursor_visible = true;
    CellPosition cursor{};
    bool restored = false;

    // The text of one row, 1-based, with its trailing blanks removed.
    std::string row_text(int row) const;
    const Cell& cell(int row, int column) const;
    // Puts text into a row directly, as something outside the program would.
    void draw(int row, int column, std::string_view text);

    DeviceInformation device_information(int handle) override { return handle == 0 ? input : output; }
    ScreenSize screen_size() override { return size_; }
    std::optional<CellPosition> cursor_position() override;
    void put_cells(CellPosition at, std::span<const std::uint8_t> bytes, std::uint8_t attribute) override;
    void scroll_up(std::uint8_t top, std::uint8_t bottom, std::uint8_t attribute) override;
    void blank(CellPosition top_left, CellPosition bottom_right, std::uint8_t attribute) override;
    void hide_cursor() override {
        cursor_visibility_changes += cursor_visible ? 1 : 0;
        cursor_visible = false;
    }
    void show_cursor(CellPosition at) override {
        cursor = at;
        cursor_visibility_changes += cursor_visible ? 0 : 1;
        cursor_visible = true;
    }
    void place_cursor(CellPosition at) override { cursor = at; }
    void beep() override { ++beeps; }
    void write_output(std::span<const std::uint8_t> bytes) override {
        output_bytes.append(bytes.begin(), bytes.end());
    }
    void write_printer(std::span<const std::uint8_t> bytes) override {
        printer_bytes.append(bytes.begin(), bytes.end());
    }
    void flush() override {
        ++flushes;
        flushed_output = output_bytes;
    }
    void restore() override {
        flush();
        restored = true;
    }

private:
    Cell& at(int row, int column);

    ScreenSize size_;
    bool has_screen_;
    std::vector<Cell> cells_;
};

}  // namespace tw::platform
