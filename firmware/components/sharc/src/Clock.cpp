#include "sharc/Clock.hpp"

#include "utilities/ThreadUtils.hpp"

#include <sys/prctl.h>

#include <cstdint>
#include <ctime>

namespace sharc {
namespace {

// 64 bits: a long is 32 on the device, where a pause of 2148 ms or more in
// nanoseconds would overflow it.
void sleepNs(std::uint64_t ns) {
    timespec ts{std::time_t(ns / 1000000000u), long(ns % 1000000000u)};
    while (nanosleep(&ts, &ts) != 0) {
    }
}

class SystemClock final : public Clock {
public:
    std::uint64_t nowMs() override { return thrd_getMonotonicMs(); }
    // The DSP answers within tens of microseconds; 20 us keeps the round trip
    // short while the waiting thread stays off the core. The kernel's default
    // timer slack (50 us) would stretch each 20 us pause to about 70 us, so a
    // thread that waits for the DSP asks for none, once.
    void pollPause() override {
        thread_local bool tight = false;
        if (!tight) {
            prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
            tight = true;
        }
        sleepNs(20000);
    }
    void sleepMs(unsigned ms) override { sleepNs(std::uint64_t(ms) * 1000000u); }
};

} // namespace

Clock &systemClock() {
    static SystemClock clock;
    return clock;
}

} // namespace sharc
