// The pad-expander check against the simulated expanders: a pin held at one
// level fails the check, which still puts the expander's latch back.
#include <gtest/gtest.h>
#include <memory>

#include "bsp/bsp_spi.hpp"
#include "hal/gpio.hpp"
#include "prodlayers/board.hpp"
#include "simtest/SimProcess.hpp"
#include "test_mcp_gpio.hpp"

namespace {

const std::string kPass = "\033[42;30mPASS\033[0m: ", kFail = "\033[97;101mFAIL\033[0m: ";

TEST(PadExpanderCheck, AStuckPinFailsAndTheLatchIsRestored) {
    struct Case {
        const char *name;
        const char *stuck; // "<pin> <level>" on expander 2, or none
        bool passes;
    };
    const Case cases[] = {
        {"all pins follow the latch", nullptr, true},
        {"bit 5 held low", "5 0", false},  // the other seven bits still match
        {"bit 7 held high", "7 1", false}, // shows in every pattern but 0x80
    };
    for (const Case &c : cases) {
        BSPSPI_DeInit();
        gpio_closeAll();
        simtest::SimProcess sim;
        ASSERT_TRUE(sim.ready()) << c.name;
        ASSERT_EQ(BSPgpio_init(), 1) << c.name;
        ASSERT_EQ(BSPSPI_MCP23SXX_Init(), 1) << c.name;
        MCP23XX_Handler_t expander{};
        ASSERT_NE(MCP23XX_Init(&expander, 1, 1, eMCP23XX_dev_x08, true), 0) << c.name;
        ASSERT_NE(MCP23XX_PinMode(&expander, 0x00FF), 0) << c.name;
        ASSERT_NE(MCP23XX_WriteOutput(&expander, 0x5A), 0) << c.name;
        if (c.stuck != nullptr) {
            ASSERT_EQ(sim.control(std::string("exp 6 stuck 1 ") + c.stuck), "ok") << c.name;
        }
        sim.control("exp 6 writes clear");

        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const bool passed = TEST_MCP23xx_ports_m6dB(&expander, true);
        const std::string out = testing::internal::GetCapturedStdout(), err = testing::internal::GetCapturedStderr();

        EXPECT_EQ(passed, c.passes) << c.name;
        if (c.passes) {
            EXPECT_EQ(out, kPass + "-6dB I/O expander 2 \n") << c.name;
            EXPECT_EQ(err, "") << c.name;
        } else {
            EXPECT_EQ(out, "") << c.name;
            EXPECT_EQ(err, kFail + "-6dB I/O expander 2 : 0x00000000 != 0x00000001\n") << c.name;
        }
        // Every bit walked, then the kept latch written back.
        EXPECT_EQ(sim.value("exp 6 writes"), "1:10=01; 1:10=02; 1:10=04; 1:10=08; 1:10=10; 1:10=20; 1:10=40; "
                                             "1:10=80; 1:10=5a")
            << c.name;
        EXPECT_EQ(sim.value("exp 6 reg 1 0x0a"), "90") << c.name;
        BSPSPI_DeInit();
        gpio_closeAll();
    }
}

} // namespace
