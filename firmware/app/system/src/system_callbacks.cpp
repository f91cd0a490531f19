// The IP and TIMESERVER callbacks.
#include "app/system_callbacks.hpp"

#include "app/network.hpp"
#include "app/settings_state.hpp"
#include "app/time.hpp"
#include "properties/PropertyStore.hpp"
#include "properties/set/CallbackArgs.hpp"
#include "properties/set/Callbacks.hpp"
#include "properties/set/SetPath.hpp"

#include <log/Log.hpp>
#include <utilities/Thread.hpp>

#include <cstring>

namespace {

using prop::checkCallbackPointers;
using prop::copyCallbackValue;

// Every field counts: a change of dns2 alone is enough to rewrite the interfaces file and restart
// networking.
bool sameIp(const prop_ip_t &a, const prop_ip_t &b) {
    return a.mode == b.mode && a.address == b.address && a.netmask == b.netmask && a.gateway == b.gateway &&
           a.dns1 == b.dns1 && a.dns2 == b.dns2;
}

constexpr uint32_t kRestartDelayMs = 3000;

} // namespace

// An error from the pointer check or from writing the interfaces file returns before the copy, so
// the old value stays stored and no save is armed.
uint32_t prop_setIp(prop_ip_t *pVal, prop_ip_t *pNewVal) {
    if (const uint32_t bad = checkCallbackPointers(pVal, pNewVal))
        return bad;
    // Without hardware access the value is only stored: no file, no restart, no announcement and
    // no save armed here.
    if (!prop_hwApply) {
        copyCallbackValue(pVal, pNewVal);
        return 0;
    }
    const network_appHooks_t hooks = network_appHooks();
    if ((settings_state.load() & eSettings_valid) != 0) {
        // Read for the log only; whether to apply is decided by stored against new value, not by
        // what the system currently uses.
        prop_ip_t live = *pVal;
        network_readConfig(&live);
        log_info("prop_setIp settings old ip %08x", pVal->address);
        log_info("prop_setIp settings new ip %08x", pNewVal->address);
        log_info("prop_setIp OS           ip %08x", live.address);
        if (!sameIp(*pVal, *pNewVal)) {
            log_info("prop_setIp apply ip %08x", pNewVal->address);
            if (const uint32_t r = network_writeInterfaces(pNewVal, network_interface().c_str()))
                return r;
            // A missing restart hook is logged but does not fail the SET. The lambda takes its own
            // copy of the hook because the local hooks is gone when the 3000 ms have passed.
            if (hooks.restart == nullptr)
                log_error("network_restart not available");
            else
                thread_createDetached([restart = hooks.restart] { restart(); }, kRestartDelayMs);
        }
    }
    // Also reached when settings are not yet valid or the value is unchanged, so both cases still
    // store, announce and arm the save.
    copyCallbackValue(pVal, pNewVal);
    if (hooks.notifySubscriptionSettings != nullptr)
        hooks.notifySubscriptionSettings();
    prop_markChanged();
    return 0;
}

uint32_t prop_setTimeserver(prop_timeserver_t *pVal, prop_timeserver_t *pNewVal, cmd_sendData_t *pSendData) {
    if (const uint32_t bad = checkCallbackPointers(pVal, pNewVal))
        return bad;
    if (!prop_hwApply) {
        copyCallbackValue(pVal, pNewVal);
        return 0;
    }
    // One zeroed byte more than the text length keeps a name that fills its whole field
    // NUL-terminated for the calls below.
    char server[PROP_TIMESERVER_SERVER_LEN + 1] = {};
    char zone[PROP_TIMESERVER_ZONE_LEN + 1] = {};
    std::memcpy(server, pNewVal->server, sizeof pNewVal->server);
    std::memcpy(zone, pNewVal->timeZone, sizeof pNewVal->timeZone);
    // The zone first: an unknown zone refuses the change before chrony's
    // configuration is touched.
    if (const uint32_t r = time_setTimezone(zone))
        return r;
    // Runs before the copy at the end, so a failure leaves pVal with the previous server and zone.
    if (const uint32_t r = time_writeChronyConf(server))
        return r;
    prop_time_t now{};
    time_get(&now);
    // A null pSendData skips only this announcement; the value is still stored.
    if (pSendData != nullptr)
        cmd_sendTime(0, &now, &properties_settingsStore, pSendData);
    time_markServerChanged();
    copyCallbackValue(pVal, pNewVal);
    prop_markChanged();
    return 0;
}

void prop_installSystemCallbacks() {
    prop_callbacks.prop_setIp = prop_setIp;
    prop_callbacks.prop_setTimeserver = prop_setTimeserver;
}
