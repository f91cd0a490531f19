#include "prodcommon/Clock.hpp"

#include <cerrno>
#include <ctime>

#include "prodcommon/StopFlag.hpp"
#include "utilities/ThreadUtils.hpp"

namespace {

void realSleep(uint32_t ms) {
    timespec left{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    // A signal cuts the wait short only when it asked the program to stop.
    while (nanosleep(&left, &left) != 0 && errno == EINTR && !prod_stopRequested()) {
    }
}

prod_sleeper_t g_sleeper = realSleep;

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
