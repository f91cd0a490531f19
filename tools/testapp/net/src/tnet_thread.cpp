// "Handle ip": the IP property follows a DHCP lease, and once after start-up
// a static configuration is checked against the system.
#include "testapp/tnet.hpp"

#include "testapp/tprop_set.hpp"
#include "testapp/tprop_setAt.hpp"
#include "testapp/tprop_store.hpp"

#include "app/network_config.hpp"
#include "app/network_restart.hpp"

#include <log/Log.hpp>
#include <utilities/Thread.hpp>
#include <utilities/ThreadUtils.hpp>

#include <cstring>
#include <mutex>
#include <unistd.h>

namespace {

// Polls the process clock and, once per period, compares the stored IP record with the live one
// under the settings mutex. With the stored flag set the system wins: a differing live address is
// taken into the store. With the flag clear the store wins: the interfaces file is rewritten and
// networking restarted, but only until the start-up check is done.
constexpr uint32_t kLoopback = 0x7F000001u;
constexpr uint16_t kRequestFlags = 0x8000; // SET_REQ
constexpr uint16_t kInternalLevel = 50;
// Short steps let the loop notice a stop request soon; a 2000 ms period takes about 20 of them.
constexpr unsigned kSleepStepUs = 100 * 1000;

bool sameRecord(const tnet_ip_t &a, const tnet_ip_t &b) {
    return a.flag == b.flag && std::memcmp(a.addr, b.addr, sizeof a.addr) == 0;
}

// The lease as an IP request of the device itself: checked, stored through
// the IP writer and announced.
void requestIp(const tnet_ip_t &current) {
    tcmd_record_t record{};
    record.code = eCmd_code_IP;
    // Nothing is stored on this path, so the next pass finds the loopback address again and
    // retries.
    if (tcmd_putIp(&record, &current) != 0)
        return;
    tprop_store_t &store = tprop_settings.store;
    const tprop_ownAddress_t own{store.device.address.index, store.device.address.deviceType};
    if (const uint32_t r = tprop_dispatchRequest(&record, &own, &store, kRequestFlags, kInternalLevel, 1, nullptr))
        log_error("thread set ip %08x: %u", current.addr[0], r);
}

} // namespace

void tnet_ipPass(bool &staticPending) {
    bool restart = false;
    {
        std::lock_guard lock(tprop_settings.mutex);
        // A copy, because requestIp changes the store while this pass still works with the old
        // values.
        const tnet_ip_t stored = tprop_settings.store.device.ip;
        if (stored.flag != 0) {
            // Starting from the stored values means that a field the read leaves alone does not
            // count as a difference.
            tnet_ip_t current = stored;
            tnet_readCurrent(&current);
            if (current.addr[0] != 0) {
                if (stored.addr[0] == kLoopback) {
                    log_info("thread set ip %08x", current.addr[0]);
                    requestIp(current);
                } else if (current.flag != 0 && !sameRecord(current, stored)) {
                    log_info("thread set ip %08x", current.addr[0]);
                    (void)tprop_setIpAt(0, &current, &tprop_settings.store, kInternalLevel,
                                        tprop_settings.ready.load() != 0 ? 1 : 0, nullptr);
                }
            }
        } else if (staticPending) {
            tnet_ip_t current = stored;
            tnet_readCurrent(&current);
            // Without a live address there is nothing to compare, so the check stays pending for a
            // later pass.
            if (current.addr[0] != 0) {
                if (!sameRecord(current, stored)) {
                    log_info("Apply static ip %08x", stored.addr[0]);
                    tnet_writeInterfaces(&stored, network_interface().c_str());
                    restart = true;
                }
                staticPending = false;
            }
        }
    }
    // The restart runs the networking script: never while requests wait for
    // the image mutex.
    if (restart)
        tnet_restartNetworking();
}

void *tnet_thread(Thread *thread) {
    log_info("Thread %s start", thread->name);
    thread->stopRequest = 0;
    bool staticPending = true;
    uint64_t last = thrd_getMonotonicMs();
    bool first = true;
    pthread_cleanup_push(thrd_cleanupUnlock, thread);
    while (thread->stopRequest == 0) {
        thread->running = 1;
        const uint64_t now = thrd_getMonotonicMs();
        // The first flag makes the first pass immediate. Taking last from now means that a late
        // pass delays the next one instead of causing several in a row.
        if (first || now - last >= TNET_PERIOD_MS) {
            first = false;
            last = now;
            thrd_lockRobustMutex(&thread->mutex);
            tnet_ipPass(staticPending);
            pthread_mutex_unlock(&thread->mutex);
        }
        ::usleep(kSleepStepUs);
    }
    thread->running = 0;
    // The 0 removes the cleanup handler without running it, as the mutex is already unlocked here.
    // Push and pop must stay paired in one block.
    pthread_cleanup_pop(0);
    return nullptr;
}
