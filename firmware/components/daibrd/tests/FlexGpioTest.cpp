// The I/O-board link and the GPIO channels against the simulated board MCU.
#include "daibrd/flexgpio.hpp"
#include "app/app_context.hpp"
#include "app/settings_state.hpp"
#include "bsp/bsp_spi.hpp"
#include "daibrd/dai_cmd.hpp"
#include "properties/PropertyHost.hpp"
#include "properties/SendData.hpp"
#include "properties/set/Callbacks.hpp"
#include "simtest/LogCapture.hpp"
#include "simtest/SimProcess.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Records the update messages the property model sends.
class RecordingHost final : public PropertyHost {
public:
    RecordingHost() { properties_setHost(this); }
    ~RecordingHost() override { properties_setHost(nullptr); }
    bool appRunning() const override { return true; }
    uint32_t send(const cmd_msg_t &msg, const ipc_msg_t *) override {
        // Count the records of the list: 8-byte heads with big-endian lengths.
        for (uint32_t at = 0; at + 8 <= msg.cmdListLen;) {
            const uint8_t *r = msg.cmdList + at;
            records.push_back(uint32_t(r[0]) << 24 | uint32_t(r[1]) << 16 | uint32_t(r[2]) << 8 | r[3]);
            at += 8 + (uint32_t(r[6]) << 8 | r[7]);
        }
        return 0;
    }
    void initSendData(cmd_sendData_t *d) override { prop_initSendData(d); }
    uint32_t time(prop_time_t *) override { return 1; }
    uint32_t updateRequestPath(char *, size_t) override { return 1; }
    uint32_t updateRequestInstall(const char *, cmd_record_t *, uint32_t, cmd_sendData_t *, uint32_t) override {
        return 1;
    }
    uint32_t updateStatus(prop_updateStatus_t *) override { return 1; }
    void setUpdateStatus(const prop_updateStatus_t &) override {}
    uint32_t snapshotName(char *, size_t) override { return 1; }
    void setSnapshotName(const char *) override {}
    uint32_t snapshotCheck(const char *) override { return 1; }
    bool snapshotStart(const char *, uint32_t) override { return false; }
    uint32_t paging(uint8_t, prop_paging_t *) override { return 1; }
    uint32_t pagingStatus(uint8_t, prop_pagingStatus_t *) override { return 1; }
    uint32_t pagingRequest(prop_address_t, prop_paging_t *) override { return 1; }
    uint32_t addSubscriber(cmd_sendData_t *, cmd_record_t *, prop_settings_t *) override { return 1; }

    std::vector<uint32_t> records; // addresses of the announced records
};

class FlexGpioTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { sim = new simtest::SimProcess(); }
    static void TearDownTestSuite() {
        delete sim;
        sim = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(sim->ready());
        ASSERT_EQ(BSPSPI_Init(), 1);
        setBoardType(1);
        ctl("io fault none");
        ctl("io set inputs 0");
        ctl("io log clear");
        flexgpio_reset();
        flexgpio_setHandler(&handler);
        app_resetContext();
        App_Hdlr.app_running = true;
        ASSERT_EQ(settings_stateInit(), 0);
        settings_state = eSettings_valid;
        prop_hwApply = true;
        for (auto &g : properties_settingsStore.gpio)
            g = prop_gpio_t{};
    }
    void TearDown() override {
        flexgpio_setHandler(nullptr);
        app_resetContext();
        settings_state = 0;
        prop_callbacks = prop_callbacks_t{};
    }
    std::string ctl(const std::string &line) { return sim->control(line); }
    std::string val(const std::string &line) { return sim->value(line); }
    void setBoardType(uint8_t type) {
        handler.hwBrdVersion.boardType = type;
        ASSERT_EQ(ctl("io set type " + std::to_string(type)), "ok");
    }
    // Frames the board took, as "<cmd> <second> <w|r> <hex>", with arrival times.
    struct Frame {
        uint64_t us;
        std::string text;
    };
    std::vector<Frame> frames() {
        std::vector<Frame> out;
        std::string all = val("io log");
        for (size_t at = 0; at < all.size();) {
            size_t end = all.find("; ", at);
            std::string entry = all.substr(at, end == std::string::npos ? std::string::npos : end - at);
            auto space = entry.find(' ');
            out.push_back({std::stoull(entry.substr(0, space)), entry.substr(space + 1)});
            at = end == std::string::npos ? all.size() : end + 2;
        }
        return out;
    }
    std::vector<std::string> frameTexts() {
        std::vector<std::string> out;
        for (auto &f : frames())
            out.push_back(f.text);
        return out;
    }

    static simtest::SimProcess *sim;
    DAIBRD_Handler_t handler{};
    RecordingHost host;
    simtest::LogCapture log;
};
simtest::SimProcess *FlexGpioTest::sim = nullptr;

