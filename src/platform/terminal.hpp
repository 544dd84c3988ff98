#pragma once
// The screen, standard output and the printer: the console's DOS and video BIOS
// services. The screen is a grid of character cells, rows and columns 1-based,
// addressed by the console; the cells keep their CP437 bytes.

#include <cstdint>
#include <optional>
#include <span>

namespace tw::platform {

// What DOS's get-device-information answers for a handle.
struct DeviceInformation {
    bool character_device = false;
    bool console = false;  // the console-input or console-output bit
};

struct CellPosition {
    std::uint8_t row = 1;
    std::uint8_t column = 1;
    friend constexpr bool operator==(CellPosition, CellPosition) = default;
};

struct ScreenSize {
    std::uint8_t columns = 80;
    std::uint8_t rows = 25;
};

class Terminal {
public:
    virtual ~Terminal() = default;

    // Handle 0 or 1.
    virtual DeviceInformation device_information(int handle) = 0;
    // The screen's size at start-up; 80 x 25 when there is no screen.
    virtual ScreenSize screen_size() = 0;
    // Where the screen's cursor stands, when the screen can tell; asked at start-up
    // and after a child program. Nothing when it cannot.
    virtual std::optional<CellPosition> cursor_position() = 0;

    // The cell grid. Without a screen these do nothing.
    virtual void put_cells(CellPosition at, std::span<const std::uint8_t> bytes, std::uint8_t attribute) = 0;
    // Rows top + 1 to bottom move up by one; row bottom becomes blank. Rows outside
    // stay as they are.
    virtual void scroll_up(std::uint8_t top, std::uint8_t bottom, std::uint8_t attribute) = 0;
    virtual void blank(CellPosition top_left, CellPosition bottom_right, std::uint8_t attribute) = 0;
    virtual void hide_cursor() = 0;
    virtual void show_cursor(CellPosition at) = 0;
    // The cursor to a cell, shown or hidden as it is.
    virtual void place_cursor(CellPosition at) = 0;
    virtual void beep() = 0;

    // Standard output, handle 1: buffered, written out in order by flush(). A write
    // that fails is lost without notice, as DOS's handle writes the console ignores.
    virtual void write_output(std::span<const std::uint8_t> bytes) = 0;
    // The first parallel printer. Bytes for a printer that is not there are lost.
    virtual void write_printer(std::span<const std::uint8_t> bytes) = 0;

    // Writes out what the screen and standard output hold: before every wait.
    virtual void flush() = 0;
    // The end of the run: everything written out, the printer closed, and the screen's
    // scroll region and attributes given back. The console shows the cursor first.
    virtual void restore() = 0;
};

// The implementation in use: the host's own, from the host folder the build picked,
// unless a test put in another.
Terminal& terminal();
void use_terminal(Terminal& implementation);

}  // namespace tw::platform
