// Round trip of DSP parameter requests against the real vorn-sim, and the
// CPU time they cost on both sides: the firmware's own process (cpu_time)
// and the simulator (sim_cpu_us per request, read from /proc).
#include "devio/DeviceIo.hpp"
#include "sharc/AudioDsp.hpp"
#include "sharc/Mcdata.hpp"
#include "sharc/SharcCore.hpp"
#include "utilities/testing/BenchMain.hpp"
#include "utilities/testing/BenchPass.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Measures DSP requests end to end by running the simulator as a child process under a temporary
// root directory. main creates the root, starts the simulator, runs the benchmarks and then stops
// the child before deleting the root. Start-up maps the shared window, attaches the mailboxes to
// it, starts the cores and polls until requests succeed, so no benchmark runs against a silent
// DSP. The child's process id is shared by start-up, the CPU readings and the stop.
extern char **environ;

namespace {

// -1 means no child. stopSimulator checks for a positive value, since kill with -1 would signal
// every process it may reach.
pid_t g_sim = -1;

// utime + stime of a process in microseconds.
double processCpuUs(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The process name in parentheses may itself hold spaces or parentheses, so fields are counted
    // from the last one. A process that is gone gives empty text and the result 0.
    const auto close = stat.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::istringstream fields(stat.substr(close + 2));
    std::string skip;
    for (int i = 0; i < 11; ++i) // fields 3..13
        fields >> skip;
    unsigned long long utime = 0, stime = 0;
    fields >> utime >> stime;
    // Converts clock ticks: at 100 ticks per second, 250 ticks are 2,500,000 us. One tick is then
    // 10,000 us, so only an average over many requests says much.
    return static_cast<double>(utime + stime) * 1e6 / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// May return false with the child already running, so the caller must call stopSimulator in either
// case.
bool startSimulator(const std::string &root) {
    ::setenv("ORVEX_ROOT", root.c_str(), 1);
    const char *binDir = std::getenv("ORVEX_BIN_DIR");
    std::string program = std::string(binDir ? binDir : ".") + "/vorn-sim";
    char *argv[] = {program.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    const int rc = ::posix_spawn(&g_sim, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        std::fprintf(stderr, "cannot start %s\n", program.c_str());
        return false;
    }
    const std::string socket = root + "/var/run/vorn-sim.sock";
    // Waits at most about 500 x 10 ms = 5 s for the socket to appear.
    for (int i = 0; i < 500 && !std::filesystem::exists(socket); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    void *window = hal::mapPhysical(sharc::kWindowPhysAddress, sharc::kWindowSize);
    if (window == nullptr) {
        std::fprintf(stderr, "cannot map the shared window\n");
        return false;
    }
    MCDATA_attach(static_cast<std::uint8_t *>(window), sharc::kWindowSize);
    // Start both cores with the stand-in images beside the programs.
    for (unsigned i = 0; i < sharc::kCoreCount; ++i) {
        auto core = sharc_createCore(i, sharc::kCoreCount, binDir ? binDir : ".");
        if (sharc_startCore(&core) != 0) {
            std::fprintf(stderr, "cannot start SHARC core %u\n", i);
            return false;
        }
    }
    for (int i = 0; i < 500; ++i) {
        // Needs both a liveness request and a zone-test write to succeed; the second is sent only
        // after the first returned 0.
        if (audio_chkSharcInterface() == 0 && audio_setZoneTest(1, 0, 0) == 0)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::fprintf(stderr, "vorn-sim did not answer\n");
    return false;
}

void stopSimulator() {
    if (g_sim > 0) {
        ::kill(g_sim, SIGTERM);
        int status;
        ::waitpid(g_sim, &status, 0);
        g_sim = -1;
    }
}

template <typename Request> void runRequests(benchmark::State &state, Request request) {
    const double simBefore = processCpuUs(g_sim);
    std::int64_t n = 0;
    for (auto _ : state) {
        // The step cycles through 0 to 63, so successive volume requests differ: -100 * step runs
        // from 0 to -6300, that is 0 to -63 dB.
        if (request(static_cast<int>(n & 63)) != 0) {
            state.SkipWithError("the simulated DSP refused a request");
            break;
        }
        ++n;
    }
    // n is 0 when the very first request is refused; the check avoids a division by zero.
    if (n > 0)
        state.counters["sim_cpu_us"] = (processCpuUs(g_sim) - simBefore) / static_cast<double>(n);
}

void BM_SetVolumeRoundTrip(benchmark::State &state) {
    runRequests(state, [](int step) { return audio_setVolume(93, 0, 0, -100 * step); });
}
BENCHMARK(BM_SetVolumeRoundTrip)->MeasureProcessCPUTime()->UseRealTime()->MinTime(orvex::bench::minTime(2.0));

void BM_LivenessGet(benchmark::State &state) {
    runRequests(state, [](int) { return audio_chkSharcInterface(); });
}
BENCHMARK(BM_LivenessGet)->MeasureProcessCPUTime()->UseRealTime()->MinTime(orvex::bench::minTime(2.0));

} // namespace

int main(int argc, char **argv) {
    // A writable array, because mkdtemp replaces the X characters in place and root points into
    // it.
    char pattern[] = "/tmp/sharc-bench-XXXXXX";
    const char *root = ::mkdtemp(pattern);
    if (root == nullptr)
        return 1;
    int status = 1;
    if (startSimulator(root)) {
        benchmark::Initialize(&argc, argv);
        status = orvex::bench::runSpecifiedBenchmarks();
        benchmark::Shutdown();
    }
    stopSimulator();
    // With an error code, a failed removal does not throw and the benchmark's status is still
    // returned.
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    return status;
}
