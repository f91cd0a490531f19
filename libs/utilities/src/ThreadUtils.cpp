/*
 * Sets up and locks robust mutexes, tells monotonic time, unlocks the mutexes of thread records
 * and works out the CPU load. The time functions share one replaceable clock source, so a deadline
 * given to thrd_msUntil must come from that same clock. The cleanup functions share one helper
 * that unlocks the record's mutex; the Dante one then goes on to two registered mutexes. The load
 * is a difference between two readings and needs the state kept from the call before.
 */
#include "utilities/ThreadUtils.hpp"

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <string>

#include "log/Log.hpp"
#include "log/RepeatBound.hpp"
#include "utilities/DevicePath.hpp"
#include "utilities/ErrorFlags.hpp"
#include "utilities/Thread.hpp"

// With a robust mutex, the next locker gets EOWNERDEAD when the owner died holding it, instead of
// blocking for ever. Each setup step runs only if the one before succeeded, so rc keeps the first
// error.
int thrd_initRobustMutex(pthread_mutex_t *mutex) {
    pthread_mutexattr_t attr;
    int rc = pthread_mutexattr_init(&attr);
    if (rc == 0)
        rc = pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
    if (rc == 0)
        rc = pthread_mutex_init(mutex, &attr);
    pthread_mutexattr_destroy(&attr);
    if (rc != 0) {
        log_error(" mutex init failed");
        return -1;
    }
    return 0;
}

int thrd_lockRobustMutex(pthread_mutex_t *mutex) {
    const int rc = pthread_mutex_lock(mutex);
    switch (rc) {
    case 0:
        return 0;
    case EDEADLK:
        log_warning(" pthread mutex deadlock");
        return -1;
    case EOWNERDEAD:
        log_warning(" pthread mutex owner dead");
        pthread_mutex_consistent(mutex);
        return -1;
    default:
        log_error(" mutex lock error %d", rc);
        return -1;
    }
}

namespace {

// Null selects the system clock; a source that is set counts in milliseconds.
std::atomic<thrd_clockSource_t> g_clockSource{nullptr};

uint64_t systemMonotonicNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
}

// Unlocks the record's mutex; false when that failed.
bool unlockRecord(void *record) {
    return pthread_mutex_unlock(&static_cast<Thread *>(record)->mutex) == 0;
}

void unlockOrLog(void *record) {
    if (!unlockRecord(record))
        log_error("Mutex unlock");
}

std::atomic<pthread_mutex_t *> g_danteMutexes[2];

} // namespace

uint64_t thrd_getMonotonicMs() {
    // Loaded once, so the pointer tested is the one called even if another thread replaces the
    // source in between.
    const thrd_clockSource_t source = g_clockSource.load();
    return source ? source() : systemMonotonicNs() / 1000000u;
}

uint64_t thrd_getMonotonicNs() {
    const thrd_clockSource_t source = g_clockSource.load();
    return source ? source() * 1000000u : systemMonotonicNs();
}

uint64_t thrd_msUntil(uint64_t deadlineNs) {
    // Read as signed, the difference is negative once the deadline has passed, which gives 0. The
    // rest is rounded up so that a wait of this length does not fall short of the deadline:
    // 1500000 ns left gives 2 ms.
    const int64_t left = static_cast<int64_t>(deadlineNs - thrd_getMonotonicNs());
    return left <= 0 ? 0 : (static_cast<uint64_t>(left) + 999999u) / 1000000u;
}

void thrd_setMonotonicSource(thrd_clockSource_t source) {
    g_clockSource.store(source);
    orvex::log::setClockSource(source); // the bound of repeated log lines runs on the same clock
}

void thrd_cleanupUpdate(void *thread) {
    unlockOrLog(thread);
}
void thrd_cleanupUsrmain(void *thread) {
    unlockOrLog(thread);
}
void thrd_cleanupUnlock(void *thread) {
    unlockOrLog(thread);
}
void thrd_cleanupPublisher(void *thread) {
    unlockOrLog(thread);
}
void thrd_cleanupAudio(void *thread) {
    unlockOrLog(thread);
}
void thrd_cleanupUsrdai(void *thread) {
    unlockOrLog(thread);
}
void thrd_cleanupPrio(void *thread) {
    unlockOrLog(thread);
}
void thrd_cleanupPaging(void *thread) {
    unlockOrLog(thread);
}

void thrd_setDanteMutexes(pthread_mutex_t *first, pthread_mutex_t *second) {
    g_danteMutexes[0].store(first);
    g_danteMutexes[1].store(second);
}

void thrd_cleanupDante(void *thread) {
    if (!unlockRecord(thread))
        log_error("Thread %s: Thread unlock error", static_cast<Thread *>(thread)->name);
    // Runs even when the record's unlock failed; an empty slot is skipped.
    for (auto &slot : g_danteMutexes) {
        pthread_mutex_t *mutex = slot.load();
        if (mutex && pthread_mutex_unlock(mutex) != 0)
            log_error(" mutex unlock error");
    }
}

uint32_t sys_cpuLoadFromLine(std::string_view line, CpuLoadState &state, uint32_t *load) {
    uint64_t total = 0;
    uint64_t idle = 0;
    size_t field = 0;
    size_t pos = 0;
    while (pos < line.size()) {
        while (pos < line.size() && line[pos] == ' ')
            ++pos;
        const size_t begin = pos;
        while (pos < line.size() && line[pos] != ' ')
            ++pos;
        if (pos == begin)
            break;
        if (field++ == 0) // the "cpu" label
            continue;
        uint64_t value = 0;
        for (size_t i = begin; i < pos && line[i] >= '0' && line[i] <= '9'; ++i)
            value = value * 10 + static_cast<uint64_t>(line[i] - '0');
        total += value;
        // field has already moved on: it is 2 at the first number after the label, hence 5 at the
        // fourth.
        if (field == 5) // the fourth number: idle time
            idle = value;
    }

    float percent = 0.0f;
    if (total > state.total) {
        // An idle count that went back is taken as no idle time; the unsigned subtraction would
        // wrap to a huge number.
        const uint64_t idleDelta = idle >= state.idle ? idle - state.idle : 0;
        percent = 100.0f - static_cast<float>(idleDelta) * 100.0f / static_cast<float>(total - state.total);
    }
    // The load is in tenths of a percent, rounded up and held to 0..1000: 701 idle out of 800 new
    // ticks is 12.375 %, so 124.
    const float tenths = std::ceil(percent * 10.0f);
    *load = tenths <= 0.0f ? 0u : (tenths >= 1000.0f ? 1000u : static_cast<uint32_t>(tenths));
    state.idle = idle;
    state.total = total;
    return eErr_flag_ok;
}

uint32_t sys_getCpuLoad(uint32_t *load) {
    static CpuLoadState state; // used by one thread only
    const std::string path = orvex::devicePath("/proc/stat");
    FILE *file = std::fopen(path.c_str(), "r");
    char line[500];
    const bool ok = file && std::fgets(line, sizeof line, file) != nullptr;
    if (file)
        std::fclose(file);
    // A failed read leaves state alone, so the next good call covers the longer span.
    if (!ok) {
        *load = 0;
        return eErr_flag_failed;
    }
    std::string_view text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.remove_suffix(1);
    return sys_cpuLoadFromLine(text, state, load);
}
