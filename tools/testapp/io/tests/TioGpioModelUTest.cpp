// hwtest_u's contact outputs on the simulated model-U board (I/O board type
// 2): GPO n is board pin n + 12, GPOs past 11 are refused before any command,
// and an output switched off in mode 2 is re-armed with its three commands
// paced. What the model-F build's tests prove (pacing of every command, the
// type-2 word check, failed reads) is not repeated.
#include "testapp/tio_contacts.hpp"
#include "testapp/tio_gpio.hpp"

#include "bsp/bsp_spi.hpp"
#include "simtest/SimProcess.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

static_assert(TIO_CONTACT_INPUTS == 12 && TIO_CONTACT_OUTPUTS == 12, "the model-U build has 12 GPIs and 12 GPOs");

class TioGpioModelU : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        sim = std::make_unique<simtest::SimProcess>(
            std::vector<std::string>{"--board-type", "U", "--io-board-type", "2"});
    }
    static void TearDownTestSuite() { sim.reset(); }
    void SetUp() override {
        ASSERT_TRUE(sim->ready());
        ASSERT_EQ(BSPSPI_Init(), 1);
        useType(2);
        for (const char *line : {"io fault none", "io set direction 0", "io set output 0", "io log clear"})
            ASSERT_EQ(ctl(line), "ok") << line;
        tprop_settings.ready.store(1);
        for (tprop_gpo_t &gpo : tprop_settings.store.gpo)
            gpo = {};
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
    std::vector<Frame> frames() {
        std::vector<Frame> out;
        const std::string all = val("io log");
        for (size_t at = 0; at < all.size();) {
            const size_t end = all.find("; ", at);
            const std::string entry = all.substr(at, end == std::string::npos ? std::string::npos : end - at);
            const auto space = entry.find(' ');
            out.push_back({std::stoull(entry.substr(0, space)), entry.substr(space + 1 + 4)}); // past "cmd "
            at = end == std::string::npos ? all.size() : end + 2;
        }
        return out;
    }
    static std::unique_ptr<simtest::SimProcess> sim;
};
std::unique_ptr<simtest::SimProcess> TioGpioModelU::sim;

TEST_F(TioGpioModelU, AGpoPastElevenIsRefusedWithoutACommand) {
    ASSERT_EQ(ctl("io set direction " + std::to_string(0x00FFF000)), "ok");
    const tcmd_u8U32U32_t config{2, 1000, 1000};
    const tcmd_gpoTrigger_t trigger{};
    for (const uint8_t gpo : {12, 13, 23, 24, 255}) {
        for (const int on : {1, 0})
            EXPECT_EQ(tio_setGpoOutput(gpo, on), 128u) << "GPO " << int(gpo) << " on " << on;
        EXPECT_EQ(DAICMD_GPIO_SetGPIO_DigitalOutputPinConfig(gpo, &config, &trigger), 128u) << int(gpo);
    }
    EXPECT_EQ(val("io log"), "") << "nothing reaches the board";
    EXPECT_EQ(val("io get output"), "0");
}

// The start-up's direction word: pins 12..23 outputs; a word with a lower
// pin (or past the 24) is refused before any command.
TEST_F(TioGpioModelU, TheDirectionWordTakesOnlyTheOutputPins) {
    struct Case {
        uint32_t word;
        uint32_t result;
        const char *direction; // what the board holds afterwards
    };
    const Case cases[] = {
        {0x00FFF000, 0, "16773120"},
        {0x00FFF001, 1024, "0"},
        {0x01FFF000, 1024, "0"},
        {0x00000000, 0, "0"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.word);
        ASSERT_EQ(ctl("io set direction 0"), "ok");
        ASSERT_EQ(ctl("io log clear"), "ok");
        EXPECT_EQ(DAICMD_GPIO_SetPortDirection(c.word), c.result);
        EXPECT_EQ(val("io get direction"), c.direction);
        EXPECT_EQ(frames().size(), c.result == 0 ? 1u : 0u);
    }
    ASSERT_EQ(ctl("io fault fail 1"), "ok");
    EXPECT_EQ(DAICMD_GPIO_SetPortDirection(0x00FFF000), 1024u);
}

TEST_F(TioGpioModelU, GpoElevenDrivesTheTopPin) {
    ASSERT_EQ(ctl("io set direction " + std::to_string(1u << 23)), "ok");
    ASSERT_EQ(tio_setGpoOutput(11, 1), 0u);
    EXPECT_EQ(val("io get output"), std::to_string(1u << 23));
    ASSERT_EQ(tio_setGpoOutput(11, 0), 0u) << "mode 0: no re-arm";
    EXPECT_EQ(val("io get output"), "0");
}

TEST_F(TioGpioModelU, GpoThreeOffInModeTwoIsReArmedWithPacedCommands) {
    ASSERT_EQ(ctl("io set direction " + std::to_string(1u << 15)), "ok");
    tprop_settings.store.gpo[3].gpoType = {2, 5000, 1000};
    tprop_settings.store.gpo[3].gpoTrigger = {0, 0, 1};
    ASSERT_EQ(tio_setGpoOutput(3, 1), 0u);
    ASSERT_EQ(ctl("io log clear"), "ok");
    ASSERT_EQ(tio_setGpoOutput(3, 0), 0u);
    const std::vector<Frame> f = frames();
    std::vector<std::string> texts;
    for (const Frame &frame : f)
        texts.push_back(frame.text);
    // Direction and output read, the output word written; then the
    // configuration with mode 0, the output word again, the configuration
    // with mode 2 (pin 15, inversion bit 1).
    const std::vector<std::string> expected{
        "30 9 r 00800000", "50 9 r 00800000", "51 6 w 00000000",    "35 15 w 0205000100",
        "50 9 r 00000000", "51 6 w 00000000", "35 15 w 5205000100",
    };
    ASSERT_EQ(texts, expected);
    // The three re-arm commands each come 10 ms (whole milliseconds of the
    // monotonic count) after the command before them.
    for (const size_t i : {3u, 4u, 6u})
        EXPECT_GE(f[i].us - f[i - 1].us, 9000u) << texts[i];
    EXPECT_EQ(val("io get outconfig 15"), "5205000100");
}

TEST_F(TioGpioModelU, SwitchingOffOffTheModelUBoardIsNotReArmed) {
    struct Case {
        uint8_t type;
        uint8_t gpo;
        uint32_t pin;
        uint32_t result;
        std::vector<std::string> frames;
    };
    // Type 1: the pin is the index and the result 1 (no record is re-armed);
    // a board of neither type: the output word is left alone (1024).
    const Case cases[] = {
        {1, 3, 3, 1, {"30 9 r 08000000", "50 9 r 08000000", "51 6 w 00000000"}},
        {1, 20, 20, 1, {"30 9 r 00001000", "50 9 r 00001000", "51 6 w 00000000"}},
        {3, 3, 3, 1024, {"30 9 r 08000000"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("type " + std::to_string(c.type) + " GPO " + std::to_string(c.gpo));
        useType(c.type);
        tprop_settings.store.gpo[3].gpoType = {2, 5000, 1000};
        ASSERT_EQ(ctl("io set direction " + std::to_string(1u << c.pin)), "ok");
        ASSERT_EQ(ctl("io set output " + std::to_string(1u << c.pin)), "ok");
        ASSERT_EQ(ctl("io log clear"), "ok");
        EXPECT_EQ(tio_setGpoOutput(c.gpo, 0), c.result);
        std::vector<std::string> texts;
        for (const Frame &frame : frames())
            texts.push_back(frame.text);
        EXPECT_EQ(texts, c.frames);
    }
}

} // namespace
