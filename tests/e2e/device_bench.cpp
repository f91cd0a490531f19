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
//   StartUp (StartUpU: vorn-u-app on a Vorn U): vorn-f-app started again on the running system; the time from
//     its start to each step's first log line, up to "Start mainloop" (the
//     application runs). The start-up's own waits, pacing and polling periods
//     (every sleep of 1 ms or more its thread asks for, noted by the preloaded
//     sleep meter) add up to prescribed_ms; the goal is a total of at most
//     prescribed_ms + 1,000 ms (over_paced_ms <= 1000). Each stretch's
//     _over_ms is its time beyond its own sleeps; short_polls counts the
//     sleeps under 1 ms (the SHARC mailbox polls every 20 us for an answer).
// A fault ends a benchmark with an error (exit status 1, in a short pass
// too): a request answered with anything but its GET_RSP or not within 10 s
// (a SET lost), a start-up that does not reach "Start mainloop".
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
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
#include "sleep_meter.hpp"
#include "utilities/testing/BenchMain.hpp"
#include "utilities/testing/BenchPass.hpp"

using namespace commtest;

namespace {

using Model = CommSystem::Options::Model;
std::unique_ptr<CommSystem> g_system;
bool g_device = false;
Model g_model = Model::F;

// The device (of the model), or (device false) the service with its bare
// test responder; one at a time.
bool systemUp(bool device = true, Model model = Model::F) {
    if (g_system && g_device == device && g_model == model)
        return true;
    g_system.reset();
    g_device = device;
    g_model = model;
    g_system = std::make_unique<CommSystem>(CommSystem::Options{.device = device, .model = model});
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
        std::string r = readTextLine(fd, 10s);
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
    if (errors != 0)
        state.SkipWithError((std::to_string(errors) + " requests without their answer").c_str());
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

// The sleeps of the application's start-up thread, noted by the sleep meter
// preloaded into it: a file below the root, mapped here while it runs.
class SleepMeter {
public:
    explicit SleepMeter(const std::string &path) : m_path(path) {
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0)
            return;
        if (::ftruncate(fd, sizeof(sleepmeter::File)) == 0) {
            void *map = ::mmap(nullptr, sizeof(sleepmeter::File), PROT_READ, MAP_SHARED, fd, 0);
            if (map != MAP_FAILED)
                m_file = static_cast<const sleepmeter::File *>(map);
        }
        ::close(fd);
    }
    ~SleepMeter() {
        if (m_file != nullptr)
            ::munmap(const_cast<sleepmeter::File *>(m_file), sizeof(sleepmeter::File));
    }
    SleepMeter(const SleepMeter &) = delete;
    SleepMeter &operator=(const SleepMeter &) = delete;
    bool valid() const { return m_file != nullptr; }

    // Starts the application with the meter preloaded.
    bool startApp(CommSystem &system) const {
        ::setenv("LD_PRELOAD", ORVEX_SLEEP_METER_LIB, 1);
        ::setenv("ORVEX_SLEEP_METER", m_path.c_str(), 1);
        const bool started = system.startApp();
        ::unsetenv("LD_PRELOAD");
        ::unsetenv("ORVEX_SLEEP_METER");
        return started;
    }
    // The sleeps that were over by `at` (the main loop's first sleep, begun
    // just after its log line, is not): milliseconds of the prescribed ones,
    // and how many short polls.
    struct Slept {
        double prescribedMs = 0;
        double polls = 0;
    };
    Slept sleptBefore(Clock::time_point at) const {
        const auto atNs =
            static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch()).count());
        const uint64_t count = std::min(__atomic_load_n(&m_file->count, __ATOMIC_ACQUIRE), sleepmeter::kCapacity);
        Slept slept;
        for (uint64_t i = 0; i < count; ++i) {
            const sleepmeter::Record &r = m_file->records[i];
            if (r.startNs + r.requestedNs > atNs)
                continue;
            if (r.requestedNs >= sleepmeter::kPrescribedNs)
                slept.prescribedMs += double(r.requestedNs) / 1e6;
            else
                slept.polls += 1;
        }
        return slept;
    }

private:
    std::string m_path;
    const sleepmeter::File *m_file = nullptr;
};

