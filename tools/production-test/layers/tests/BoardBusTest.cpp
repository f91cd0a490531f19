// The production build's board bus layer against the real simulator: line
// table, pin sequences, the bus speed policy and the converters' paged frames.
#include "TestBoard.hpp"
#include "audioports/mcp23xx.hpp"
#include "bsp/bsp_gpio.hpp"
#include "bsp/bsp_i2c.hpp"
#include "converters/converters.hpp"
#include "hal/gpio.hpp"
#include "prodlayers/board.hpp"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Calls the board bus functions and checks their effect from the simulator's side, by reading back
// line levels, SPI messages and I2C counters as text. The board is started once for the whole
// suite, so line levels, selected converter pages and traffic counters carry over between tests.
// Each traffic check therefore clears a log or takes a snapshot of the counters before the calls
// it judges.
class BoardBusTest : public prodtest::BoardSuite {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(startSuite()); }
    // Gives level and direction in one text such as "1 out", so a comparison also fails when the
    // level is right but the line has the wrong direction.
    static std::string line(int chip, int l) {
        return sim->value("gpio get " + std::to_string(chip) + " " + std::to_string(l));
    }
};

TEST_F(BoardBusTest, LineTableRequestsAndPresetsTheBoardLines) {
    const struct {
        int chip, line;
        const char *state;
    } cases[] = {{0, 15, "0 out"}, {1, 15, "1 in"},  {3, 2, "0 in"},   {3, 4, "0 out"}, {3, 6, "0 out"},
                 {3, 9, "0 out"},  {3, 11, "1 out"}, {3, 15, "1 out"}, {4, 4, "0 out"}, {4, 5, "0 out"},
                 {4, 10, "0 out"}, {6, 0, "0 out"},  {6, 1, "0 out"},  {2, 7, "0 out"}, {4, 1, "0 out"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.chip) + "," + std::to_string(c.line));
        EXPECT_EQ(line(c.chip, c.line), c.state);
    }
    EXPECT_GE(gpio_eventFd(1, 8), 0);
    EXPECT_GE(gpio_eventFd(1, 10), 0);
    EXPECT_NE(gpio_registers(), nullptr);
    // A second call keeps the lines and succeeds again.
    EXPECT_EQ(BSPgpio_init(), 1);
}

TEST_F(BoardBusTest, PinSequencesDriveTheirLines) {
    BSPGPIO_IO_power_enable();
    EXPECT_EQ(line(4, 4), "1 out");
    EXPECT_EQ(line(4, 5), "0 out");
    BSPGPIO_IO_power_disable();
    EXPECT_EQ(line(4, 4), "0 out");

    BSPGPIO_IO_mcu_boot_mode();
    EXPECT_EQ(line(4, 5), "1 out");
    EXPECT_EQ(line(3, 15), "1 out");
    BSPGPIO_IO_mcu_reset();
    EXPECT_EQ(line(4, 5), "0 out");
    EXPECT_EQ(line(3, 15), "1 out");

    // Same pattern as for the I/O MCU, but here the second line, 3,6, rests low and 3,4 carries
    // the boot choice.
    BSPGPIO_MAIN_mcu_boot_mode();
    EXPECT_EQ(line(3, 4), "1 out");
    EXPECT_EQ(line(3, 6), "0 out");
    BSPGPIO_MAIN_mcu_reset();
    EXPECT_EQ(line(3, 4), "0 out");
    EXPECT_EQ(line(3, 6), "0 out");

    BSPGPIO_MAIN_adau_reset();
    EXPECT_EQ(line(3, 11), "1 out");

    BSPGPIO_MAIN_set_rxtx_rs485(1);
    EXPECT_EQ(line(4, 10), "1 out");
    BSPGPIO_MAIN_set_rxtx_rs485(2); // not a direction: nothing changes
    EXPECT_EQ(line(4, 10), "1 out");
    BSPGPIO_MAIN_set_rxtx_rs485(0);
    EXPECT_EQ(line(4, 10), "0 out");
}

TEST_F(BoardBusTest, InputReadsFollowTheBoard) {
    // The test does not set this level itself, so the expected result comes from the simulator.
    EXPECT_EQ(BSPGPIO_get_io_interrupt_state(), sim->value("io get line") == "1" ? 1 : 0);
    // The presence line is active low: level 0 reads as present (1), level 1 as absent (0).
    ASSERT_EQ(sim->control("gpio set 3 0 0"), "ok");
    EXPECT_EQ(BSPGPIO_IsBrookLyn_Present(), 1);
    ASSERT_EQ(sim->control("gpio set 3 0 1"), "ok");
    EXPECT_EQ(BSPGPIO_IsBrookLyn_Present(), 0);
    ASSERT_EQ(sim->control("mcu status 3"), "ok");
    EXPECT_EQ(BSPGPIO_get_mcu_interrupt_state(), 0);
}

TEST_F(BoardBusTest, MultiplexerCodeNineDrivesItsFourLines) {
    // Nine is 1001 in binary: the outer two of the four lines go high and the inner two low.
    BSPGPIO_MuxSelector(9);
    EXPECT_EQ(line(2, 7), "1 out");
    EXPECT_EQ(line(3, 1), "0 out");
    EXPECT_EQ(line(2, 0), "0 out");
    EXPECT_EQ(line(4, 1), "1 out");
    // Goes back to code 7, the value the refusal test below expects to find as "spi mux".
    BSPGPIO_MuxSelector(7);
}