TEST_F(FlexGpioTest, ReadsAnswerFromTheBoardState) {
    uint8_t buf[4];
    ASSERT_EQ(BSPSPI_DAIBRD_Receive(eDaiCmd_Endianness, 9, buf, 4), 1);
    EXPECT_EQ(daibrd_le32(buf), 0x12345678u);
    ASSERT_EQ(ctl("io set hw 2"), "ok");
    uint8_t info[2];
    ASSERT_EQ(BSPSPI_DAIBRD_Receive(eDaiCmd_BoardInfo, 7, info, 2), 1);
    EXPECT_EQ(info[0], 1);
    EXPECT_EQ(info[1], 2);
    ASSERT_EQ(ctl("io set hw 1"), "ok");
    ASSERT_EQ(ctl("io set analog 22 513"), "ok");
    uint8_t two[4];
    ASSERT_EQ(BSPSPI_DAIBRD_Receive(eDaiCmd_AnalogResult, 22, two, 4), 1); // channels 22 and 23
    EXPECT_EQ(two[0] | two[1] << 8, 513);
}

TEST_F(FlexGpioTest, FramesOutsideTheBoardAreRefusedBeforeTheBus) {
    uint8_t buf[8] = {};
    struct Case {
        const char *what;
        int result;
    } cases[] = {
        {"per-channel read past channel 23", BSPSPI_DAIBRD_Receive(eDaiCmd_AnalogResult, 23, buf, 4)},
        {"per-channel write past channel 23", BSPSPI_DAIBRD_Transmit(eDaiCmd_OutputConfig, 24, buf, 5)},
        {"unknown command", BSPSPI_DAIBRD_Receive(42, 7, buf, 2)},
        {"read code as a write", BSPSPI_DAIBRD_Transmit(eDaiCmd_DigitalInputs, 6, buf, 4)},
        {"more than the frame holds", BSPSPI_DAIBRD_Receive(eDaiCmd_Voltage, 0, buf, 65)},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.result, 0) << c.what;
    EXPECT_TRUE(frames().empty());
    EXPECT_TRUE(log.contains("channels <= DAICMD_MAX_GPIO_CHAN"));
}

TEST_F(FlexGpioTest, InitPinsWritesTheDirectionWordOnlyOnATypeTwoBoard) {
    ASSERT_EQ(ctl("io set direction 0"), "ok");
    EXPECT_EQ(flexgpio_initPins(), 0);
    EXPECT_EQ(val("io get enabled"), std::to_string(0xFFFFFF));
    EXPECT_EQ(val("io get direction"), "0");
    EXPECT_EQ(flexgpio_direction(), 0u);
    EXPECT_EQ(std::stoi(val("io get mask")) & 4, 4);

    setBoardType(2);
    flexgpio_reset();
    EXPECT_EQ(flexgpio_initPins(), 0);
    EXPECT_EQ(val("io get direction"), std::to_string(0x00FFF000));
    EXPECT_EQ(flexgpio_direction(), 0x00FFF000u);
}

TEST_F(FlexGpioTest, InputScanPublishesChangedChannelsOrAllWithForce) {
    ASSERT_EQ(ctl("io set inputs 0x800005"), "ok");
    EXPECT_EQ(flexgpio_doInterrupt(&handler, 0, 1), 0u);
    EXPECT_EQ(host.records.size(), 3u); // channels 0, 2 and 23 changed
    EXPECT_EQ(properties_settingsStore.gpio[23].gpiValue.state, 1);
    EXPECT_EQ(properties_settingsStore.gpio[23].gpiValue.value, 1000);
    EXPECT_EQ(properties_settingsStore.gpio[1].gpiValue.state, 0);
    EXPECT_TRUE(log.contains("flexgpio_doInterrupt I/O digital input status: 0x00800005"));
    ASSERT_FALSE(host.records.empty());
    EXPECT_EQ(host.records.front(), prop_addressMake(6, 150, 0, 0));

    // Unchanged word: nothing is set, even where the store disagrees.
    properties_settingsStore.gpio[2].gpiValue.state = 0;
    host.records.clear();
    EXPECT_EQ(flexgpio_doInterrupt(&handler, 0, 0), 0u);
    EXPECT_TRUE(host.records.empty());
    EXPECT_EQ(properties_settingsStore.gpio[2].gpiValue.state, 0);

    // Force sets every channel again.
    EXPECT_EQ(flexgpio_doInterrupt(&handler, 1, 0), 0u);
    EXPECT_EQ(properties_settingsStore.gpio[2].gpiValue.state, 1);
}

