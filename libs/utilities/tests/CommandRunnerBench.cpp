// What a run of the command runner costs, with the command's process
// descriptor and without one (a kernel before 5.3, a pidfd_open refused by a
// seccomp filter or out of descriptors): 2,000 runs of `true` each way, and
// how often the path without one looked for the command's end. Goal: the
// path without a descriptor costs at most a quarter more than the other.
// A short pass makes 20 runs each way and no verdict. A run that fails ends
// either pass with 1.
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "../src/CommandRunnerHooks.hpp"
#include "utilities/CommandRunner.hpp"
#include "utilities/testing/BenchPass.hpp"

namespace {

using Clock = std::chrono::steady_clock;

const int kRuns = orvex::bench::pick(2000, 20);
constexpr double kGoalRatio = 1.25;

long g_endChecks = 0;

int refuseProcessFd(pid_t) {
    errno = ENOSYS;
    return -1;
}

// The two paths take turns, a block of runs each, so that a change in the
// machine's load falls on both alike.
constexpr int kBlocks = 10;

// Seconds for count runs of `true`; negative when one failed.
double timeRuns(int count) {
    orvex::CommandRunner runner;
    const Clock::time_point begin = Clock::now();
    for (int i = 0; i < count; ++i) {
        const orvex::CommandResult result = runner.run({"true"});
        if (!result.ok()) {
            std::fprintf(stderr, "run %d of true ended with status %d\n", i, result.status);
            return -1;
        }
    }
    return std::chrono::duration<double>(Clock::now() - begin).count();
}

} // namespace

int main() {
    unsetenv("ORVEX_COMMAND_DIR");
    if (timeRuns(kRuns / kBlocks) < 0) // the programs and libraries into the page cache
        return 1;
    double withFd = 0, withoutFd = 0;
    for (int block = 0; block < kBlocks; ++block) {
        const double with = timeRuns(kRuns / kBlocks);
        orvex::command_runner::setProcessFdOpener(refuseProcessFd);
        orvex::command_runner::setEndCheckObserver([](std::chrono::microseconds) { ++g_endChecks; });
        const double without = timeRuns(kRuns / kBlocks);
        orvex::command_runner::setProcessFdOpener(nullptr);
        orvex::command_runner::setEndCheckObserver(nullptr);
        if (with < 0 || without < 0)
            return 1;
        withFd += with;
        withoutFd += without;
    }

    std::printf("%d runs of true\n", kRuns);
    std::printf("  with a process descriptor:    %7.3f s  (%.3f ms a run)\n", withFd, withFd * 1000 / kRuns);
    std::printf("  without a process descriptor: %7.3f s  (%.3f ms a run, %.2f end checks a run)\n", withoutFd,
                withoutFd * 1000 / kRuns, double(g_endChecks) / kRuns);
    const bool met = withoutFd <= withFd * kGoalRatio;
    std::printf("goal: without at most %.2f times with: %s (%.2f)\n", kGoalRatio, met ? "met" : "MISSED",
                withoutFd / withFd);
    return orvex::bench::passes(met) ? 0 : 1;
}
