/*
 * Keeps the settings life-cycle words, arms the delayed save and chooses the route a send context
 * starts with. settings_stateInit must run first, as it creates the mutexes and installs
 * prop_markChanged as the callback that arms the deadline. For sending, prop_initSendData picks a
 * route from the run flag and the served request, then prop_copySendData zeroes the context and
 * stores it. The deadline and the served route each have their own lock.
 */
#include "app/settings_state.hpp"

#include "app/app_context.hpp"
#include "log/Log.hpp"
#include "properties/SendData.hpp"
#include "properties/set/Callbacks.hpp"
#include "utilities/ThreadUtils.hpp"

#include <cstring>
#include <mutex>

std::atomic<uint32_t> settings_state{0};
std::atomic<bool> snapshot_applying{false};
settings_file_t settings_file{0, PTHREAD_MUTEX_INITIALIZER};

namespace {

constexpr uint32_t kSaveDelayMs = 3000;

// The served request's route. Its own small lock: senders on other threads
// (publisher, timers) read it without the settings mutex.
std::mutex g_routeMutex;
bool g_routeSet = false;
cmd_sendCfg_t g_route{};

} // namespace

int settings_stateInit() {
    if (pthread_mutex_init(&settings_file.saveMutex, nullptr) != 0) {
        log_error(" save settings mutex init failed");
        return -1;
    }
    if (pthread_mutex_init(&settings_mutex, nullptr) != 0) {
        log_error(" settings mutex init failed");
        return -1;
    }
    pthread_mutex_lock(&settings_file.saveMutex);
    settings_file.saveDeadline = 0;
    pthread_mutex_unlock(&settings_file.saveMutex);
    // Reached only when both mutexes were created; after a -1 the callback table is left as it
    // was.
    prop_callbacks.prop_markChanged = prop_markChanged;
    return 0;
}

uint32_t prop_markChanged() {
    pthread_mutex_lock(&settings_file.saveMutex);
    // Each call replaces the deadline, so a change at 1000 ms followed by one at 3000 ms moves it
    // from 4000 to 6000. The sum is cut to 32 bits and therefore wraps.
    uint32_t deadline = static_cast<uint32_t>(thrd_getMonotonicMs() + kSaveDelayMs);
    settings_file.saveDeadline = deadline == 0 ? 1 : deadline;
    pthread_mutex_unlock(&settings_file.saveMutex);
    return 0;
}

uint32_t settings_saveDeadline() {
    pthread_mutex_lock(&settings_file.saveMutex);
    uint32_t deadline = settings_file.saveDeadline;
    pthread_mutex_unlock(&settings_file.saveMutex);
    return deadline;
}

cmd_sendCfg_t prop_defaultRoute() {
    cmd_sendCfg_t route{};
    route.applyAlways = 1;
    route.withUpdate = false;
    route.reserve = 0;
    route.pRequest = nullptr;
    return route;
}

cmd_sendCfg_t prop_announceRoute() {
    cmd_sendCfg_t route = prop_defaultRoute();
    route.withUpdate = true;
    route.reserve = 4;
    return route;
}

void prop_setServedRoute(const cmd_sendCfg_t *route) {
    std::lock_guard lock(g_routeMutex);
    g_routeSet = route != nullptr;
    // The struct is copied, so the caller's route may go away, but pRequest still points at the
    // caller's request. Clearing the route also drops that pointer.
    g_route = route != nullptr ? *route : cmd_sendCfg_t{};
}

cmd_sendData_t *prop_copySendData(const cmd_sendCfg_t *route, cmd_sendData_t *pData) {
    if (!LIB_ASSERT(pData != nullptr))
        return pData;
    // The clear has to come before the route is stored, because cfg lies inside the cleared bytes.
    std::memset(static_cast<void *>(pData), 0, sizeof *pData);
    pData->updData.cfg = route != nullptr ? *route : prop_defaultRoute();
    return pData;
}

cmd_sendData_t *prop_initSendData(cmd_sendData_t *pData) {
    cmd_sendCfg_t route = prop_defaultRoute();
    if (App_Hdlr.app_running) {
        // Flag and route are read under one lock, so a request that ends meanwhile cannot leave a
        // half-changed route. The lock is released before the context is filled.
        std::lock_guard lock(g_routeMutex);
        route = g_routeSet ? g_route : prop_announceRoute();
    }
    return prop_copySendData(&route, pData);
}
