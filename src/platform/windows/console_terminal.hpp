#pragma once
// The screen, standard output and the printer on Windows. The screen is the
// console's window, drawn by cell writes; the cells keep their CP437 bytes, shown
// with the PC's glyphs.

#include <string>

#include "platform/terminal.hpp"
#include "platform/windows/console_host.hpp"

namespace tw::platform::windows {

// The console's cursor as the program found it, for an end that comes from outside
// the run (a fault, the break key before the run can take it).
void give_back_console();

class ConsoleTerminal final : public Terminal {
public:
    // The program's console, looked up at the first use.
    ConsoleTerminal() = default;
    // The given console (nullptr: none), for a test.
    explicit ConsoleTerminal(ConsoleOutput* screen);

    DeviceInformation device_information(int handle) override;
    ScreenSize screen_size() override;
    std::optional<CellPosition> cursor_position() override;
    void put_cells(CellPosition at, std::span<const std::uint8_t> bytes, std::uint8_t attribute) override;
    void scroll_up(std::uint8_t top, std::uint8_t bottom, std::uint8_t attribute) override;
    void blank(CellPosition top_left, CellPosition bottom_right, std::uint8_t attribute) override;
    void hide_cursor() override;
    void show_cursor(CellPosition at) override;
    void place_cursor(CellPosition at) override;
    void beep() override;
    void write_output(std::span<const std::uint8_t> bytes) override;
    void write_printer(std::span<const std::uint8_t> bytes) override;
    void flush() override;
    void restore() override;

private:
    void set_up();
    COORD cell(int row, int column) const;
    WORD attribute_of(std::uint8_t dos_attribute) const;

    bool set_up_done_ = false;
    bool screen_given_ = false;
    ConsoleOutput* screen_ = nullptr;
    ScreenSize size_{};
    SHORT left_ = 0;
    SHORT top_ = 0;
    WORD found_attributes_ = 7;
    bool cursor_found_ = false;
    CONSOLE_CURSOR_INFO found_cursor_{};
    bool cursor_hidden_ = false;

    std::string output_;

    enum class Printer { closed, open, absent } printer_ = Printer::closed;
    HANDLE printer_handle_ = INVALID_HANDLE_VALUE;
};

}  // namespace tw::platform::windows
