// The board MCU's register calls and the monitor-MCU module of the
// production build against the simulated board MCU.
#include "TestBoard.hpp"
#include "prodlayers/monitor_mcu.hpp"

#include <gtest/gtest.h>

#include <memory>

namespace {

// The callback has no context argument, so its calls are collected here; a test clears the list
// before the call it checks.
std::vector<std::pair<uint8_t, uint8_t>> g_buttons;
void recordButton(uint8_t button, uint8_t state) {
    g_buttons.emplace_back(button, state);
}

class MonitorMcuTest : public prodtest::BoardSuite {
protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(startSuite(
            {"--board-type", "F", "--hw-version", "2", "--mac", "00:1a:2b:3c:4d:5e", "--serial", "123456789"}));
    }
    // The simulator serves the whole suite, so only the handler starts from zero: writes the MCU
    // recorded in one test may still be listed in the next.
    void SetUp() override {
        h = VORNMONMCU_Handler_t{};
        ASSERT_EQ(VORNMONMCU_init(&h, 1, 0x62), 0);
        drain();
    }
    // Handles whatever the MCU still reports, so each test starts quiet.
    void drain() {
        // State 0 means a report is waiting. The limit of 10 keeps a line that stays at 0 from
        // hanging the suite.
        for (int i = 0; i < 10 && VORNMONMCU_get_interruptState() == 0; ++i)
            VORNMONMCU_Progress(&h);
    }
    std::string writes() { return sim->value("mcu writes"); }
    VORNMONMCU_Handler_t h{};
};

TEST_F(MonitorMcuTest, InitReadsIdentityForTheMenuStrings) {
    char text[24];
    VORNMONMCU_Get_HW_MCU_MACString(&h, text);
    EXPECT_STREQ(text, "00:1A:2B:3C:4D:5E");
    VORNMONMCU_Get_HW_MCU_TypeString(&h, text);
    EXPECT_STREQ(text, "F");
    VORNMONMCU_Get_HW_MCU_VersionString(&h, text);
    EXPECT_STREQ(text, "V1.0.0");
    VORNMONMCU_Get_HW_MCU_SNString(&h, text);
    EXPECT_STREQ(text, "123456789");
    EXPECT_EQ(VORNMONMCU_Get_HW_MCU_Serial(&h), 123456789u);
    EXPECT_EQ(h.comm_error_counter, 0u);
    EXPECT_NE(VORNMCU_check_endian(&h.mcu_handler), 0);

    const struct {
        uint32_t version;
        uint8_t type;
        const char *versionText, *typeText;
    } cases[] = {{3, 1, "V0.3.0", "U"}, {0, 4, "Not Defined", "Unknown"}, {4, 3, "Not Defined", "F"}};
    // Setting the fields directly reaches values this board does not report: versions 0 and 4 fall
    // back to Not Defined, type 4 to Unknown.
    for (const auto &c : cases) {
        h.mcu_hw_info = {c.version, c.type};
        VORNMONMCU_Get_HW_MCU_VersionString(&h, text);
        EXPECT_STREQ(text, c.versionText);
        VORNMONMCU_Get_HW_MCU_TypeString(&h, text);
        EXPECT_STREQ(text, c.typeText);
    }
    // Each part prints as two hexadecimal digits, so 0x1A appears as 1A and not 26; the fourth
    // part is not in the text.
    h.mcu_fw_version = {1, 2, 0x1A, 0};
    VORNMONMCU_Get_FW_MCU_VersionString(&h, text);
    EXPECT_STREQ(text, "V01.02.1A");
}

// The device's I2C driver tries a transaction three times: a read fails for
// the layers only when all three attempts fail.
TEST_F(MonitorMcuTest, FirmwareVersionFailureStillReadsBoardAndSerial) {
    // Three failures use up the attempts of one read, so the reads after it succeed and a single
    // error is counted.
    ASSERT_EQ(sim->control("mcu fail-reg 6 3"), "ok");
    VORNMONMCU_Handler_t fresh{};
    EXPECT_EQ(VORNMONMCU_init(&fresh, 1, 0x62), 1);
    EXPECT_EQ(fresh.comm_error_counter, 1u);
    EXPECT_EQ(fresh.mcu_hw_info.boardType, eVORNMCU_Type_F);
    EXPECT_EQ(fresh.serialNbr, 123456789u);
    EXPECT_EQ(fresh.mcu_fw_version.major, 0);
}

