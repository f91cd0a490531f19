// The test application's GPIO operations against the simulated I/O-board MCU:
// what reaches the board, the pacing between commands, the type-2 pin map,
// refusals and failed commands.
#include "testapp/tio_gpio.hpp"

#include "bsp/bsp_spi.hpp"
#include "simtest/SimProcess.hpp"
#include "testapp/tprop_store.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Runs all its tests against one simulator process, so SetUp has to put the board and the global
// settings back each time. Tests then compare the board's state, or the log of commands it
// received, with what an operation should have sent.
class TioGpioTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { sim = std::make_unique<simtest::SimProcess>(); }
    static void TearDownTestSuite() { sim.reset(); }
    void SetUp() override {
        ASSERT_TRUE(sim->ready());
        ASSERT_EQ(BSPSPI_Init(), 1);
        // Sets the type in the program and in the simulated board alike, since the pin map depends
        // on it.
        useType(1);
        ctl("io fault none");
        ctl("io set direction 0");
        ctl("io set output 0");
        ctl("io set mask 0");
        ctl("io set enabled 0");
        // Cleared last, so that frames() begins with the test's own commands.
        ctl("io log clear");
        tprop_settings.ready.store(1);
        // The settings are global and the toggle test fills entry 3, which would otherwise make a
        // later test's switch-off send the extra commands.
        tprop_settings.store.gpio[3].gpoType = {};
        tprop_settings.store.gpio[3].gpoTrigger = {};
    }
    void useType(uint8_t type) {
        tio_setBoardType(type);
        ASSERT_EQ(ctl("io set type " + std::to_string(type)), "ok");
    }
    std::string ctl(const std::string &line) { return sim->control(line); }
    std::string val(const std::string &line) { return sim->value(line); }
    struct Frame {
        uint64_t us;
        std::string text; // "<cmd> <second> <w|r> <hex>"
    };
    // Splits the log at "; ". An entry such as "1200 cmd 30 9 r 01000000" becomes time 1200 and
    // text "30 9 r 01000000". An empty log gives no frames.
    std::vector<Frame> frames() {
        std::vector<Frame> out;
        const std::string all = val("io log");
        for (size_t at = 0; at < all.size();) {
            // The last entry has no separator after it, so npos means "take the rest and stop".
            const size_t end = all.find("; ", at);
            const std::string entry = all.substr(at, end == std::string::npos ? std::string::npos : end - at);
            const auto space = entry.find(' ');
            out.push_back({std::stoull(entry.substr(0, space)), entry.substr(space + 1 + 4)}); // past "cmd "
            at = end == std::string::npos ? all.size() : end + 2;
        }
        return out;
    }
    std::vector<std::string> texts() {
        std::vector<std::string> out;
        for (const Frame &f : frames())
            out.push_back(f.text);
        return out;
    }
    static std::unique_ptr<simtest::SimProcess> sim;
};
std::unique_ptr<simtest::SimProcess> TioGpioTest::sim;

// A plain conversion, so it needs neither the fixture nor a simulator.
TEST(TioOutputConfig, BytesOfModeInversionAndTimes) {
    struct Case {
        uint8_t mode;
        uint32_t first, second;
        uint8_t invert;
        std::vector<uint8_t> bytes;
    };
    // The first byte has the mode in its upper half (1 gives 2, 2 gives 5, 0 and the unknown 7
    // give 0) and inversion as bit 1. Each time follows in whole thousands, rounded down, low byte
    // first: 300000 becomes 300, that is 0x012C, sent as 2C 01, and 999 becomes 0.
    const Case cases[] = {
        {1, 2500, 1000, 0, {0x20, 2, 0, 1, 0}},
        {2, 300000, 999, 1, {0x52, 0x2C, 0x01, 0, 0}},
        {0, 1000, 2000, 1, {0x02, 1, 0, 2, 0}},
        {7, 65535000, 0, 0, {0x00, 0xFF, 0xFF, 0, 0}},
    };
    for (const Case &c : cases) {
        const tcmd_u8U32U32_t config{c.mode, c.first, c.second};
        const tcmd_gpoTrigger_t trigger{0, 0, c.invert};
        uint8_t out[5];
        tio_outputConfigBytes(config, trigger, out);
        EXPECT_EQ(std::vector<uint8_t>(out, out + 5), c.bytes) << "mode " << int(c.mode);
    }
}

