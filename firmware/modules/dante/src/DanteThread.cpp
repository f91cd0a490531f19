// The "Dante" thread: every round one receive pass under the receive mutex
// (a burst of words while the module has data, frames assembled and
// handled), then the names the module reported written into the properties,
// then the round's pause (dante_config_t::roundMs: 1 ms on the device).
#include "dante/DanteLink.hpp"

#include "DanteState.hpp"

#include "log/Log.hpp"
#include "utilities/Thread.hpp"
#include "utilities/ThreadUtils.hpp"

namespace dante {

namespace {

// One pass (receive mutex held): read a burst when the ring is empty and the
// module has data, then assemble and handle frames.
void receivePass() {
    if (!readBurst())
        return;
    uint8_t chunk[4];
    while (g_state.ringCount > 0) {
        const uint32_t n = ringTake(chunk, 4);
        if (dante_asmFeed(&g_state.assembler, chunk, n) == DANTE_ASM_COMPLETE)
            frameComplete();
    }
}

} // namespace

} // namespace dante

using dante::g_state;

void *dante_rxTxThread(Thread *thread) {
    log_info("Thread %s RxTx start", g_state.module ? g_state.module->name : "");
    thread->stopRequest = 0;
    pthread_cleanup_push(thrd_cleanupDante, thread);
    while (thread->stopRequest == 0) {
        thread->running = 1;
        thrd_lockRobustMutex(&thread->mutex);
        thrd_lockRobustMutex(&g_state.rxMutex);
        dante::receivePass();
        dante::unlock(&g_state.rxMutex);
        pthread_mutex_unlock(&thread->mutex);
        dante::applyModuleNames();
        dante::sleepMs(static_cast<long>(g_state.roundMs));
    }
    thread->running = 0;
    pthread_cleanup_pop(0);
    return nullptr;
}
