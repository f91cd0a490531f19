// The test application's board lines and its two-transfer SPI message
// against the simulated board.
#include "testapp/tgpio.hpp"

#include "bsp/bsp_gpio.hpp"
#include "hal/gpio.hpp"
#include "simtest/SimProcess.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// The simulator's text for a line: its level, a blank and its direction, as in "1 out".
std::string line(simtest::SimProcess &sim, int chip, int l) {
    return sim.value("gpio get " + std::to_string(chip) + " " + std::to_string(l));
}

// One test: the release of the lines happens once per process, so the
// first call of the program is this test's.
TEST(TgpioTest, LinesAreSetUpInTheirStatesAndOnlyTheFirstCallReleasesOldHandles) {
    simtest::SimProcess sim;
    ASSERT_TRUE(sim.ready());
    gpio_closeAll();
    ASSERT_EQ(gpio_initPin(5, 13, 2), 0) << "a line held before the first call";
    ASSERT_EQ(tgpio_init(), 1);
    EXPECT_FALSE(gpio_isRequested(5, 13)) << "the first call starts from a clean table";

    struct Expect {
        int chip, line;
        const char *state;
    } expected[] = {
        {1, 6, "0 out"}, {6, 0, "0 out"},  {6, 1, "0 out"}, {3, 15, "1 out"},
        {4, 5, "0 out"}, {3, 14, "1 out"}, // active low, driven to 0
        {1, 15, "1 in"}, {1, 4, "1 in"},   {1, 13, "0 in"}, {3, 0, "0 in"},
        {3, 2, "0 in"},  {3, 9, "0 out"},  {4, 4, "0 out"}, {2, 7, "0 out"},
        {3, 1, "0 out"}, {2, 0, "0 out"},  {4, 1, "0 out"}, {3, 11, "1 out"},
    };
    for (const Expect &e : expected) {
        EXPECT_TRUE(gpio_isRequested(e.chip, e.line)) << e.chip << "/" << e.line;
        // substr(2) skips the level and the blank, so for inputs only the direction is compared;
        // outputs are compared in full below.
        EXPECT_EQ(line(sim, e.chip, e.line).substr(2), std::string(e.state).substr(2)) << e.chip << "/" << e.line;
        if (std::string(e.state).ends_with("out")) {
            EXPECT_EQ(line(sim, e.chip, e.line), e.state) << e.chip << "/" << e.line;
        }
    }
    // The event lines are missing from the list above and are recognised by their file descriptors
    // instead.
    EXPECT_GE(gpio_eventFd(1, 10), 0);
    EXPECT_GE(gpio_eventFd(1, 8), 0);
    for (auto [chip, l] : {std::pair{5, 13}, {5, 14}, {5, 15}})
        EXPECT_FALSE(gpio_isRequested(chip, l)) << "the device's front-panel lines are not the test application's";

    // The multiplexer settings on the lines just set up.
    BSPGPIO_MuxSelectNone();
    // Deselecting raises three of the four select lines, which the simulator reports as 7, the sum
    // of 1, 2 and 4.
    EXPECT_EQ(line(sim, 2, 7) + line(sim, 3, 1) + line(sim, 2, 0) + line(sim, 4, 1), "1 out1 out1 out0 out");
    EXPECT_EQ(sim.value("spi mux"), "7");
    BSPGPIO_MuxSelectDaiBrd();
    EXPECT_EQ(sim.value("spi mux"), "0");

    // The marker is taken again: the once flag was used up by the first call, so this one sets the
    // lines up without closing the others.
    ASSERT_EQ(gpio_initPin(5, 13, 2), 0);
    ASSERT_EQ(tgpio_init(), 1);
    EXPECT_TRUE(gpio_isRequested(5, 13)) << "a later call keeps what the process holds";
    gpio_closeAll();

    // Without the board every line is tried; the caller prints the message.
    simtest::TempDir empty;
    // With an empty root the lines cannot be opened, so the set-up has to report 0. The old root
    // is put back for tests that follow in the same process.
    const std::string saved = sim.root();
    setenv("ORVEX_ROOT", empty.path().c_str(), 1);
    testing::internal::CaptureStdout();
    EXPECT_EQ(tgpio_init(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    setenv("ORVEX_ROOT", saved.c_str(), 1);
}

TEST(TgpioTest, SpiTransmitRefusesAMissingPartAndOtherwiseRunsTheTwoTransfers) {
    simtest::SimProcess sim;
    ASSERT_TRUE(sim.ready());
    ASSERT_EQ(sim.control("io set fw 3 1 4 1"), "ok");
    // The second byte is the answer length plus 5, here 9, the same rule tio_receive follows.
    const uint8_t prologue[5] = {6, 4 + 5, 0, 0, 0}; // I/O-board firmware version
    uint8_t answer[4] = {};
    const spi_transceiver_t read{prologue, sizeof prologue, nullptr, 0, answer, sizeof answer};
    const spi_transceiver_t noPrologue{nullptr, 0, nullptr, 0, answer, sizeof answer};

    spi bus{};
    spi_create(&bus);
    EXPECT_EQ(spi_transmit(nullptr, &read), -1);
    EXPECT_EQ(spi_transmit(&bus, &read), -1) << "a closed device";
    ASSERT_EQ(spi_open(&bus, "/dev/spidev0.66"), 0);
    // The device is open now, so these two refusals come from the argument checks and not from a
    // closed descriptor.
    EXPECT_EQ(spi_transmit(&bus, nullptr), -1);
    EXPECT_EQ(spi_transmit(&bus, &noPrologue), -1);

    gpio_closeAll();
    ASSERT_EQ(BSPGPIO_InitMux(), 0);
    BSPGPIO_MuxSelectDaiBrd();
    ASSERT_TRUE(spi_setMode(&bus, 1));
    bus.transferSpeed = 2000000;
    ASSERT_EQ(spi_transmit(&bus, &read), 0);
    // The answer must be the version bytes 3, 1, 4, 1 given to the simulator at the start.
    EXPECT_EQ(std::string(answer, answer + 4), std::string("\x03\x01\x04\x01", 4));
    spi_close(&bus);
    gpio_closeAll();
}

} // namespace
