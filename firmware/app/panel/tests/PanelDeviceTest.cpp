// What the panel reads of the device, on each model's store: the line
// inputs and outputs it has (level words of the DSP window, phantom and
// pre-gain), and on the Vorn U the GPI value bytes and the GPO enables,
// which answer only while the I/O board reports the GPI/GPO configuration.
#include "app/app_context.hpp"
#include "app/panel.hpp"
#include "app/settings_state.hpp"
#include "daibrd/dai_cmd.hpp"
#include "properties/Defaults.hpp"
#include "properties/PropertyStore.hpp"
#include "sharc/Mcdata.hpp"
#include "sharc/McdataLayout.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

#ifdef PANEL_MODEL_U
constexpr int kLineInputs = 12;
constexpr bool kFlex = false;
#else
constexpr int kLineInputs = 8;
constexpr bool kFlex = true;
#endif

gui_versions_t g_versions;
uint32_t noMac(const uint8_t *) {
    return 0;
}
uint32_t noIp(const prop_ip_t *) {
    return 0;
}
void noVersions(gui_versions_t *out) {
    *out = g_versions;
}

// Each test starts from a default store and a zeroed DSP window. The window bytes belong to the
// fixture and MCDATA_attach gets a pointer to them, so the vector must not be resized after SetUp.
// Tests that set App_Hdlr.pIoBoard point it at a local variable; TearDown resets the context once
// the body has returned.
class PanelDeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        app_resetContext();
        ASSERT_EQ(settings_stateInit(), 0);
        properties_fillDefaults(&properties_settingsStore);
        window.assign(sharc::kWindowSize, 0);
        MCDATA_attach(window.data(), window.size());
    }
    void TearDown() override { app_resetContext(); }
    // A negative level is stored as its 32-bit pattern; level() turns it back with a signed load.
    void storeWord(size_t offset, int32_t value) { MCDATA_window().store(offset, uint32_t(value)); }

    std::vector<uint8_t> window;
    PanelDevice device{PanelLinks{noMac, noIp, noVersions}};
};

TEST_F(PanelDeviceTest, LevelsOfTheChannelsTheModelHas) {
    // Index 8 lands at 252 + 24 * 8 = 444 with the value -900, which is line input index 8 on the
    // Vorn U and Flex input index 0 on the Vorn F.
    for (int i = 0; i < 12; ++i)
        storeWord(252 + 24 * i, -100 * (i + 1)); // line inputs (the Vorn F's Flex inputs from 444)
    for (int j = 0; j < 8; ++j)
        storeWord(2464 + 4 * j, -1000 - j);
    // The eight line outputs fill 2464 to 2495, so this is the very next word. Reading line output
    // 8 without a range check would give -4242 instead of -8500.
    storeWord(2496, -4242); // Flex output 1 on the Vorn F
    struct Case {
        GuiLevel which;
        int i;
        int32_t expected;
    };
    // On the Vorn F, line input 8 is refused although its place in the window holds -900: the
    // model's channel count decides, not the data.
    const Case cases[] = {
        {GUI_LEVEL_LINE_IN, 0, -100},
        {GUI_LEVEL_LINE_IN, 7, -800},
        {GUI_LEVEL_LINE_IN, kLineInputs - 1, -100 * kLineInputs},
        {GUI_LEVEL_LINE_IN, kLineInputs, -8500},
        {GUI_LEVEL_LINE_IN, -1, -8500},
        {GUI_LEVEL_LINE_OUT, 0, -1000},
        {GUI_LEVEL_LINE_OUT, 7, -1007},
        {GUI_LEVEL_LINE_OUT, 8, -8500},
        {GUI_LEVEL_FLEX_IN, 0, kFlex ? -900 : -8500},
        {GUI_LEVEL_FLEX_OUT, 0, kFlex ? -4242 : -8500},
    };
    for (const Case &c : cases)
        EXPECT_EQ(device.level(c.which, c.i), c.expected) << int(c.which) << " channel " << c.i;
}

