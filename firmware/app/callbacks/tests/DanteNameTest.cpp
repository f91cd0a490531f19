// NAME of a Dante channel through the SET path with the application's own
// callback: the name reaches the simulated Dante module; the same name in
// another letter case on another channel of the group is refused before
// anything is sent.
#include "app/app_context.hpp"
#include "app/callbacks.hpp"
#include "app/dante_names.hpp"
#include "app/settings_state.hpp"
#include "dante/DanteLink.hpp"
#include "hal/gpio.hpp"
#include "properties/Accessors.hpp"
#include "properties/Defaults.hpp"
#include "properties/FieldWalk.hpp"
#include "properties/SendData.hpp"
#include "properties/VornF.hpp"
#include "properties/set/SetPath.hpp"
#include "simtest/SimProcess.hpp"

#include <command/cmd_helpers.hpp>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

// Sends names for Dante channels through the SET path and asks a simulated Dante module what
// arrived. setName copies the stored name, replaces only its text, packs it into a NAME record and
// returns the SET result. The fixture starts the simulator first and the Dante link second, so by
// the time a test calls setName the link is up. The test then compares three views: the SET
// result, the module's own answer and the store.
uint32_t setName(prop_address_t a, const char *text) {
    SettingsLock lock; // as the IPC binding holds it for a client's SET
    prop_name_t *stored = nullptr;
    EXPECT_EQ(properties_getName(a, &stored), 0u);
    prop_name_t value = *stored;
    std::memset(value.name, 0, sizeof value.name);
    std::strncpy(value.name, text, sizeof value.name - 1);
    cmd_record_t record{};
    cmd_recordInit(&record, a, eCmd_code_NAME);
    const prop::ValueType *vt = prop::findValueType(properties_modelF, eCmd_code_NAME);
    EXPECT_NE(vt, nullptr);
    EXPECT_EQ(properties_writeValue(&record, *vt, &value), 0u);
    cmd_sendData_t sd{};
    cmd_msgBegin(&sd, &properties_settingsStore);
    const uint32_t r = properties_handleSetRequest(&record, &properties_settingsStore, 0, 49, &sd);
    properties_sendDataEnd(&sd);
    return r;
}

class DanteName : public ::testing::Test {
protected:
    // The order counts: the callbacks go in after the store has its defaults, and the link starts
    // only once the simulator reports ready.
    void SetUp() override {
        ASSERT_EQ(settings_stateInit(), 0);
        properties_fillDefaults(&properties_settingsStore);
        prop_installCallbacks();
        prop_hwApply = true;
        gpio_closeAll();
        sim = std::make_unique<simtest::SimProcess>(std::vector<std::string>{"--dante-channels", "8"});
        ASSERT_TRUE(sim->ready());
        const dante_config_t config{dante_appNames()};
        ASSERT_EQ(dante_start(config), 0);
        App_Hdlr.app_running = true;
    }
    void TearDown() override {
        // The link stops while the simulator still runs, because the sim member is destroyed only
        // after TearDown.
        dante_stop();
        prop_callbacks = prop_callbacks_t{};
        App_Hdlr.app_running = false;
    }
    std::unique_ptr<simtest::SimProcess> sim;
};

TEST_F(DanteName, AChannelNameReachesTheModuleAndStaysUniqueInAnyCase) {
    // Store offsets count from 0 and the module's channels from 1, so offset 1 is asked for as rx
    // 2.
    ASSERT_EQ(setName(DANTE_RX_NAME_BASE + 1, "Stage Left"), 0u);
    EXPECT_EQ(sim->control("dante name rx 2"), "ok Stage Left");
    ASSERT_EQ(setName(DANTE_TX_NAME_BASE + 0, "Hall Feed"), 0u);
    EXPECT_EQ(sim->control("dante name tx 1"), "ok Hall Feed");

    // Taken before the refused SET, so the later comparison does not depend on which name the
    // channel started with.
    const std::string before = sim->control("dante name rx 3");
    EXPECT_EQ(setName(DANTE_RX_NAME_BASE + 2, "stage LEFT"), 1024u);
    EXPECT_EQ(sim->control("dante name rx 3"), before);
    prop_name_t *third = nullptr;
    ASSERT_EQ(properties_getName(DANTE_RX_NAME_BASE + 2, &third), 0u);
    EXPECT_STRNE(third->name, "stage LEFT");
}

} // namespace
