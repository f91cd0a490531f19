/*
 * Drives the start and stop of the applications against a stub command runner and a fake process
 * list, so no real script runs. The stop tests let a process vanish after a chosen number of
 * script runs and compare output, calls and slept time. The others check which name is reported
 * for a running process and when a start runs its script.
 */
#include <gtest/gtest.h>

#include "ProdTestSupport.hpp"
#include "prodcommon/Services.hpp"

namespace {

// Matches the script by its ending because the commands carry the fixture's root in front of the
// path.
int countCalls(const orvex::CommandRunnerStub &runner, const std::string &script, const std::string &argument) {
    int n = 0;
    for (const auto &call : runner.calls())
        if (call.size() == 2 && call[0].ends_with(script) && call[1] == argument)
            ++n;
    return n;
}

} // namespace

TEST(Services, NothingRunningSucceedsAtOnceWithoutStopCommandsOrWaits) {
    prodtest::ProdFixture fixture;
    testing::internal::CaptureStdout();
    EXPECT_TRUE(console_start_stop_app(eApp_stop, eTypeApp_main_app));
    // The round is announced before the scan, so even an idle system prints one RETRY line.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "RETRY [1]\nALL APPS CLOSED\n");
    EXPECT_TRUE(fixture.runner.calls().empty());
    EXPECT_EQ(prodtest::g_sleptMs, 0u);
}

TEST(Services, StopRoundsUntilTheProcessIsGoneOrFifteenRoundsRan) {
    struct Case {
        int roundsAlive; // stop rounds the process survives
        bool stopped;
        int scriptRuns;
    };
    // Each round scans first and runs the scripts only if something was found. A process that
    // survives 14 rounds is found gone by the scan of round 15. One that goes during round 15
    // still counts as not stopped, since no scan follows the last round.
    const Case cases[] = {{1, true, 1}, {14, true, 14}, {15, false, 15}, {100, false, 15}};
    for (const Case &c : cases) {
        prodtest::ProdFixture fixture;
        fixture.addProcess(300, "vorn-f-app");
        static int alive;
        static prodtest::ProdFixture *current;
        // Statics keep their values between cases, so both are set anew before the handler can use
        // them.
        alive = c.roundsAlive;
        current = &fixture;
        fixture.runner.setHandler([](const std::vector<std::string> &argv) {
            // Two scripts run in each round; counting down on just one of them makes a count equal
            // a round.
            if (argv[0].ends_with("orvex-monitor-init.sh") && --alive == 0)
                current->removeProcess(300);
            return orvex::CommandResult{0, "", "", false};
        });
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        EXPECT_EQ(console_start_stop_app(eApp_stop, eTypeApp_main_app), c.stopped) << c.roundsAlive;
        const std::string out = testing::internal::GetCapturedStdout();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(countCalls(fixture.runner, "/etc/init.d/orvex-monitor-init.sh", "stop"), c.scriptRuns);
        EXPECT_EQ(countCalls(fixture.runner, "/opt/test/orvex-start.sh", "stop"), c.scriptRuns);
        // Each round that runs the scripts sleeps 2000 ms, so 15 rounds give 30000 ms.
        EXPECT_EQ(prodtest::g_sleptMs, 2000u * c.scriptRuns);
        // The process is reported under the product word before its own name.
        EXPECT_NE(err.find("AppName: 'vorn' - PID = 300 is running\n"), std::string::npos);
        if (c.stopped) {
            // Success takes one round more than the scripts ran: that round finds nothing and ends
            // the loop.
            EXPECT_NE(out.find("RETRY [" + std::to_string(c.scriptRuns) + "]\nRETRY [" +
                               std::to_string(c.scriptRuns + 1) + "]\nALL APPS CLOSED\n"),
                      std::string::npos)
                << out;
            EXPECT_EQ(err.find("Cannot stop"), std::string::npos);
        } else {
            EXPECT_NE(out.find("RETRY [15]\n"), std::string::npos);
            EXPECT_EQ(out.find("ALL APPS CLOSED"), std::string::npos);
            EXPECT_NE(err.find("\033[97;101m Cannot stop the Vorn APP's \033[0m\n"), std::string::npos);
        }
    }
}

TEST(Services, StopListOrderDecidesTheReportedName) {
    struct Case {
        const char *process;
        const char *reported;
    };
    // The names are searched as substrings, and the first hit in the list wins. "orvex-ipc"
    // contains both "orvex" and "ipc" and is reported as "orvex", while "orvex-monitor" must be
    // tried before "orvex" to be reported in full.
    const Case cases[] = {{"orvex-ipc", "orvex"},     {"hwtest_f", "hwtest_f"},   {"hwtest_u", "hwtest_u"},
                          {"myipcd", "ipc"},          {"scheduler", "scheduler"}, {"orvex-monitor", "orvex-monitor"},
                          {"orvex-communic", "orvex"}};
    for (const Case &c : cases) {
        prodtest::ProdFixture fixture;
        fixture.addProcess(55, c.process);
        testing::internal::CaptureStderr();
        const char *found = console_first_running_app();
        // Ends the capture before the assertion, which would otherwise leave the test with stderr
        // still redirected.
        testing::internal::GetCapturedStderr();
        ASSERT_NE(found, nullptr) << c.process;
        EXPECT_STREQ(found, c.reported) << c.process;
    }
}

TEST(Services, StartRunsTheScriptOfItsKindUnlessTheMonitorRuns) {
    prodtest::ProdFixture fixture;
    EXPECT_TRUE(console_start_stop_app(eApp_start, eTypeApp_test_app));
    EXPECT_EQ(countCalls(fixture.runner, "/opt/test/orvex-start.sh", "start"), 1);
    EXPECT_EQ(fixture.runner.calls()[0][0], fixture.root() + "/opt/test/orvex-start.sh");
    EXPECT_TRUE(console_start_stop_app(eApp_start, eTypeApp_main_app));
    EXPECT_EQ(countCalls(fixture.runner, "/etc/init.d/orvex-monitor-init.sh", "start"), 1);
    // An unknown application kind or action fails without running a command, so the call count
    // below stays at two.
    EXPECT_FALSE(console_start_stop_app(eApp_start, 7));
    EXPECT_FALSE(console_start_stop_app(5, eTypeApp_main_app));
    EXPECT_EQ(fixture.runner.calls().size(), 2u);

    fixture.addProcess(9, "orvex-monitor");
    fixture.runner.clear();
    // The starts above may already have slept, so the count is compared with this value rather
    // than with zero.
    const uint64_t slept = prodtest::g_sleptMs;
    testing::internal::CaptureStderr();
    // A monitor that already runs counts as a successful start, with no script and no wait.
    EXPECT_TRUE(console_start_stop_app(eApp_start, eTypeApp_main_app));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "AppName: 'orvex-monitor' - PID = 9 is running\n");
    EXPECT_TRUE(fixture.runner.calls().empty());
    EXPECT_EQ(prodtest::g_sleptMs, slept);
}
