#pragma once
// The run of a Google Benchmark program's benchmarks. As BENCHMARK_MAIN, with
// one difference: a benchmark that ended with an error (State::SkipWithError:
// the simulated board did not start, a request went unanswered) gives exit
// status 1, in a full and in a short pass, since an error is a fault and not
// a figure. Only for programs that link Google Benchmark.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

namespace orvex::bench {

// The display reporter the command line asks for (--benchmark_format), which
// also notes the benchmarks that ended with an error.
class ErrorNotingReporter : public benchmark::BenchmarkReporter {
public:
    explicit ErrorNotingReporter(benchmark::BenchmarkReporter &display) : m_display(display) {}

    bool ReportContext(const Context &context) override { return m_display.ReportContext(context); }
    void ReportRuns(const std::vector<Run> &runs) override {
        for (const Run &run : runs)
            if (run.error_occurred)
                m_failed.push_back(run.benchmark_name() + ": " + run.error_message);
        m_display.ReportRuns(runs);
    }
    void Finalize() override { m_display.Finalize(); }

    // "<benchmark>: <error>" of each benchmark that ended with an error.
    const std::vector<std::string> &failed() const { return m_failed; }

private:
    benchmark::BenchmarkReporter &m_display;
    std::vector<std::string> m_failed;
};

// Runs the benchmarks the command line selects (after benchmark::Initialize)
// and names on standard error each that ended with an error. Returns the
// exit status: 1 when one did, 0 otherwise.
inline int runSpecifiedBenchmarks() {
    ErrorNotingReporter reporter(*benchmark::CreateDefaultDisplayReporter());
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const std::string &failure : reporter.failed())
        std::fprintf(stderr, "benchmark ended with an error: %s\n", failure.c_str());
    return reporter.failed().empty() ? 0 : 1;
}

} // namespace orvex::bench

// The main of a program of Google Benchmarks, in place of BENCHMARK_MAIN.
#define ORVEX_BENCHMARK_MAIN()                                                                                         \
    int main(int argc, char **argv) {                                                                                  \
        benchmark::Initialize(&argc, argv);                                                                            \
        if (benchmark::ReportUnrecognizedArguments(argc, argv))                                                        \
            return 1;                                                                                                  \
        const int status = orvex::bench::runSpecifiedBenchmarks();                                                     \
        benchmark::Shutdown();                                                                                         \
        return status;                                                                                                 \
    }                                                                                                                  \
    static_assert(true, "a semicolon follows")
