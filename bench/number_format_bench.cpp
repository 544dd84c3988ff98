// The number text of a print item, for a count as the program prints one and for
// the single with the longest exact expansion.

#include <benchmark/benchmark.h>

#include <limits>

#include "services/console/number_format.hpp"

namespace {

void format_count(benchmark::State& state) {
    float value = 12345;
    for (auto _ : state) {
        benchmark::DoNotOptimize(value);
        benchmark::DoNotOptimize(tw::format_single(value));
    }
}
BENCHMARK(format_count);

void format_smallest_normal(benchmark::State& state) {
    float value = std::numeric_limits<float>::min();
    for (auto _ : state) {
        benchmark::DoNotOptimize(value);
        benchmark::DoNotOptimize(tw::format_single(value));
    }
}
BENCHMARK(format_smallest_normal);

}  // namespace

BENCHMARK_MAIN();
