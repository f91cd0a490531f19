#include "utilities/Thread.hpp"

#include <cerrno>
#include <cstring>
#include <memory>
#include <sched.h>
#include <unistd.h>

#include "log/Log.hpp"
#include "utilities/ThreadUtils.hpp"

namespace {

constexpr int kPollCount = 999; // 1 ms polls while starting and stopping
// How long stop() and a failed start() wait, after cancelling, for the
// body's clean-ups to run before they say so.
constexpr int kCleanupWaitMs = 5000;

void markFinished(void *record) {
    static_cast<Thread *>(record)->finished.store(1);
}

// Runs the body. The finishing mark is pushed first, so it runs after every
// clean-up the body pushed, also when the thread is cancelled: until then
// the record's mutex may still be unlocked by a clean-up and must live.
void *threadMain(void *record) {
    Thread *thread = static_cast<Thread *>(record);
    thread->entered.store(1);
    void *result = nullptr;
    pthread_cleanup_push(markFinished, thread);
    result = thread->body(thread);
    pthread_cleanup_pop(1);
    return result;
}

// Waits until the body reports that it runs, or has already run to its end
// (a one-shot body sets running and clears it again): true. False when the
// body began but did not report within the window.
//
// The window is the body's, counted from the moment its thread began. A
// thread that a loaded machine has not run yet is waited for, however long
// that takes: the only clean end of a created thread is to join it, and a
// join waits for the same scheduling, so giving up early would make the
// start fail after the same wait and leave the caller without its worker.
// Nor can a cancel end such a thread sooner: it acts only at the thread's
// first cancellation point, which may come after the body set running,
// and a thread detached meanwhile may run on a record its owner has freed.
bool waitStarted(Thread &thread) {
    int pendingPolls = 0;
    int bodyPolls = 0;
    for (;;) {
        if (thread.running.load() != 0 || thread.finished.load() != 0)
            return true;
        if (thread.entered.load() != 0) {
            if (bodyPolls++ >= kPollCount)
                return false;
        } else if (pendingPolls < kPollCount && ++pendingPolls == kPollCount) {
            log_warning("Thread %s: not run yet by the system, waiting for it", thread.name);
        }
        usleep(1000);
    }
}

bool waitFinished(Thread &thread, int maxMs) {
    for (int i = 0; i < maxMs && !thread.finished.load(); ++i)
        usleep(1000);
    return thread.finished.load() != 0;
}

void setSystemName(pthread_t tid, const char *name) {
    char shortName[16];
    const char *source = name[0] != '\0' ? name : "Process Thread";
    std::strncpy(shortName, source, sizeof shortName - 1);
    shortName[sizeof shortName - 1] = '\0';
    pthread_setname_np(tid, shortName);
}

} // namespace

int thrd_setName(Thread *thread, const char *name) {
    std::strncpy(thread->name, name, sizeof thread->name);
    thread->name[sizeof thread->name - 1] = '\0';
    return 0;
}

int Thread::start(Thread &thread, thread_body_t body, bool detached, void *argument) {
    if (thread.running.load() != 0)
        return 0;
    thread.arg = argument;
    thread.detached = detached;
    thread.body = body;
    const char *name = thread.name;

    if (thread.policy != SCHED_OTHER && thread.policy != SCHED_FIFO && thread.policy != SCHED_RR) {
        log_error("Thread %s: policy must be SCHED_FIFO, SCHED_RR, or SCHED_OTHER", name);
        return -1;
    }
    const int max = sched_get_priority_max(thread.policy);
    const int min = sched_get_priority_min(thread.policy);
    log_info("Thread %s, priority limits between %d & %d", name, min, max);
    if (thread.priority < min || thread.priority > max) {
        log_error("Thread %s, priority must be between %d & %d", name, min, max);
        return -1;
    }

    pthread_attr_t attr;
    pthread_attr_init(&attr);
    if (thread.priority != 0 || thread.policy != 0) {
        int rc = pthread_attr_setinheritsched(&attr, PTHREAD_EXPLICIT_SCHED);
        if (rc != 0) {
            pthread_attr_destroy(&attr);
            log_error("Thread %s: pthread_attr_setinheritsched: %s", name, std::strerror(rc));
            return -1;
        }
        rc = pthread_attr_setschedpolicy(&attr, thread.policy);
        if (rc != 0) {
            pthread_attr_destroy(&attr);
            log_error("Thread %s: pthread_attr_setschedpolicy: %s", name, std::strerror(rc));
            return -1;
        }
        sched_param param{};
        param.sched_priority = thread.priority;
        rc = pthread_attr_setschedparam(&attr, &param);
        if (rc != 0) {
            pthread_attr_destroy(&attr);
            log_error("Thread %s: pthread_attr_setschedparam: %s", name, std::strerror(rc));
            return -1;
        }
    }

    if (thrd_initRobustMutex(&thread.mutex) != 0) {
        pthread_attr_destroy(&attr);
        log_error("Thread %s mutex init failed", name);
        return -1;
    }

    thread.finished.store(0);
    thread.entered.store(0);
    const int rc = pthread_create(&thread.tid, &attr, threadMain, &thread);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        thread.finished.store(1);
        thread.tid = pthread_t{};
        pthread_mutex_destroy(&thread.mutex);
        log_error("Thread %s: Can not create thread ", name);
        return -1;
    }
    setSystemName(thread.tid, name);

    if (!waitStarted(thread)) {
        log_error("Thread %s: Timeout waiting for thread to start", name);
        // The body ends at its next cancellation point, which may come after
        // it set running. It is joined, never left behind: it holds the
        // record, which the caller may start again or free once this fails.
        pthread_cancel(thread.tid);
        if (!waitFinished(thread, kCleanupWaitMs))
            log_error("Thread %s: clean-up did not run, waiting for the thread to end", name);
        pthread_join(thread.tid, nullptr);
        pthread_mutex_destroy(&thread.mutex);
        thread.running.store(0);
        thread.tid = pthread_t{};
        return -1;
    }

    // Read the scheduling back while the thread id is certainly valid
    // (before a detached thread may end). The thread runs either way, so a
    // failed read is only logged.
    int policy = 0;
    sched_param param{};
    const int readBack = pthread_getschedparam(thread.tid, &policy, &param);
    if (detached)
        pthread_detach(thread.tid);
    log_info("Thread %s started", name);
    if (readBack != 0)
        log_error("Thread %s: pthread_getschedparam: %s", name, std::strerror(readBack));
    return 0;
}

