#pragma once
// Worker threads of the device application: one Thread record per worker,
// started with an explicit scheduling policy and priority and stopped by
// request (or, for a detached body that does not end in time, by cancelling).
//
// Body contract: the body receives its record. It logs "Thread %s start",
// clears stopRequest, pushes a clean-up that unlocks the record's mutex
// (thrd_cleanupUnlock or one of its kind), then loops while stopRequest is 0:
// sets running to 1, locks the mutex with thrd_lockRobustMutex for its work,
// unlocks it and sleeps its period. When it leaves the loop it clears
// running and pops (running) its clean-up.
//
// A cancelled body stops at its next cancellation point (its sleep, a lock
// wait, a blocking read) and its clean-ups run; stop() destroys the record's
// mutex only after they have. A body that wants to be cancellable anywhere
// sets PTHREAD_CANCEL_ASYNCHRONOUS itself and then calls no function that
// allocates or takes locks outside its own mutex.
#include <atomic>
#include <cstdint>
#include <functional>
#include <pthread.h>

struct Thread;
using thread_body_t = void *(*)(Thread *thread);

struct Thread {
    pthread_t tid{};         // 0 while no thread exists
    int32_t policy = 0;      // 0 SCHED_OTHER, 1 SCHED_FIFO, 2 SCHED_RR
    int32_t priority = 0;    // static priority for the policy
    bool detached = false;   // set by start()
    pthread_mutex_t mutex{}; // robust; created by start(), destroyed by stop()
    std::atomic<int32_t> running{0};
    std::atomic<int32_t> stopRequest{0};
    char name[32]{};     // at most 31 characters (thrd_setName)
    void *arg = nullptr; // handed over by start()

    // Starts body(&thread). 0 on success or when it already runs, -1 after
    // one error line on any failure (the record is then idle, no mutex, and
    // no thread of this start is left). A thread that the system runs late
    // is waited for; the body then has about a second to report running,
    // or it is cancelled and joined.
    static int start(Thread &thread, thread_body_t body, bool detached, void *argument);
    static int start(Thread &thread, thread_body_t body, void *argument) {
        return start(thread, body, false, argument);
    }
    // Asks the body to end and waits for it (a joinable body that has
    // already ended on its own is joined); always 0.
    static int stop(Thread &thread);

    // Wrapper state: the body, whether its thread has begun (the system
    // ran it; the body is called right after) and whether it has finished
    // (after every clean-up of the body has run).
    thread_body_t body = nullptr;
    std::atomic<int32_t> entered{0};
    std::atomic<int32_t> finished{1};
};

// Copies at most 31 characters of name into the record; returns 0.
int thrd_setName(Thread *thread, const char *name);

// Start record of a delayed call. The body copies it and sets started
// before anything else, so the record may live on the creator's stack.
struct thrd_delayedCall_t {
    uint32_t delayMs = 0;
    void (*callback)(void *) = nullptr;
    void *arg = nullptr;
    std::atomic<int32_t> started{0};
};

// Thread body (pthread signature) of a delayed call: sets started, sleeps
// delayMs, then calls callback(arg) when there is one. Returns nullptr.
void *thrd_delayedCall(void *record);

// Runs function once in a detached thread "Sched. func." after delayMs
// milliseconds. Returns once the thread has taken its start data: 0, or -1
// when the thread cannot be created ("Can not create thread ").
int thread_createDetached(std::function<void()> function, uint32_t delayMs = 0);