TEST_F(TioGpioTest, DirectionOutputAndConfigurationReachTheBoard) {
    ASSERT_EQ(tio_setGpioDirection(5, 1), 0);
    ASSERT_EQ(tio_setGpioDirection(23, 1), 0);
    // Each change reads the word and alters one bit, so pin 5 is still set after pin 23 is added.
    EXPECT_EQ(val("io get direction"), std::to_string((1u << 5) | (1u << 23)));
    ASSERT_EQ(tio_setGpoOutput(5, 1), 0u);
    EXPECT_EQ(val("io get output"), std::to_string(1u << 5));
    ASSERT_EQ(tio_setGpoOutput(5, 0), 0u);
    EXPECT_EQ(val("io get output"), "0");
    ASSERT_EQ(tio_setGpioDirection(23, 0), 0);
    EXPECT_EQ(val("io get direction"), std::to_string(1u << 5));

    const tcmd_u8U32U32_t config{1, 3000, 4000};
    const tcmd_gpoTrigger_t trigger{0, 0, 1};
    ASSERT_EQ(DAICMD_GPIO_SetGPIO_DigitalOutputPinConfig(7, &config, &trigger), 0u);
    // 22 is mode 1 with inversion, followed by 3 and 4 as low-byte-first pairs.
    EXPECT_EQ(val("io get outconfig 7"), "2203000400");

    ASSERT_EQ(tio_setInterruptEnable(1, 0x0804), 0);
    ASSERT_EQ(tio_setInterruptEnable(0, 0x0004), 0);
    // Disabling 0x0004 takes only that bit out of 0x0804.
    EXPECT_EQ(val("io get mask"), std::to_string(0x0800));

    // Pins run from 0 to 23, so 24 is the first one refused.
    EXPECT_EQ(tio_setGpioDirection(24, 1), 1024);
    EXPECT_EQ(DAICMD_GPIO_SetGPIO_DigitalOutputPinConfig(24, &config, &trigger), 1024u);
    EXPECT_EQ(tio_setGpoOutput(24, 1), 1024u);
}

TEST_F(TioGpioTest, AnInputPinIsRefusedOnlyOnceTheSettingsAreReady) {
    // SetUp cleared the direction word, which makes pin 2 an input.
    EXPECT_EQ(tio_setGpoOutput(2, 1), 128u);
    tprop_settings.ready.store(0);
    EXPECT_EQ(tio_setGpoOutput(2, 1), 0u);
    EXPECT_EQ(val("io get output"), "0") << "an input is never driven";
}

TEST_F(TioGpioTest, CommandsArePacedTenMillisecondsApart) {
    for (uint8_t g = 0; g < 4; ++g)
        ASSERT_EQ(tio_setGpioDirection(g, 1), 0);
    const auto f = frames();
    // Four operations with one read and one write each.
    ASSERT_EQ(f.size(), 8u);
    // Each operation reads (30) and writes (31); the next starts 10 ms (whole
    // milliseconds of the monotonic count) after the last one's write.
    for (size_t i = 2; i < f.size(); i += 2) {
        EXPECT_EQ(f[i].text.rfind("30 ", 0), 0u);
        // Ten counts of a whole-millisecond clock can pass in little more than 9 ms of real time,
        // hence 9000 and not 10000.
        EXPECT_GE(f[i].us - f[i - 1].us, 9000u) << "operation " << i / 2;
    }
}

TEST_F(TioGpioTest, AToggleOutputSwitchedOffIsStoppedAndGivenItsConfigurationBack) {
    ASSERT_EQ(tio_setGpioDirection(3, 1), 0);
    tprop_settings.store.gpio[3].gpoType = {2, 5000, 1000};
    ASSERT_EQ(tio_setGpoOutput(3, 1), 0u);
    ASSERT_EQ(ctl("io log clear"), "ok");
    ASSERT_EQ(tio_setGpoOutput(3, 0), 0u);
    // Words are logged low byte first, so 08000000 is pin 3. The output is cleared, the pin is
    // configured with mode 0 to stop the toggling, the output word is written again, and the last
    // command restores mode 2 with its times of 5 and 1.
    const std::vector<std::string> expected{
        "30 9 r 08000000", "50 9 r 08000000", "51 6 w 00000000",   "35 3 w 0005000100",
        "50 9 r 00000000", "51 6 w 00000000", "35 3 w 5005000100",
    };
    EXPECT_EQ(texts(), expected);
    EXPECT_EQ(val("io get outconfig 3"), "5005000100");
}

