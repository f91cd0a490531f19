// The GPIO writers against the simulated I/O-board MCU.
#include "testapp/taudio_writers.hpp"
#include "testapp/tio_gpio.hpp"

#include "bsp/bsp_spi.hpp"
#include "simtest/SimProcess.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace {

// Runs the GPIO writers against a simulated I/O board and reads back, over its text control line,
// the configuration bytes and outputs it received. Each writer sends its command first and stores
// the value and schedules a save after success. The GPO writers also depend on the global
// settings: the ready flag decides how much is sent, and the GPIO record supplies the other half
// of the configuration.
std::atomic<int> g_saves{0};
void countSave() {
    ++g_saves;
}

// One simulated process serves the whole suite, so its faults, directions and outputs outlive a
// test and SetUp has to reset them. GPIO 6 is cleared because its record is global too. A failed
// ASSERT in SetUp keeps the test body from running.
class TioWritersTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { sim = std::make_unique<simtest::SimProcess>(); }
    static void TearDownTestSuite() { sim.reset(); }
    void SetUp() override {
        ASSERT_TRUE(sim->ready());
        ASSERT_EQ(BSPSPI_Init(), 1);
        tio_setBoardType(1);
        ctl("io fault none");
        ctl("io set direction 0");
        ctl("io set output 0");
        taudio_installWriters(countSave);
        g_saves = 0;
        tprop_settings.ready.store(1);
        tprop_settings.store.gpio[6] = {};
    }
    void TearDown() override { tprop_installHardware(nullptr); }
    std::string ctl(const std::string &line) { return sim->control(line); }
    std::string val(const std::string &line) { return sim->value(line); }
    static std::unique_ptr<simtest::SimProcess> sim;
};
std::unique_ptr<simtest::SimProcess> TioWritersTest::sim;

// Levels go out low byte first in the order 2, 4, 3, 1, 0, with four zero bytes after level 2. The
// first byte is 1 for on and 2, not 0, for off.
TEST(TioAnalogConfig, FieldsInTheBoardsOrder) {
    const tcmd_triggerVoltage_t v{1, {0x0102, 0x0304, 0x0506, 0x0708, 0x090A}};
    uint8_t out[15];
    tio_analogConfigBytes(v, out);
    const std::vector<uint8_t> expected{1, 0x06, 0x05, 0, 0, 0, 0, 0x0A, 0x09, 0x08, 0x07, 0x04, 0x03, 0x02, 0x01};
    EXPECT_EQ(std::vector<uint8_t>(out, out + 15), expected);
    const tcmd_triggerVoltage_t off{0, {}};
    tio_analogConfigBytes(off, out);
    EXPECT_EQ(out[0], 2);
}

TEST_F(TioWritersTest, TriggerVoltageSendsTheAnalogConfiguration) {
    tcmd_triggerVoltage_t stored{}, value{1, {1000, 2000, 3000, 4000, 5000}};
    ASSERT_EQ(tio_applyTriggerVoltage(0x06960004, &stored, &value, nullptr), 0u);
    // 3000 is 0x0BB8 and so appears as b80b right after the leading 01; 1000, the first level, is
    // last as e803.
    EXPECT_EQ(val("io get anaconfig 4"), "01b80b000000008813a00fd007e803");
    EXPECT_EQ(stored.level[4], 5000);
    EXPECT_EQ(g_saves.load(), 1);

    struct Case {
        const char *what;
        uint32_t address;
        const char *fault;
        uint32_t result;
    };
    const Case cases[] = {
        {"group 9", 0x09960004, "none", 16},
        {"GPIO 24", 0x06960018, "none", 1024},
        {"failed command", 0x08960002, "fail 1", 1024},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(ctl(std::string("io fault ") + c.fault), "ok");
        tcmd_triggerVoltage_t kept{}, next{1, {7, 7, 7, 7, 7}};
        EXPECT_EQ(tio_applyTriggerVoltage(c.address, &kept, &next, nullptr), c.result) << c.what;
        EXPECT_EQ(kept.level[0], 0) << c.what << ": nothing stored";
    }
    EXPECT_EQ(g_saves.load(), 1);
}

