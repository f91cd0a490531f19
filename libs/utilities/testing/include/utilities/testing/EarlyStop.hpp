#pragma once
// Test helper: starts a thread body through the wrapper with a stop asked
// between the thread's creation and the body's first step, as when a loaded
// machine gives the new thread its first core only after the stop came.
//
// A body that keeps the stop ends without a pass, and its thread is joined
// (a detached one is waited for) within the limit. A body that throws the
// stop away runs on: the helper then says so and stops it through the
// wrapper, so the test reports the fault instead of hanging.
#include "utilities/Thread.hpp"

#include <atomic>
#include <chrono>
#include <cstring>
#include <ctime>
#include <pthread.h>
#include <string>
#include <thread>

namespace utilities::testing {

struct EarlyStopRun {
    int started = -1;    // Thread::start's result
    std::string failure; // what did not happen; empty when the body ended and was joined
};

namespace detail {

inline std::atomic<thread_body_t> &earlyStopBody() {
    static std::atomic<thread_body_t> body{nullptr};
    return body;
}

// The new thread's first step: the stop arrives, then the body runs.
inline void *stopThenRun(Thread *thread) {
    thread->stopRequest.store(1);
    return earlyStopBody().load()(thread);
}

} // namespace detail

// Starts body on record (named by the caller) with a stop asked before the
// body first runs; waits up to limit for the body to end and for the join.
inline EarlyStopRun startWithEarlyStop(Thread &record, thread_body_t body, bool detached, void *argument,
                                       std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    EarlyStopRun run;
    const std::string name = record.name;
    detail::earlyStopBody().store(body);
    run.started = Thread::start(record, detail::stopThenRun, detached, argument);
    if (run.started != 0) {
        run.failure = "Thread::start of " + name + " failed";
        return run;
    }
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (record.finished.load() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (record.finished.load() == 0) {
        run.failure = "the body of " + name + " did not end within " + std::to_string(limit.count()) +
                      " ms of a stop asked before its first step";
        Thread::stop(record); // the stop it throws away is asked again, now that it runs
        return run;
    }
    if (!detached) {
        timespec until{};
        clock_gettime(CLOCK_REALTIME, &until);
        until.tv_sec += static_cast<time_t>(std::chrono::ceil<std::chrono::seconds>(limit).count());
        const int rc = pthread_timedjoin_np(record.tid, nullptr, &until);
        if (rc != 0) {
            run.failure = "joining " + name + " after its body ended: " + std::strerror(rc);
            return run;
        }
    }
    // The body ended by itself: the record is idle again.
    pthread_mutex_destroy(&record.mutex);
    record.running.store(0);
    record.tid = pthread_t{};
    return run;
}

} // namespace utilities::testing
