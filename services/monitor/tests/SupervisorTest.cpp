// The supervisor on a stepped clock with recorded processes: the restart
// rule, the reaping texts and the stop sequence.
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <deque>
#include <pthread.h>
#include <set>
#include <sys/wait.h>

#include "Supervisor.hpp"
#include "log/testing/LogCapture.hpp"
#include "utilities/ThreadUtils.hpp"

using monitor::App;
using monitor::Supervisor;
using orvex::log::testing::LogCapture;

namespace {

// The time in milliseconds that the supervisor sees. It moves only when a test sets it or the
// supervisor's sleep callback adds to it, so waits of many seconds take no real time.
uint64_t g_nowMs = 0;
uint64_t steppedClock() {
    return g_nowMs;
}

// Wait statuses as waitpid reports them.
int exitedWith(int code) {
    // The exit code sits in the second byte and the low byte is zero: code 3 gives 0x0300.
    return (code & 0xff) << 8;
}
int killedBy(int signal) {
    // The low seven bits hold the signal: SIGKILL gives 0x09.
    return signal & 0x7f;
}

// Stands in for the system. spawn() hands out process ids from 100 upwards, kill() records the
// signal and queues the end of the child, and reap() takes one queued end per call. Tests can also
// queue an end themselves, with whatever status they need.
struct FakeProcesses : monitor::ProcessControl {
    pid_t next = 100;
    std::vector<int64_t> delays; // of each spawn
    std::vector<std::pair<pid_t, int>> signals;
    std::deque<std::pair<pid_t, int>> ended;
    std::set<pid_t> ignoreTerm;

    pid_t spawn(const std::vector<std::string> &, int64_t delayNs) override {
        delays.push_back(delayNs);
        return next++;
    }
    int kill(pid_t pid, int signal) override {
        signals.emplace_back(pid, signal);
        // A child in ignoreTerm survives SIGTERM but not SIGKILL, as a real process may block the
        // first and not the second.
        if (signal == SIGKILL || !ignoreTerm.count(pid))
            ended.emplace_back(pid, killedBy(signal));
        return 0;
    }
    pid_t reap(int &status) override {
        // 0 means that no child has ended, as from waitpid with WNOHANG, and so ends the reaping.
        if (ended.empty())
            return 0;
        const auto [pid, st] = ended.front();
        ended.pop_front();
        status = st;
        return pid;
    }
};

class SupervisorTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_nowMs = 1000000;
        thrd_setMonotonicSource(steppedClock);
    }
    // Takes the stepped clock away again, so that later tests do not run on a time that stands
    // still.
    void TearDown() override { thrd_setMonotonicSource(nullptr); }

    App &addApp(const std::string &name) {
        App app;
        app.path = Path("/usr/bin/" + name, Path::type_e::file);
        supervisor.apps().push_back(app);
        return supervisor.apps().back();
    }

    LogCapture log;
    FakeProcesses processes;
    // The sleep callback moves the clock on by the time asked for. Without that, a wait measured
    // on this clock would never end.
    Supervisor supervisor{processes, [](uint32_t ms) { g_nowMs += ms; }};
};

} // namespace

// The rows build on each other, because the restart count lives on in the app. The first four
// restarts wait 5 s, from the fifth on it is 60 s. A run of 59999 ms still counts as short; 60000
// ms sets the count to 0 and the next start is treated as a first one.
TEST_F(SupervisorTest, RestartRuleGrowsTheDelayAndResetsAfterAMinuteUp) {
    addApp("quitter");
    supervisor.startStopped();
    ASSERT_EQ(processes.delays.size(), 1u);
    EXPECT_EQ(processes.delays[0], 100000000);
    EXPECT_TRUE(log.contains("Starting application \"quitter\""));

    // Each row: how long the program ran after its start, then the delay
    // the next start must have (seconds; 0 means the first-start 0.1 s).
    const struct {
        int64_t ranMs;
        int64_t delayS;
        int restarts;
    } rows[] = {
        {0, 5, 1},  {1000, 5, 2},   {0, 5, 3},     {0, 5, 4},      {0, 60, 5},
        {0, 60, 6}, {59999, 60, 7}, {60000, 0, 0}, {120000, 0, 0}, {10, 5, 1},
    };
    for (const auto &row : rows) {
        App &app = supervisor.apps()[0];
        // startAt is in nanoseconds and already includes the start delay, so the run time counts
        // from the real start. The first start at 1000000 ms with 0.1 s delay gives 1000100 ms;
        // the first row ends the program right there, and the next start is then due at 1005100
        // ms.
        g_nowMs = uint64_t(app.startAt / 1000000 + row.ranMs);
        processes.ended.emplace_back(app.pid, exitedWith(0));
        log.clear();
        supervisor.reap();
        EXPECT_EQ(app.pid, -1);
        supervisor.startStopped();
        SCOPED_TRACE("ran " + std::to_string(row.ranMs) + " ms");
        EXPECT_EQ(app.restarts, row.restarts);
        if (row.delayS == 0) {
            EXPECT_EQ(processes.delays.back(), 100000000);
            EXPECT_TRUE(log.contains("Starting application \"quitter\""));
        } else {
            EXPECT_EQ(processes.delays.back(), row.delayS * 1000000000);
            EXPECT_TRUE(log.contains("Restarting application \"quitter\" after " + std::to_string(row.delayS) + " s"));
        }
        EXPECT_EQ(app.startAt, int64_t(g_nowMs) * 1000000 + processes.delays.back());
    }
}

