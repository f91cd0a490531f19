// The I/O-board link and the GPIO channels against the simulated board MCU.
#include "daibrd/flexgpio.hpp"
#include "bsp/bsp_spi.hpp"
#include "daibrd/RecordingIoBoard.hpp"
#include "daibrd/dai_cmd.hpp"
#include "simtest/LogCapture.hpp"
#include "simtest/SimProcess.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using daibrd::AnalogConfig;
using daibrd::FlexGpio;
using daibrd::OutputConfig;

class FlexGpioTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { sim = std::make_unique<simtest::SimProcess>(); }
    static void TearDownTestSuite() { sim.reset(); }
    void SetUp() override {
        ASSERT_TRUE(sim->ready());
        ASSERT_EQ(BSPSPI_Init(), 1);
        setBoardType(1);
        ctl("io fault none");
        ctl("io set inputs 0");
        ctl("io log clear");
    }
    std::string ctl(const std::string &line) { return sim->control(line); }
    std::string val(const std::string &line) { return sim->value(line); }
    // The simulated board reports this type; fresh channels of its layout.
    void setBoardType(uint8_t type) {
        gpio = std::make_unique<FlexGpio>(daibrd::ioBoardLayout(type), sink);
        ASSERT_EQ(ctl("io set type " + std::to_string(type)), "ok");
    }
    // Makes channels outputs without leaving their frames in the board's log.
    void makeOutputs(std::initializer_list<uint8_t> channels) {
        for (uint8_t c : channels)
            ASSERT_EQ(gpio->setDirection(c, true), 0);
        ASSERT_EQ(ctl("io log clear"), "ok");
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

    static std::unique_ptr<simtest::SimProcess> sim;
    daibrd::RecordingInputSink sink;
    std::unique_ptr<FlexGpio> gpio;
    simtest::LogCapture log;
};
std::unique_ptr<simtest::SimProcess> FlexGpioTest::sim;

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
    EXPECT_EQ(gpio->initPins(), 0);
    EXPECT_EQ(val("io get enabled"), std::to_string(0xFFFFFF));
    EXPECT_EQ(val("io get direction"), "0");
    EXPECT_EQ(gpio->direction(), 0u);
    EXPECT_EQ(std::stoi(val("io get mask")) & 4, 4);
    // Every input is published once, without the store's lock (the start-up holds it).
    ASSERT_EQ(sink.published.size(), 1u);
    EXPECT_EQ(sink.published[0].channels, 0xFFFFFFu);
    EXPECT_FALSE(sink.published[0].lock);

    setBoardType(2);
    EXPECT_EQ(gpio->initPins(), 0);
    EXPECT_EQ(val("io get direction"), std::to_string(0x00FFF000));
    EXPECT_EQ(gpio->direction(), 0x00FFF000u);
}

// The direction image follows the board: a direction word the board did not
// take leaves it as it was, so no output is driven on a board whose channels
// are still inputs; the next set-up that gets through stores it.
TEST_F(FlexGpioTest, RefusedDirectionWordLeavesTheImageUnchanged) {
    setBoardType(2);
    ASSERT_EQ(ctl("io set direction 0"), "ok");
    ASSERT_EQ(ctl("io fault fail 100"), "ok");
    EXPECT_EQ(gpio->initPins(), 0);
    EXPECT_TRUE(log.contains("Set gpio direction to 0x00fff000"));
    EXPECT_EQ(gpio->direction(), 0u);
    ASSERT_EQ(ctl("io fault none"), "ok");
    ASSERT_EQ(ctl("io log clear"), "ok");
    EXPECT_EQ(gpio->setOutput(12, 1), 0);
    EXPECT_TRUE(log.contains("Chan 12, Not an output"));
    EXPECT_EQ(val("io get output"), "0");

    EXPECT_EQ(gpio->initPins(), 0);
    EXPECT_EQ(gpio->direction(), 0x00FFF000u);
    EXPECT_EQ(val("io get direction"), std::to_string(0x00FFF000));
}

