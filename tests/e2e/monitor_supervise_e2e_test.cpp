// orvex-monitor supervising real programs under a private root.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "e2e_support.hpp"
#include "monitor_system.hpp"
#include "utilities/testing/ProcessState.hpp"

using monitortest::MonitorRun;
using monitortest::slurp;
using orvex::testing::processAlive;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Children of pid that are zombies.
std::set<pid_t> zombiesOf(pid_t parent) {
    std::set<pid_t> zombies;
    for (const auto &entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const std::string stat = slurp(entry.path().string() + "/stat");
        const size_t close = stat.rfind(')');
        if (close == std::string::npos)
            continue;
        char state = 0;
        int ppid = 0;
        if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == parent && state == 'Z')
            zombies.insert(pid_t(std::stoi(name)));
    }
    return zombies;
}

} // namespace

TEST(MonitorSupervision, StartsRestartsAndStopsItsPrograms) {
    MonitorRun run("supervision");
    for (const char *name : {"mon-e2e-forever", "mon-e2e-args", "mon-e2e-quitter"})
        run.installChild(name);
    run.setAppsFile(R"({"release":"V2.1.0+7",
        "orvexenv":[{"MONITOR_A":"one"},{"MONITOR_B":2}],
        "orvexapps":[)" +
                    MonitorRun::appEntry("mon-e2e-forever", "forever") + "," +
                    MonitorRun::appEntry("mon-e2e-args", " forever -a  -b c ") + "," +
                    MonitorRun::appEntry("mon-e2e-missing", "forever") + "," +
                    MonitorRun::appEntry("mon-e2e-quitter", "exit") + "]}");
    ASSERT_TRUE(run.start());
    ASSERT_TRUE(run.waitFor("configured 4 apps"));
    EXPECT_EQ(run.count("setting 2 environment variables"), 1);
    EXPECT_EQ(slurp(run.path("/var/volatile/orvex-monitor/release")), "2.1.0+7");
    EXPECT_EQ(slurp(run.path("/var/run/orvexmonitor")), std::to_string(run.pid()));

    // Arguments and environment as the program sees them.
    const pid_t forever = run.waitChildPid("mon-e2e-forever");
    ASSERT_NE(forever, 0);
    ASSERT_NE(run.waitChildPid("mon-e2e-args"), 0);
    EXPECT_EQ(slurp(run.path("/tmp/mon-e2e-args.args")), "forever\n-a\n-b\nc\nMONITOR_A=one\nMONITOR_B=2\n");
    EXPECT_EQ(run.commands(), "killall mon-e2e-forever mon-e2e-args mon-e2e-missing mon-e2e-quitter\n");

    // A missing program is supervised like the others and stops nothing.
    EXPECT_TRUE(run.waitFor("Application mon-e2e-missing(PID:"));
    EXPECT_TRUE(run.waitFor("exited with status 2"));
    EXPECT_TRUE(run.waitFor("Restarting application \"mon-e2e-missing\" after 5 s"));
    EXPECT_TRUE(run.waitFor("Restarting application \"mon-e2e-quitter\" after 5 s"));
    EXPECT_TRUE(processAlive(forever));

    // A killed program is reaped, logged and started again.
    kill(forever, SIGKILL);
    EXPECT_TRUE(
        run.waitFor("Application mon-e2e-forever(PID:" + std::to_string(forever) + ") killed by signal 9 (Killed)"));
    EXPECT_TRUE(run.waitFor("Restarting application \"mon-e2e-forever\" after 5 s"));
    const pid_t again = run.waitChildPid("mon-e2e-forever", forever);
    EXPECT_NE(again, 0);
    // A program that just ended waits for the next pass; none stays. The
    // programs that quit keep ending, so there is a moment with no zombie
    // (one that stays would fill every moment).
    std::set<pid_t> left;
    EXPECT_TRUE(e2e::waitUntil(
        [&] {
            left = zombiesOf(run.pid());
            return left.empty();
        },
        30s))
        << "a zombie stays: " << *left.begin();

    run.signal(SIGTERM);
    EXPECT_EQ(run.wait(40000), 0);
    const std::string out = run.output();
    EXPECT_NE(out.find("terminating app mon-e2e-forever (" + std::to_string(again) + ")"), std::string::npos);
    EXPECT_NE(out.find("terminated all apps"), std::string::npos);
    EXPECT_NE(out.find("Orvex-Monitor stopped"), std::string::npos);
    EXPECT_FALSE(fs::exists(run.path("/var/run/orvexmonitor")));
    EXPECT_FALSE(fs::exists(run.path("/var/volatile/orvex-monitor")));
    EXPECT_FALSE(processAlive(again));
}

