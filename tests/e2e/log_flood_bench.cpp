// What the whole device writes to its logs under a flood of bad input:
// vorn-sim, the hub, vorn-f-app, the communication service, the event
// handler and the voice file player, as `make run` starts them, take bad text
// lines and binary blocks from ever new TCP connections and datagrams from
// ever new source ports, at full speed, for LOG_FLOOD_SECONDS (60; a short
// pass: 1). Printed: the lines and bytes every process wrote meanwhile, and
// their sum (goal: at most 2,000 lines, about 200 KB, across all processes).
// The device must answer a correct GET after the flood, in a short pass too.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bad_input.hpp"
#include "comm_system.hpp"
#include "utilities/testing/BenchPass.hpp"

using namespace commtest;

namespace {

struct Size {
    size_t lines = 0;
    size_t bytes = 0;
};

Size sizeOf(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    const std::string text = s.str();
    Size size;
    size.bytes = text.size();
    for (char c : text)
        size.lines += c == '\n';
    return size;
}

} // namespace

int main() {
    const char *env = std::getenv("LOG_FLOOD_SECONDS");
    const int seconds = env != nullptr && std::atoi(env) > 0 ? std::atoi(env) : orvex::bench::pick(60, 1);
    // The services' start-up lines are not the flood's; after it, what was
    // queued is worked off and logged.
    const auto settle = orvex::bench::pick<std::chrono::seconds>(3s, 0s);
    CommSystem sys({.device = true, .services = {"orvex-eventhandler", "orvex-voicefileplayer"}});
    if (!sys.start()) {
        std::fprintf(stderr, "the device did not start\n%s\n", sys.appLog().c_str());
        return 1;
    }
    const std::vector<std::pair<std::string, std::string>> logs = {
        {"orvex-ipc", sys.root() + "/ipc.log"},
        {"vorn-f-app", sys.root() + "/app.log"},
        {"orvex-communication", sys.root() + "/comm.log"},
        {"orvex-eventhandler", sys.root() + "/orvex-eventhandler.log"},
        {"orvex-voicefileplayer", sys.root() + "/orvex-voicefileplayer.log"},
        {"vorn-sim", sys.root() + "/sim.log"}};
    std::this_thread::sleep_for(settle);
    std::vector<Size> before;
    for (const auto &log : logs)
        before.push_back(sizeOf(log.second));

    std::atomic<bool> stop{false};
    std::atomic<size_t> connections{0}, datagrams{0};
    std::vector<std::thread> attackers;
    for (int t = 0; t < 6; ++t) {
        attackers.emplace_back([&] {
            while (!stop)
                connections += floodConnection(400) ? 1 : 0;
        });
    }
    for (int t = 0; t < 2; ++t) {
        attackers.emplace_back([&, t] {
            for (int seed = t; !stop; seed += 2) {
                floodDatagrams(200, seed);
                datagrams += 200;
            }
        });
    }
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    stop = true;
    for (auto &t : attackers)
        t.join();
    std::this_thread::sleep_for(settle);
    const bool answers = sys.waitAnswering(10s);

    std::printf("log flood: %d s, %zu TCP connections (400 lines, 100 blocks each), %zu datagrams\n", seconds,
                connections.load(), datagrams.load());
    std::printf("%-24s %10s %12s\n", "process", "lines", "bytes");
    Size total;
    for (size_t i = 0; i < logs.size(); ++i) {
        const Size after = sizeOf(logs[i].second);
        const Size added{after.lines - before[i].lines, after.bytes - before[i].bytes};
        total.lines += added.lines;
        total.bytes += added.bytes;
        std::printf("%-24s %10zu %12zu\n", logs[i].first.c_str(), added.lines, added.bytes);
    }
    std::printf("%-24s %10zu %12zu  (goal: at most 2000 lines)\n", "all", total.lines, total.bytes);
    std::printf("a correct GET after the flood: %s\n", answers ? "answered" : "NOT answered");
    return orvex::bench::passes(total.lines <= 2000) && answers ? 0 : 1;
}
