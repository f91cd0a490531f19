/*
 * Turns one set of load figures into three independent LOAD SETs on the settings store. Each SET
 * takes the settings mutex, fills a send context with the current route, begins the message,
 * checks the access level, sets the value and ends the message. The three results are merged into
 * one word of error bits.
 */
#include "app/notify_load.hpp"

#include "app/app_context.hpp"
#include "app/settings_state.hpp"
#include "properties/AccessLevel.hpp"
#include "properties/PropertyStore.hpp"
#include "properties/SendData.hpp"
#include "properties/set/SetPath.hpp"
#include "utilities/ErrorFlags.hpp"

#include <algorithm>

namespace {

constexpr uint32_t kLevel = 50;
constexpr uint32_t kMaxLoad = 100;

// The division drops the tenths: 457 gives 45, while 1234 gives 123 and is capped at 100. The cap
// also keeps the value inside int8_t.
uint32_t setLoad(prop_address_t address, uint32_t figure) {
    // LOAD is a percentage (0 to 100): an overloaded processor shows 100
    // instead of a refused SET that would leave the last figure standing.
    int8_t value = static_cast<int8_t>(std::min<uint32_t>(figure / 10, kMaxLoad));
    SettingsLock lock;
    cmd_sendData_t sendData;
    prop_initSendData(&sendData);
    cmd_msgBegin(&sendData, &properties_settingsStore);
    uint32_t result;
    if (!properties_accessAllowed(kLevel, properties_getAccessLevel(eCmd_code_LOAD, address))) {
        result = eErr_flag_access;
    } else {
        cmd_record_t record{};
        record.address = address;
        record.code = eCmd_code_LOAD;
        result = properties_setLoad(&value, &properties_settingsStore, &record, &sendData, 0);
    }
    // Runs after a refused access too, so each cmd_msgBegin gets its end while the mutex is still
    // held.
    properties_sendDataEnd(&sendData);
    return result;
}

} // namespace

uint32_t prop_notifyLoad(const app_load_t *load) {
    if (load == nullptr || !App_Hdlr.app_running)
        return 0;
    // Objects 0, 1 and 2 of group DEVICE.
    constexpr prop_address_t kDevice = static_cast<prop_address_t>(eCmd_channelType_DEVICE) << 24;
    // The operator | does not short-circuit, so a refusal for one object leaves the other two SETs
    // running. C++ does not fix the order of the three calls.
    return setLoad(kDevice | 0, load->core1) | setLoad(kDevice | 1, load->core2) | setLoad(kDevice | 2, load->arm);
}