TEST_F(FlexGpioTest, InputScanHandsChangedChannelsOrAllWithForceToTheSink) {
    ASSERT_EQ(ctl("io set inputs 0x800005"), "ok");
    EXPECT_EQ(gpio->doInterrupt(0, 1), 0u);
    ASSERT_EQ(sink.published.size(), 1u);
    EXPECT_EQ(sink.published[0].group, daibrd::kGroupGpio);
    EXPECT_EQ(sink.published[0].word, 0x800005u);
    EXPECT_EQ(sink.published[0].channels, 0x800005u); // channels 0, 2 and 23 changed
    EXPECT_TRUE(sink.published[0].lock);
    EXPECT_TRUE(log.contains("flexgpio_doInterrupt I/O digital input status: 0x00800005"));

    // Unchanged word: nothing to publish.
    EXPECT_EQ(gpio->doInterrupt(0, 0), 0u);
    EXPECT_EQ(sink.published.size(), 1u);

    // Force hands every channel again; the sink's result is the scan's.
    sink.result = 128;
    EXPECT_EQ(gpio->doInterrupt(1, 0), 128u);
    ASSERT_EQ(sink.published.size(), 2u);
    EXPECT_EQ(sink.published[1].channels, 0xFFFFFFu);
    EXPECT_FALSE(sink.published[1].lock);
}

TEST_F(FlexGpioTest, TypeTwoBoardPublishesItsTwelveInputsAsGpis) {
    setBoardType(2);
    ASSERT_EQ(ctl("io set inputs 0x801001"), "ok");
    const daibrd::InputScan scan = gpio->scanInputs(false);
    EXPECT_EQ(scan.result, 0u);
    EXPECT_EQ(scan.word, 0x801001u);
    EXPECT_EQ(scan.changed, 0x000001u); // channels 12 and 23 are outputs
    EXPECT_EQ(gpio->doInterrupt(1, 0), 0u);
    ASSERT_EQ(sink.published.size(), 1u);
    EXPECT_EQ(sink.published[0].group, daibrd::kGroupGpi);
    EXPECT_EQ(sink.published[0].channels, 0x000FFFu);
}

TEST_F(FlexGpioTest, FailedInputReadPublishesNothingAndKeepsThePreviousWord) {
    ASSERT_EQ(ctl("io set inputs 0xFFFFFF"), "ok");
    ASSERT_EQ(gpio->doInterrupt(0, 0), 0u);
    sink.published.clear();
    ASSERT_EQ(ctl("io fault fail 1"), "ok");
    EXPECT_EQ(gpio->doInterrupt(0, 0), 1024u);
    EXPECT_TRUE(sink.published.empty());
    EXPECT_EQ(gpio->state().previousInputs, 0xFFFFFFu);
    // The next good read with the same word changes nothing.
    EXPECT_EQ(gpio->doInterrupt(0, 0), 0u);
    EXPECT_TRUE(sink.published.empty());
}

TEST_F(FlexGpioTest, GarbageInputAnswerStaysWithinTheChannels) {
    ASSERT_EQ(ctl("io fault garbage 1"), "ok");
    EXPECT_EQ(gpio->doInterrupt(1, 0), 0u);
    ASSERT_EQ(sink.published.size(), 1u);
    EXPECT_EQ(sink.published[0].channels & ~0xFFFFFFu, 0u); // only channels 0 to 23, whatever the upper byte holds
}

TEST_F(FlexGpioTest, TheEventThreadsEntryScansThroughTheHandlersChannels) {
    ASSERT_EQ(ctl("io set inputs 0x10"), "ok");
    DAIBRD_Handler_t handler{};
    EXPECT_EQ(flexgpio_doInterrupt(&handler, 0, 1), 1024u); // no channels attached
    handler.gpio = gpio.get();
    EXPECT_EQ(flexgpio_doInterrupt(&handler, 0, 1), 0u);
    ASSERT_EQ(sink.published.size(), 1u);
    EXPECT_EQ(sink.published[0].channels, 0x10u);
    EXPECT_EQ(flexgpio_doInterrupt(nullptr, 0, 1), 1024u);
    EXPECT_TRUE(log.contains("pHdlr != NULL"));
}

