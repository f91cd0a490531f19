/*
 * Lets the Dante link read and change the channel names in the settings store. Reads copy the name
 * out, while changes are built on the stored value and sent through the SET path, which marks the
 * settings as changed on success. Neither takes the settings mutex, so the caller brackets them
 * with the lock methods.
 */
#include "app/dante_names.hpp"

#include "app/app_context.hpp"
#include "app/settings_state.hpp"
#include "properties/Accessors.hpp"
#include "properties/Model.hpp"
#include "properties/PropertyStore.hpp"
#include "properties/SendData.hpp"
#include "properties/set/SetPath.hpp"
#include "utilities/ErrorFlags.hpp"

#include <cstring>

namespace {

class AppNames final : public DanteNames {
public:
    bool appRunning() const override { return App_Hdlr.app_running.load(); }
    uint16_t channels() const override { return properties_modelChannels(eCmd_channelType_INPUT_DANTE); }
    void lockSettings() override { pthread_mutex_lock(&settings_mutex); }
    bool tryLockSettings() override { return pthread_mutex_trylock(&settings_mutex) == 0; }
    void unlockSettings() override { pthread_mutex_unlock(&settings_mutex); }

    bool getName(uint32_t address, char out[33]) override {
        prop_name_t *stored = nullptr;
        if (properties_getName(address, &stored) != 0)
            return false;
        std::memcpy(out, stored->name, sizeof stored->name);
        // The stored array may be filled to its last byte, so the terminator goes behind it; out
        // needs that one extra byte.
        out[sizeof stored->name] = '\0';
        return true;
    }

    // A name the module reported goes through the SET path at the internal
    // level, like any other change: limits and the required level are
    // checked, the callback runs and subscribers hear of it.
    uint32_t setName(uint32_t address, const char *name) override {
        prop_name_t *stored = nullptr;
        if (properties_getName(address, &stored) != 0)
            return eErr_flag_error;
        // Starts from the stored struct so that fields other than the text keep their values.
        prop_name_t value = *stored;
        std::memset(value.name, 0, sizeof value.name);
        // Copies at most one byte less than the array holds, so the zeroed last byte ends a longer
        // name.
        std::strncpy(value.name, name, sizeof value.name - 1);
        cmd_sendCfg_t route = prop_defaultRoute();
        route.withUpdate = true;
        cmd_sendData_t sendData;
        prop_copySendData(&route, &sendData);
        const uint32_t result =
            cmd_buildName(address, &value, &properties_settingsStore, eCmd_accessLevel_internal, &sendData);
        if (result == 0)
            prop_markChanged();
        return result;
    }
};

} // namespace

DanteNames &dante_appNames() {
    static AppNames names;
    return names;
}
