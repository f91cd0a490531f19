// The front panel's default-settings action.
#include "app/panel.hpp"

#include "app/settings_state.hpp"
#include "dante/DanteLink.hpp"
#include "log/Log.hpp"
#include "mcu/vorn_mcu.hpp"
#include "properties/Defaults.hpp"
#include "properties/PropertyStore.hpp"
#include "properties/SendData.hpp"
#include "properties/set/SetPath.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

constexpr uint32_t kLevel = 50;
constexpr uint32_t kFailed = 1024;

} // namespace

// A failed step does not stop the later ones: each failure is logged and remembered, and the
// result is 1024 if there was one, else 0. The settings mutex is taken in two separate blocks, so
// this function does not hold it while the MAC is read or the dante names are updated.
uint32_t panel_setDefaultSettings(uint32_t (&notifyMac)(const uint8_t mac[6])) {
    bool failed = false;
    {
        SettingsLock lock;
        const uint32_t defaults = settings_setDefault();
        cmd_sendData_t sendData;
        prop_initSendData(&sendData);
        const uint32_t all = properties_setAllDefault(&properties_settingsStore, kLevel, &sendData);
        if (defaults != 0 || all != 0) {
            log_error("set default settings failed %x %x", static_cast<unsigned>(defaults), static_cast<unsigned>(all));
            failed = true;
        }
    }

    uint8_t mac[6] = {};
    if (VORNMCU_get_mac(mac) != 0) {
        log_error("default settings: reading the MAC failed");
        failed = true;
    } else {
        SettingsLock lock;
        notifyMac(mac);
        char *name = properties_settingsStore.device.name.name;
        // At most 31 characters: the name is cut, the MAC part kept whole.
        char suffix[8];
        std::snprintf(suffix, sizeof suffix, "-%02x%02x%02x", mac[3], mac[4], mac[5]);
        // With a limit of 31 and a suffix of 7, keep is at most 24: a 10-character name becomes 17
        // long, a 30-character one is cut to 24 and ends at 31. The copy includes the terminator.
        const size_t keep = std::min(strnlen(name, PROP_NAME_LEN - 1), size_t(PROP_NAME_LEN - 1) - std::strlen(suffix));
        std::memcpy(name + keep, suffix, std::strlen(suffix) + 1);
        prop_markChanged();
    }

    // Runs after the suffix is in the store, and also when the MAC read failed.
    if (dante_updateNames() != 0) {
        log_error("default settings: dante names not updated");
        failed = true;
    }
    return failed ? kFailed : 0;
}
