// The default-settings action reports a failed step instead of success.
#include "gui/device_pages.hpp"

#include "app/settings_state.hpp"
#include "log/testing/LogCapture.hpp"
#include "mcu/vorn_mcu.hpp"
#include "properties/PropertyStore.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "properties/Defaults.hpp"

// Runs the default-settings action with no MCU registered, so the MAC read cannot succeed. The
// action must return 1024 and log the failed read, yet still replace the changed name with the
// default.
TEST(DefaultSettings, FailedMacReadIsAFailureAndDefaultsStillApply) {
    settings_stateInit();
    VORNMCU_register(nullptr); // no board MCU to read the MAC from
    {
        SettingsLock lock;
        std::strcpy(properties_settingsStore.device.name.name, "Changed");
        properties_settingsStore.device.pincode.count = 1;
    }
    orvex::log::testing::LogCapture log;
    EXPECT_EQ(GUI_setDefaultSettings(), 1024u);
    EXPECT_TRUE(log.contains("default settings: reading the MAC failed"));
    SettingsLock lock;
    const std::string name = properties_settingsStore.device.name.name;
    EXPECT_NE(name, "Changed") << "the defaults were restored";
    // name is a copy taken before this second restore, so the comparison sets what the action left
    // behind against the plain default name.
    settings_setDefault();
    EXPECT_EQ(name, properties_settingsStore.device.name.name) << "no name made from a MAC never read";
}