TEST_F(TioGpioTest, TypeTwoBoardMapsIndexesToTheUpperPins) {
    useType(2);
    ASSERT_EQ(tio_setGpioDirection(0, 1), 0);
    EXPECT_EQ(val("io get direction"), std::to_string(1u << 12));
    ASSERT_EQ(tio_setGpoOutput(0, 1), 0u);
    EXPECT_EQ(val("io get output"), std::to_string(1u << 12));
    const tcmd_u8U32U32_t config{1, 1000, 1000};
    const tcmd_gpoTrigger_t trigger{};
    // Index 12 would be pin 24. The output calls refuse it with 128, the direction call with 1024.
    EXPECT_EQ(DAICMD_GPIO_SetGPIO_DigitalOutputPinConfig(12, &config, &trigger), 128u);
    EXPECT_EQ(tio_setGpoOutput(12, 1), 128u);
    EXPECT_EQ(tio_setGpioDirection(12, 1), 1024);

    // A word the board reports with a lower pin set is refused, not written back.
    ASSERT_EQ(ctl("io set type 1"), "ok");
    ASSERT_EQ(ctl("io set direction " + std::to_string((1u << 12) | 1u)), "ok");
    ASSERT_EQ(ctl("io log clear"), "ok");
    EXPECT_EQ(tio_setGpioDirection(1, 1), 1024);
    // 01100000 is 0x1001, pins 0 and 12. The read is the only command, so no write followed.
    EXPECT_EQ(texts(), std::vector<std::string>{"30 9 r 01100000"});
}

TEST_F(TioGpioTest, EnabledPinsAreReadAndWrittenPacedAndAWordPastThePinsIsRefused) {
    ASSERT_EQ(ctl("io set enabled 5"), "ok");
    uint32_t pins = 0;
    ASSERT_EQ(DAICMD_GPIO_GetEnabledGPIO_Pins(&pins), 0u);
    EXPECT_EQ(pins, 5u);
    ASSERT_EQ(DAICMD_GPIO_EnableGPIO_Pins(0x00FFFFFF), 0u);
    EXPECT_EQ(val("io get enabled"), std::to_string(0x00FFFFFF));
    EXPECT_EQ(DAICMD_GPIO_EnableGPIO_Pins(0x01000000), 1024u);
    EXPECT_EQ(DAICMD_GPIO_GetEnabledGPIO_Pins(nullptr), 1024u);
    const auto f = frames();
    ASSERT_EQ(f.size(), 2u) << "a refused word is never sent";
    EXPECT_EQ(f[0].text, "32 9 r 05000000");
    EXPECT_EQ(f[1].text, "33 6 w ffffff00");
    EXPECT_GE(f[1].us - f[0].us, 9000u);

    ASSERT_EQ(ctl("io fault fail 1"), "ok");
    // A value the board does not hold, to show that a failed read leaves the caller's variable
    // alone.
    pins = 7;
    EXPECT_EQ(DAICMD_GPIO_GetEnabledGPIO_Pins(&pins), 1024u);
    EXPECT_EQ(pins, 7u);
    ASSERT_EQ(ctl("io fault fail 1"), "ok");
    EXPECT_EQ(DAICMD_GPIO_EnableGPIO_Pins(1), 1024u);
}

TEST_F(TioGpioTest, AFailedReadWritesNothing) {
    // 16 is pin 4 as an output. It gives the failed direction change a word to preserve.
    ASSERT_EQ(ctl("io set direction 16"), "ok");
    ASSERT_EQ(ctl("io fault fail 1"), "ok");
    EXPECT_EQ(tio_setGpioDirection(2, 1), 1024);
    EXPECT_EQ(val("io get direction"), "16");
    ASSERT_EQ(ctl("io fault fail 1"), "ok");
    EXPECT_EQ(tio_setInterruptEnable(1, 4), 1024);
    EXPECT_EQ(val("io get mask"), "0");
    ASSERT_EQ(ctl("io fault fail 1"), "ok");
    // The failure is in reading the direction, so the result is 1024 and not the 128 given for an
    // input pin.
    EXPECT_EQ(tio_setGpoOutput(4, 1), 1024u);
    EXPECT_EQ(val("io get output"), "0");
    EXPECT_EQ(tio_receive(6, nullptr, 0), 1) << "an empty read is refused";
}

} // namespace
