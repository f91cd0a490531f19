#pragma once
// The loop every worker body of this folder runs (the body contract of
// utilities/Thread.hpp): start line, stop request cleared, then while no stop
// is requested: running set, the record's mutex locked with a clean-up that
// unlocks it should the thread be cancelled inside the pass, one pass, the
// mutex released, then the sleep the pass asks for (microseconds). Running is
// cleared on the way out.
#include "log/Log.hpp"
#include "utilities/Thread.hpp"
#include "utilities/ThreadUtils.hpp"

#include <cstdint>
#include <pthread.h>

namespace tthreads {

// Sleeps us microseconds (a signal does not cut the sleep short).
void sleepUs(uint32_t us);

// The process clock as the 32-bit millisecond count the passes compare by difference.
inline uint32_t nowMs() {
    return static_cast<uint32_t>(thrd_getMonotonicMs());
}

template <class Pass> void *runBody(Thread *thread, void (*cleanup)(void *), Pass &&pass) {
    log_info("Thread %s start", thread->name);
    thread->stopRequest = 0;
    while (thread->stopRequest == 0) {
        thread->running = 1;
        uint32_t sleep = 0;
        thrd_lockRobustMutex(&thread->mutex);
        pthread_cleanup_push(cleanup, thread);
        sleep = pass();
        pthread_cleanup_pop(1);
        sleepUs(sleep);
    }
    thread->running = 0;
    return nullptr;
}

} // namespace tthreads
