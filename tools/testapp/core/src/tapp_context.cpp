/*
 * Holds the program's one context record and fits the shared thread and mutex helpers to the test
 * application's signatures.
 */
#include "testapp/tapp_context.hpp"

#include "utilities/ThreadUtils.hpp"

#include <cstring>
#include <new>

namespace {
tapp_context_t g_context{};
} // namespace

tapp_context_t &tapp_context() {
    return g_context;
}

void tapp_resetContext() {
    // Rebuilt in place because its atomics rule out assignment; the address stays the same.
    g_context.~tapp_context_t();
    new (&g_context) tapp_context_t{};
}

int tthread_start(tthread_t *record, thread_body_t body, bool joinable, void *argument) {
    return Thread::start(*record, body, !joinable, argument);
}

void tthread_stop(tthread_t *record) {
    (void)Thread::stop(*record);
}

int tmutex_initRobust(pthread_mutex_t *mutex) {
    return thrd_initRobustMutex(mutex) == 0 ? 0 : -1;
}
