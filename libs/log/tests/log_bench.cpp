/*
 * Measures the cost of a log call in three situations: a threshold that admits the line, with
 * colour off and on, a threshold that drops it, and no logger at all.
 */
#include <benchmark/benchmark.h>

#include <string>

#include "log/Log.hpp"
#include "utilities/testing/BenchMain.hpp"

namespace {

// Counts lines instead of writing them, so the figure is the library's own cost.
class CountingSink : public orvex::log::Logger {
public:
    CountingSink(int threshold, bool colour) : Logger(threshold, "-vorn- ", colour) {}
    void print(const std::string &line, int) override { bytes += line.size(); }
    size_t bytes = 0;
};

void BM_LogEmitted(benchmark::State &state) {
    CountingSink sink(7, state.range(0) != 0);
    // The sink is local to the benchmark, so it is uninstalled again once the loop is over.
    orvex::log::setLogger(&sink);
    for (auto _ : state)
        log_info("Thread %s, priority limits between %d & %d", "Handle properties", 1, 99);
    benchmark::DoNotOptimize(sink.bytes);
    orvex::log::setLogger(nullptr);
}
BENCHMARK(BM_LogEmitted)->Arg(0)->Arg(1);

void BM_LogDropped(benchmark::State &state) {
    // Threshold 6 shuts out debug lines, so the loop times a call that ends before print().
    CountingSink sink(6, false);
    orvex::log::setLogger(&sink);
    for (auto _ : state)
        log_debug("Thread %s, priority limits between %d & %d", "Handle properties", 1, 99);
    orvex::log::setLogger(nullptr);
}
BENCHMARK(BM_LogDropped);

void BM_LogNoLogger(benchmark::State &state) {
    orvex::log::setLogger(nullptr);
    for (auto _ : state)
        log_error("errno: [%d] %s", 2, "No such file or directory");
}
BENCHMARK(BM_LogNoLogger);

} // namespace

ORVEX_BENCHMARK_MAIN();
