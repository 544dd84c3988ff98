// The survey's inner step, once per byte of a table: a one-byte text made with mid,
// compared with the separator and released. It must cost no heap allocation, so
// every operator new of the process is counted.

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "services/text/text.hpp"

namespace {
std::atomic<long> allocations{0};
}

// Kept out of line, so that the compiler does not pair a new expression with free().
[[gnu::noinline]] void* operator new(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* memory = std::malloc(size ? size : 1)) return memory;
    throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* memory) noexcept { std::free(memory); }
[[gnu::noinline]] void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }

namespace {

constexpr tw::Cp437String separator{";"};

// A line of a typical table: short fields and their separators.
std::string table_line(int length) {
    static constexpr char pattern[] = "Kunde;4711;Meier;Hauptweg 1;";
    std::string line;
    while (static_cast<int>(line.size()) < length) line += pattern[line.size() % (sizeof pattern - 1)];
    return line;
}

template <class Step>
void per_byte(benchmark::State& state, Step step) {
    tw::string_pool.reset(tw::StringPool::full_capacity);
    std::string bytes = table_line(static_cast<int>(state.range(0)));
    tw::Text line;
    tw::assign(line, tw::Literal(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                 static_cast<std::uint16_t>(bytes.size())));
    long before = allocations.load();
    for (auto _ : state) benchmark::DoNotOptimize(step(line));
    long allocated = allocations.load() - before;
    if (allocated != 0) state.SkipWithError("the step allocated on the heap");
    state.counters["allocations"] = static_cast<double>(allocated);
    state.counters["per_byte"] = benchmark::Counter(static_cast<double>(bytes.size()),
                                                    benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
}

void mid_compare_release(benchmark::State& state) {
    per_byte(state, [](const tw::Text& line) {
        int separators = 0;
        std::int16_t end = tw::length(line);
        for (std::int16_t i = 1; i <= end; ++i)
            if (tw::compare(tw::mid(line, i, 1), separator) == 0) ++separators;
        return separators;
    });
}
BENCHMARK(mid_compare_release)->Arg(80)->Arg(4000);

// What the survey pass calls: the same count in one pass over the line.
void count_matching(benchmark::State& state) {
    per_byte(state, [](const tw::Text& line) { return tw::count_matching_bytes(line, separator); });
}
BENCHMARK(count_matching)->Arg(80)->Arg(4000);

}  // namespace

BENCHMARK_MAIN();
