// Typed builders: the device's own changes, their send levels and access
// checks, and the GPO_ENABLE notifications.

#include "SetFixture.hpp"

namespace {

constexpr uint8_t GPIO = 0x06, ZONE = 0x20, IN_LINE = 0x44;
constexpr uint8_t M_VOLUME = 12, M_VU = 43;

// With no level open, the builder opens one itself, and closing it sends the message. Nesting is
// therefore back at 0 with exactly one message out.
TEST_F(SetTest, BuilderOnAClosedSendDataOpensAndSends) {
    cmd_sendData_t sd = newSendData();
    int16_t volume = -1000;
    EXPECT_EQ(cmd_setVolume(addr(ZONE, M_VOLUME, 0, 4), &volume, store.get(), 50, &sd, 0), 0u);
    EXPECT_EQ(sd.updData.nesting, 0u);
    ASSERT_EQ(host.sent.size(), 1u);
    const cmd_msg_t &m = host.sent[0];
    EXPECT_EQ(m.dstType, 0u);
    EXPECT_EQ(m.dstIndex, 0);
    EXPECT_EQ(m.srcType, store->device.address.deviceType);
    EXPECT_EQ(m.srcIndex, store->device.address.index);
    EXPECT_EQ(m.flags, 0xC000);
    EXPECT_EQ(updatesFor(6001, addr(ZONE, M_VOLUME, 0, 4)), 1);
}

// The caller holds the outer level, so the builder's own level closes without sending. The update
// waits in the command list until properties_sendDataEnd closes the last level, which lets several
// changes share one message.
TEST_F(SetTest, BuilderInsideAnOpenSendDataOnlyAppends) {
    cmd_sendData_t sd = newSendData();
    cmd_msgBegin(&sd, store.get());
    uint8_t mute = 1;
    EXPECT_EQ(cmd_setMute(addr(ZONE, M_VOLUME, 0, 4), &mute, store.get(), 10, &sd, 0), 0u);
    EXPECT_EQ(sd.updData.nesting, 1u);
    EXPECT_TRUE(host.sent.empty());
    EXPECT_GT(sd.updData.msg.cmdListLen, 0u);
    properties_sendDataEnd(&sd);
    EXPECT_EQ(host.sent.size(), 1u);
}

// A refusal must still give back the level the builder took. Nesting stays at the caller's 1, and
// the empty list means that closing it sends nothing.
TEST_F(SetTest, BuilderRefusesALowLevelAndBalancesItsLevel) {
    cmd_sendData_t sd = newSendData();
    cmd_msgBegin(&sd, store.get());
    prop_link_t link = store->inputLine[0].gainLink;
    link.enabled = 1;
    EXPECT_EQ(cmd_buildLink(addr(IN_LINE, 10, 0, 0), &link, store.get(), 39, &sd), 128u);
    int8_t vu = -3;
    EXPECT_EQ(cmd_setVuValue(addr(ZONE, M_VU, 0, 0), &vu, store.get(), 49, &sd, 1), 128u);
    EXPECT_EQ(sd.updData.nesting, 1u);
    EXPECT_EQ(sd.updData.msg.cmdListLen, 0u);
    EXPECT_TRUE(Recorder::calls.empty());
    properties_sendDataEnd(&sd);
    EXPECT_TRUE(host.sent.empty());
}

// The build form pulls -100 up to the lower limit of -85 and stores it, whereas the set form
// answers 16 for the out-of-range 20.
TEST_F(SetTest, VuValueBuilderClampsInsteadOfRefusing) {
    cmd_sendData_t sd = newSendData();
    int8_t vu = -100;
    EXPECT_EQ(cmd_buildVuValue(addr(IN_LINE, M_VU, 0, 2), &vu, store.get(), &sd), 0u);
    EXPECT_EQ(store->inputLine[2].vuValue, -85);
    vu = 20;
    EXPECT_EQ(cmd_setVuValue(addr(IN_LINE, M_VU, 0, 2), &vu, store.get(), 50, &sd, 0), 16u);
}

// The notifications take no store and work on the global one, so the test copies it first and puts
// it back at the end. Otherwise later tests would see the changed GPIO.
TEST_F(SetTest, GpoEnableNotifications) {
    prop_callbacks_t saved = prop_callbacks;
    const auto globalBefore = std::make_unique<prop_settings_t>(properties_settingsStore);
    properties_fillDefaults(&properties_settingsStore);

    // An address outside the GPIO group answers 0 like a success, but changes and sends nothing.
    EXPECT_EQ(cmd_notifyGpoEnable(addr(IN_LINE, 0, 0, 3), 1), 0u);
    EXPECT_EQ(cmd_notifyGpoEnable(0, 1), 0u);
    EXPECT_TRUE(host.sent.empty());
    EXPECT_TRUE(Recorder::calls.empty());

    EXPECT_EQ(cmd_notifyGpoEnable(addr(GPIO, 0, 0, 3), 1), 0u);
    EXPECT_EQ(properties_settingsStore.gpio[3].gpoEnable, 1);
    // The request carried member 0, yet the change is announced under member 0x97.
    EXPECT_TRUE(Recorder::called(3006, addr(GPIO, 0x97, 0, 3)));
    EXPECT_EQ(updatesFor(3006, addr(GPIO, 0x97, 0, 3)), 1);

    EXPECT_EQ(cmd_notifyGpoEnableOff(addr(GPIO, 0x96, 0, 3)), 0u);
    EXPECT_EQ(properties_settingsStore.gpio[3].gpoEnable, 0);

    properties_settingsStore = *globalBefore;
    prop_callbacks = saved;
}

// The time goes out as an update while the store stays byte for byte the same; a localTime of
// 0xFFFFFFFF is refused with 16.
TEST_F(SetTest, TimeAnnouncementStoresNothing) {
    cmd_sendData_t sd = newSendData();
    prop_time_t t{1700000000, 1, 0};
    const auto before = std::make_unique<prop_settings_t>(*store);
    EXPECT_EQ(cmd_sendTime(0, &t, store.get(), &sd), 0u);
    EXPECT_EQ(updatesFor(1004, 0), 1);
    EXPECT_EQ(std::memcmp(before.get(), store.get(), sizeof *store), 0);
    t.localTime = 0xFFFFFFFF;
    EXPECT_EQ(cmd_sendTime(0, &t, store.get(), &sd), 16u);
}

} // namespace
