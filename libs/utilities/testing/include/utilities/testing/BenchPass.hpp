#pragma once
// One run of a benchmark program: the full pass of `make bench`, or the short
// pass CI makes of every program (scripts/run-benchmarks --short sets
// ORVEX_BENCH_SHORT=1). A short pass only shows that the program starts, runs
// its code once and ends cleanly: sizes, durations, rounds and iteration
// counts take their short values, and no goal decides the exit status, since
// figures taken on a loaded machine in a moment say nothing.
#include <cstdint>

namespace orvex::bench {

// The minimal time, in seconds, of a benchmark in a short pass; run-benchmarks
// --short gives the same to every Google Benchmark program
// (--benchmark_min_time).
inline constexpr double kShortMinTime = 0.01;
// The most iterations a benchmark with a fixed count makes in a short pass.
inline constexpr int64_t kShortIterations = 2;

// Whether a value of ORVEX_BENCH_SHORT asks for a short pass: set, not empty
// and not "0".
bool shortPassAsked(const char *value);

// Whether this run is a short pass (ORVEX_BENCH_SHORT, read once).
bool shortPass();

// The full pass's value, or the short pass's.
template <typename T> T pick(T full, T brief) {
    return shortPass() ? brief : full;
}

// A benchmark's fixed iteration count (->Iterations).
int64_t iterations(int64_t full);

// A benchmark's minimal time in seconds (->MinTime).
double minTime(double full);

// Whether the run passes: a full pass when its goals are met, a short pass
// whatever its figures.
bool passes(bool goalsMet);

} // namespace orvex::bench
