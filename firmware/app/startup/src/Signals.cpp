// The process's signal handlers.
#include "app/app_run.hpp"

#include "app/app_context.hpp"
#include "app/settings.hpp"
#include "utilities/SignalSafe.hpp"

#include <atomic>
#include <csignal>
#include <ctime>
#include <unistd.h>

namespace {

std::atomic<uint32_t> g_crashDelayMs{15000};

} // namespace

void app_onSignal(int signal) {
    if (signal == SIGINT || signal == SIGTERM || signal == SIGTSTP)
        App_Hdlr.stop = true;
}

void app_setCrashDelayMs(uint32_t ms) {
    g_crashDelayMs = ms;
}

void app_onSegfault(int) {
    // Only a crash while the settings file is replayed or pushed to the
    // hardware can come from the file itself: that file is set aside so the
    // next start takes the backup copy. Nothing is deleted.
    settings_setAsideAfterCrash();
    orvex::writeLineWithPid(STDOUT_FILENO, "-vorn- [E]: Segmentation fault occurred. Delaying app pid ");
    const uint32_t ms = g_crashDelayMs.load();
    struct timespec pause {
        static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L
    };
    while (::nanosleep(&pause, &pause) != 0) {
    }
    ::_exit(1);
}