TEST_F(FlexGpioTest, FailedInputReadPublishesNothingAndKeepsThePreviousWord) {
    ASSERT_EQ(ctl("io set inputs 0xFFFFFF"), "ok");
    ASSERT_EQ(flexgpio_doInterrupt(&handler, 0, 0), 0u);
    host.records.clear();
    ASSERT_EQ(ctl("io fault fail 1"), "ok");
    EXPECT_EQ(flexgpio_doInterrupt(&handler, 0, 0), 1024u);
    EXPECT_TRUE(host.records.empty());
    EXPECT_EQ(flexgpio_state().previousInputs, 0xFFFFFFu);
    EXPECT_EQ(properties_settingsStore.gpio[5].gpiValue.state, 1);
    // The next good read with the same word changes nothing.
    EXPECT_EQ(flexgpio_doInterrupt(&handler, 0, 0), 0u);
    EXPECT_TRUE(host.records.empty());
}

TEST_F(FlexGpioTest, GarbageInputAnswerStaysWithinTheChannels) {
    ASSERT_EQ(ctl("io fault garbage 1"), "ok");
    EXPECT_EQ(flexgpio_doInterrupt(&handler, 0, 0), 0u);
    EXPECT_LE(host.records.size(), 24u); // only channels 0 to 23, whatever the upper byte holds
}

TEST_F(FlexGpioTest, OutputsFollowDirectionTypeAndTheBoardsAnswer) {
    // Not an output: nothing sent, 0.
    EXPECT_EQ(flexgpio_setOutput(3, 1), 0);
    EXPECT_TRUE(log.contains("Chan 3, Not an output"));
    EXPECT_TRUE(frames().empty());

    flexgpio_setDirection(0x00000018);
    EXPECT_EQ(flexgpio_setOutput(3, 1), 0);
    EXPECT_EQ(val("io get output"), "8");
    EXPECT_EQ(flexgpio_setOutput(4, 1), 0);
    EXPECT_EQ(val("io get output"), "24");

    // A failed command reports the failure; image and time stay.
    const uint32_t time = flexgpio_state().lastCommandMs;
    ASSERT_EQ(ctl("io fault fail 1"), "ok");
    EXPECT_EQ(flexgpio_setOutput(3, 0), 1024);
    EXPECT_TRUE(log.contains("Set gpio output Chan 3"));
    EXPECT_EQ(flexgpio_state().outputImage, 0x18u);
    EXPECT_EQ(val("io get output"), "24");
    EXPECT_GE(flexgpio_state().lastCommandMs - time, FLEXGPIO_PACE_MS); // only the pacing moved it

    // Channels past 31 have no bit; board types other than 1 and 2 fail.
    EXPECT_EQ(flexgpio_setOutput(40, 1), 0);
    handler.hwBrdVersion.boardType = 3;
    EXPECT_EQ(flexgpio_setOutput(3, 1), 1024);
}

TEST_F(FlexGpioTest, PacedCommandsAreTwelveMillisecondsApart) {
    flexgpio_setDirection(0x00FFFFFF);
    const prop_gpoType_t type{1, 2000, 3000};
    const prop_gpoTrigger2_t trig{0, 0, 1};
    const prop_triggerVoltage_t tv{1, 100, 200, 300, 400, 500};
    prop_triggerVoltage_t stored{};
    prop_triggerVoltage_t next = tv;
    ASSERT_EQ(flexgpio_setOutput(0, 1), 0);
    ASSERT_EQ(flexgpio_setOutput(1, 1), 0);
    ASSERT_EQ(flexgpio_setOutputPinConfig(2, &type, &trig), 0);
    ASSERT_EQ(prop_setGpioAnalogConfig(prop_addressMake(6, 0x0B, 0, 4), &stored, &next), 0u);
    auto f = frames();
    ASSERT_EQ(f.size(), 4u);
    for (size_t i = 1; i < f.size(); ++i)
        EXPECT_GE(f[i].us - f[i - 1].us, 11000u) << f[i].text; // 12 ms on a millisecond clock
}

