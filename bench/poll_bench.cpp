// The statement poll runs before every statement of the main routine, so its cost
// when no key is pending is the survey's per-statement overhead.

#include <benchmark/benchmark.h>

#include <atomic>

#include "services/run/poll.hpp"

namespace {

// Nothing pending: the poll as the main routine sees it after its first call.
void statement_poll_nothing_pending(benchmark::State& state) {
    tw::run::detail::event_pending.store(false);
    for (auto _ : state) {
        tw::run::statement_poll();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(statement_poll_nothing_pending);

// For comparison: the same test made with an exchange on every call.
void exchange_every_call(benchmark::State& state) {
    std::atomic<bool> flag{false};
    for (auto _ : state) {
        if (flag.exchange(false, std::memory_order_acquire)) benchmark::DoNotOptimize(flag);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(exchange_every_call);

// The loop alone.
void empty_statement(benchmark::State& state) {
    for (auto _ : state) benchmark::ClobberMemory();
}
BENCHMARK(empty_statement);

}  // namespace

BENCHMARK_MAIN();
