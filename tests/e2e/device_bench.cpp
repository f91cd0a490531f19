// The whole device as `make run` starts it, measured from a TCP client:
// client -> orvex-communication -> hub -> vorn-f-app -> simulated DSP and back.
//   SequentialTextSet: text SETs of ZONE>1>VOLUME>1, one after the other,
//     each a change that the application writes into the DSP block; sets per
//     second and the 99th percentile round trip.
//   SequentialTextGet: text GETs of the same volume (goal: at least 5,000 a second).
//   BareResponderTextGet (run first): the same client's text GETs against the
//     communication service with its bare test responder in place of the
//     device; the device's GET rate should be at least 0.8 of it, and its
//     SET rate at least half its GET rate. The ratios are printed at the end
//     with the machine's load average.
//   StartUp: vorn-f-app started again on the running system; the time from
//     its start to each step's first log line, up to "Start mainloop" (the
//     application runs). The start-up's own waits and pacing add up to
//     kPacedMs; the goal is a total of at most kPacedMs + 2,000 ms
//     (over_paced_ms <= 2000).
#include <benchmark/benchmark.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

#include "comm_system.hpp"

using namespace commtest;

namespace {

std::unique_ptr<CommSystem> g_system;
bool g_device = false;

// The device, or (device false) the service with its bare test responder;
// one at a time.
bool systemUp(bool device = true) {
    if (g_system && g_device == device)
        return true;
    g_system.reset();
    g_device = device;
    g_system = std::make_unique<CommSystem>(CommSystem::Options{.device = device});
    if (g_system->start())
        return true;
    std::fprintf(stderr, "the %s did not start\n%s\n%s\n", device ? "device" : "bare responder",
                 g_system->appLog().c_str(), g_system->serviceLog().c_str());
    g_system.reset();
    return false;
}

// Requests per second of the sequential runs, for the comparison at the end.
double g_bareGetRate = 0, g_getRate = 0, g_setRate = 0;

double percentile(std::vector<double> v, double p) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

// Sequential round trips; the rate, or 0 when the run could not be made.
double roundTrips(benchmark::State &state, const std::vector<std::string> &requests, const std::string &expect,
                  bool device = true) {
    if (!systemUp(device)) {
        state.SkipWithError("device not running");
        return 0;
    }
    int fd = tcpConnect();
    if (fd < 0) {
        state.SkipWithError("no connection");
        return 0;
    }
    std::vector<double> latencies;
    int64_t errors = 0;
    size_t next = 0;
    const auto begin = Clock::now();
    for (auto _ : state) {
        auto start = Clock::now();
        sendAll(fd, requests[next]);
        std::string r = readUntil(fd, "\n", 2s);
        latencies.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        if (r.find(expect) == std::string::npos)
            ++errors;
        next = (next + 1) % requests.size();
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
    close(fd);
    state.SetItemsProcessed(state.iterations());
    state.counters["req_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["p99_us"] = percentile(latencies, 0.99);
    state.counters["errors"] = static_cast<double>(errors);
    return errors == 0 && seconds > 0 ? static_cast<double>(state.iterations()) / seconds : 0;
}

void BareResponderTextGet(benchmark::State &state) {
    g_bareGetRate = roundTrips(state, {getLine()}, "GET_RSP", false);
}

void SequentialTextSet(benchmark::State &state) {
    // Two values taken in turn (whole decibels): every SET changes the volume.
    g_setRate = roundTrips(state, {deviceSetLine("-12"), deviceSetLine("-13")}, "GET_RSP");
}

void SequentialTextGet(benchmark::State &state) {
    g_getRate = roundTrips(state, {deviceGetLine()}, "GET_RSP");
}

void printRequestRates() {
    if (g_getRate <= 0)
        return;
    double load[3] = {-1, -1, -1};
    getloadavg(load, 3);
    std::printf("\nsequential text requests per second (load average %.2f %.2f %.2f)\n", load[0], load[1], load[2]);
    std::printf("device GET %.0f (goal at least 5000: %s)\n", g_getRate, g_getRate >= 5000 ? "met" : "NOT met");
    if (g_bareGetRate > 0) {
        const double ratio = g_getRate / g_bareGetRate;
        std::printf("bare responder GET %.0f; device to bare %.2f (goal at least 0.80: %s)\n", g_bareGetRate, ratio,
                    ratio >= 0.8 ? "met" : "NOT met");
    }
    if (g_setRate > 0) {
        const double ratio = g_setRate / g_getRate;
        std::printf("device SET %.0f; SET to GET %.2f (goal at least 0.50: %s)\n", g_setRate, ratio,
                    ratio >= 0.5 ? "met" : "NOT met");
    }
}

// The start-up's sleeps (1 s before the board-type file, 500 ms before the
// I/O-board interrupts, 1 s after the "Usrdai" thread, 10 ms twice, 500 ms
// after the MCU status).
constexpr double kPacedMs = 1000 + 500 + 1000 + 10 + 10 + 500;

// A log line of each stretch's end, in start-up order; each figure is the
// time since the previous line.
const std::pair<const char *, const char *> kSteps[] = {
    {"process_start", "Vorn_F wait for file"},                               // step 1
    {"board_type_and_check", "Vorn_F detected"},                             // steps 1-3 (1 s pause)
    {"identity_banner", "*** Starting"},                                     // steps 4-6
    {"lines_defaults_mac_ipc", "IPC Client started"},                        // steps 7-13
    {"audio_start", "Restore settings"},                                     // steps 14-19 (1.5 s pauses)
    {"restore", "settings_refresh"},                                         // step 19
    {"refresh_to_operational", "set state eVORNMCU_BOOT_StatM_Operational"}, // steps 20-26
    {"dante", "Create Dante module"},                                        // steps 26-30 (0.5 s pause)
    {"app_running", "Start mainloop"},                                       // steps 30-34
};

void StartUp(benchmark::State &state) {
    if (!systemUp()) {
        state.SkipWithError("device not running");
        return;
    }
    const std::string log = g_system->root() + "/app.log";
    std::vector<double> at(std::size(kSteps), -1);
    for (auto _ : state) {
        if (g_system->stopApp(SIGTERM, 30s) < 0) {
            state.SkipWithError("the application did not stop");
            return;
        }
        std::ifstream in(log);
        in.seekg(0, std::ios::end);
        std::string pending;
        const auto start = Clock::now();
        g_system->startApp();
        size_t step = 0;
        // The log is read as it grows; a line is stamped when it shows up.
        while (step < std::size(kSteps) && Clock::now() - start < 120s) {
            char buf[4096];
            in.clear();
            in.read(buf, sizeof(buf));
            pending.append(buf, static_cast<size_t>(in.gcount()));
            size_t eol;
            while (step < std::size(kSteps) && (eol = pending.find('\n')) != std::string::npos) {
                const std::string line = pending.substr(0, eol);
                pending.erase(0, eol + 1);
                for (size_t s = step; s < std::size(kSteps); ++s) {
                    if (line.find(kSteps[s].second) != std::string::npos) {
                        at[s] = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
                        step = s + 1;
                        break;
                    }
                }
            }
            if (in.gcount() == 0)
                std::this_thread::sleep_for(1ms);
        }
        if (!g_system->waitAnswering(30s))
            state.SkipWithError("the application does not answer after its start");
    }
    double previous = 0;
    for (size_t s = 0; s < std::size(kSteps); ++s) {
        // Milliseconds from the previous step's line (-1: the line never came).
        state.counters[std::to_string(s + 1) + "_" + kSteps[s].first + "_ms"] = at[s] < 0 ? -1 : at[s] - previous;
        if (at[s] >= 0)
            previous = at[s];
    }
    const double total = at[std::size(kSteps) - 1];
    state.counters["total_ms"] = total;
    state.counters["over_paced_ms"] = total < 0 ? -1 : total - kPacedMs;
}

BENCHMARK(BareResponderTextGet)->MinTime(2.0)->UseRealTime();
BENCHMARK(SequentialTextSet)->MinTime(2.0)->UseRealTime();
BENCHMARK(SequentialTextGet)->MinTime(2.0)->UseRealTime();
BENCHMARK(StartUp)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    g_system.reset();
    printRequestRates();
    benchmark::Shutdown();
    return 0;
}
