#pragma once
// Robust mutexes, the monotonic millisecond clock, the cancellation
// clean-ups of the worker threads, and the CPU-load measurement.
#include <cstdint>
#include <pthread.h>
#include <string_view>

// Initialises mutex as a robust mutex: 0, or -1 after " mutex init failed".
int thrd_initRobustMutex(pthread_mutex_t *mutex);

// Locks: 0 on a clean lock, -1 otherwise. When the previous owner died the
// mutex is made consistent and the caller holds it (-1 after the warning
// " pthread mutex owner dead"). Callers go on and unlock in every case.
int thrd_lockRobustMutex(pthread_mutex_t *mutex);

// Milliseconds of CLOCK_MONOTONIC, 64 bits. Compare two readings only by
// their difference (later - earlier), never by their order.
uint64_t thrd_getMonotonicMs();

// The clock is taken from one place so tests can step time: a non-null
// source replaces CLOCK_MONOTONIC for the whole process; nullptr restores it.
using thrd_clockSource_t = uint64_t (*)();
void thrd_setMonotonicSource(thrd_clockSource_t source);

// Whether now has reached deadline, by difference (valid across a wrap).
inline bool thrd_reached(uint64_t now, uint64_t deadline) {
    return static_cast<int64_t>(now - deadline) >= 0;
}

// The same clock in nanoseconds: CLOCK_MONOTONIC at its own resolution, or a
// replaced source's milliseconds times 10^6. A wait that must last its full
// time keeps its deadline here: on whole milliseconds, a deadline of N ms is
// reached up to 1 ms before N ms have gone by (the start reading is cut
// short, the later ones are not).
uint64_t thrd_getMonotonicNs();

// A deadline ms from now on thrd_getMonotonicNs.
inline uint64_t thrd_deadlineAfterMs(uint64_t ms) {
    return thrd_getMonotonicNs() + ms * 1000000u;
}

// Whole milliseconds from now until deadlineNs, rounded up: a sleep of that
// long never ends before the deadline. 0 once it is reached.
uint64_t thrd_msUntil(uint64_t deadlineNs);

// Cancellation clean-ups: registered with pthread_cleanup_push(cleanup,
// &threadRecord). Each unlocks the record's mutex and logs "Mutex unlock"
// when that fails.
void thrd_cleanupUpdate(void *thread);
void thrd_cleanupUsrmain(void *thread);
void thrd_cleanupUnlock(void *thread);
void thrd_cleanupPublisher(void *thread);
void thrd_cleanupAudio(void *thread);
void thrd_cleanupUsrdai(void *thread);
void thrd_cleanupPrio(void *thread);
void thrd_cleanupPaging(void *thread);
// The "Dante" thread also unlocks the two mutexes of the Dante module link,
// which its owner registers with thrd_setDanteMutexes. Every unlock is tried.
void thrd_cleanupDante(void *thread);
void thrd_setDanteMutexes(pthread_mutex_t *first, pthread_mutex_t *second);

// CPU load since the previous call, in tenths of a percent, from
// /proc/stat (below the root folder). 0 on success; when the file cannot be
// read, load becomes 0, the previous readings are kept and 1024 is returned.
uint32_t sys_getCpuLoad(uint32_t *load);

// The same from one "cpu ..." line of /proc/stat and explicit previous
// readings (in clock ticks), which it updates.
struct CpuLoadState {
    uint64_t idle = 0;
    uint64_t total = 0;
};
uint32_t sys_cpuLoadFromLine(std::string_view line, CpuLoadState &state, uint32_t *load);
