#include "sharc/Clock.hpp"

#include "utilities/ThreadUtils.hpp"

#include <ctime>

namespace sharc {
namespace {

void sleepNs(long ns) {
    timespec ts{ns / 1000000000L, ns % 1000000000L};
    while (nanosleep(&ts, &ts) != 0) {
    }
}

class SystemClock final : public Clock {
public:
    std::uint64_t nowMs() override { return thrd_getMonotonicMs(); }
    // The DSP answers within tens of microseconds; 20 us keeps the round trip
    // short while the waiting thread stays off the core.
    void pollPause() override { sleepNs(20000); }
    void sleepMs(unsigned ms) override { sleepNs(static_cast<long>(ms) * 1000000L); }
};

} // namespace

Clock &systemClock() {
    static SystemClock clock;
    return clock;
}

} // namespace sharc