TEST_F(FlexGpioTest, ConfigurationFramesHaveTheirGoldenBytes) {
    const prop_gpoType_t type{1, 2500, 65'536'000};
    const prop_gpoTrigger2_t inverted{0, 0, 1};
    ASSERT_EQ(flexgpio_setOutputPinConfig(7, &type, &inverted), 0);
    // mode 1 -> code 2 in the high nibble, inverted bit 1; 2 s; 65536 s cut to 16 bits
    EXPECT_EQ(val("io get outconfig 7"), "2202000000");

    prop_triggerVoltage_t stored{};
    prop_triggerVoltage_t next{0, 0x0102, 0x0304, 0x0506, 0x0708, 0x090A};
    ASSERT_EQ(prop_setGpioAnalogConfig(prop_addressMake(8, 0x0B, 0, 9), &stored, &next), 0u);
    // mode 2 (flag 0); bytes 1-2 third field, 3-6 zero, 7-8 fifth, 9-10 fourth, 11-12 second, 13-14 first
    EXPECT_EQ(val("io get anaconfig 9"), "020605000000000a0908070403020"
                                         "1");
    EXPECT_EQ(stored.voltage1, 0x0102);
    EXPECT_NE(settings_saveDeadline(), 0u);
}

TEST_F(FlexGpioTest, ConfigurationEdgeCases) {
    const prop_gpoType_t type{2, 1000, 1000};
    const prop_gpoTrigger2_t plain{};
    // Type 2 board: channel 5 is an input; refused but remembered.
    setBoardType(2);
    EXPECT_EQ(flexgpio_setOutputPinConfig(5, &type, &plain), 1024);
    EXPECT_TRUE(log.contains("Chan 5, config GPIO output"));
    EXPECT_EQ(flexgpio_state().outputConfig[5][0], 0x50);
    EXPECT_TRUE(frames().empty());
    setBoardType(1);
    // Past the last channel: refused, nothing sent, nothing stored out of range.
    EXPECT_EQ(flexgpio_setOutputPinConfig(24, &type, &plain), 1024);
    EXPECT_EQ(flexgpio_setOutputPinConfig(0, nullptr, &plain), 1024);
    EXPECT_TRUE(log.contains("pType != NULL"));

    prop_triggerVoltage_t stored{};
    prop_triggerVoltage_t next{1, 1, 2, 3, 4, 5};
    struct Case {
        prop_address_t address;
        bool hw;
        uint32_t result;
        bool stored;
    } cases[] = {
        {prop_addressMake(6, 0x0B, 0, 24), true, 1024, false}, // channel 24
        {prop_addressMake(0x20, 0x0B, 0, 1), true, 16, false}, // a zone: not a GPIO group
        {prop_addressMake(6, 0x0B, 0, 1), false, 0, true},     // settings replay: stored only
    };
    for (const Case &c : cases) {
        stored = {};
        prop_hwApply = c.hw;
        EXPECT_EQ(prop_setGpioAnalogConfig(c.address, &stored, &next), c.result) << std::hex << c.address;
        EXPECT_EQ(stored.voltage1 == 1, c.stored) << std::hex << c.address;
    }
    prop_hwApply = true;
    EXPECT_TRUE(frames().empty());
    EXPECT_TRUE(log.contains("Chan 24, Init GPIO as input"));
    EXPECT_EQ(prop_setGpioAnalogConfig(prop_addressMake(6, 0x0B, 0, 1), nullptr, &next), 1024u);
    EXPECT_TRUE(log.contains("pVal != PNULL"));
}

TEST_F(FlexGpioTest, InterruptMaskIsReadModifiedAndWritten) {
    ASSERT_EQ(ctl("io set mask 0x0100"), "ok");
    EXPECT_EQ(flexgpio_setInterruptConfig(1, 0x0006), 0);
    EXPECT_EQ(val("io get mask"), std::to_string(0x0106));
    EXPECT_EQ(flexgpio_setInterruptConfig(0, 0x0102), 0);
    EXPECT_EQ(val("io get mask"), "4");
    // A failed read still writes, from the last known mask.
    ASSERT_EQ(ctl("io fault fail 1"), "ok");
    EXPECT_EQ(flexgpio_setInterruptConfig(1, 0x0800), 0);
    EXPECT_TRUE(log.contains("Get interrupt config"));
    EXPECT_EQ(val("io get mask"), std::to_string(0x0804));
}

} // namespace
