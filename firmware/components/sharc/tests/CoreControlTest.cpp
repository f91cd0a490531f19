// The SHARC cores' words through the window, and the halt at exit against the
// recording stand-in on a stepped clock.
#include "sharc/CoreControl.hpp"
#include "DspHarness.hpp"
#include "sharc/RecordingCoreControl.hpp"

#include <gtest/gtest.h>

#include <array>

namespace {

// Writes each field at a literal byte offset and reads it back through WindowCoreControl, so a
// field that moves in the layout fails here.
TEST(CoreControlTest, WordsOfEachCoreAtTheirOffsets) {
    sharctest::Memory memory;
    const sharc::Window window = memory.window();
    std::array<sharc::SharcCore, sharc::kCoreCount> records{};
    sharc::WindowCoreControl cores(window, records);
    // Offsets of the cores' fields as the DSP firmware lays them out.
    struct Core {
        // Every field of the second core lies 5188 bytes after the first core's, for example 5224
        // - 36 for the load and 5400 - 212 for the interrupts.
        std::size_t load, led, state, command, dropped, irq;
    } layout[2] = {{36, 44, 48, 52, 208, 212}, {5224, 5232, 5236, 5240, 5396, 5400}};
    for (unsigned c = 0; c < 2; ++c) {
        const Core &at = layout[c];
        // No two fields or cores share a value (states 3 and 4, LEDs 5 and 6, dropped 7 and 8), so
        // a getter that reads the wrong word is noticed.
        window.store(at.state, 3 + c);
        window.store(at.led, 5 + c);
        window.store(at.irq, 100 + c);
        window.store(at.dropped, 7 + c);
        // 12.5 and 13.5 are exact in a float, which lets the check below compare for equality.
        window.storeFloat(at.load, 12.5f + c);
        EXPECT_EQ(cores.state(c), 3 + c);
        EXPECT_EQ(cores.ledState(c), 5 + c);
        EXPECT_EQ(cores.interrupts(c), 100 + c);
        EXPECT_EQ(cores.dropped(c), 7 + c);
        EXPECT_EQ(cores.takeLoad(c), 12.5f + c);
        EXPECT_EQ(cores.takeLoad(c), 0.0f) << "the load is cleared by its reading";
        cores.command(c, 9);
        EXPECT_EQ(window.load(at.command), 9u);
    }
}

TEST(CoreControlTest, AnUnmappedWindowReadsZeroAndTakesNoCommand) {
    const sharc::Window unmapped;
    std::array<sharc::SharcCore, sharc::kCoreCount> records{};
    sharc::WindowCoreControl cores(unmapped, records);
    EXPECT_EQ(cores.state(0), 0u);
    EXPECT_EQ(cores.takeLoad(1), 0.0f);
    cores.command(0, 7); // nothing to write to, nothing breaks
}

TEST(CoreControlTest, HaltWaitsForBothCoresThenCommandsThem) {
    sharc::RecordingCoreControl cores;
    sharctest::StepClock clock;
    cores.cores[0].state = 3;
    cores.cores[1].state = 3;
    // State 3 on both cores satisfies the wait at once, so command 7 goes to core 0, then core 1,
    // without a sleep.
    EXPECT_TRUE(sharc::haltCores(cores, clock));
    EXPECT_EQ(cores.calls, (std::vector<std::string>{"command 0 7", "command 1 7"}));
    EXPECT_EQ(clock.sleeps(), 0);
}

TEST(CoreControlTest, HaltGivesUpAfterItsTimeWithoutCommanding) {
    sharc::RecordingCoreControl cores;
    sharctest::StepClock clock;
    cores.cores[0].state = 3;
    cores.cores[1].state = 2; // the second core never got past loading
    const std::uint64_t start = clock.nowMs();
    // The two bounds below leave only 1001 ms: the halt gives up once more than its 1000 ms have
    // gone, and the clock steps in whole milliseconds.
    EXPECT_FALSE(sharc::haltCores(cores, clock, 1000));
    EXPECT_TRUE(cores.calls.empty());
    EXPECT_GT(clock.nowMs() - start, 1000u);
    EXPECT_LE(clock.nowMs() - start, 1001u);
}

} // namespace