TEST_F(BoardBusTest, PollPinEventReportsEdgesAndTimeOuts) {
    uint64_t stamp = 0;
    // With no edge waiting, a timeout of 0 returns 0 at once.
    EXPECT_EQ(gpio_pollPinEvent(1, 10, 0, &stamp), 0);
    // Both edges of the line, starting from its present level.
    const bool high = line(1, 10) == "1 in";
    // Moves the line away from its present level and then back, so both edges occur. Starting
    // high, setting 0 gives result 2 (falling) and setting 1 gives result 1 (rising).
    ASSERT_EQ(sim->control(high ? "gpio set 1 10 0" : "gpio set 1 10 1"), "ok");
    EXPECT_EQ(gpio_pollPinEvent(1, 10, 2000, &stamp), high ? 2 : 1);
    EXPECT_NE(stamp, 0u);
    ASSERT_EQ(sim->control(high ? "gpio set 1 10 1" : "gpio set 1 10 0"), "ok");
    EXPECT_EQ(gpio_pollPinEvent(1, 10, 2000, nullptr), high ? 1 : 2);
    EXPECT_EQ(gpio_pollPinEvent(0, 15, 0, nullptr), -1); // not an event line
    // Once released, the line polls as -1, just like a line that never delivered events.
    gpio_cleanup(1, 10);
    EXPECT_FALSE(gpio_isRequested(1, 10));
    EXPECT_EQ(gpio_pollPinEvent(1, 10, 0, nullptr), -1);
}

TEST_F(BoardBusTest, ConverterFramesRunAtTheProductionSpeedAndSelectPagesOnce) {
    ASSERT_EQ(BSPSPI_PCM512X_Init(), 1);
    uint8_t value = 0;
    // Puts DAC 3 on page 0, so the following write to 0x0102 (page 1, register 2) is forced to
    // change page.
    ASSERT_EQ(PCM512X_ReadRegister(3, 0x0003, &value), 1);
    sim->control("dac 3 writes clear");
    ASSERT_EQ(PCM512X_WriteRegister(3, 0x0102, 0x11), 1);
    // The page select went out as an earlier message. This frame holds register 2 shifted left by
    // one with the low bit clear for a write, 04, and then the data byte 11.
    EXPECT_EQ(sim->value("spi last"),
              "/dev/spidev0.66 select 11 mode 1 | speed 200000 tx 04 rx 00 | speed 200000 tx 11 rx 00");
    ASSERT_EQ(PCM512X_WriteRegister(3, 0x0102, 0x10), 1);
    // Two writes but a single "page 1": the second finds the page already selected.
    EXPECT_EQ(sim->value("dac 3 writes"), "page 1; 1:2=11; 1:2=10");

    ASSERT_EQ(BSPSPI_TLV320ADCX140_Init(), 1);
    ASSERT_EQ(BSPSPI_TLV320ADCX140_Transmit(0, false, 0, 115, nullptr, 0, &value, 1), 1);
    // Register 115 shifted left with the read bit set is 231, or e7. The cut at 55 characters ends
    // just before the received byte, whose value is not checked.
    EXPECT_EQ(sim->value("spi last").substr(0, 55), "/dev/spidev0.66 select 1 mode 1 | speed 200000 tx e7 rx");
    EXPECT_EQ(sim->value("spi stats").substr(sim->value("spi stats").find("violations")), "violations 0");
}

TEST_F(BoardBusTest, DeviceNumbersOutOfRangeAreRefusedWithoutTraffic) {
    ASSERT_EQ(BSPSPI_MCP23SXX_Init(), 1);
    const uint8_t frame[2] = {0x40, 0x00};
    uint8_t value = 0;
    // Taken before the table, because the four transmit calls run while the table is being built.
    const std::string stats = sim->value("spi stats");
    const struct {
        const char *name;
        int result;
    } cases[] = {
        {"DAC 8", BSPSPI_PCM512X_Transmit(8, true, 0x0003, &value, 1, nullptr, 0)},
        {"ADC 4", BSPSPI_TLV320ADCX140_Transmit(4, true, 0, 2, &value, 1, nullptr, 0)},
        {"volume chip 4", BSPSPI_NJW1195_Transmit(4, 0x00, 0xFF)},
        {"expander 3", BSPSPI_MCP23SXX_Transmit(3, frame, sizeof frame)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.result, 0);
    }
    EXPECT_EQ(sim->value("spi stats"), stats);
    // The multiplexer still stands at 7 after the refused calls.
    EXPECT_EQ(sim->value("spi mux"), "7");
}

TEST_F(BoardBusTest, I2cWriteOfThirtyTwoBytesIsRefusedWithoutTraffic) {
    ASSERT_EQ(BSPI2C_Init(), 1);
    const uint8_t data[32] = {};
    const std::string before = sim->value("i2c stats");
    EXPECT_EQ(BSPI2C_Transmit(1, 0x62, 41, data, 32), 0);
    EXPECT_EQ(sim->value("i2c stats"), before);
    // An accepted write of one byte moves the counters, which shows that the unchanged statistics
    // above mean no traffic.
    EXPECT_EQ(BSPI2C_Transmit(1, 0x62, 35, data, 1), 1);
    EXPECT_NE(sim->value("i2c stats"), before);
}

} // namespace
