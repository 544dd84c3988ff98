#include "services/console/console.hpp"

#include "services/console/console_device.hpp"

namespace tw::console {

namespace {
ConsoleDevice console;
}

const ConsoleState& state() { return console.state(); }
void start() { console.start(); }
bool input_is_console() { return console.input_is_console(); }
bool output_is_console() { return console.output_is_console(); }
void clear_screen() { console.clear_screen(); }
void print_text(TextArg s, bool line_end) { console.print_text(s, line_end); }
void print_number(float value) { console.print_number(value); }
void report_bytes(std::span<const std::uint8_t> bytes) { console.report_bytes(bytes); }
void report_line_end() { console.report_line_end(); }
void flush() { console.flush(); }
void show_cursor() { console.show_cursor(); }
void toggle_printer_echo() { console.toggle_printer_echo(); }
void before_child(bool expect_silent) { console.before_child(expect_silent); }
void after_child(bool may_have_written) { console.after_child(may_have_written); }
void restore() { console.restore(); }

}  // namespace tw::console
