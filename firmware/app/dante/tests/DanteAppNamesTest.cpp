// The link bound to the Vorn F property model: names the module reports go
// through the NAME SET path at level 50, are stored, marked for saving and
// announced; a device-name change from a client goes to the module once and
// does not come back.
#include "FakeHost.hpp"
#include "dante/testing/FakeNames.hpp" // waitFor

#include "app/app_context.hpp"
#include "app/dante_names.hpp"
#include "app/settings_state.hpp"
#include "dante/DanteLink.hpp"
#include "hal/gpio.hpp"
#include "log/testing/LogCapture.hpp"
#include "properties/Accessors.hpp"
#include "properties/Defaults.hpp"
#include "properties/SendData.hpp"
#include "properties/set/SetPath.hpp"
#include "simtest/SimProcess.hpp"

#include <gtest/gtest.h>

#include <mutex>

namespace {

// The NAME records among the messages the property model sent (under the
// settings mutex, which the link holds while it writes a name).
std::vector<uint32_t> announcedNames(const FakeHost &host) {
    SettingsLock lock;
    std::vector<uint32_t> names;
    for (const cmd_record_t &r : prop::testing::recordsOf(host.sent))
        if (r.code == eCmd_code_NAME)
            names.push_back(r.address);
    return names;
}

// The NAME callback as the application's property callbacks push a changed
// name to the module: only with the guard set, once the link has finished
// its start-up.
std::atomic<int> g_pushes{0};
uint32_t nameCallback(prop_address_t address, prop_name_t *pVal, prop_name_t *pNewVal) {
    const bool dante = address == 0 || (address >> 24) == 0x48 || (address >> 24) == 0x68;
    if (dante && dante_namePushAllowed && dante_startupDone() && dante_isReady() && pNewVal->name[0] != '\0' &&
        std::strncmp(pVal->name, pNewVal->name, sizeof pVal->name) != 0) {
        ++g_pushes;
        if (address == 0) {
            dante_setFriendlyName(pNewVal->name);
            dante_buildRequests(DANTE_REQ_FRIENDLY_NAME);
        } else {
            dante_setChannelName(address & 0xFF, pNewVal->name);
            dante_buildRequests((address >> 24) == 0x48 ? DANTE_REQ_RX_NAME : DANTE_REQ_TX_NAME);
        }
        if (dante_execCommand() != 0 || dante_commandResult() != 0)
            return 1024;
    }
    *pVal = *pNewVal;
    return 0;
}

std::string storedName(uint32_t address) {
    SettingsLock lock;
    prop_name_t *name = nullptr;
    if (properties_getName(address, &name) != 0)
        return "<none>";
    return std::string(name->name, strnlen(name->name, sizeof name->name));
}

class DanteVornF : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(settings_stateInit(), 0);
        properties_fillDefaults(&properties_settingsStore);
        prop_callbacks.prop_setDeviceName = nameCallback;
        gpio_closeAll(); // line handles of an earlier simulator
        sim = std::make_unique<simtest::SimProcess>(std::vector<std::string>{"--dante-channels", "8"});
        ASSERT_TRUE(sim->ready());
        const dante_config_t config{dante_appNames()};
        ASSERT_EQ(dante_start(config), 0);
        App_Hdlr.app_running = true; // as the start-up sets it after the exchange
        g_pushes = 0;
    }
    void TearDown() override {
        dante_stop();
        prop_callbacks.prop_setDeviceName = nullptr;
        App_Hdlr.app_running = false;
    }
    std::string simStat(const std::string &key) {
        const std::string s = sim->control("dante stats");
        const size_t at = s.find(" " + key + " ");
        return at == std::string::npos
                   ? ""
                   : s.substr(at + key.size() + 2, s.find(' ', at + key.size() + 2) - at - key.size() - 2);
    }

    orvex::log::testing::LogCapture log;
    FakeHost host;
    std::unique_ptr<simtest::SimProcess> sim;
};

TEST_F(DanteVornF, AFriendlyNameFromTheNetworkRenamesTheDeviceOnce) {
    prop_name_t *device = nullptr;
    ASSERT_EQ(properties_getName(0, &device), 0u);
    const std::string shortName(device->shortName, strnlen(device->shortName, sizeof device->shortName));

    ASSERT_EQ(sim->control("dante notify friendly Hall 2"), "ok");
    ASSERT_TRUE(waitFor([&] { return storedName(0) == "Hall 2"; }));
    EXPECT_EQ(std::string(device->shortName, strnlen(device->shortName, sizeof device->shortName)), shortName);
    EXPECT_EQ(announcedNames(host), std::vector<uint32_t>{0});
    EXPECT_NE(settings_saveDeadline(), 0u);
    // Not sent back to the module.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(g_pushes.load(), 0);
    EXPECT_EQ(simStat("names"), "0");

    // The same name again changes nothing.
    ASSERT_EQ(sim->control("dante notify friendly Hall 2"), "ok");
    ASSERT_EQ(sim->control("dante notify rx 2 Sync"), "ok");
    ASSERT_TRUE(waitFor([&] { return storedName(DANTE_RX_NAME_BASE + 1) == "Sync"; }));
    EXPECT_EQ(announcedNames(host), (std::vector<uint32_t>{0, DANTE_RX_NAME_BASE + 1}));
}

TEST_F(DanteVornF, ADeviceNameChangeIsPushedOnce) {
    {
        SettingsLock lock; // as the IPC binding holds it for a client's SET
        prop_name_t *stored = nullptr;
        ASSERT_EQ(properties_getName(0, &stored), 0u);
        prop_name_t value = *stored;
        std::memset(value.name, 0, sizeof value.name);
        std::strcpy(value.name, "Lobby");
        cmd_sendData_t sendData{};
        host.initSendData(&sendData);
        ASSERT_EQ(cmd_buildName(0, &value, &properties_settingsStore, eCmd_accessLevel_external, &sendData), 0u);
    }
    EXPECT_EQ(g_pushes.load(), 1);
    EXPECT_EQ(sim->control("dante name friendly"), "ok Lobby");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(simStat("names"), "1");
    EXPECT_EQ(storedName(0), "Lobby");
    EXPECT_EQ(g_pushes.load(), 1);
}

TEST_F(DanteVornF, ChannelNamesOfChannelZeroChangeNothing) {
    ASSERT_EQ(sim->control("dante notify rx 0 Ghost"), "ok");
    ASSERT_EQ(sim->control("dante notify tx 3 Choir"), "ok");
    ASSERT_TRUE(waitFor([&] { return storedName(DANTE_TX_NAME_BASE + 2) == "Choir"; }));
    EXPECT_EQ(announcedNames(host), std::vector<uint32_t>{DANTE_TX_NAME_BASE + 2});
    for (uint32_t i = 0; i < 64; ++i)
        ASSERT_NE(storedName(DANTE_RX_NAME_BASE + i), "Ghost") << i;
    EXPECT_EQ(g_pushes.load(), 0);
}

} // namespace
