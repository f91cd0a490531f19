// The default-settings action reports a failed step instead of success.
#include "app/panel.hpp"

#include "app/settings_state.hpp"
#include "log/testing/LogCapture.hpp"
#include "mcu/vorn_mcu.hpp"
#include "properties/Defaults.hpp"
#include "properties/PropertyStore.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

int g_macs = 0;
// The action takes a plain function reference, which rules out a capturing lambda, so the count
// lives in a global.
uint32_t recordMac(const uint8_t *) {
    ++g_macs;
    return 0;
}

} // namespace

TEST(DefaultSettings, FailedMacReadIsAFailureAndDefaultsStillApply) {
    settings_stateInit();
    VORNMCU_register(nullptr); // no board MCU to read the MAC from
    {
        SettingsLock lock;
        std::strcpy(properties_settingsStore.device.name.name, "Changed");
        properties_settingsStore.device.pincode.count = 1;
    }
    orvex::log::testing::LogCapture log;
    EXPECT_EQ(panel_setDefaultSettings(recordMac), 1024u);
    EXPECT_EQ(g_macs, 0) << "no MAC announced";
    // Every failed step gives the same 1024, so the log line is what shows that the MAC read was
    // the one that failed.
    EXPECT_TRUE(log.contains("default settings: reading the MAC failed"));
    SettingsLock lock;
    const std::string name = properties_settingsStore.device.name.name;
    EXPECT_NE(name, "Changed") << "the defaults were restored";
    // The defaults are set once more to get the reference name from the store. The action's result
    // was copied into a string first because this call overwrites it.
    settings_setDefault();
    EXPECT_EQ(name, properties_settingsStore.device.name.name) << "no name made from a MAC never read";
}
