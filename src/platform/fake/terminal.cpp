#include "platform/fake/terminal.hpp"

#include <stdexcept>

namespace tw::platform {

FakeTerminal::FakeTerminal(ScreenSize size, bool has_screen)
    : size_(size), has_screen_(has_screen), cells_(static_cast<std::size_t>(size.columns) * size.rows) {}

FakeTerminal::Cell& FakeTerminal::at(int row, int column) {
    // A cell outside the grid is a fault of the console, not of the test.
    if (row < 1 || row > size_.rows || column < 1 || column > size_.columns)
        throw std::out_of_range("cell outside the screen");
    return cells_[static_cast<std::size_t>(row - 1) * size_.columns + static_cast<std::size_t>(column - 1)];
}

const FakeTerminal::Cell& FakeTerminal::cell(int row, int column) const {
    return const_cast<FakeTerminal*>(this)->at(row, column);
}

std::string FakeTerminal::row_text(int row) const {
    std::string text;
    for (int column = 1; column <= size_.columns; ++column) text += static_cast<char>(cell(row, column).byte);
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

void FakeTerminal::draw(int row, int column, std::string_view text) {
    for (char byte : text) at(row, column++).byte = static_cast<std::uint8_t>(byte);
}

std::optional<CellPosition> FakeTerminal::cursor_position() {
    ++cursor_questions;
    if (cursor_answers.empty()) return std::nullopt;
    std::optional<CellPosition> answer = cursor_answers.front();
    cursor_answers.pop_front();
    return answer;
}

void FakeTerminal::put_cells(CellPosition position, std::span<const std::uint8_t> bytes, std::uint8_t attribute) {
    if (!has_screen_) return;
    int column = position.column;
    for (std::uint8_t byte : bytes) at(position.row, column++) = {byte, attribute};
}

void FakeTerminal::scroll_up(std::uint8_t top, std::uint8_t bottom, std::uint8_t attribute) {
    if (!has_screen_) return;
    ++scrolls;
    for (int row = top; row < bottom; ++row)
        for (int column = 1; column <= size_.columns; ++column) at(row, column) = at(row + 1, column);
    for (int column = 1; column <= size_.columns; ++column) at(bottom, column) = {' ', attribute};
}

void FakeTerminal::blank(CellPosition top_left, CellPosition bottom_right, std::uint8_t attribute) {
    if (!has_screen_) return;
    for (int row = top_left.row; row <= bottom_right.row; ++row)
        for (int column = top_left.column; column <= bottom_right.column; ++column) at(row, column) = {' ', attribute};
}

}  // namespace tw::platform
