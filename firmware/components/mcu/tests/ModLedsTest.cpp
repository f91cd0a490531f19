// Status LEDs: patterns over 10 ms ticks, driving the simulated GPIO lines.
#include "hal/gpio.hpp"
#include "mcu/mod_leds.hpp"
#include "simtest/LogCapture.hpp"
#include "simtest/SimProcess.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

// Each test starts from a fresh module state. The LED state is static and outlives a test, so
// SetUp relies on MODLEDS_init to clear it.
class ModLedsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The simulation has to be ready before MODLEDS_init, which already requests and drives
        // GPIO lines.
        ASSERT_TRUE(sim.ready());
        MODLEDS_init();
    }
    // Closes the lines so that the next test's MODLEDS_init requests them again.
    void TearDown() override { gpio_closeAll(); }
    // Looks at the pattern's image, not at the GPIO line; tests that care about the line's level
    // ask the simulation.
    static bool lit(uint8_t led) { return MODLEDS_state().onImage & (1u << led); }
    // The lit/dark sequence of one LED over n ticks, one letter per tick.
    static std::string run(uint8_t led, int ticks) {
        std::string out;
        for (int i = 0; i < ticks; ++i) {
            // The letter is taken after the tick, so the state shown by setPattern itself is not
            // in the string: a step of 10 lit ticks appears as 9 letters L.
            MODLEDS_tick();
            out += lit(led) ? 'L' : '.';
        }
        return out;
    }
    simtest::SimProcess sim;
    simtest::LogCapture log;
};

TEST_F(ModLedsTest, LinesAreActiveLowAndStartDark) {
    // Lines of LED 0, 1 and 2 as chip and line number. A level of 1 is dark, because the LEDs are
    // active low.
    for (const char *line : {"1 6", "6 0", "6 1"})
        EXPECT_EQ(sim.value(std::string("gpio get ") + line), "1 out");
    ASSERT_EQ(MODLEDS_setPattern(1, 1), 1);
    EXPECT_EQ(sim.value("gpio get 6 0"), "0 out");
    ASSERT_EQ(MODLEDS_setPattern(1, 0), 1);
    EXPECT_EQ(sim.value("gpio get 6 0"), "1 out");
}

TEST_F(ModLedsTest, TickIsIdleUntilTheFirstPattern) {
    EXPECT_EQ(MODLEDS_state().busy, 1);
    MODLEDS_tick();
    EXPECT_EQ(MODLEDS_state().busy, 1);
    // Any pattern but 0 would do. Pattern 0 is already current after init, so setting it returns
    // early and leaves the busy flag set.
    MODLEDS_setPattern(0, 4);
    EXPECT_EQ(MODLEDS_state().busy, 0);
}

TEST_F(ModLedsTest, SingleFlashStaysDark) {
    ASSERT_EQ(MODLEDS_setPattern(0, 4), 1);
    EXPECT_TRUE(lit(0));
    EXPECT_EQ(sim.value("gpio get 1 6"), "0 out");
    // The 10th tick turns the LED dark and the 20th reaches the final dark step with duration 0,
    // where the countdown stays at 0.
    EXPECT_EQ(run(0, 300), std::string(9, 'L') + std::string(291, '.'));
    EXPECT_EQ(MODLEDS_state().led[0].countdown, 0);
    EXPECT_EQ(sim.value("gpio get 1 6"), "1 out");
}

