// The shared board SPI bus: multiplexer, bus mutex and board transfers,
// checked by the simulator that watches every message on spidev0.66.
#include "bsp/bsp_gpio.hpp"
#include "bsp/bsp_spi.hpp"
#include "hal/gpio.hpp"
#include "simtest/LogCapture.hpp"
#include "simtest/SimProcess.hpp"

#include <gtest/gtest.h>

#include <linux/spi/spidev.h>
#include <memory>
#include <thread>

namespace {

// The bus is one static instance per process: the first test opens it
// against a simulator that every later test reuses.
class BspSpiTest : public ::testing::Test {
protected:
    // A bare bus: the simulated converters would refuse these test frames.
    static void SetUpTestSuite() {
        sim = std::make_unique<simtest::SimProcess>(std::vector<std::string>{"--without", "converters"});
    }
    static void TearDownTestSuite() { sim.reset(); }
    static std::unique_ptr<simtest::SimProcess> sim;
    simtest::LogCapture log;
};
std::unique_ptr<simtest::SimProcess> BspSpiTest::sim;

TEST_F(BspSpiTest, TransfersFailUntilTheBusOpens) {
    ASSERT_TRUE(sim->ready());
    // First without a bus node: the open fails and is retried by the next call.
    std::string root = sim->root();
    {
        simtest::TempDir empty;
        ::setenv("ORVEX_ROOT", empty.path().c_str(), 1);
        EXPECT_EQ(BSPSPI_Init(), 0);
        EXPECT_TRUE(log.contains(" -BSPSPI0_open "));
    }
    const uint8_t prologue[] = {0x41, 0x00};
    spi_transceiver_t x{prologue, 2, nullptr, 0, nullptr, 0};
    EXPECT_EQ(BSPSPI_Transfer(6, 0, 1000000, &x, 1), 0);
    EXPECT_TRUE(log.contains("BspSpiDev != ((void *)0) in "));

    gpio_closeAll();
    ::setenv("ORVEX_ROOT", root.c_str(), 1);
    EXPECT_EQ(BSPSPI_Init(), 1);
    EXPECT_EQ(BSPSPI_Init(), 1); // idempotent
    EXPECT_EQ(sim->value("spi mux"), "7");
    EXPECT_EQ(BSPSPI_Handler.spi0.transferSpeed, 250000u);
    EXPECT_EQ(BSPSPI_Handler.adcPage[3], 0xFF);
    EXPECT_EQ(BSPSPI_Handler.dacPage[7], 0xFF);
    EXPECT_EQ(BSPSPI_Transfer(6, 0, 1000000, &x, 1), 1);
}

TEST_F(BspSpiTest, MultiplexerValues) {
    ASSERT_EQ(BSPSPI_Init(), 1);
    const struct {
        unsigned value;
        const char *selected;
        bool reported;
    } cases[] = {{0, "0", false},   {5, "5", false}, {9, "9", false},
                 {15, "15", false}, {16, "0", true}, {23, "7", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value);
        log.clear();
        BSPGPIO_MuxSelector(static_cast<uint8_t>(c.value));
        EXPECT_EQ(sim->value("spi mux"), c.selected);
        EXPECT_EQ(log.contains("muxNbr <= eBSPGPIO_MUX_DAC_Chan05_01"), c.reported);
    }
    BSPGPIO_MuxSelectDaiBrd();
    EXPECT_EQ(sim->value("spi mux"), "0");
    BSPGPIO_MuxSelectNone();
    EXPECT_EQ(sim->value("spi mux"), "7");
}

TEST_F(BspSpiTest, BoardTransferSelectsSetsModeAndSpeedAndReturnsToIdle) {
    ASSERT_EQ(BSPSPI_Init(), 1);
    const uint8_t prologue[] = {0x40, 0x12};
    const uint8_t data[] = {0xAB};
    uint8_t rx[3] = {9, 9, 9};
    spi_transceiver_t x[2] = {{prologue, 2, data, 1, nullptr, 0}, {prologue, 1, nullptr, 0, rx, 3}};
    ASSERT_EQ(BSPSPI_Transfer(9, SPI_MODE_3, 500000, x, 2), 1);
    EXPECT_EQ(sim->value("spi last"), "/dev/spidev0.66 select 9 mode 3 | speed 500000 tx 40 rx 00 | speed 500000 tx "
                                      "000000 rx 000000");
    EXPECT_EQ(rx[0], 0);
    EXPECT_EQ(sim->value("spi mux"), "7");

    // A prologue is required.
    spi_transceiver_t bad{nullptr, 0, data, 1, nullptr, 0};
    EXPECT_EQ(BSPSPI_Transfer(9, SPI_MODE_0, 500000, &bad, 1), 0);
    EXPECT_TRUE(log.contains("pTransceiver->pPrologue != ((void *)0) in "));
    EXPECT_TRUE(log.contains(" - adi_spi_ReadWrite-> result = -1"));
    EXPECT_EQ(sim->value("spi mux"), "7");
}

// Two threads with different chips, modes and speeds hammer the bus; the
// simulator counts every message whose select, mode or speed differs from
// the others of its selection.
TEST_F(BspSpiTest, BusMutexKeepsChipModeAndSpeedTogether) {
    ASSERT_EQ(BSPSPI_Init(), 1);
    std::string before = sim->value("spi stats");
    auto worker = [](uint8_t mux, uint8_t mode, uint32_t speed, int &failures) {
        const uint8_t prologue[] = {mux, mode};
        const uint8_t data[] = {1, 2, 3, 4};
        spi_transceiver_t x[2] = {{prologue, 2, data, 4, nullptr, 0}, {prologue, 2, data, 2, nullptr, 0}};
        for (int i = 0; i < 150; ++i)
            failures += BSPSPI_Transfer(mux, mode, speed, x, 2) != 1;
    };
    int failA = 0, failB = 0;
    std::thread a(worker, 2, SPI_MODE_1, 250000, std::ref(failA));
    std::thread b(worker, 12, SPI_MODE_3, 1000000, std::ref(failB));
    a.join();
    b.join();
    EXPECT_EQ(failA + failB, 0);
    std::string after = sim->value("spi stats");
    auto messages = [](const std::string &stats) { return std::stoul(stats.substr(stats.find(' ') + 1)); };
    EXPECT_EQ(messages(after) - messages(before), 600u);
    EXPECT_EQ(after.substr(after.find("violations")), "violations 0");
}

// The simulator's check itself: a mode change inside one selection is caught.
TEST_F(BspSpiTest, SimulatorCatchesAModeChangeWithinASelection) {
    ASSERT_EQ(BSPSPI_Init(), 1);
    std::string before = sim->value("spi stats");
    const uint8_t prologue[] = {0x40};
    spi_transceiver_t x{prologue, 1, nullptr, 0, nullptr, 0};
    BSPGPIO_MuxSelector(3);
    spi *bus = BSPSPI_Handler.BspSpiDev->pSpi;
    spi_setMode(bus, 1);
    ASSERT_EQ(spi_transmit(&x), 1);
    spi_setMode(bus, 2);
    ASSERT_EQ(spi_transmit(&x), 1);
    BSPGPIO_MuxSelectNone();
    std::string after = sim->value("spi stats");
    auto violations = [](const std::string &stats) { return std::stoul(stats.substr(stats.rfind(' ') + 1)); };
    EXPECT_EQ(violations(after) - violations(before), 1u);
}

} // namespace
