#include "prodcommon/Clock.hpp"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "prodcommon/StopFlag.hpp"
#include "utilities/ThreadUtils.hpp"
#include "utilities/WakePipe.hpp"

namespace {

// A stop request cuts the wait short (prod_sleepMs then ends the program),
// also one that came before the wait began; during the exit steps nothing
// does.
void realSleep(uint32_t ms) {
    orvex::waitReadable(-1, prod_stopFd(), ms);
}

prod_sleeper_t g_sleeper = realSleep;

std::atomic<uint64_t> g_steppedMs{0};

uint64_t steppedNow() {
    return g_steppedMs.load();
}

void steppedSleep(uint32_t ms) {
    realSleep(ms < 1 ? ms : 1);
    g_steppedMs += ms;
}

} // namespace

uint64_t prod_nowMs() {
    return thrd_getMonotonicMs();
}

void prod_sleepMs(uint32_t ms) {
    g_sleeper(ms);
    prod_exitIfStopRequested();
}

void prod_setSleeper(prod_sleeper_t sleeper) {
    g_sleeper = sleeper ? sleeper : realSleep;
}

void prod_useSteppedWaitsFromEnvironment() {
    const char *text = std::getenv("ORVEX_PROD_STEPPED_WAITS");
    if (!text || std::strcmp(text, "1") != 0)
        return;
    g_steppedMs = thrd_getMonotonicMs();
    thrd_setMonotonicSource(steppedNow);
    prod_setSleeper(steppedSleep);
}