// Started with standard output closed (or all three standard descriptors),
// the monitor has /dev/null there before it opens anything: its pid file
// (the first file it opens) holds only its pid even after the lines it
// logged once it had opened it, and its log goes nowhere but /dev/null.
TEST(MonitorSupervision, StartedWithClosedStandardDescriptorsItsPidFileHoldsOnlyItsPid) {
    const std::vector<std::vector<int>> cases{{STDOUT_FILENO}, {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}};
    for (const std::vector<int> &closed : cases) {
        std::string name = "closed";
        for (const int fd : closed)
            name += "-" + std::to_string(fd);
        SCOPED_TRACE(name);
        MonitorRun run(name);
        run.installChild("mon-e2e-forever");
        run.setAppsFile("{\"release\":\"1.0.0\",\"orvexapps\":[" + MonitorRun::appEntry("mon-e2e-forever", "forever") +
                        "]}");
        run.closeAtStart(closed);
        ASSERT_TRUE(run.start());
        // Its program runs: the monitor has logged its configuration (level
        // debug) after it opened its pid file.
        ASSERT_NE(run.waitChildPid("mon-e2e-forever"), 0);
        EXPECT_EQ(slurp(run.path("/var/run/orvexmonitor")), std::to_string(run.pid()));
        for (const int fd : closed)
            EXPECT_EQ(e2e::descriptorTarget(run.pid(), fd), "/dev/null") << "descriptor " << fd;
    }
}

// With its standard output a full pipe that nobody reads, at level error
// (a thread's error line waits to be written) as at level info (the start
// of a program says so), the monitor starts its program again and again as
// with its output free; once the pipe is read, it says how many lines it
// dropped meanwhile.
TEST(MonitorSupervision, KeepsStartingItsProgramWhileNobodyReadsItsOutput) {
    for (const std::string level : {"error", "info"}) {
        SCOPED_TRACE("level " + level);
        MonitorRun run("full-output-" + level);
        run.setLogLevel(level);
        run.installChild("mon-e2e-forever");
        run.setAppsFile("{\"release\":\"1.0.0\",\"orvexapps\":[" + MonitorRun::appEntry("mon-e2e-forever", "forever") +
                        "]}");
        run.fillStandardOutput();
        ASSERT_TRUE(run.start());
        pid_t last = 0;
        for (int start = 1; start <= 3; ++start) {
            const pid_t pid = run.waitChildPid("mon-e2e-forever", last);
            ASSERT_NE(pid, 0) << "start " << start << " did not come";
            kill(pid, SIGKILL);
            last = pid;
        }
        const std::string said = "of this log dropped: standard output took nothing more for a while";
        const std::string out = run.readOutput(said);
        EXPECT_EQ(e2e::countOf(out, said), 1u) << out.substr(std::min(out.size(), out.find_first_not_of('.')));
    }
}

