/*
 * Stops or starts the device's services through two scripts and judges a stop by the process list.
 * A stop alternates between looking for a running entry and running both scripts, until none is
 * found or the rounds run out. Waits and scripts both heed a stop request, which can end the
 * program from inside these calls.
 */
#include "prodcommon/Services.hpp"

#include <chrono>
#include <cstdio>
#include <string>

#include "prodcommon/Clock.hpp"
#include "prodcommon/Processes.hpp"
#include "prodcommon/StopFlag.hpp"
#include "utilities/CommandRunner.hpp"
#include "utilities/DevicePath.hpp"

// proc_find matches parts of names, so "orvex" also finds a longer name containing it. The order
// decides which entry is reported: "orvex-monitor" stands before "orvex" and so is named in full.
const StopListEntry kStopList[12] = {
    {"orvex-monitor", false},
    {"orvex-communication", false},
    {"orvex", false},
    {"vorn", false},
    {"vorn-f-app", false},
    {"vorn-u-app", false},
    {"scheduler", false},
    {"orvex-voicefileplayer", false},
    {"ipc", true},
    {"hwtest_f", true},
    {"hwtest_u", true},
    {"orvex-ipc", true},
};

namespace {

constexpr int kStopRounds = 15;
constexpr uint32_t kRoundPauseMs = 2000;
// A script that hangs must not hang the production line.
constexpr std::chrono::milliseconds kScriptTimeLimit{120000};

// A stop request ends the script's run (outside the exit steps, whose
// scripts run to their end) and then the program.
void runScript(const char *script, const char *argument) {
    orvex::CommandOptions options;
    options.timeLimit = kScriptTimeLimit;
    // Asked for on each run, because prod_stopFd gives -1 once the exit steps have begun.
    options.stopFd = prod_stopFd();
    orvex::commandRunner().run({orvex::devicePath(script), argument}, options);
    prod_exitIfStopRequested();
}

bool stopAll() {
    int round = 0;
    for (;;) {
        // Looking comes first, so no script runs when nothing is up. The number printed is that of
        // the round that would have followed: 3 after two rounds of scripts.
        if (!console_first_running_app()) {
            std::printf("RETRY [%d]\n", round + 1);
            std::fputs("ALL APPS CLOSED\n", stdout);
            std::fflush(stdout);
            return true;
        }
        prod_sleepMs(kRoundPauseMs);
        std::fputs("APPs not stopped yet\n", stdout);
        std::fflush(stdout);
        runScript(kServiceInitScript, "stop");
        ++round;
        runScript(kTestStartScript, "stop");
        std::printf("RETRY [%d]\n", round);
        std::fflush(stdout);
        // Fifteen rounds pause for 30 s in total; with both scripts running to their 120 s limit
        // each time, the loop could last about an hour.
        if (round >= kStopRounds) {
            std::fputs("\033[97;101m Cannot stop the Vorn APP's \033[0m\n", stderr);
            return false;
        }
    }
}

} // namespace

const char *console_first_running_app() {
    for (const StopListEntry &entry : kStopList) {
        if (entry.reportedByCheck) {
            if (console_check_running_app(entry.name))
                return entry.name;
            continue;
        }
        const pid_t pid = proc_find(entry.name);
        if (pid >= 0) {
            std::fprintf(stderr, "AppName: '%s' - PID = %d is running\n", entry.name, static_cast<int>(pid));
            return entry.name;
        }
    }
    return nullptr;
}

bool console_start_stop_app(int mode, int type) {
    if (mode == eApp_stop)
        return stopAll();
    if (mode != eApp_start)
        return false;
    // A running monitor counts as started for either type, and no script runs.
    const pid_t monitor = proc_find("orvex-monitor");
    if (monitor >= 0) {
        std::fprintf(stderr, "AppName: '%s' - PID = %d is running\n", "orvex-monitor", static_cast<int>(monitor));
        return true;
    }
    // Stays false for an unknown type, which runs no script but still waits the 2 s below. True
    // means that a script was run, not that its application came up.
    bool result = false;
    if (type == eTypeApp_main_app) {
        runScript(kServiceInitScript, "start");
        result = true;
    } else if (type == eTypeApp_test_app) {
        runScript(kTestStartScript, "start");
        result = true;
    }
    prod_sleepMs(2000);
    return result;
}
