#pragma once
// Stopping the device's services so that a test has the hardware to itself,
// and starting them (or the hardware test application) again. Only the
// process list decides whether a stop worked; the scripts' exit statuses
// are not consulted.
#include <cstddef>

enum type_apps_e { eTypeApp_main_app = 0, eTypeApp_test_app = 1 };
enum app_start_stop_e { eApp_stop = 0, eApp_start = 1 };

// The monitor's init script and the test start script (device paths).
inline constexpr const char *kServiceInitScript = "/etc/init.d/orvex-monitor-init.sh";
inline constexpr const char *kTestStartScript = "/opt/test/orvex-start.sh";

// The names looked for, in order: the first eight are reported by the stop
// itself, the last four through console_check_running_app.
struct StopListEntry {
    const char *name;
    bool reportedByCheck;
};
extern const StopListEntry kStopList[12];

// The first running entry of the stop list, reported on standard error;
// nullptr when none runs.
const char *console_first_running_app();

// eApp_stop: stops every device service, at most 15 rounds of the two stop
// scripts about 2 s apart; false (after the red line) when they still run.
// eApp_start: runs the start script of type (not when the monitor already
// runs). Another mode: false.
bool console_start_stop_app(int mode, int type);
