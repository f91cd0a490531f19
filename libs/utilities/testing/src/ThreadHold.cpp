#include "utilities/testing/ThreadHold.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <pthread.h>
#include <unistd.h>

extern "C" {
int __real_pthread_create(pthread_t *tid, const pthread_attr_t *attr, void *(*start)(void *), void *arg);
int __real_usleep(useconds_t us);
int __wrap_pthread_create(pthread_t *tid, const pthread_attr_t *attr, void *(*start)(void *), void *arg);
int __wrap_usleep(useconds_t us);
}

namespace {

// A held thread that nobody releases still runs after this much real time,
// so a test of code that forgets it fails instead of hanging.
constexpr auto kLastResort = std::chrono::seconds(60);

std::mutex s_mutex;
std::condition_variable s_changed;
bool s_armed = false;
unsigned s_skip = 0;
uint64_t s_holdUs = 0;
bool s_held = false; // a thread is held now
bool s_ended = true; // the held thread has ended
uint64_t s_waitedUs = 0;
pthread_t s_creator{};

struct Start {
    void *(*routine)(void *);
    void *arg;
};

void markEnded(void *) {
    std::lock_guard<std::mutex> lock(s_mutex);
    s_ended = true;
    s_changed.notify_all();
}

void *heldStart(void *record) {
    const Start start = *static_cast<Start *>(record);
    delete static_cast<Start *>(record);
    // A machine that does not run a thread does not let it reach a
    // cancellation point either: a cancel sent meanwhile acts later, in
    // the routine.
    int cancelState = 0;
    pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &cancelState);
    {
        std::unique_lock<std::mutex> lock(s_mutex);
        s_changed.wait_for(lock, kLastResort, [] { return !s_held || s_waitedUs >= s_holdUs; });
        s_held = false;
        s_changed.notify_all();
    }
    pthread_setcancelstate(cancelState, nullptr);
    void *result = nullptr;
    pthread_cleanup_push(markEnded, nullptr);
    result = start.routine(start.arg);
    pthread_cleanup_pop(1);
    return result;
}

// Takes the hold for the thread about to be created, when it is this one's.
bool takeHold() {
    std::lock_guard<std::mutex> lock(s_mutex);
    if (!s_armed)
        return false;
    if (s_skip > 0) {
        --s_skip;
        return false;
    }
    s_armed = false;
    s_held = true;
    s_ended = false;
    s_waitedUs = 0;
    s_creator = pthread_self();
    return true;
}

} // namespace

int __wrap_pthread_create(pthread_t *tid, const pthread_attr_t *attr, void *(*start)(void *), void *arg) {
    if (!takeHold())
        return __real_pthread_create(tid, attr, start, arg);
    auto *record = new Start{start, arg};
    const int rc = __real_pthread_create(tid, attr, heldStart, record);
    if (rc != 0) {
        delete record;
        std::lock_guard<std::mutex> lock(s_mutex);
        s_held = false;
        s_ended = true;
    }
    return rc;
}

int __wrap_usleep(useconds_t us) {
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        if (s_held && pthread_equal(s_creator, pthread_self())) {
            s_waitedUs += us;
            s_changed.notify_all();
            us = std::min<useconds_t>(us, 20); // still lets the held thread in
        }
    }
    return __real_usleep(us);
}

namespace orvex::testing {

void threadHold_arm(uint32_t holdMs, unsigned skip) {
    std::lock_guard<std::mutex> lock(s_mutex);
    s_armed = true;
    s_skip = skip;
    s_holdUs = uint64_t(holdMs) * 1000;
}

void threadHold_release() {
    std::lock_guard<std::mutex> lock(s_mutex);
    s_armed = false;
    s_held = false;
    s_changed.notify_all();
}

bool threadHold_waitEnded(uint32_t limitMs) {
    std::unique_lock<std::mutex> lock(s_mutex);
    return s_changed.wait_for(lock, std::chrono::milliseconds(limitMs), [] { return s_ended; });
}

uint32_t threadHold_creatorWaitedMs() {
    std::lock_guard<std::mutex> lock(s_mutex);
    return uint32_t(s_waitedUs / 1000);
}

} // namespace orvex::testing