TEST(MonitorSupervision, AProgramIgnoringSigtermIsKilledAndASecondMonitorRefused) {
    MonitorRun run("stubborn");
    run.installChild("mon-e2e-stubborn");
    run.setAppsFile("{\"release\":\"1.0.0\",\"orvexapps\":[" + MonitorRun::appEntry("mon-e2e-stubborn", "ignore-term") +
                    "]}");
    ASSERT_TRUE(run.start());
    const pid_t stubborn = run.waitChildPid("mon-e2e-stubborn");
    ASSERT_NE(stubborn, 0);

    // A second monitor on the same root leaves the first one's pid file.
    {
        ipctest::Process second;
        const std::string root = run.root();
        second.start({root + "/prog/orvex-monitor"}, root + "/second.log", [root] {
            setenv("ORVEX_ROOT", root.c_str(), 1);
            setenv("ORVEX_COMMAND_DIR", (root + "/cmd").c_str(), 1);
        });
        EXPECT_EQ(second.wait(30000), 1);
        EXPECT_EQ(slurp(run.path("/var/run/orvexmonitor")), std::to_string(run.pid()));
    }

    run.signal(SIGTERM);
    EXPECT_EQ(run.wait(40000), 0);
    const std::string out = run.output();
    EXPECT_NE(out.find("force stop app mon-e2e-stubborn (" + std::to_string(stubborn) + ")"), std::string::npos);
    EXPECT_NE(out.find("killed all apps"), std::string::npos);
    EXPECT_NE(out.find("Orvex-Monitor stopped"), std::string::npos);
    EXPECT_FALSE(fs::exists(run.path("/var/run/orvexmonitor")));
    EXPECT_FALSE(processAlive(stubborn));
}

TEST(MonitorSupervision, BadAppsFilesGetTheirAnswerAndOneLine) {
    const struct {
        const char *what;
        const char *apps; // nullptr: no apps file
        int status;       // -1: keeps running (stopped by the test)
        const char *line;
    } rows[] = {
        {"missing", nullptr, 1, "apps file unreadable"},
        {"not JSON", "{\"orvexapps\":[", -1, "configured 0 apps"},
        {"relative directory", "{\"orvexapps\":[{\"filename\":\"a\",\"directory\":\"usr/bin\"}]}", 1,
         "configured 0 apps"},
        {"apps not an array", "{\"orvexapps\":{\"filename\":\"a\"}}", -1,
         "m_tokens[m_currentIdx].type == type_e::array"},
        {"environment not objects", "{\"orvexenv\":[\"A\"],\"orvexapps\":[]}", -1,
         "m_tokens[m_currentIdx].type == type_e::object"},
        {"empty variable name", "{\"orvexenv\":[{\"\":\"x\"}],\"orvexapps\":[]}", 1, "faulty environment"},
    };
    int index = 0;
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        MonitorRun run("bad-apps-" + std::to_string(index++));
        if (row.apps)
            run.setAppsFile(row.apps);
        else
            std::filesystem::remove(run.path("/opt/orvexapps.json"));
        ASSERT_TRUE(run.start());
        EXPECT_TRUE(run.waitFor(row.line));
        if (row.status < 0) {
            EXPECT_TRUE(run.waitFor("Start checking for updates"));
            run.signal(SIGTERM);
            EXPECT_EQ(run.wait(30000), 0);
        } else {
            EXPECT_EQ(run.wait(30000), row.status);
            EXPECT_EQ(run.commands(), ""); // nothing was started or killed
        }
        EXPECT_FALSE(std::filesystem::exists(run.path("/var/run/orvexmonitor")));
    }
}

// Started outside ctest (no ORVEX_TEST_BIN_DIR), a run stops before it
// removes or makes anything: its folder would be one at the host's top.
TEST(MonitorSupervision, ARunWithoutTheBuildsTestFolderTouchesNothing) {
    const std::string bin = monitortest::env("ORVEX_TEST_BIN_DIR");
    ASSERT_FALSE(bin.empty());
    const bool before = fs::exists("/monitor-e2e");
    unsetenv("ORVEX_TEST_BIN_DIR");
    EXPECT_THROW(MonitorRun("no-test-folder"), std::runtime_error);
    setenv("ORVEX_TEST_BIN_DIR", bin.c_str(), 1);
    EXPECT_EQ(fs::exists("/monitor-e2e"), before);
}