TEST_F(ModLedsTest, RepeatingPatterns) {
    const struct {
        uint32_t pattern;
        // Starts one tick into the first lit step and ends with the tick that restarts it. Pattern
        // 2 gives 99 + 100 + 1 = 200 letters, its full period.
        std::string period; // from the tick after setPattern
    } cases[] = {
        {2, std::string(99, 'L') + std::string(100, '.') + "L"},
        {3, std::string(49, 'L') + std::string(50, '.') + "L"},
        {5, std::string(29, 'L') + std::string(250, '.') + "L"},
        {6, std::string(29, 'L') + std::string(30, '.') + std::string(30, 'L') + std::string(250, '.') + "L"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.pattern);
        ASSERT_EQ(MODLEDS_setPattern(2, c.pattern), 1);
        EXPECT_TRUE(lit(2));
        // Three periods: the pattern repeats for ever.
        std::string three = run(2, int(c.period.size()) * 3);
        std::string oneMore = c.period.substr(0, c.period.size() - 1);
        EXPECT_EQ(three, c.period + oneMore + "L" + oneMore + "L");
        MODLEDS_setPattern(2, 0);
    }
    // Pattern 11: seven flashes, then the long pause.
    ASSERT_EQ(MODLEDS_setPattern(2, 11), 1);
    // The L in front is the state setPattern showed. With the 210 + 180 + 250 - 1 = 639 ticks that
    // makes 640 letters, stopping just before the pattern restarts, so the restart is not counted
    // as a flash.
    std::string seq = "L" + run(2, 7 * 30 + 6 * 30 + 250 - 1); // one period
    size_t flashes = 0;
    for (size_t i = 0; i + 1 < seq.size(); ++i)
        flashes += seq[i] == '.' && seq[i + 1] == 'L';
    EXPECT_EQ(flashes, 6u); // seven lit phases: the first, then six more
}

TEST_F(ModLedsTest, SetPatternRefusesUnknownLedsAndPatterns) {
    // LED 3 and pattern 12 are the first numbers past the valid ranges.
    EXPECT_EQ(MODLEDS_setPattern(3, 2), 0);
    EXPECT_TRUE(log.contains("led < MODLEDSCFG_MAX_LEDS in "));
    EXPECT_EQ(MODLEDS_setPattern(0, 12), 0);
    for (uint8_t led = 0; led < MODLEDSCFG_MAX_LEDS; ++led)
        EXPECT_EQ(MODLEDS_state().led[led].pattern, 0u);
    // Setting the running pattern again changes nothing.
    MODLEDS_setPattern(0, 2);
    // 30 of the 100 ticks of the first lit step pass, leaving a countdown of 70. A restart would
    // put it back to 100.
    run(0, 30);
    uint16_t countdown = MODLEDS_state().led[0].countdown;
    EXPECT_EQ(MODLEDS_setPattern(0, 2), 1);
    EXPECT_EQ(MODLEDS_state().led[0].countdown, countdown);
}

TEST_F(ModLedsTest, StatusValuesMapToPatterns) {
    const struct {
        uint32_t value;
        uint32_t pattern;
    } cases[] = {{1, 2}, {2, 4}, {3, 6}, {4, 3}, {5, 7}, {6, 8}, {7, 9}, {8, 10}, {9, 11}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value);
        // The middle source stays at 0, its value since init, so LED 1 must not change while the
        // other two do.
        MODLEDS_updateStatus(c.value, 0, c.value);
        EXPECT_EQ(MODLEDS_state().led[0].pattern, c.pattern);
        EXPECT_EQ(MODLEDS_state().led[1].pattern, 0u);
        EXPECT_EQ(MODLEDS_state().led[2].pattern, c.pattern);
    }
    // 0 and 10 have no pattern: the LED keeps what it shows.
    MODLEDS_updateStatus(0, 10, 0);
    EXPECT_EQ(MODLEDS_state().led[0].pattern, 11u);
    EXPECT_EQ(MODLEDS_state().led[1].pattern, 0u);
    MODLEDS_updateStatus(10, 4, 10);
    EXPECT_EQ(MODLEDS_state().led[0].pattern, 11u);
    EXPECT_EQ(MODLEDS_state().led[1].pattern, 3u);
    // An unchanged source does not restart a pattern that was set since.
    MODLEDS_setPattern(1, 1);
    // Source 4 was already seen, so pattern 1, set directly, stays and is not replaced by pattern
    // 3.
    MODLEDS_updateStatus(10, 4, 10);
    EXPECT_EQ(MODLEDS_state().led[1].pattern, 1u);
}

} // namespace
