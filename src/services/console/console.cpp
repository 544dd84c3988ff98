// FIXME: scaffolding until the console lands: report bytes straight to stdout.
#include "services/console/console.hpp"

#include <cstdio>

namespace tw::console {

namespace {
ConsoleState console_state;
}

const ConsoleState& state() { return console_state; }
void start() {}
bool input_is_console() { return false; }
bool output_is_console() { return false; }
void clear_screen() {}
void print_text(TextArg s, bool line_end) {
    report_bytes(s.bytes());
    s.release();
    if (line_end) report_line_end();
}
void print_number(float) {}
void report_bytes(std::span<const std::uint8_t> bytes) { std::fwrite(bytes.data(), 1, bytes.size(), stdout); }
void report_line_end() { std::fwrite("\r\n", 1, 2, stdout); }
void flush() { std::fflush(stdout); }
void toggle_printer_echo() {}
void before_child() {}
void after_child() {}
void restore() {}

}  // namespace tw::console