TEST_F(TioWritersTest, GpoTriggerSendsTheInversionAndDrivesTheOutput) {
    ASSERT_EQ(tio_setGpioDirection(6, 1), 0);
    tprop_gpio_t &gpio = tprop_settings.store.gpio[6];
    gpio.gpoType = {1, 2000, 0};
    gpio.triggerEnable = 1;
    tcmd_gpoTrigger_t value{0, 0, 1};
    ASSERT_EQ(tio_applyGpoTrigger(0x06970006, &gpio.gpoTrigger, &value, nullptr), 0u);
    // The first byte combines the type with the inversion: 0x20 for type 1 plus 0x02 when f3 is
    // set. The second is the time in thousands, 2000 giving 02.
    EXPECT_EQ(val("io get outconfig 6"), "2202000000");
    EXPECT_EQ(val("io get output"), std::to_string(1u << 6));
    EXPECT_EQ(gpio.gpoTrigger.f3, 1);
    EXPECT_EQ(g_saves.load(), 1);

    // Before the settings are ready only the configuration goes out.
    tprop_settings.ready.store(0);
    gpio.triggerEnable = 0;
    value.f3 = 0;
    ASSERT_EQ(tio_applyGpoTrigger(0x06970006, &gpio.gpoTrigger, &value, nullptr), 0u);
    EXPECT_EQ(val("io get outconfig 6"), "2002000000");
    EXPECT_EQ(val("io get output"), std::to_string(1u << 6));

    ASSERT_EQ(ctl("io fault fail 1"), "ok");
    value.f3 = 1;
    EXPECT_EQ(tio_applyGpoTrigger(0x06970006, &gpio.gpoTrigger, &value, nullptr), 1024u);
    EXPECT_EQ(gpio.gpoTrigger.f3, 0) << "a failed configuration stores nothing";
    // The call made before the settings were ready still stored and saved; the failed one did not.
    EXPECT_EQ(g_saves.load(), 2);
    EXPECT_EQ(tio_applyGpoTrigger(0x08970006, &gpio.gpoTrigger, &value, nullptr), 1024u) << "group 8";
}

TEST_F(TioWritersTest, GpoTypeSwitchesTheOutputOffBeforeItsConfiguration) {
    ASSERT_EQ(tio_setGpioDirection(6, 1), 0);
    ASSERT_EQ(tio_setGpoOutput(6, 1), 0u);
    tprop_gpio_t &gpio = tprop_settings.store.gpio[6];
    gpio.triggerEnable = 1;
    gpio.gpoTrigger = {0, 0, 1};
    tcmd_u8U32U32_t value{2, 3000, 0};
    // The new type is combined with the stored trigger: type 2 gives 0x50, the stored f3 adds
    // 0x02, and 3000 gives 03. Clearing triggerEnable keeps the record in step with the output
    // just switched off.
    ASSERT_EQ(tio_applyGpoType(0x06970006, &gpio.gpoType, &value, nullptr), 0u);
    EXPECT_EQ(val("io get output"), "0") << "the output went off first";
    EXPECT_EQ(gpio.triggerEnable, 0);
    EXPECT_EQ(val("io get outconfig 6"), "5203000000");
    EXPECT_EQ(gpio.gpoType.f1, 2);

    // Before the settings are ready the value is only stored.
    tprop_settings.ready.store(0);
    // Clearing the log first makes an empty log prove that nothing was sent. The trigger writer
    // differs here, sending its configuration even before the settings are ready.
    ASSERT_EQ(ctl("io log clear"), "ok");
    value = {1, 1000, 0};
    ASSERT_EQ(tio_applyGpoType(0x06970006, &gpio.gpoType, &value, nullptr), 0u);
    EXPECT_EQ(val("io log"), "");
    EXPECT_EQ(gpio.gpoType.f1, 1);

    tprop_settings.ready.store(1);
    // Armed for ten commands, since this writer switches the output off before it sends the
    // configuration.
    ASSERT_EQ(ctl("io fault fail 10"), "ok");
    value = {2, 1000, 0};
    EXPECT_EQ(tio_applyGpoType(0x06970006, &gpio.gpoType, &value, nullptr), 1024u);
    EXPECT_EQ(gpio.gpoType.f1, 1) << "nothing stored";
    EXPECT_EQ(tio_applyGpoType(0x06970018, &gpio.gpoType, &value, nullptr), 1024u) << "GPIO 24";
}

} // namespace
