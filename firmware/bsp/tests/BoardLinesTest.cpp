// The board line table against the simulated GPIO chips.
#include "bsp/board_lines.hpp"
#include "hal/gpio.hpp"
#include "simtest/SimProcess.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// Asks the simulator for a line's state, a level followed by a direction such as "0 out".
std::string line(simtest::SimProcess &sim, int chip, int l) {
    return sim.value("gpio get " + std::to_string(chip) + " " + std::to_string(l));
}

TEST(BoardLinesTest, EveryLineIsRequestedAndPresetInOrder) {
    simtest::SimProcess sim;
    ASSERT_TRUE(sim.ready());
    // Drops lines requested earlier in this process, so the checks below see what this call
    // requested.
    gpio_closeAll();
    ASSERT_EQ(bsp_initBoardLines(), 0u);

    // Physical levels as the board sees them after the last entry.
    struct Expect {
        int chip, line;
        const char *state;
    } expected[] = {
        {1, 6, "0 out"},  {6, 0, "0 out"},  {6, 1, "0 out"},  {3, 15, "1 out"}, {4, 5, "0 out"},
        {3, 14, "1 out"}, // active low, set low
        {3, 9, "0 out"},  {4, 4, "0 out"},  {2, 7, "0 out"},  {3, 1, "0 out"},  {2, 0, "0 out"},
        {4, 1, "0 out"},  {5, 13, "0 out"}, {5, 14, "1 out"}, {5, 15, "0 out"}, {3, 11, "1 out"},
    };
    for (const Expect &e : expected)
        EXPECT_EQ(line(sim, e.chip, e.line), e.state) << e.chip << "/" << e.line;
    // Inputs are compared by direction alone, since the table sets no level on them.
    for (auto [chip, l] : {std::pair{1, 15}, {1, 4}, {1, 13}, {3, 0}, {3, 2}}) {
        EXPECT_TRUE(gpio_isRequested(chip, l)) << chip << "/" << l;
        EXPECT_TRUE(line(sim, chip, l).ends_with(" in")) << chip << "/" << l;
    }
    // The two event entries are checked through their descriptors, where a negative value would
    // mean that the event was not set up.
    EXPECT_GE(gpio_eventFd(1, 10), 0);
    EXPECT_GE(gpio_eventFd(1, 8), 0);
    gpio_closeAll();
}

TEST(BoardLinesTest, WithoutTheBoardEveryEntryIsTriedAndTheFlagIsRecorded) {
    simtest::TempDir empty;
    const char *old = std::getenv("ORVEX_ROOT");
    // Copied into a string before setenv runs, because changing the variable can invalidate the
    // pointer from getenv.
    std::string saved = old ? old : "";
    setenv("ORVEX_ROOT", empty.path().c_str(), 1);
    // Lines still held from an earlier test would otherwise remain requested while the root points
    // to the empty folder.
    gpio_closeAll();
    testing::internal::CaptureStdout();
    EXPECT_EQ(bsp_initBoardLines(), 128u);
    std::string out = testing::internal::GetCapturedStdout();
    // The exact comparison also shows that the message appears once, however many entries failed.
    EXPECT_EQ(out, "Cannot initialize the GPIO ports\n");
    setenv("ORVEX_ROOT", saved.c_str(), 1);
}

} // namespace
