// The audio start-up against vorn-sim, from call to result with the time of
// each step, and the CPU time the three monitoring threads take while idle.
#include "FakeHost.hpp"
#include "audio/audio_threads.hpp"
#include "audio/aumain.hpp"
#include "audio/testing/RecordingAudioHost.hpp"
#include "audioports/aumain.hpp"
#include "bsp/board_lines.hpp"
#include "mcu/McuAppHooks.hpp"
#include "simtest/SimProcess.hpp"
#include "utilities/testing/BenchMain.hpp"
#include "utilities/testing/BenchPass.hpp"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>

namespace {

// One simulator serves both benchmarks. It is started on first use and lasts until the process
// exits.
simtest::SimProcess &sim() {
    static simtest::SimProcess process;
    return process;
}

// What the start-up and the threads are made with, for the whole run.
struct Links {
    // Declared before audioHost, which is constructed from it; members are initialised in
    // declaration order.
    FakeHost properties;
    audio::testing::RecordingAudioHost audioHost{properties};
    VORNMCU_RecordingHooks mcuHooks;
    AUMAIN_outputs_t out;
    int startAudio() { return AUMAIN_startAudio({mcuHooks, audioHost}, out); }
};
// Static because the "Audio" thread started by startAudio goes on using the hooks and the host
// after the call returns.
Links &links() {
    static Links l;
    return l;
}

bool ready() {
    // Runs the set-up once and remembers the outcome, so after a failure later benchmarks are
    // skipped without another try.
    static const bool ok = [] {
        const char *bin = std::getenv("ORVEX_BIN_DIR");
        if (!sim().ready() || bin == nullptr)
            return false;
        AUMAIN_setProgramDir(bin);
        bsp_initBoardLines();
        return true;
    }();
    return ok;
}

// CPU seconds of every thread of the process by name (/proc/self/task/*/stat).
std::map<std::string, double> threadCpu() {
    std::map<std::string, double> out;
    const double tick = double(sysconf(_SC_CLK_TCK));
    for (const auto &e : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream in(e.path() / "stat");
        std::string line;
        std::getline(in, line);
        // The thread name stands in parentheses and may itself contain spaces or a ')', so the
        // last ')' marks its end. A thread that ended after the directory was listed gives an
        // empty line and is skipped.
        const auto open = line.find('('), close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos)
            continue;
        // Skips the ") " after the name, so the first word read is field 3 of the stat line. User
        // and system time are fields 14 and 15, counted in clock ticks.
        std::istringstream rest(line.substr(close + 2));
        std::string field;
        unsigned long long utime = 0, stime = 0;
        for (int i = 3; i <= 15 && rest >> field; ++i) {
            if (i == 14)
                utime = std::stoull(field);
            if (i == 15)
                stime = std::stoull(field);
        }
        // Adds up, because several threads can carry the same name.
        out[line.substr(open + 1, close - open - 1)] += double(utime + stime) / tick;
    }
    return out;
}

// CPU time of the whole process, including threads other than the three reported by name.
double cpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

void AudioStartUp(benchmark::State &state) {
    if (!ready()) {
        state.SkipWithError("vorn-sim not available");
        return;
    }
    int result = -1;
    for (auto _ : state)
        result = links().startAudio();
    if (result != 0) {
        state.SkipWithError("start-up failed");
        return;
    }
    const auto &steps = AUMAIN_stepTimes();
    double total = 0;
    for (int s = 1; s <= AUMAIN_STEPS; ++s) {
        total += double(steps[s]) / 1000.0;
        // Step times are in microseconds, and steps with no time of their own stay 0 and get no
        // counter. The leading zero, as in step09_ms, keeps the counters in numeric order when
        // sorted by name.
        if (steps[s] != 0)
            state.counters["step" + std::string(s < 10 ? "0" : "") + std::to_string(s) + "_ms"] =
                double(steps[s]) / 1000.0;
    }
    state.counters["steps_total_ms"] = total;
}
// Exactly one iteration, because the start-up may run only once per process.
BENCHMARK(AudioStartUp)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// "Audio" runs since the start-up; "Usrmain" and "Usrdai" join it for 10 s
// (a short pass: 1 s).
void IdleThreadsCpu(benchmark::State &state) {
    // Starts the audio only if AudioStartUp has not already done so, so this benchmark also works
    // when it is selected alone.
    const bool up = ready() && (AUMAIN_audioState() == eSTLED_PROCESSING || links().startAudio() == 0);
    if (!up) {
        state.SkipWithError("start-up failed");
        return;
    }
    double share = 0;
    for (auto _ : state) {
        Thread usrmain, usrdai;
        // The thread keeps using this local object, so it must be stopped before the loop body
        // ends.
        usrmain_links_t usrmainLinks{links().out.pMcu, links().mcuHooks, links().audioHost};
        usrmain_startThread(usrmain, usrmainLinks);
        usrdai_startThread(usrdai, AUMAIN_Handler);
        // Taken after both threads have been started, which leaves most of their creation cost
        // out. A thread missing from this snapshot is counted from 0.
        const auto perThread0 = threadCpu();
        const double cpu0 = cpuSeconds();
        const auto t0 = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(
            orvex::bench::pick<std::chrono::seconds>(std::chrono::seconds(10), std::chrono::seconds(1)));
        const double cpu = cpuSeconds() - cpu0;
        // The elapsed time is measured, as a sleep can run longer than asked. A thread that used
        // 0.05 s of CPU over 10 s is reported as 0.5 percent.
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        for (const auto &[name, seconds] : threadCpu()) {
            const auto before = perThread0.find(name);
            const double used = seconds - (before == perThread0.end() ? 0.0 : before->second);
            if (name == "Audio" || name == "Usrmain" || name == "Usrdai")
                state.counters[name + "_percent"] = 100.0 * used / wall;
        }
        Thread::stop(usrmain);
        Thread::stop(usrdai);
        share = 100.0 * cpu / wall;
    }
    state.counters["cpu_percent_of_one_core"] = share;
}
BENCHMARK(IdleThreadsCpu)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

ORVEX_BENCHMARK_MAIN();
