/*
 * Hands a local copy of a MAC or IP, with freshly initialised send data, to its builder for the
 * settings store; null is refused first.
 */
#include "app/notify_net.hpp"

#include "app/settings_state.hpp"
#include "properties/PropertyStore.hpp"
#include "properties/SendData.hpp"
#include "properties/set/SetPath.hpp"

#include <cstring>

namespace {
constexpr uint32_t kLevel = 50;
}

uint32_t prop_notifyMac(const uint8_t mac[6]) {
    if (mac == nullptr)
        return eErr_flag_invalid;
    prop_mac_t value{};
    // Six bytes are read from the caller; anything beyond them in the value stays zero.
    std::memcpy(&value, mac, 6);
    cmd_sendData_t sendData;
    prop_initSendData(&sendData);
    return cmd_buildMac(0, &value, &properties_settingsStore, kLevel, &sendData);
}

uint32_t prop_notifyIp(const prop_ip_t *ip) {
    if (ip == nullptr)
        return eErr_flag_invalid;
    prop_ip_t value = *ip;
    cmd_sendData_t sendData;
    prop_initSendData(&sendData);
    return cmd_buildIp(0, &value, &properties_settingsStore, kLevel, &sendData);
}
