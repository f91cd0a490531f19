// hwtest_bench: hwtest_f as the production line runs it, on vorn-sim under a
// private root, measured from outside the process. Each figure is printed
// beside its goal.
//   restore: hwtest_f's CPU time while it restores its settings and pushes
//     every value to the simulated board (from the end of the quiet second
//     before the restore to the first saved.bin), as a share of that wall
//     time; goal at most 30 %.
//   idle: hwtest_f's CPU time over 10 s once it runs, as a share of one
//     core; goal at most 3 %.
//   zone volume SET: a peer on orvex-ipc sends a SET of zone 1's VOLUME and
//     polls the simulated DSP until its volume block (type 12, channel 1,
//     stage 1) holds the value; goals p50 at most 10 ms, p99 at most 50 ms.
// A short pass watches the idle program for 1 s and sends 5 SETs.
// A missed goal ends a full pass with 1. A fault ends either pass with 1: the
// program did not start or stop cleanly, the start-up saved nothing, a SET
// could not be sent or never reached the DSP (within kLostAfter).
#include "CmdTool.hpp"
#include "comm_system.hpp"
#include "sim/ControlClient.hpp"
#include "utilities/testing/BenchPass.hpp"

#include <command/cmd_names.hpp>
#include <ipc/Service.hpp>
#include <utilities/UniqueFd.hpp>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace commtest;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

const int kSets = orvex::bench::pick(300, 5);
// A SET whose value the DSP does not hold by then is lost, not slow.
constexpr auto kLostAfter = 30s;

// CPU time (user + system) of a process in seconds; -1 when it is gone.
double cpuSeconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    if (!std::getline(in, stat))
        return -1;
    // Fields after the command name (which may hold spaces) in parentheses.
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14)
            utime = std::stoull(field);
        if (i == 15)
            stime = std::stoull(field);
    }
    return double(utime + stime) / double(::sysconf(_SC_CLK_TCK));
}

double seconds(Clock::time_point t) {
    return std::chrono::duration<double>(t.time_since_epoch()).count();
}

void report(const char *what, double figure, const char *unit, const char *goal, bool met) {
    std::printf("%-44s %10.2f %-3s  goal %-12s %s\n", what, figure, unit, goal, met ? "met" : "NOT MET");
    std::fflush(stdout);
}

// One request line to vorn-sim's control socket (no helper process, so the
// polling costs a fraction of a millisecond).
std::string simControl(const std::string &root, const std::string &line) {
    return sim::controlLine(root + "/var/run/vorn-sim.sock", line);
}

// Word 2 (the gain) of zone 1's volume block, or a value no SET writes.
long zoneGain(const std::string &root) {
    std::istringstream words(simControl(root, "sharc-block 12 1 1"));
    std::string ok;
    long word = 0;
    if (!(words >> ok) || ok != "ok")
        return 1;
    for (int i = 0; i <= 2 && words >> word; ++i) {
    }
    return word;
}

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

// The CPU share of the restore, from samples (wall s, CPU s) taken during
// the start-up and the time saved.bin appeared. False when its goal is
// missed or the samples do not hold the save.
bool reportRestore(const std::vector<std::pair<double, double>> &samples, double savedAt) {
    size_t end = 0;
    while (end < samples.size() && samples[end].first < savedAt)
        ++end;
    if (end == 0 || end == samples.size()) {
        std::printf("restore: saved.bin not seen during the start-up\n");
        return false;
    }
    // Back from the save to the quiet second before the restore: the first
    // 200 ms stretch (going back) with under 5 % of a core.
    size_t start = end;
    for (size_t i = end; i > 0; --i) {
        size_t j = i;
        while (j > 0 && samples[i].first - samples[j].first < 0.2)
            --j;
        if (samples[i].first - samples[j].first >= 0.2 &&
            (samples[i].second - samples[j].second) / (samples[i].first - samples[j].first) < 0.05) {
            start = i;
            break;
        }
    }
    const double wall = samples[end].first - samples[start].first;
    const double cpu = samples[end].second - samples[start].second;
    std::printf("restore window: %.0f ms\n", wall * 1000);
    const bool met = wall > 0 && cpu / wall <= 0.30;
    report("restore and re-apply: CPU / wall time", wall > 0 ? 100 * cpu / wall : 0, "%", "<= 30 %", met);
    return met;
}

// The end of the run: hwtest_f stopped by TERM, as the production line stops
// it (exit status 0), and the exit status of the program.
int finish(CommSystem &sys, bool goalsMet, bool fault) {
    const int status = sys.stopApp(SIGTERM, 30s);
    if (status != 0) {
        if (status < 0)
            std::fprintf(stderr, "hwtest_f did not end within 30 s of TERM\n");
        else
            std::fprintf(stderr, "hwtest_f ended with status %d after TERM\n%s\n", status, sys.appLog().c_str());
        fault = true;
    }
    return fault || !orvex::bench::passes(goalsMet) ? 1 : 0;
}

} // namespace