// A log line of each stretch's end, in start-up order; each figure is the
// time since the previous line.
using Steps = std::vector<std::pair<const char *, const char *>>;
const Steps kSteps = {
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
// Model U asks the board MCU at once (it writes the board-type file): no
// wait for the file.
const Steps kStepsU = {
    {"board_type_and_check", "Vorn_U detected"},
    {"identity_banner", "*** Starting"},
    {"lines_defaults_mac_ipc", "IPC Client started"},
    {"audio_start", "Restore settings"},
    {"restore", "settings_refresh"},
    {"refresh_to_operational", "set state eVORNMCU_BOOT_StatM_Operational"},
    {"dante", "Create Dante module"},
    {"app_running", "Start mainloop"},
};

void startUp(benchmark::State &state, Model model, const Steps &kSteps) {
    if (!systemUp(true, model)) {
        state.SkipWithError("device not running");
        return;
    }
    const std::string log = g_system->root() + "/app.log";
    std::vector<double> at(std::size(kSteps), -1);
    std::vector<double> slept(std::size(kSteps), -1); // prescribed milliseconds up to each step's line
    double prescribed = -1, polls = -1;
    for (auto _ : state) {
        if (g_system->stopApp(SIGTERM, 30s) < 0) {
            state.SkipWithError("the application did not stop");
            return;
        }
        std::ifstream in(log);
        in.seekg(0, std::ios::end);
        std::string pending;
        SleepMeter meter(g_system->root() + "/sleep-meter");
        const auto start = Clock::now();
        if (!meter.valid() || !meter.startApp(*g_system)) {
            state.SkipWithError("the application did not start");
            return;
        }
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
                        const auto now = Clock::now();
                        at[s] = std::chrono::duration<double, std::milli>(now - start).count();
                        step = s + 1;
                        const SleepMeter::Slept before = meter.sleptBefore(now);
                        slept[s] = before.prescribedMs;
                        if (step == std::size(kSteps)) {
                            prescribed = before.prescribedMs;
                            polls = before.polls;
                        }
                        break;
                    }
                }
            }
            if (in.gcount() == 0)
                std::this_thread::sleep_for(1ms);
        }
        if (step < std::size(kSteps)) {
            state.SkipWithError(
                ("the start-up did not reach \"" + std::string(kSteps[step].second) + "\" within 120 s").c_str());
            break;
        }
        if (!g_system->waitAnswering(30s))
            state.SkipWithError("the application does not answer after its start");
    }
    double previous = 0, previousSlept = 0;
    for (size_t s = 0; s < std::size(kSteps); ++s) {
        // Milliseconds from the previous step's line (-1: the line never
        // came), and how much of them was not the start-up's own sleeps.
        const std::string name = std::to_string(s + 1) + "_" + kSteps[s].first;
        state.counters[name + "_ms"] = at[s] < 0 ? -1 : at[s] - previous;
        state.counters[name + "_over_ms"] = at[s] < 0 ? -1 : (at[s] - previous) - (slept[s] - previousSlept);
        if (at[s] >= 0) {
            previous = at[s];
            previousSlept = slept[s];
        }
    }
    const double total = at[std::size(kSteps) - 1];
    state.counters["total_ms"] = total;
    state.counters["prescribed_ms"] = prescribed;
    state.counters["short_polls"] = polls;
    state.counters["over_paced_ms"] = total < 0 || prescribed < 0 ? -1 : total - prescribed;
}

void StartUp(benchmark::State &state) {
    startUp(state, Model::F, kSteps);
}

// The same on the Vorn U device (vorn-u-app on a simulated Vorn U board).
void StartUpU(benchmark::State &state) {
    startUp(state, Model::U, kStepsU);
}

BENCHMARK(BareResponderTextGet)->MinTime(orvex::bench::minTime(2.0))->UseRealTime();
BENCHMARK(SequentialTextSet)->MinTime(orvex::bench::minTime(2.0))->UseRealTime();
BENCHMARK(SequentialTextGet)->MinTime(orvex::bench::minTime(2.0))->UseRealTime();
BENCHMARK(StartUp)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(StartUpU)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    const int status = orvex::bench::runSpecifiedBenchmarks();
    g_system.reset();
    printRequestRates();
    benchmark::Shutdown();
    return status;
}
