#pragma once
// The process clock as the threads read it (thrd_getMonotonicMs), moved on
// by the test. Running: the real monotonic time plus an offset the test
// steps, so waits on the DSP still end while the test jumps ahead. Frozen:
// only the test's steps move it (for passes that wait on nothing).
#include "utilities/ThreadUtils.hpp"

#include <atomic>
#include <cstdint>
#include <ctime>

namespace tthreadstest {

class StepClock {
public:
    explicit StepClock(bool frozen = false) {
        offset().store(frozen ? 1 : 0);
        frozenFlag().store(frozen);
        thrd_setMonotonicSource(now);
    }
    ~StepClock() { thrd_setMonotonicSource(nullptr); }
    StepClock(const StepClock &) = delete;
    StepClock &operator=(const StepClock &) = delete;

    void step(uint64_t ms) { offset() += ms; }
    // Moves the clock so that it reads ms now.
    void set(uint64_t ms) { offset() += ms - now(); }

private:
    static std::atomic<uint64_t> &offset() {
        static std::atomic<uint64_t> value{0};
        return value;
    }
    static std::atomic<bool> &frozenFlag() {
        static std::atomic<bool> value{false};
        return value;
    }
    static uint64_t now() {
        if (frozenFlag().load())
            return offset().load();
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        return uint64_t(ts.tv_sec) * 1000 + uint64_t(ts.tv_nsec) / 1000000 + offset().load();
    }
};

} // namespace tthreadstest