TEST_F(MonitorMcuTest, UnansweredBusLeavesEveryOutputUntouched) {
    ASSERT_EQ(sim->control("i2c fail 98 1000"), "ok");
    VORNMONMCU_Handler_t fresh{};
    // 77 differs from the board's serial number, so finding it again shows that the failed init
    // left the field alone; the getter below answers 0 all the same.
    fresh.serialNbr = 77;
    EXPECT_EQ(VORNMONMCU_init(&fresh, 1, 0x62), 1);
    EXPECT_EQ(fresh.comm_error_counter, 1u);
    EXPECT_EQ(fresh.serialNbr, 77u);
    EXPECT_EQ(fresh.mcu_hw_info.boardType, 0);
    EXPECT_EQ(VORNMONMCU_Get_HW_MCU_Serial(&fresh), 0u);
    EXPECT_EQ(VORNMONMCU_set_device_state(&fresh, 5), 1);
    // 98 is 0x62, the address used in SetUp: with failures still pending, the next test's init
    // would fail.
    ASSERT_EQ(sim->control("i2c fail 98 0"), "ok");
}

TEST_F(MonitorMcuTest, IndexedReadsCarryTheIndexAndRefuseLargeOnes) {
    const std::string before = sim->value("i2c stats");
    int32_t value = 7;
    // Index 10, supply 2 and a null output are each turned down with 0 before any transfer, as the
    // unchanged bus statistics show; index 9 does reach the bus.
    EXPECT_EQ(VORNMCU_get_monitored_voltages(&h.mcu_handler, 10, &value), 0);
    EXPECT_EQ(VORNMCU_get_powerSupply(&h.mcu_handler, 2, &value), 0);
    EXPECT_EQ(VORNMCU_get_monitored_voltages(&h.mcu_handler, 9, nullptr), 0);
    EXPECT_EQ(sim->value("i2c stats"), before);
    EXPECT_EQ(value, 7);
    VORNMCU_get_monitored_voltages(&h.mcu_handler, 9, &value);
    EXPECT_NE(sim->value("i2c last").find("12090000"), std::string::npos) << sim->value("i2c last");

    ASSERT_EQ(sim->control("mcu fail-reg 42 3"), "ok");
    // Both start at 9, so the zeros afterwards prove that a failed button read clears its outputs.
    uint8_t button = 9, state = 9;
    EXPECT_EQ(VORNMCU_get_button_status(&h.mcu_handler, &button, &state), 0);
    EXPECT_EQ(button, 0);
    EXPECT_EQ(state, 0);
}

TEST_F(MonitorMcuTest, DeviceStateWritesOnlyTheKnownStates) {
    const std::string before = writes();
    // An unknown state returns 0 just as state 5 does, so only the list of writes tells them
    // apart.
    EXPECT_EQ(VORNMONMCU_set_device_state(&h, 3), 0);
    EXPECT_EQ(VORNMONMCU_set_device_state(&h, 9), 0);
    EXPECT_EQ(writes(), before);
    EXPECT_EQ(VORNMONMCU_set_device_state(&h, 5), 0);
    EXPECT_EQ(writes(), before.empty() ? "5" : before + " 5");
}

TEST_F(MonitorMcuTest, ProgressAnswersBootingAndCallsTheButtonCallback) {
    VORNMONMCU_setButtonCallback(recordButton);
    std::string before = writes();
    ASSERT_EQ(sim->control("mcu status 3"), "ok");
    EXPECT_EQ(VORNMONMCU_Progress(&h), 0);
    EXPECT_EQ(writes(), before.empty() ? "5" : before + " 5");

    before = writes();
    ASSERT_EQ(sim->control("mcu status 6"), "ok");
    EXPECT_EQ(VORNMONMCU_Progress(&h), 0);
    EXPECT_EQ(writes(), before); // only the shutdown callback, nothing written

    ASSERT_EQ(sim->control("mcu button 1 12"), "ok");
    g_buttons.clear();
    EXPECT_EQ(VORNMONMCU_Progress(&h), 0);
    ASSERT_EQ(g_buttons.size(), 1u);
    EXPECT_EQ(g_buttons[0], std::make_pair(uint8_t(1), uint8_t(12)));

    // The failed read makes this call return 1, yet the line is high afterwards, so the event is
    // not tried again.
    ASSERT_EQ(sim->control("mcu event 301 1 0 1"), "ok");
    ASSERT_EQ(sim->control("mcu fail-reg 28 3"), "ok");
    EXPECT_EQ(VORNMONMCU_Progress(&h), 1); // an event read failed
    EXPECT_EQ(VORNMONMCU_get_interruptState(), 1);
    EXPECT_EQ(VORNMONMCU_Progress(&h), 0); // line high: nothing read
    // The callback is set without a handler, so it would outlast this test's handler and still be
    // called in later tests.
    VORNMONMCU_setButtonCallback(nullptr);
}

} // namespace