TEST_F(PanelDeviceTest, PhantomAndPreGainOfTheLastLineInput) {
    {
        // The lock ends with this block because the PanelDevice getters below take the settings
        // mutex themselves.
        SettingsLock lock;
        properties_settingsStore.inputLine[kLineInputs - 1].phantom = 1;
        properties_settingsStore.inputLine[kLineInputs - 1].preGain = 3400;
    }
    uint8_t on = 0;
    int16_t gain = 0;
    EXPECT_EQ(device.phantom(GUI_IN_LINE, kLineInputs - 1, on), 0);
    EXPECT_EQ(on, 1);
    EXPECT_EQ(device.preGain(GUI_IN_LINE, kLineInputs - 1, gain), 0);
    EXPECT_EQ(gain, 3400);
    EXPECT_NE(device.phantom(GUI_IN_LINE, kLineInputs, on), 0);
    EXPECT_NE(device.preGain(GUI_IN_LINE, kLineInputs, gain), 0);
    // Without Flex channels the count is 0, so even index 0 is out of range and the answer is 16.
    EXPECT_EQ(device.phantom(GUI_IN_FLEX, 0, on) == 0, kFlex);
    uint8_t enabled = 0;
    EXPECT_EQ(device.flexEnable(false, 0, enabled) == 0, kFlex);
}

#ifdef PANEL_MODEL_U

// The value 2 shows that the byte is passed on as stored, not reduced to 0 or 1. Record 1 was left
// at its default and reads 0.
TEST_F(PanelDeviceTest, GpiValuesAreTheStoredValueBytes) {
    properties_settingsStore.gpi[0].gpiValue = {1, 1000};
    properties_settingsStore.gpi[11].gpiValue = {2, 0};
    uint8_t value = 9;
    EXPECT_EQ(device.gpiValue(0, value), 0);
    EXPECT_EQ(value, 1);
    EXPECT_EQ(device.gpiValue(11, value), 0);
    EXPECT_EQ(value, 2);
    EXPECT_EQ(device.gpiValue(1, value), 0);
    EXPECT_EQ(value, 0);
    // Set again because the read of record 1 left 0 here; the two refused reads must leave the 9
    // alone.
    value = 9;
    EXPECT_NE(device.gpiValue(12, value), 0);
    EXPECT_NE(device.gpiValue(-1, value), 0);
    EXPECT_EQ(value, 9);
}

// The board check comes before the index check in gpoEnable(), so with no board or another type
// even the valid record 0 answers 1024. Only the first and last records are enabled, so a shifted
// index would show up in the expected pattern.
TEST_F(PanelDeviceTest, GpoEnablesAnswerOnlyOnTheGpiGpoBoard) {
    properties_settingsStore.gpo[0].gpoEnable = 1;
    properties_settingsStore.gpo[11].gpoEnable = 1;
    uint8_t enabled = 7;
    // Before the audio start-up found a board, and on a board of another
    // configuration: no answer, the value untouched.
    EXPECT_NE(device.gpoEnable(0, enabled), 0);
    DAIBRD_Handler_t board{};
    App_Hdlr.pIoBoard = &board;
    for (uint8_t config : {uint8_t(eDAIBRD_Board_NotDefined), uint8_t(eDAIBRD_Board_F), uint8_t(3)}) {
        board.hwBrdVersion.boardType = config;
        EXPECT_NE(device.gpoEnable(0, enabled), 0) << int(config);
    }
    EXPECT_EQ(enabled, 7);
    board.hwBrdVersion.boardType = eDAIBRD_Board_U;
    const uint8_t expected[] = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    for (int k = 0; k < 12; ++k) {
        EXPECT_EQ(device.gpoEnable(k, enabled), 0) << k;
        EXPECT_EQ(enabled, expected[k]) << k;
    }
    // The board is accepted by now, so these refusals come from the record range, 0 to 11.
    EXPECT_NE(device.gpoEnable(12, enabled), 0);
    EXPECT_NE(device.gpoEnable(-1, enabled), 0);
}

#else

// The board type is set to the one gpoEnable() accepts, so its refusal comes from the store having
// no GPO records (16) and not from the board check (1024). gpiValue() does not look at the board
// at all.
TEST_F(PanelDeviceTest, TheVornFHasNoGpiOrGpoRecords) {
    DAIBRD_Handler_t board{};
    board.hwBrdVersion.boardType = eDAIBRD_Board_U;
    App_Hdlr.pIoBoard = &board;
    uint8_t value = 0;
    EXPECT_NE(device.gpiValue(0, value), 0);
    EXPECT_NE(device.gpoEnable(0, value), 0);
}

#endif

} // namespace