int Thread::stop(Thread &thread) {
    const char *name = thread.name;
    log_info("Thread %s stop", name);
    if (thread.running.load() == 0) {
        log_error("Thread %s not running", name);
        // A joinable body that ended on its own still holds its thread's
        // stack and record until it is joined.
        if (!thread.detached && thread.tid != pthread_t{}) {
            const int rc = pthread_join(thread.tid, nullptr);
            if (rc != 0)
                log_error("Thread %s error %s", name, std::strerror(rc));
            pthread_mutex_destroy(&thread.mutex);
            thread.tid = pthread_t{};
        }
        return 0;
    }
    if (!thread.detached && thread.tid == pthread_t{}) {
        log_error("Thread %s tid = 0", name);
        return 0;
    }

    // A body in the middle of a cycle finishes that cycle first.
    thrd_lockRobustMutex(&thread.mutex);
    pthread_mutex_unlock(&thread.mutex);
    thread.stopRequest.store(1);

    bool finished = true;
    if (thread.detached) {
        for (int i = 0; i < kPollCount && thread.running.load() == 1; ++i)
            usleep(1000);
        if (thread.running.load() == 1) {
            pthread_cancel(thread.tid);
            log_error(" Timeout waiting for thread to stop");
        }
        // The body clears running before its clean-up unlocks the mutex,
        // and a cancelled body unlocks it in its clean-up: wait for both.
        finished = waitFinished(thread, kCleanupWaitMs);
    } else {
        const int rc = pthread_join(thread.tid, nullptr);
        if (rc != 0)
            log_error("Thread %s error %s", name, std::strerror(rc));
    }

    if (finished)
        pthread_mutex_destroy(&thread.mutex);
    else // still inside the body: leave the mutex rather than pull it away
        log_error("Thread %s: clean-up did not run, mutex kept", name);
    thread.running.store(0);
    thread.tid = pthread_t{};
    log_info("Thread %s stopped", name);
    return 0;
}

void *thrd_delayedCall(void *record) {
    auto *start = static_cast<thrd_delayedCall_t *>(record);
    const uint32_t delayMs = start->delayMs;
    void (*callback)(void *) = start->callback;
    void *arg = start->arg;
    // The start record lives on the creator's stack: not touched after this.
    start->started.store(1);
    if (delayMs != 0)
        usleep(static_cast<useconds_t>(delayMs) * 1000);
    if (callback)
        callback(arg);
    return nullptr;
}

namespace {

// Runs and frees the function handed over by thread_createDetached.
void runOwnedFunction(void *owned) {
    std::unique_ptr<std::function<void()>> function(static_cast<std::function<void()> *>(owned));
    if (*function)
        (*function)();
}

} // namespace

int thread_createDetached(std::function<void()> function, uint32_t delayMs) {
    auto owned = std::make_unique<std::function<void()>>(std::move(function));
    thrd_delayedCall_t start;
    start.delayMs = delayMs;
    start.callback = runOwnedFunction;
    start.arg = owned.get();
    pthread_t tid;
    if (pthread_create(&tid, nullptr, thrd_delayedCall, &start) != 0) {
        log_error("Can not create thread ");
        return -1;
    }
    owned.release(); // the thread frees it
    pthread_setname_np(tid, "Sched. func.");
    while (start.started.load() == 0)
        usleep(100);
    pthread_detach(tid);
    return 0;
}
