// The MAC announcement: stored and announced to all while the application
// runs; a MAC the board MCU cannot give is not published. The load figures
// the audio module hands over become LOAD updates the same way, and the
// board MCU's shutdown request reaches the context's flags.
#include "app/app_context.hpp"
#include "app/app_host.hpp"
#include "app/app_run.hpp"
#include "app/audio_links.hpp"
#include "app/callbacks.hpp"
#include "app/ipc_comm.hpp"
#include "app/live.hpp"
#include "app/notify_net.hpp"
#include "app/settings_state.hpp"
#include "mcu/vorn_mcu.hpp"
#include "properties/Defaults.hpp"
#include "properties/PropertyStore.hpp"
#include "properties/set/Callbacks.hpp"

#include <command/cmd_helpers.hpp>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

class Recorder : public IpcTransport {
public:
    int send(const ipc_msg_t &msg) override {
        sent.push_back(msg);
        return 0;
    }
    IpcAddress ownAddress() const override { return (IpcAddress(0x1160401) << 16) | 1; }
    std::vector<ipc_msg_t> sent;
};

class Notify : public ::testing::Test {
protected:
    void SetUp() override {
        settings_stateInit();
        prop_installCallbacks();
        prop_installLiveCallbacks();
        properties_setHost(&app_host());
        ASSERT_EQ(settings_setDefault(), 0u);
        ipccomm_setTransport(&recorder);
        VORNMCU_register(nullptr);
    }
    void TearDown() override {
        App_Hdlr.app_running = false;
        ipccomm_setTransport(nullptr);
        properties_setHost(nullptr);
    }
    Recorder recorder;
};

TEST_F(Notify, MacIsStoredAndAnnouncedWhileRunning) {
    App_Hdlr.app_running = true;
    const uint8_t mac[6] = {0x02, 0x1b, 0x5e, 0x01, 0x02, 0x03};
    EXPECT_EQ(prop_notifyMac(mac), 0u);
    EXPECT_EQ(0, std::memcmp(properties_settingsStore.device.mac.bytes, mac, 6));
    ASSERT_EQ(recorder.sent.size(), 1u);
    const ipc_msg_t &m = recorder.sent[0];
    EXPECT_EQ(m.destination, 0u);
    EXPECT_EQ(cmd_msgKind(cmd_getBe16(m.payload + 14)), eCmd_msgKind_SET_UPD);
    EXPECT_EQ(cmd_getBe32(m.payload + 16), 0u);            // address 0
    EXPECT_EQ(cmd_getBe16(m.payload + 20), eCmd_code_MAC); // code 3
    EXPECT_EQ(0, std::memcmp(m.payload + 28, mac, 6));     // tag 1, six bytes as stored
}

TEST_F(Notify, NothingLeavesBeforeTheApplicationRuns) {
    const uint8_t mac[6] = {0x02, 0, 0, 0, 0, 9};
    EXPECT_EQ(prop_notifyMac(mac), 0u);
    EXPECT_EQ(properties_settingsStore.device.mac.bytes[5], 9);
    EXPECT_TRUE(recorder.sent.empty());
}

TEST_F(Notify, UnreadableMacIsNotPublished) {
    App_Hdlr.app_running = true;
    std::memset(properties_settingsStore.device.mac.bytes, 0x11, 6);
    app_publishMac(); // no board MCU: the read fails
    EXPECT_EQ(properties_settingsStore.device.mac.bytes[0], 0x11);
    EXPECT_TRUE(recorder.sent.empty());
}

TEST_F(Notify, LoadFiguresBecomeThreeLoadUpdatesWhileRunning) {
    // Before the application runs nothing is stored or sent.
    app_audioHost().notifyLoad({600, 0, 1234});
    EXPECT_TRUE(recorder.sent.empty());

    App_Hdlr.app_running = true;
    for (int8_t &v : properties_settingsStore.device.load)
        v = -1; // every figure differs from the store: three updates
    app_audioHost().notifyLoad({600, 0, 1234});
    ASSERT_EQ(recorder.sent.size(), 3u);
    // A figure past 100 % (an overloaded core) shows as 100, not as the last figure.
    const int8_t expected[3] = {60, 0, 100};
    for (uint32_t i = 0; i < 3; ++i) {
        const ipc_msg_t &m = recorder.sent[i];
        EXPECT_EQ(cmd_msgKind(cmd_getBe16(m.payload + 14)), eCmd_msgKind_SET_UPD);
        EXPECT_EQ(cmd_getBe32(m.payload + 16), 0x01000000u | i); // DEVICE, object i
        EXPECT_EQ(cmd_getBe16(m.payload + 20), eCmd_code_LOAD);
        EXPECT_EQ(properties_settingsStore.device.load[i], expected[i]);
    }
    // Unchanged figures are not announced again.
    recorder.sent.clear();
    app_audioHost().notifyLoad({600, 0, 1234});
    EXPECT_TRUE(recorder.sent.empty());
}

TEST_F(Notify, PowerButtonShutdownSetsTheExitFlags) {
    app_resetContext();
    VORNMCU_AppHooks &hooks = app_mcuHooks();
    EXPECT_FALSE(hooks.appRunning());
    App_Hdlr.app_running = true;
    EXPECT_TRUE(hooks.appRunning());
    hooks.shutdownByButton();
    EXPECT_TRUE(App_Hdlr.stop.load());
    EXPECT_TRUE(App_Hdlr.shutdownRequest.load());
    EXPECT_TRUE(App_Hdlr.exitByButton.load());
    app_resetContext();
}

} // namespace
