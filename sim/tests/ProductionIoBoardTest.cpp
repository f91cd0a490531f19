// The I/O-board MCU on the production fixture: powered by the I/O-board feed,
// its boot loader and reset pins, and the fixture's GPIO loop (terminal n
// wired to n + 12). Frames go over the board SPI bus as the firmware sends
// them.
#include "ProductionFixture.hpp"

#include <gtest/gtest.h>

namespace {

using prodtest::BoardLines;
using prodtest::BoardSpi;

const std::vector<uint8_t> kEndian = {0x78, 0x56, 0x34, 0x12};

std::vector<uint8_t> le32(uint32_t v) {
    return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
}

// The board lines as the board-support layer sets them up: the I/O MCU out of
// reset, boot select low, the feed off.
struct IoRig {
    BoardLines lines;
    BoardSpi spi;
    bool open() {
        return lines.output(3, 15, 0) && lines.set(3, 15, 1) && lines.output(4, 5, 0) && lines.output(4, 4, 0) &&
               spi.open(lines);
    }
    bool pulseReset(int boot) { return lines.set(4, 5, boot) && lines.set(3, 15, 0) && lines.set(3, 15, 1); }
};

TEST(ProductionIoBoard, TheMcuAnswersOnlyWhileFedAndOutOfItsBootLoader) {
    simtest::SimProcess sim({"--fixture", "production"});
    ASSERT_TRUE(sim.ready());
    IoRig rig;
    ASSERT_TRUE(rig.open());
    EXPECT_EQ(sim.value("io get mode"), "off");
    EXPECT_EQ(rig.spi.ioRead(10, 4), std::vector<uint8_t>(4, 0)); // nobody drives the bus

    ASSERT_TRUE(rig.lines.set(4, 4, 1));
    EXPECT_EQ(sim.value("io get mode"), "application");
    EXPECT_EQ(rig.spi.ioRead(10, 4), kEndian);
    EXPECT_EQ(rig.spi.ioRead(12, 1), std::vector<uint8_t>{1}); // start-up reason: hardware reset
    // A sound board's rails: 3.3 V ... -15 V on channels 0-4.
    std::vector<uint8_t> rails = rig.spi.ioRead(18, 20, 0);
    std::vector<uint8_t> expected;
    for (int32_t mv : {3300, 7500, -7500, 15000, -15000})
        for (uint8_t b : le32(uint32_t(mv)))
            expected.push_back(b);
    EXPECT_EQ(rails, expected);
    ASSERT_TRUE(rig.spi.ioWrite(31, le32(0xFFF000)));
    EXPECT_EQ(sim.value("io get direction"), std::to_string(0xFFF000));

    // Boot loader: boot select high while the reset is pulsed.
    ASSERT_TRUE(rig.pulseReset(1));
    EXPECT_EQ(sim.value("io get mode"), "boot-loader");
    EXPECT_EQ(rig.spi.ioRead(10, 4), std::vector<uint8_t>(4, 0));
    // Back in the application, from the power-on configuration.
    ASSERT_EQ(sim.control("io set startup 6"), "ok"); // a knob that outlasts restarts
    ASSERT_TRUE(rig.pulseReset(0));
    EXPECT_EQ(sim.value("io get mode"), "application");
    EXPECT_EQ(rig.spi.ioRead(10, 4), kEndian);
    EXPECT_EQ(rig.spi.ioRead(12, 1), std::vector<uint8_t>{6});
    EXPECT_EQ(sim.value("io get direction"), "0");

    ASSERT_TRUE(rig.lines.set(3, 15, 0));
    EXPECT_EQ(sim.value("io get mode"), "reset");
    EXPECT_EQ(rig.spi.ioRead(10, 4), std::vector<uint8_t>(4, 0));
    ASSERT_TRUE(rig.lines.set(3, 15, 1) && rig.lines.set(4, 4, 0));
    EXPECT_EQ(sim.value("io get mode"), "off");
}

// Without the option the board answers whatever the pins do, as the device's
// own tests expect.
TEST(ProductionIoBoard, WithoutTheFixtureThePinsChangeNothing) {
    simtest::SimProcess sim;
    ASSERT_TRUE(sim.ready());
    IoRig rig;
    ASSERT_TRUE(rig.open());
    EXPECT_EQ(rig.spi.ioRead(10, 4), kEndian);
    ASSERT_TRUE(rig.pulseReset(1));
    EXPECT_EQ(rig.spi.ioRead(10, 4), kEndian);
    EXPECT_EQ(rig.spi.ioRead(12, 1), std::vector<uint8_t>{6});
    EXPECT_EQ(sim.value("io get mode"), "application");
}

// The loop: an input reads 1400 mV while an output wired to it is on, 11500 mV
// otherwise. Channels 0-11 are inputs and 12-23 outputs (forward), or the
// other way round (reverse, model F).
TEST(ProductionIoBoard, LoopFixtureWithBrokenWiresAndShorts) {
    simtest::SimProcess sim({"--io-board-type", "1"});
    ASSERT_TRUE(sim.ready());
    IoRig rig;
    ASSERT_TRUE(rig.open());
    EXPECT_EQ(sim.control("io broken 3 15"), "error no loop fixture");
    ASSERT_EQ(sim.control("io fixture loop"), "ok");
    ASSERT_EQ(sim.control("io set enabled 0xFFFFFF"), "ok");

    constexpr uint16_t L = 1400, H = 11500;
    const struct {
        const char *what;
        std::vector<std::string> verbs;
        uint32_t direction; // outputs
        uint32_t on;        // outputs switched on
        int first;          // first input channel read
        std::vector<uint16_t> inputs;
    } cases[] = {
        {"all off", {}, 0xFFF000, 0, 0, {H, H, H, H, H, H, H, H, H, H, H, H}},
        {"all on", {}, 0xFFF000, 0xFFF000, 0, {L, L, L, L, L, L, L, L, L, L, L, L}},
        {"output 15 alone", {}, 0xFFF000, 1u << 14, 0, {H, H, L, H, H, H, H, H, H, H, H, H}},
        {"reverse: output 3", {}, 0x000FFF, 1u << 2, 12, {H, H, L, H, H, H, H, H, H, H, H, H}},
        {"on but not an output", {}, 0xFFE000, 1u << 12, 0, {H, H, H, H, H, H, H, H, H, H, H, H}},
        {"broken 3-15", {"io broken 3 15"}, 0xFFF000, 0xFFF000, 0, {L, L, H, L, L, L, L, L, L, L, L, L}},
        {"broken, reverse", {}, 0x000FFF, 0x000FFF, 12, {L, L, H, L, L, L, L, L, L, L, L, L}},
        {"short 15-16",
         {"io fixture loop", "io short 15 16"},
         0xFFF000,
         1u << 14,
         0,
         {H, H, L, L, H, H, H, H, H, H, H, H}},
        {"no fixture", {"io fixture none"}, 0xFFF000, 0xFFF000, 0, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto &verb : c.verbs)
            ASSERT_EQ(sim.control(verb), "ok") << verb;
        ASSERT_TRUE(rig.spi.ioWrite(31, le32(c.direction)));
        ASSERT_TRUE(rig.spi.ioWrite(51, le32(c.on)));
        std::vector<uint8_t> raw = rig.spi.ioRead(46, 24, c.first);
        ASSERT_EQ(raw.size(), 24u);
        std::vector<uint16_t> mv;
        for (size_t i = 0; i < raw.size(); i += 2)
            mv.push_back(uint16_t(raw[i] | raw[i + 1] << 8));
        EXPECT_EQ(mv, c.inputs);
    }
    EXPECT_EQ(sim.control("io fixture loop"), "ok");
    EXPECT_EQ(sim.control("io broken 3 4"), "error no wire between those terminals");
    EXPECT_EQ(sim.control("io short 5 5"), "error a terminal shorted to itself");
    EXPECT_EQ(sim.control("io short 0 5"), "error usage: io short <terminal 1-24> <terminal 1-24>");
    ASSERT_EQ(sim.control("io broken 15 3"), "ok");
    EXPECT_EQ(sim.value("io get fixture"), "loop broken 3-15");
}

} // namespace