TEST_F(FlexGpioTest, OutputsFollowDirectionTypeAndTheBoardsAnswer) {
    // Not an output: nothing sent, 0. The first refusal of a start is a
    // warning, every later one (any channel, also after a direction
    // change) a debug line.
    auto warnings = [&] {
        size_t n = 0;
        for (const auto &line : log.lines())
            n += line.level == 4 && line.line.find("Not an output") != std::string::npos;
        return n;
    };
    EXPECT_EQ(gpio->setOutput(3, 1), 0);
    EXPECT_EQ(gpio->setOutput(3, 0), 0);
    EXPECT_EQ(gpio->setOutput(5, 1), 0);
    EXPECT_EQ(log.count("Chan 3, Not an output"), 2u);
    EXPECT_EQ(log.count("Chan 5, Not an output"), 1u);
    EXPECT_EQ(warnings(), 1u);
    EXPECT_TRUE(frames().empty());
    makeOutputs({3});
    ASSERT_EQ(gpio->setDirection(3, false), 0);
    ASSERT_EQ(ctl("io log clear"), "ok");
    EXPECT_EQ(gpio->setOutput(3, 1), 0);
    EXPECT_EQ(log.count("Chan 3, Not an output"), 3u);
    EXPECT_EQ(warnings(), 1u);

    makeOutputs({3, 4});
    EXPECT_EQ(gpio->setOutput(3, 1), 0);
    EXPECT_EQ(val("io get output"), "8");
    EXPECT_EQ(gpio->setOutput(4, 1), 0);
    EXPECT_EQ(val("io get output"), "24");

    // A failed command reports the failure; image and time stay.
    const uint32_t time = gpio->state().lastCommandMs;
    ASSERT_EQ(ctl("io fault fail 1"), "ok");
    EXPECT_EQ(gpio->setOutput(3, 0), 1024);
    EXPECT_TRUE(log.contains("Set gpio output Chan 3"));
    EXPECT_EQ(gpio->state().outputImage, 0x18u);
    EXPECT_EQ(val("io get output"), "24");
    EXPECT_GE(gpio->state().lastCommandMs - time, FLEXGPIO_PACE_MS); // only the pacing moved it
    ASSERT_EQ(ctl("io fault none"), "ok");

    // Channels past 31 have no bit; a board of an unknown type drives nothing.
    EXPECT_EQ(gpio->setOutput(40, 1), 0);
    FlexGpio unknown(daibrd::ioBoardLayout(3), sink);
    ASSERT_EQ(unknown.setDirection(3, true), 0);
    EXPECT_EQ(unknown.setOutput(3, 1), 1024);
}

TEST_F(FlexGpioTest, TypeTwoBoardDrivesOnlyItsTwelveOutputs) {
    setBoardType(2);
    ASSERT_EQ(gpio->initPins(), 0);
    ASSERT_EQ(ctl("io log clear"), "ok");
    EXPECT_EQ(gpio->layout().outputChannel(0), 12);
    EXPECT_EQ(gpio->layout().outputChannel(11), 23);
    EXPECT_EQ(gpio->setOutput(12, 1), 0);
    EXPECT_EQ(val("io get output"), std::to_string(1 << 12));
    // An input can never become an output: refused before the bus.
    EXPECT_EQ(gpio->setDirection(5, true), 1024);
    EXPECT_TRUE(log.contains("Chan 5, Set gpio port direction"));
    EXPECT_EQ(gpio->direction(), 0x00FFF000u);
    EXPECT_EQ(val("io get direction"), std::to_string(0x00FFF000));
}

