// The survey pass over a table of about 100 MB, beside its loop with every line
// read on its own and plain 512-byte reads of the same file.
//
// The table goes to TABWENDE_BENCH_DIR (default: a new directory in /tmp). Lines
// are 20 to 80 bytes of fields with separators, CR LF ended.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "platform/fake/terminal.hpp"
#include "platform/fake/use_fake.hpp"
#include "services/files/files.hpp"
#include "services/run/poll.hpp"
#include "services/text/text.hpp"
#include "transpose/transpose.hpp"

namespace {

constexpr std::size_t table_bytes = 100 * 1000 * 1000;
std::size_t table_size = 0;

// Made once, in a directory that is then the working directory, so that the
// program's 8 + 3 name reaches it. A table of the same size left there by an
// earlier run is the same table, and is kept: the report times several runs.
void make_table() {
    if (table_size) return;
    std::string directory;
    if (const char* given = std::getenv("TABWENDE_BENCH_DIR")) {
        directory = given;
    } else {
        char pattern[] = "/tmp/twXXXXXX";
        directory = mkdtemp(pattern);
    }
    if (chdir(directory.c_str()) != 0) std::abort();
    std::mt19937 random(1);
    std::string table;
    table.reserve(table_bytes + 100);
    while (table.size() < table_bytes) {
        int fields = 2 + static_cast<int>(random() % 8);
        for (int field = 0; field < fields; ++field) {
            if (field) table += ';';
            table.append(2 + random() % 8, static_cast<char>('a' + random() % 26));
        }
        table += "\r\n";
    }
    table_size = table.size();
    struct stat existing;
    if (stat("table.csv", &existing) == 0 && static_cast<std::size_t>(existing.st_size) == table_size) return;
    std::FILE* out = std::fopen("table.csv", "wb");
    if (!out || std::fwrite(table.data(), 1, table.size(), out) != table.size() || std::fclose(out) != 0) std::abort();
}

constexpr tw::Cp437String input_mode{"I"};
constexpr tw::Cp437String table_name{"table.csv"};
constexpr tw::Cp437String separator{";"};

// The survey pass itself, its four lines of report to a screen in memory.
void survey_loop(benchmark::State& state) {
    make_table();
    tw::platform::FakeTerminal screen({80, 25}, false);
    tw::platform::UseFake screen_in_use(screen);
    tw::front::RunSettings settings;
    tw::assign(settings.separator, separator);
    tw::assign(settings.input_name, table_name);
    tw::transpose::SurveyCounts counts;
    tw::transpose::PassTexts texts;
    for (auto _ : state) {
        counts = tw::transpose::survey_pass(settings, texts);
        screen.output_bytes.clear();
    }
    state.counters["lines"] = counts.line_count;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * table_size));
}
BENCHMARK(survey_loop)->Unit(benchmark::kMillisecond)->MinTime(2);

// Its loop with every line read on its own, as the lines that are not common are:
// the poll before each statement, one line at a time into the same variable.
void survey_line_by_line(benchmark::State& state) {
    make_table();
    using tw::run::statement_poll;
    float lines = 0;
    tw::Text separator_text;
    tw::assign(separator_text, separator);
    for (auto _ : state) {
        tw::Text line;
        float max_separators = 0;
        float min_separators = 9999;
        lines = 0;
        statement_poll();
        tw::files::open_channel(input_mode, 1, table_name);
        while (!tw::files::channel_at_end(1)) {
            statement_poll();
            float separators = tw::to_real(tw::files::read_line_counting(1, line, separator_text));
            statement_poll();
            if (separators > max_separators) max_separators = separators;
            statement_poll();
            if (separators < min_separators) min_separators = separators;
            statement_poll();
            lines += 1;
        }
        tw::files::close_channels();
        benchmark::DoNotOptimize(max_separators);
        benchmark::DoNotOptimize(min_separators);
    }
    state.counters["lines"] = lines;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * table_size));
}
BENCHMARK(survey_line_by_line)->Unit(benchmark::kMillisecond)->MinTime(2);

// The file channel's share of it: the end test and the line read alone.
void line_reading(benchmark::State& state) {
    make_table();
    for (auto _ : state) {
        tw::Text line;
        tw::files::open_channel(input_mode, 1, table_name);
        while (!tw::files::channel_at_end(1)) tw::assign(line, tw::files::read_line(1));
        tw::files::close_channels();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * table_size));
}
BENCHMARK(line_reading)->Unit(benchmark::kMillisecond)->MinTime(2);

// What dd bs=512 does.
void read_512(benchmark::State& state) {
    make_table();
    char buffer[512];
    for (auto _ : state) {
        int fd = open("table.csv", O_RDONLY);
        while (read(fd, buffer, sizeof buffer) > 0) benchmark::ClobberMemory();
        close(fd);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * table_size));
}
BENCHMARK(read_512)->Unit(benchmark::kMillisecond)->MinTime(2);

}  // namespace

BENCHMARK_MAIN();
