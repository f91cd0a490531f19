// The I/O-board part of the audio start-up against a fresh vorn-sim per test.
#include "audioports/aumain.hpp"
#include "bsp/bsp_spi.hpp"
#include "hal/gpio.hpp"
#include "simtest/LogCapture.hpp"
#include "simtest/SimProcess.hpp"

#include <gtest/gtest.h>

namespace {

class BoardAudioTest : public ::testing::Test {
protected:
    // The next test's simulator has its own bus and multiplexer lines.
    void SetUp() override {
        BSPSPI_DeInit();
        gpio_closeAll();
    }
    void TearDown() override {
        BSPSPI_DeInit();
        gpio_closeAll();
    }
    simtest::LogCapture log;
};

TEST_F(BoardAudioTest, ModelFBoardComesUpWithEveryChip) {
    simtest::SimProcess sim;
    ASSERT_TRUE(sim.ready());
    ASSERT_EQ(BSPSPI_Init(), 1);
    AUMAIN_Handler_t h{};
    uint32_t info[2] = {9, 9};
    ASSERT_EQ(AUMAIN_initBoardAudio(&h, info), 0);
    EXPECT_EQ(info[0], 1u);
    EXPECT_EQ(info[1], 1u);
    EXPECT_EQ(h.table, &AUMAIN_chan_to_dev_F);
    for (int dac = 0; dac < 8; ++dac)
        EXPECT_EQ(h.dac[dac].isInit, 1) << dac;
    EXPECT_EQ(sim.value("dac 5 reg 0 41"), "128");  // slot 5's data offset
    EXPECT_EQ(sim.value("adc 3 reg 0 119"), "224"); // running
    EXPECT_EQ(sim.value("adc 1 reg 0 11"), "4");    // TDM slot of ADC 1 channel 1 (port 2)
    EXPECT_EQ(h.ports.enabled_ports, 0x00FFFFFFu);
    EXPECT_EQ(AUMAIN_MuteOutputs(&h, 0), 0);
    EXPECT_EQ(sim.value("dac 7 reg 0 3"), "17"); // ports 16 and 20: both channels of DAC 7
    EXPECT_EQ(AUMAIN_restartConverters(&h), 0);
}

TEST_F(BoardAudioTest, UnsupportedBoardTypeFailsTheAudioStart) {
    simtest::SimProcess sim({"--io-board-type", "3"});
    ASSERT_TRUE(sim.ready());
    ASSERT_EQ(BSPSPI_Init(), 1);
    AUMAIN_Handler_t h{};
    uint32_t info[2] = {};
    ASSERT_EQ(sim.control("dac 0 writes clear"), "ok");
    EXPECT_EQ(AUMAIN_initBoardAudio(&h, info), 1024);
    EXPECT_TRUE(log.contains("Unsupported I/O board\n"));
    EXPECT_TRUE(log.contains("Cannot initialize the audio interfaces."));
    EXPECT_EQ(h.table, &AUMAIN_chan_to_dev_F);
    EXPECT_EQ(sim.value("dac 0 writes"), ""); // no converter touched
}

} // namespace
