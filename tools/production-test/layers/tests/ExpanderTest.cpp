// The input-switch expanders' pin modes and latch read-back against the
// simulated MCP23S08 and MCP23S17.
#include "TestBoard.hpp"
#include "audioports/mcp23xx.hpp"
#include "prodlayers/audio.hpp"
#include "prodlayers/board.hpp"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Configures 8-bit and 16-bit expanders through MCP23XX handlers on one shared board and compares
// the registers written, the output latch and the pin levels. The 8-bit chips sit behind
// multiplexer code 6 and the 16-bit chip behind code 7, and these codes also name the simulator's
// logs. Register writes are compared through a log that is emptied on reading, while the stuck-pin
// cases force a pin in the simulator and have to release it again.
class ExpanderTest : public prodtest::BoardSuite {
protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(startSuite({"--io-board-type", "2"}));
        ASSERT_EQ(BSPSPI_MCP23SXX_Init(), 1);
    }
    // An entry reads address:register=value, since chips behind one multiplexer code share a log.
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
    // Throws away what the two initialisations wrote.
    writes(6);
    writes(7);
    EXPECT_EQ(MCP23XX_PinMode(&x08, 0x0100, 2), 0); // no port B on the 8-bit chip
    EXPECT_EQ(writes(6), "");
    EXPECT_EQ(MCP23XX_PinMode(&x08, 0x0003, 2), 1);
    EXPECT_EQ(MCP23XX_PinMode(&x08, 0x0001, 0), 1);
    // Mode 2 on pins 0 and 1 writes the pull-ups (register 6) before the direction (register 0).
    // Mode 0 then clears the direction bit of pin 0, ff to fe, without touching the pull-ups.
    EXPECT_EQ(writes(6), "0:6=03; 0:0=ff; 0:0=fe");
    EXPECT_EQ(MCP23XX_PinMode(&x17, 0x0100, 1), 1);
    // Mode 1 also writes the pull-up register, here with 00. A mask with only port B bits reaches
    // only the port B registers, 13 and 1.
    EXPECT_EQ(writes(7), "4:13=00; 4:1=ff");

    MCP23XX_Handler_t silent{};
    EXPECT_EQ(
        MCP23XX_Init(&silent, 1, 1, eMCP23XX_dev_x08, true, nullptr, BSPSPI_MCP23SXX_TransmitReceive, nullptr, nullptr),
        0); // no write callback: nothing configured
    EXPECT_EQ(writes(6), "");

    // The two bytes differ, so swapped ports would show in the read-back.
    ASSERT_NE(MCP23XX_WriteOutput(&x17, 0x1234), 0);
    uint16_t latch = 0;
    EXPECT_EQ(MCP23XX_ReadOutput(&x17, &latch), 1);
    EXPECT_EQ(latch, 0x1234);
}

// The latch reads back as written; only the pins show a line held at a level,
// on both ports of the 16-bit chip.
TEST_F(ExpanderTest, PinsShowAStuckPinTheLatchDoesNot) {
    struct Case {
        const char *name;
        int mux, address;
        MCP23xx_device_e type;
        uint8_t id;
        const char *stuck;
        // The latch value, and the pin levels expected once the pin is stuck: 0x80 with bit 0 held
        // high reads 0x81, and 0xFFFF with bit 3 held low reads 0xFFF7.
        uint16_t written, pins;
    };
    const Case cases[] = {
        {"8-bit, bit 5 held low", 6, 1, eMCP23XX_dev_x08, 1, "5 0", 0x20, 0x00},
        {"8-bit, bit 0 held high", 6, 1, eMCP23XX_dev_x08, 1, "0 1", 0x80, 0x81},
        {"16-bit, port B bit 12 held high", 7, 4, eMCP23XX_dev_x17, 2, "12 1", 0x0001, 0x1001},
        {"16-bit, port A bit 3 held low", 7, 4, eMCP23XX_dev_x17, 2, "3 0", 0xFFFF, 0xFFF7},
    };
    for (const Case &c : cases) {
        const std::string exp = "exp " + std::to_string(c.mux) + " stuck " + std::to_string(c.address) + " ";
        MCP23XX_Handler_t h{};
        ASSERT_NE(MCP23XX_Init(&h, c.id, c.address, c.type, c.type == eMCP23XX_dev_x08), 0) << c.name;
        // Port B is set up on the 16-bit type alone, because the 8-bit chip refuses a mask with
        // port B bits.
        if (c.type == eMCP23XX_dev_x17) {
            ASSERT_NE(MCP23XX_PinMode(&h, 0xFF00), 0) << c.name;
        }
        ASSERT_NE(MCP23XX_PinMode(&h, 0x00FF), 0) << c.name;
        ASSERT_NE(MCP23XX_WriteOutput(&h, c.written), 0) << c.name;
        uint16_t latch = 0, pins = 0;
        ASSERT_EQ(prod::MCP23XX_ReadPins(&h, &pins), 1) << c.name;
        EXPECT_EQ(pins, c.written) << c.name; // outputs follow the latch
        ASSERT_EQ(sim->control(exp + c.stuck), "ok") << c.name;
        ASSERT_EQ(prod::MCP23XX_ReadPins(&h, &pins), 1) << c.name;
        EXPECT_EQ(pins, c.pins) << c.name;
        ASSERT_EQ(MCP23XX_ReadOutput(&h, &latch), 1) << c.name;
        EXPECT_EQ(latch, c.written) << c.name;
        // Released before the next round, as consecutive cases use the same chip.
        ASSERT_EQ(sim->control(exp + "none"), "ok") << c.name;
    }
    // A failed bus read is passed on and leaves the answer alone.
    MCP23XX_Handler_t h{};
    ASSERT_NE(MCP23XX_Init(&h, 0, 0, eMCP23XX_dev_x08, true), 0);
    ASSERT_EQ(sim->control("exp 6 fault fail 1").rfind("ok", 0), 0u);
    // A marker value: finding it unchanged shows that the failed read stored nothing.
    uint16_t pins = 0xBEEF;
    EXPECT_EQ(prod::MCP23XX_ReadPins(&h, &pins), 0);
    EXPECT_EQ(pins, 0xBEEF);
    EXPECT_EQ(prod::MCP23XX_ReadPins(nullptr, &pins), 0);
}

} // namespace
