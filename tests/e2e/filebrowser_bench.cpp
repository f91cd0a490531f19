// filebrowser-setup against the stand-in browser, release build:
//   start: from the configurator's start to the browser serving (goal: 1 s);
//   exit: from SIGTERM to the configurator's exit, less the export the
//   stand-in does meanwhile (goal: 300 ms on top of the export).
// The stand-in is a python3 program, so each of its calls costs a start of
// the interpreter; that cost is measured apart and shown beside the figures.
// A short pass makes one run and gives no verdict on the goals; a fault ends
// either pass with 1 (the browser does not start, the configurator does not
// end with 0, an export fails).
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "filebrowser_root.hpp"
#include "utilities/CommandRunner.hpp"
#include "utilities/testing/BenchPass.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using ms = std::chrono::duration<double, std::milli>;
const int kRuns = orvex::bench::pick(10, 1);

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The two exports of a stop, run by hand on the database of a root whose
// browser serves, with the stand-in's program; -1 when one failed.
double exportCost(fbtest::FileBrowserRoot &root) {
    orvex::CommandRunner runner;
    const std::string program = (root.programFolder / "filebrowser.bin").string();
    const std::string db = root.database.string();
    const auto begin = Clock::now();
    for (const char *what : {"config", "users"}) {
        const std::string file = (root.root / ("bench-" + std::string(what) + ".json")).string();
        const orvex::CommandResult result = runner.run({program, what, "export", file, "-d", db});
        if (!result.ok()) {
            std::fprintf(stderr, "%s export failed (status %d): %s\n", what, result.status, result.errors.c_str());
            return -1;
        }
    }
    return ms(Clock::now() - begin).count();
}

} // namespace

int main() {
    std::vector<double> starts, exits, exports, commands;
    for (int run = 0; run < kRuns; ++run) {
        fbtest::FileBrowserRoot root;
        // A second start, as on a device that has been set up before.
        for (int pass = 0; pass < 2; ++pass) {
            const size_t before = root.commandLines().size();
            root.start();
            if (!root.waitEvent("serving", static_cast<size_t>(pass) + 1, std::chrono::seconds(60))) {
                std::fprintf(stderr, "the browser did not start\n%s\n", fbtest::readText(root.output).c_str());
                return 1;
            }
            const double start = ms(Clock::now() - root.started()).count();
            const size_t startCommands = root.commandLines().size() - before;
            const double exportMs = exportCost(root);
            if (exportMs < 0)
                return 1;
            const auto signalled = Clock::now();
            root.signal(SIGTERM);
            if (root.waitExit(std::chrono::seconds(60)) != 0) {
                std::fprintf(stderr, "filebrowser-setup did not end with 0\n");
                return 1;
            }
            if (pass == 1) {
                starts.push_back(start);
                exits.push_back(ms(Clock::now() - signalled).count());
                exports.push_back(exportMs);
                commands.push_back(static_cast<double>(startCommands));
            }
        }
    }
    double load[3] = {0, 0, 0};
    getloadavg(load, 3);
    const double start = median(starts), exit = median(exits), exportMs = median(exports);
    std::printf("filebrowser-setup against the stand-in, median of %d runs (load average %.2f %.2f %.2f)\n", kRuns,
                load[0], load[1], load[2]);
    const double call = exportMs / 2, startCalls = median(commands);
    std::printf("one stand-in call (python3 start included): %.1f ms\n", call);
    std::printf("start to browser running: %.1f ms (goal at most 1000: %s); %.0f stand-in calls in it\n", start,
                start <= 1000 ? "met" : "NOT met", startCalls);
    std::printf("SIGTERM to exit: %.1f ms, of which the export %.1f ms; beyond the export %.1f ms (goal at most 300: "
                "%s)\n",
                exit, exportMs, exit - exportMs, exit - exportMs <= 300 ? "met" : "NOT met");
    return orvex::bench::passes(start <= 1000 && exit - exportMs <= 300) ? 0 : 1;
}
