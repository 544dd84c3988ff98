// The console's cost per print item, apart from the device: the progress dot of the
// transpose pass and a survey report line, on the screen form and redirected.

#include <benchmark/benchmark.h>

#include "platform/terminal.hpp"
#include "platform/fake/use_fake.hpp"
#include "services/console/console.hpp"

namespace {

using namespace tw;

// A device that takes everything and keeps a count, so nothing is optimised away.
class CountingTerminal final : public platform::Terminal {
public:
    explicit CountingTerminal(bool console) : console_(console) {}
    std::size_t cells = 0;

    platform::DeviceInformation device_information(int) override { return {true, console_}; }
    platform::ScreenSize screen_size() override { return {}; }
    std::optional<platform::CellPosition> cursor_position() override { return platform::CellPosition{1, 1}; }
    void put_cells(platform::CellPosition, std::span<const std::uint8_t> bytes, std::uint8_t) override {
        cells += bytes.size();
    }
    void scroll_up(std::uint8_t, std::uint8_t, std::uint8_t) override { ++cells; }
    void blank(platform::CellPosition, platform::CellPosition, std::uint8_t) override {}
    void hide_cursor() override {}
    void show_cursor(platform::CellPosition) override {}
    void place_cursor(platform::CellPosition) override {}
    void beep() override {}
    void write_output(std::span<const std::uint8_t> bytes) override { cells += bytes.size(); }
    void write_printer(std::span<const std::uint8_t>) override {}
    void flush() override {}
    void restore() override {}

private:
    bool console_;
};

constexpr Cp437String dot{"."};
constexpr Cp437String lead{"Es gibt ein Maximum von"};
constexpr Cp437String tail{"Spalten."};

void progress_dots(benchmark::State& state) {
    CountingTerminal terminal(state.range(0) != 0);
    platform::UseFake in_use(terminal);
    for (auto _ : state) console::print_text(dot, false);
    console::restore();
    benchmark::DoNotOptimize(terminal.cells);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(progress_dots)->ArgName("screen")->Arg(1)->Arg(0);

void report_line(benchmark::State& state) {
    CountingTerminal terminal(state.range(0) != 0);
    platform::UseFake in_use(terminal);
    float count = 4;
    for (auto _ : state) {
        console::print_text(lead, false);
        console::print_number(count);
        console::print_text(tail, true);
    }
    console::restore();
    benchmark::DoNotOptimize(terminal.cells);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(report_line)->ArgName("screen")->Arg(1)->Arg(0);

}  // namespace

BENCHMARK_MAIN();
