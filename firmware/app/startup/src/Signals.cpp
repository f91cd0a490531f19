// The process's signal handlers.
#include "app/app_run.hpp"

#include "app/app_context.hpp"
#include "app/settings.hpp"

#include <atomic>
#include <csignal>
#include <ctime>
#include <unistd.h>

namespace {

std::atomic<uint32_t> g_crashDelayMs{15000};

void writeText(const char *text) {
    size_t len = 0;
    while (text[len] != '\0')
        ++len;
    while (len > 0) {
        const ssize_t n = ::write(STDOUT_FILENO, text, len);
        if (n <= 0)
            return;
        text += n;
        len -= static_cast<size_t>(n);
    }
}

// Decimal digits of value into out (at least 12 bytes), NUL-terminated.
void formatNumber(long value, char *out) {
    char digits[12];
    int n = 0;
    unsigned long v = value < 0 ? 0 : static_cast<unsigned long>(value);
    do {
        digits[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0 && n < 11);
    for (int i = 0; i < n; ++i)
        out[i] = digits[n - 1 - i];
    out[n] = '\0';
}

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
    char pid[12];
    formatNumber(static_cast<long>(::getpid()), pid);
    writeText("-vorn- [E]: Segmentation fault occurred. Delaying app pid ");
    writeText(pid);
    writeText("\n");
    const uint32_t ms = g_crashDelayMs.load();
    struct timespec pause {
        static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L
    };
    while (::nanosleep(&pause, &pause) != 0) {
    }
    ::_exit(1);
}
