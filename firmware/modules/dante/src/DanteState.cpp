// The link's state: the one record, its reset, the readiness test, the
// snapshot for the panel and tests, and the helpers the link's parts share.
#include "dante/DanteLink.hpp"

#include "DanteState.hpp"

#include "hal/gpio.hpp"
#include "hal/spi.hpp"
#include "log/Log.hpp"
#include "utilities/Thread.hpp"
#include "utilities/ThreadUtils.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>

// Holds the one link record and the ways to read it. resetState puts it back to its starting
// values during an open; after that the thread and the callers share it, so dante_isReady,
// dante_commandResult and dante_snapshot hold the state mutex while they read.
// dante_waitInterfaceReady polls dante_isReady and keeps no lock between polls.
std::atomic<uint8_t> dante_namePushAllowed{1};

namespace dante {

DanteState g_state;

void sleepMs(long ms) {
    // Split because tv_nsec must stay below one second: 1500 ms becomes 1 s and 500000000 ns. A
    // signal can cut the sleep short.
    timespec ts{ms / 1000, (ms % 1000) * 1000000L};
    nanosleep(&ts, nullptr);
}

void unlock(pthread_mutex_t *mutex) {
    if (pthread_mutex_unlock(mutex) != 0)
        log_error(" mutex unlock error");
}

Lock::Lock(pthread_mutex_t *mutex) : m_mutex(mutex) {
    thrd_lockRobustMutex(m_mutex);
}

// Takes no lock, so the thread must not be running. The names pointer, roundMs and startupDone are
// left alone; dante_open sets them next. The ring capacity of 0 keeps readBurst from reading until
// dante_open publishes the module.
void resetState() {
    g_state.module = nullptr;
    g_state.ringWrite = g_state.ringRead = g_state.ringCount = 0;
    g_state.ringCapacity = 0;
    dante_asmReset(&g_state.assembler);
    g_state.sequence = 1;
    g_state.outstanding = 0;
    g_state.pending = 0;
    g_state.commandResult = 0;
    g_state.present = 0;
    g_state.initBits = 0;
    g_state.interfaceState = 0;
    g_state.framesDropped = g_state.rawTooShort = g_state.packetsAccepted = 0;
    g_state.deviceInfo = {};
    g_state.manufacturer = {};
    g_state.identity = {};
    g_state.clock = {};
    g_state.network = {};
    g_state.networkConfig = {};
    g_state.interfaceInfo = {};
    g_state.counts = {};
    for (auto &c : g_state.rx)
        c = {};
    for (auto &c : g_state.txChannels)
        c = {};
    for (auto &e : g_state.table)
        e = {};
    g_state.nameIndex = 0;
    g_state.channelName[0] = '\0';
    g_state.rangeFirst = g_state.rangeLast = 0;
    g_state.friendlyName[0] = '\0';
    g_state.friendlyPending = false;
    g_state.rxNamePending = g_state.txNamePending = 0;
}

} // namespace dante

using dante::g_state;

bool dante_isReady() {
    dante::Lock lock(&g_state.stateMutex);
    return g_state.present != 0 && (g_state.initBits & DANTE_INIT_ALL) == DANTE_INIT_ALL;
}

int dante_waitInterfaceReady() {
    log_info("dante_waitInterfaceReady");
    const uint64_t start = thrd_getMonotonicMs();
    for (;;) {
        const uint64_t elapsed = thrd_getMonotonicMs() - start;
        // Tested before the limit, so a ready module costs no sleep and one last look is taken
        // once 1010 ms have passed.
        if (dante_isReady()) {
            log_info("Interface ready after %d ms", static_cast<int>(elapsed));
            return 0;
        }
        if (elapsed >= 1010)
            break;
        dante::sleepMs(10);
    }
    log_info("dante_waitInterfaceReady timeout");
    return DANTE_BAD_PACKET;
}

// Tells success only after dante_execCommand has returned 0; after a time-out it can still read 0.
uint32_t dante_commandResult() {
    dante::Lock lock(&g_state.stateMutex);
    return g_state.commandResult;
}

void dante_snapshot(dante_snapshot_t *out) {
    // One hold for the whole copy keeps the reported fields consistent with each other; the
    // counters are atomics and are loaded one by one.
    dante::Lock lock(&g_state.stateMutex);
    out->present = g_state.present;
    out->initBits = g_state.initBits;
    out->commandResult = g_state.commandResult;
    out->counters = {g_state.framesDropped.load(), g_state.rawTooShort.load(), g_state.packetsAccepted.load()};
    out->deviceInfo = g_state.deviceInfo;
    out->manufacturer = g_state.manufacturer;
    out->identity = g_state.identity;
    out->clock = g_state.clock;
    out->network = g_state.network;
    out->networkConfig = g_state.networkConfig;
    out->interfaceInfo = g_state.interfaceInfo;
    out->counts = g_state.counts;
    std::copy(std::begin(g_state.rx), std::end(g_state.rx), out->rx);
    std::copy(std::begin(g_state.txChannels), std::end(g_state.txChannels), out->tx);
    std::copy(std::begin(g_state.table), std::end(g_state.table), out->table);
}