int main() {
    CommSystem::Options options;
    options.device = true;
    options.communication = false;
    options.program = "hwtest_f";
    options.waitForMainloop = false;
    CommSystem sys(options);
    if (!sys.start()) {
        std::fprintf(stderr, "the system did not start\n%s\n", sys.appLog().c_str());
        return 1;
    }
    // The start-up, sampled every 5 ms until the main loop runs.
    const std::string saved = sys.root() + "/mnt/settings/saved.bin";
    std::vector<std::pair<double, double>> samples;
    double savedAt = 0;
    const auto until = Clock::now() + 300s;
    while (sys.appLog().find("Start mainloop") == std::string::npos && Clock::now() < until) {
        const double cpu = cpuSeconds(sys.appPid());
        if (cpu < 0)
            break;
        samples.emplace_back(seconds(Clock::now()), cpu);
        if (savedAt == 0 && fs::exists(saved))
            savedAt = samples.back().first;
        std::this_thread::sleep_for(5ms);
    }
    if (sys.appLog().find("Start mainloop") == std::string::npos) {
        std::fprintf(stderr, "hwtest_f did not start\n%s\n", sys.appLog().c_str());
        return 1;
    }
    bool goalsMet = reportRestore(samples, savedAt);
    // What the start-up sent the simulated board, to read the restore's figure by.
    std::printf("start-up traffic: spi %s; i2c %s; dsp %s\n", simControl(sys.root(), "spi stats").c_str(),
                simControl(sys.root(), "i2c stats").c_str(), simControl(sys.root(), "sharc-stats").c_str());

    std::this_thread::sleep_for(orvex::bench::pick<std::chrono::seconds>(3s, 0s)); // the threads' first passes
    const auto window = orvex::bench::pick<std::chrono::seconds>(10s, 1s);
    const double idle0 = cpuSeconds(sys.appPid());
    const auto t0 = Clock::now();
    std::this_thread::sleep_for(window);
    const double idle = (cpuSeconds(sys.appPid()) - idle0) / std::chrono::duration<double>(Clock::now() - t0).count();
    report(("idle over " + std::to_string(window.count()) + " s: share of one core").c_str(), 100 * idle, "%", "<= 3 %",
           idle <= 0.03);
    goalsMet = goalsMet && idle <= 0.03;
    // The start-up saves the restored settings: seen late on a loaded
    // machine it is a figure missed, never there a fault.
    if (!fs::exists(saved)) {
        std::fprintf(stderr, "hwtest_f running: no %s\n", saved.c_str());
        return finish(sys, goalsMet, true);
    }

    // The peer: a client of the hub, as the communication service is.
    const uint16_t ownIndex = 77;
    if (service_start((IpcAddress(eCmd_deviceType_CLIENT) << 16) | ownIndex, "/var/run/ipc.pid",
                      [](const ipc_msg_t &) {}) != 0) {
        std::fprintf(stderr, "no IPC client\n");
        return finish(sys, goalsMet, true);
    }
    for (int i = 0; i < 500 && !(ipc::Service::instance() && ipc::Service::instance()->handle() != 0); ++i)
        std::this_thread::sleep_for(10ms);
    if (!(ipc::Service::instance() && ipc::Service::instance()->handle() != 0)) {
        std::fprintf(stderr, "the IPC client got no handle from orvex-ipc within 5 s\n");
        service_stop();
        return finish(sys, goalsMet, true);
    }
    std::vector<double> latencies;
    int lost = 0, late = 0;
    for (int i = 0; i < kSets; ++i) {
        const int value = -100 * (10 + i % 2); // -10 dB, -11 dB: each SET a change
        std::vector<cmd_record_t> records;
        std::string error;
        cmdtool::Bytes message;
        if (!cmdtool::parseRecords({"0x200C0000", "VOLUME", "1:i16=" + std::to_string(value)}, &records, &error) ||
            !cmdtool::buildRequest(eCmd_msgKind_SET_REQ, 40, eCmd_deviceType_VORN_F, 1, eCmd_deviceType_CLIENT,
                                   ownIndex, records, &message, &error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            service_stop();
            return finish(sys, goalsMet, true);
        }
        const auto start = Clock::now();
        if (const int sent = ipc::Service::send(message.data(), uint32_t(message.size()), nullptr, eIpcMsg_data);
            sent != 0) {
            std::fprintf(stderr, "SET %d of %d: not sent (%d)\n", i + 1, kSets, sent);
            ++lost;
            break;
        }
        bool held = false;
        while (Clock::now() - start < kLostAfter && !(held = zoneGain(sys.root()) == value)) {
        }
        if (!held) {
            std::fprintf(stderr, "SET %d of %d (%d): the DSP's volume block did not hold it within %lld s\n", i + 1,
                         kSets, value, static_cast<long long>(kLostAfter.count()));
            ++lost;
            break;
        }
        latencies.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        late += latencies.back() > 1000 ? 1 : 0;
    }
    service_stop();
    std::printf("zone volume SETs: %zu held, %d of them after more than 1 s, %d lost\n", latencies.size(), late, lost);
    const double p50 = percentile(latencies, 0.50), p99 = percentile(latencies, 0.99);
    // No SET held: no figure, and no goal met.
    const bool held = !latencies.empty();
    report("zone volume SET until the DSP holds it: p50", p50, "ms", "<= 10 ms", held && p50 <= 10);
    report("zone volume SET until the DSP holds it: p99", p99, "ms", "<= 50 ms", held && p99 <= 50);
    goalsMet = goalsMet && held && p50 <= 10 && p99 <= 50;
    return finish(sys, goalsMet, lost != 0);
}