TEST_F(FlexGpioTest, DirectionIsReadChangedAndWrittenBack) {
    ASSERT_EQ(ctl("io set direction 0x100"), "ok");
    EXPECT_EQ(gpio->setDirection(2, true), 0);
    EXPECT_EQ(val("io get direction"), std::to_string(0x104));
    EXPECT_EQ(gpio->direction(), 0x104u);
    EXPECT_EQ(gpio->setDirection(8, false), 0);
    EXPECT_EQ(val("io get direction"), "4");
    // A failed write keeps the word and reports 1024.
    ASSERT_EQ(ctl("io fault fail 2"), "ok");
    EXPECT_EQ(gpio->setDirection(9, true), 1024);
    EXPECT_TRUE(log.contains("Chan 9, Get gpio port direction"));
    EXPECT_TRUE(log.contains("Chan 9, Set gpio port direction"));
    EXPECT_EQ(gpio->direction(), 4u);
}

TEST_F(FlexGpioTest, PacedCommandsAreTwelveMillisecondsApart) {
    makeOutputs({0, 1});
    const OutputConfig config{1, 2000, 3000, true};
    const AnalogConfig analog{1, {100, 200, 300, 400, 500}};
    ASSERT_EQ(gpio->setOutput(0, 1), 0);
    ASSERT_EQ(gpio->setOutput(1, 1), 0);
    ASSERT_EQ(gpio->setOutputConfig(2, config), 0);
    ASSERT_EQ(gpio->setAnalogConfig(4, analog), 0);
    auto f = frames();
    ASSERT_EQ(f.size(), 4u);
    for (size_t i = 1; i < f.size(); ++i)
        EXPECT_GE(f[i].us - f[i - 1].us, 11000u) << f[i].text; // 12 ms on a millisecond clock
}

TEST_F(FlexGpioTest, ConfigurationFramesHaveTheirGoldenBytes) {
    ASSERT_EQ(gpio->setOutputConfig(7, OutputConfig{1, 2500, 65'536'000, true}), 0);
    // mode 1 -> code 2 in the high nibble, inverted bit 1; 2 s; 65536 s cut to 16 bits
    EXPECT_EQ(val("io get outconfig 7"), "2202000000");

    ASSERT_EQ(gpio->setAnalogConfig(9, AnalogConfig{0, {0x0102, 0x0304, 0x0506, 0x0708, 0x090A}}), 0);
    // mode 2 (flag 0); bytes 1-2 third field, 3-6 zero, 7-8 fifth, 9-10 fourth, 11-12 second, 13-14 first
    EXPECT_EQ(val("io get anaconfig 9"), "020605000000000a0908070403020"
                                         "1");
}

TEST_F(FlexGpioTest, ConfigurationEdgeCases) {
    const OutputConfig toggle{2, 1000, 1000, false};
    // Type 2 board: channel 5 is an input; refused but remembered.
    setBoardType(2);
    EXPECT_EQ(gpio->setOutputConfig(5, toggle), 1024);
    EXPECT_TRUE(log.contains("Chan 5, config GPIO output"));
    EXPECT_EQ(gpio->state().outputConfig[5][0], 0x50);
    EXPECT_TRUE(frames().empty());
    setBoardType(1);
    // Past the last channel: refused, nothing sent, nothing stored out of range.
    EXPECT_EQ(gpio->setOutputConfig(24, toggle), 1024);
    EXPECT_EQ(gpio->setAnalogConfig(24, AnalogConfig{1, {1, 2, 3, 4, 5}}), 1024);
    EXPECT_TRUE(log.contains("Chan 24, Init GPIO as input"));
    EXPECT_TRUE(frames().empty());
}

TEST_F(FlexGpioTest, InterruptMaskIsReadModifiedAndWritten) {
    ASSERT_EQ(ctl("io set mask 0x0100"), "ok");
    EXPECT_EQ(gpio->setInterruptConfig(1, 0x0006), 0);
    EXPECT_EQ(val("io get mask"), std::to_string(0x0106));
    EXPECT_EQ(gpio->setInterruptConfig(0, 0x0102), 0);
    EXPECT_EQ(val("io get mask"), "4");
    // A failed read still writes, from the last known mask.
    ASSERT_EQ(ctl("io fault fail 1"), "ok");
    EXPECT_EQ(gpio->setInterruptConfig(1, 0x0800), 0);
    EXPECT_TRUE(log.contains("Get interrupt config"));
    EXPECT_EQ(val("io get mask"), std::to_string(0x0804));
}

} // namespace
