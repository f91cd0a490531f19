// The input-switch expanders' pin modes and latch read-back against the
// simulated MCP23S08 and MCP23S17.
#include "TestBoard.hpp"
#include "audioports/mcp23xx.hpp"
#include "prodlayers/board.hpp"

#include <gtest/gtest.h>

#include <memory>

namespace {

class ExpanderTest : public prodtest::BoardSuite {
protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(startSuite({"--io-board-type", "2"}));
        ASSERT_EQ(BSPSPI_MCP23SXX_Init(), 1);
    }
    std::string writes(int mux) {
        const std::string w = sim->value("exp " + std::to_string(mux) + " writes");
        sim->control("exp " + std::to_string(mux) + " writes clear");
        return w;
    }
};

TEST_F(ExpanderTest, PinModesWritePullUpsThenDirection) {
    MCP23XX_Handler_t x08{}, x17{};
    ASSERT_NE(MCP23XX_Init(&x08, 0, 0, eMCP23XX_dev_x08, true), 0);
    ASSERT_NE(MCP23XX_Init(&x17, 2, 4, eMCP23XX_dev_x17, false), 0);
    writes(6);
    writes(7);
    EXPECT_EQ(MCP23XX_PinMode(&x08, 0x0100, 2), 0); // no port B on the 8-bit chip
    EXPECT_EQ(writes(6), "");
    EXPECT_EQ(MCP23XX_PinMode(&x08, 0x0003, 2), 1);
    EXPECT_EQ(MCP23XX_PinMode(&x08, 0x0001, 0), 1);
    EXPECT_EQ(writes(6), "0:6=03; 0:0=ff; 0:0=fe");
    EXPECT_EQ(MCP23XX_PinMode(&x17, 0x0100, 1), 1);
    EXPECT_EQ(writes(7), "4:13=00; 4:1=ff");

    MCP23XX_Handler_t silent{};
    EXPECT_EQ(
        MCP23XX_Init(&silent, 1, 1, eMCP23XX_dev_x08, true, nullptr, BSPSPI_MCP23SXX_TransmitReceive, nullptr, nullptr),
        0); // no write callback: nothing configured
    EXPECT_EQ(writes(6), "");

    ASSERT_NE(MCP23XX_WriteOutput(&x17, 0x1234), 0);
    uint16_t latch = 0;
    EXPECT_EQ(MCP23XX_ReadOutput(&x17, &latch), 1);
    EXPECT_EQ(latch, 0x1234);
}

} // namespace
