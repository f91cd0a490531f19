/*
 * Measures how fast JsonReader tokenises a realistic application list and a chain of nested
 * arrays. Each text is built before the timed loop, so an iteration covers building and destroying
 * one reader, and the throughput is given in bytes of text.
 */
#include <benchmark/benchmark.h>

#include <string>

#include "utilities/testing/BenchMain.hpp"
#include "json/JsonReader.hpp"

namespace {

// Each entry gives 18 tokens and the frame around them 3, so 10 apps make 183 tokens.
std::string appsDocument(int apps) {
    std::string text = R"({"apps":[)";
    for (int i = 0; i < apps; ++i) {
        if (i)
            text += ',';
        text +=
            R"({"name":"app)" + std::to_string(i) +
            R"(","path":"/opt/orvex/bin/app","args":["-v","--root","/"],"orvexenv":{"A":"1","B":"two"},"restart":true})";
    }
    return text + "]}";
}

void BM_TokeniseAppsFile(benchmark::State &state) {
    const std::string text = appsDocument(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        JsonReader reader(text);
        benchmark::DoNotOptimize(reader.tokens().data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_TokeniseAppsFile)->Arg(10)->Arg(1000);

void BM_TokeniseDeepNesting(benchmark::State &state) {
    const size_t depth = static_cast<size_t>(state.range(0));
    const std::string text = std::string(depth, '[') + std::string(depth, ']');
    for (auto _ : state) {
        JsonReader reader(text);
        benchmark::DoNotOptimize(reader.tokens().data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
// Time per byte should stay about level across these depths, as tokenising is linear.
BENCHMARK(BM_TokeniseDeepNesting)->Arg(1000)->Arg(100000)->Arg(1000000);

} // namespace

ORVEX_BENCHMARK_MAIN();