TEST_F(SupervisorTest, ReapingNamesHowEachChildEnded) {
    addApp("a");
    addApp("b");
    addApp("c");
    supervisor.startStopped();
    const struct {
        int status;
        const char *text;
    } rows[] = {
        {exitedWith(3), "[W]: Application a(PID:100) exited with status 3"},
        {killedBy(SIGKILL), "[W]: Application b(PID:101) killed by signal 9 (Killed)"},
        {0x137f, "[W]: Application c(PID:102) stopped by signal 19 (Stopped (signal))"},
    };
    // Matches the ids that FakeProcesses gave to a, b and c in the order they were started.
    pid_t pid = 100;
    for (const auto &row : rows)
        processes.ended.emplace_back(pid++, row.status);
    // Never started by the supervisor; a single reap() has to take this one along with the three
    // known children.
    processes.ended.emplace_back(555, exitedWith(0));
    supervisor.reap();
    for (const auto &row : rows)
        EXPECT_TRUE(log.contains(row.text)) << row.text;
    EXPECT_TRUE(log.contains("[W]: An unknown child 555 has quit!"));
    for (const App &app : supervisor.apps())
        EXPECT_EQ(app.pid, -1);
}

// polite ends at SIGTERM; stubborn, the second start and so process 101, needs SIGKILL. The
// closing message is "killed all apps" as soon as one app had to be forced.
TEST_F(SupervisorTest, StopWaitsTenSecondsThenKills) {
    addApp("polite");
    addApp("stubborn");
    supervisor.startStopped();
    processes.ignoreTerm.insert(101);
    const uint64_t start = g_nowMs;
    supervisor.terminateApps();

    EXPECT_TRUE(log.contains("[I]: terminating app polite (100)"));
    EXPECT_TRUE(log.contains("[I]: terminating app stubborn (101)"));
    EXPECT_TRUE(log.contains("[I]: force stop app stubborn (101)"));
    EXPECT_FALSE(log.contains("force stop app polite"));
    EXPECT_TRUE(log.contains("[I]: killed all apps"));
    EXPECT_FALSE(log.contains("terminated all apps"));
    // The ten seconds are the grace time after SIGTERM; the upper bound leaves one second for the
    // end of the killed app to be noticed.
    EXPECT_GE(g_nowMs - start, 10000u);
    EXPECT_LE(g_nowMs - start, 11000u);
    EXPECT_FALSE(supervisor.anyRunning());

    // All gone at the first look: no waiting at all.
    log.clear();
    // Both apps are down by now, so this starts them again under new ids, and this time both obey
    // SIGTERM.
    supervisor.startStopped();
    const uint64_t again = g_nowMs;
    processes.ignoreTerm.clear();
    supervisor.terminateApps();
    EXPECT_TRUE(log.contains("[I]: terminated all apps"));
    EXPECT_EQ(g_nowMs, again);
}

TEST_F(SupervisorTest, AnUnkillableChildEndsTheStopWithoutAMessage) {
    // Records signals but never queues an end, so reap() has nothing to report even after SIGKILL.
    struct Unkillable : FakeProcesses {
        int kill(pid_t pid, int signal) override {
            signals.emplace_back(pid, signal);
            return 0;
        }
    } unkillable;
    // The fixture's supervisor is tied to the obedient processes, so this test needs its own, on
    // the same stepped clock.
    Supervisor stuck(unkillable, [](uint32_t ms) { g_nowMs += ms; });
    App app;
    app.path = Path("/usr/bin/zombie", Path::type_e::file);
    stuck.apps().push_back(app);
    stuck.startStopped();
    const uint64_t start = g_nowMs;
    stuck.terminateApps();
    // Ten seconds after SIGTERM and as long again after SIGKILL; then the stop gives up, so that
    // the monitor does not hang on one child.
    EXPECT_GE(g_nowMs - start, 20000u);
    EXPECT_FALSE(log.contains("killed all apps"));
    EXPECT_FALSE(log.contains("terminated all apps"));
    // Signals are not repeated while waiting: the single child gets two in all.
    EXPECT_EQ(unkillable.signals.size(), 2u);
}

// The start of a program runs no fork handler: its child needs none, and
// a handler may wait for what the monitor's other threads hold. The
// program runs all the same.
TEST(SystemProcessControlTest, AStartRunsNoForkHandler) {
    // Static because pthread_atfork takes plain function pointers, so the handler can capture
    // nothing. POSIX has no call to remove a handler; it stays registered for the rest of the test
    // program, and so must what it counts in.
    static std::atomic<int> prepared{0};
    ASSERT_EQ(pthread_atfork([] { prepared.fetch_add(1); }, nullptr, nullptr), 0);
    monitor::SystemProcessControl processes;
    const pid_t pid = processes.spawn({"/bin/sh", "-c", "exit 7"}, 0);
    ASSERT_GT(pid, 0);
    int status = 0;
    // A real child this time. The exit status 7 proves that the shell ran the command, not merely
    // that a process was created.
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 7) << status;
    // fork() would have run the prepare handler in the parent and made this 1.
    EXPECT_EQ(prepared.load(), 0);
}
