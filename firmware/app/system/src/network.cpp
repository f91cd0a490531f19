// The thread "Handle ip" and the application's network hooks; reading the
// live configuration and writing the interfaces file are the network
// library's (app/network_config.hpp).
#include "app/network.hpp"

#include "app/settings_state.hpp"
#include "properties/Model.hpp"
#include "properties/PropertyStore.hpp"

#include <log/Log.hpp>
#include <utilities/Thread.hpp>
#include <utilities/ThreadUtils.hpp>

#include <mutex>
#include <unistd.h>

namespace {

Thread s_ipThread;
// Held both when s_hooks is replaced and when it is looked up, since the "Handle ip" thread and
// the property callback can ask for the hooks at different times.
std::mutex s_hooksMutex;
network_appHooks_t s_hooks;

bool sameIp(const prop_ip_t &a, const prop_ip_t &b) {
    return network_sameIp(network_ipOf(a), network_ipOf(b));
}

} // namespace

void network_setAppHooks(const network_appHooks_t &hooks) {
    std::lock_guard<std::mutex> lock(s_hooksMutex);
    s_hooks = hooks;
}

const network_appHooks_t &network_appHooks() {
    std::lock_guard<std::mutex> lock(s_hooksMutex);
    return s_hooks;
}

// With a non-zero stored mode the system's configuration is compared on each pass and a difference
// goes out through notifyIp; with mode 0 the stored configuration is written to the system
// instead, until firstPass is cleared. The caller keeps firstPass between passes.
void network_ipPass(bool &firstPass) {
    const network_appHooks_t hooks = network_appHooks();
    bool restart = false;
    {
        SettingsLock settings;
        prop_ip_t stored = properties_settingsStore.device.ip;
        if (stored.mode != 0) {
            // Starts as a copy, so a field network_readConfig leaves alone compares as equal.
            prop_ip_t live = stored;
            network_readConfig(&live);
            // Address 0 means there is nothing to report yet; the next pass tries again.
            if (live.address != 0) {
                bool publish = false;
                if (stored.address == 0x7F000001u) {
                    log_warning("ipSettings.ip == 0x7f000001thread set ip %08x", live.address);
                    live.mode = 1;
                    publish = true;
                } else if (live.mode != 0 && !sameIp(live, stored)) {
                    log_info("thread set ip %08x", live.address);
                    publish = true;
                }
                if (publish) {
                    if (hooks.notifyIp != nullptr)
                        hooks.notifyIp(&live);
                    else
                        log_error("prop_notifyIp not available");
                }
            }
        } else if (firstPass) {
            prop_ip_t live = stored;
            network_readConfig(&live);
            if (live.address != 0) {
                if (!sameIp(live, stored)) {
                    log_info("Apply static ip %08x", stored.address);
                    network_writeInterfaces(&stored, network_interface().c_str());
                    restart = true;
                }
                // Cleared also when nothing differed, so later passes no longer compare in mode 0.
                // While the live address is 0, or the mode is non-zero, the flag stays set and the
                // check is still to come.
                firstPass = false;
            }
        }
    }
    // The restart runs the networking script: never while requests wait for
    // the settings mutex.
    if (restart) {
        if (hooks.restart != nullptr)
            hooks.restart();
        else
            log_error("network_restart not available");
    }
}

void *network_ipThread(Thread *thread) {
    log_info("Thread %s start", thread->name);
    thread->stopRequest = 0;
    bool firstPass = true;
    // Covers a thread cancelled while it holds its mutex. The matching pop passes 0 because the
    // loop has already unlocked by then.
    pthread_cleanup_push(thrd_cleanupUnlock, thread);
    while (thread->stopRequest == 0) {
        thread->running = 1;
        thrd_lockRobustMutex(&thread->mutex);
        network_ipPass(firstPass);
        pthread_mutex_unlock(&thread->mutex);
        // Twenty naps of 100 ms make a pause of about 2 s, yet a stop request is noticed after at
        // most one nap.
        for (int i = 0; i < 20 && thread->stopRequest == 0; ++i)
            ::usleep(100 * 1000);
    }
    thread->running = 0;
    pthread_cleanup_pop(0);
    return nullptr;
}

int network_startIpThread() {
    // Named before the start, because the thread logs its name first.
    thrd_setName(&s_ipThread, "Handle ip");
    if (Thread::start(s_ipThread, network_ipThread, nullptr) != 0) {
        log_error("thrdHandleIp creation failure");
        return -1;
    }
    return 0;
}

void network_stopIpThread() {
    Thread::stop(s_ipThread);
}
