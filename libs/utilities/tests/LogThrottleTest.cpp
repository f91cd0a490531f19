#include "utilities/LogThrottle.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace {

TEST(LogThrottle, FirstFailureThenOncePerInterval) {
    orvex::LogThrottle throttle(60000);
    // (time in ms, whether a line may be logged): retries every 100 ms.
    const std::vector<std::pair<uint64_t, bool>> calls = {
        {5000, true}, {5100, false}, {5200, false}, {64999, false}, {65000, true}, {65100, false}, {125000, true},
    };
    for (const auto &[now, allowed] : calls)
        EXPECT_EQ(throttle.allow(now), allowed) << "at " << now << " ms";
}

TEST(LogThrottle, ARecoveredFailureIsReportedAtOnceWhenItReturns) {
    orvex::LogThrottle throttle(60000);
    EXPECT_TRUE(throttle.allow(1000));
    EXPECT_FALSE(throttle.allow(1100));
    throttle.reset();
    EXPECT_TRUE(throttle.allow(1200));
    EXPECT_FALSE(throttle.allow(1300));
}

} // namespace

namespace {

using say_e = orvex::FailureSpell::say_e;

// A failure every other try is one spell: its end is said after the quiet
// time, not at the first try that works; each line after the first counts
// the failures since the line before.
TEST(FailureSpell, EndsAfterAQuietTimeAndCountsBetweenLines) {
    orvex::FailureSpell spell(10000, 3000);
    struct Step {
        uint64_t now;
        bool failed;
        say_e said;
        uint64_t count; // checked when something is said
    };
    const std::vector<Step> steps = {
        {1000, true, say_e::begins, 1},   {1100, false, say_e::nothing, 0},  {1200, true, say_e::nothing, 0},
        {1300, false, say_e::nothing, 0}, {1400, true, say_e::nothing, 0},   {4399, false, say_e::nothing, 0},
        {11000, true, say_e::goesOn, 3},  {11100, false, say_e::nothing, 0}, {14100, false, say_e::ended, 0},
        {14200, true, say_e::begins, 1},  {17200, false, say_e::ended, 0},
    };
    for (const Step &step : steps) {
        const say_e said = step.failed ? spell.failed(step.now) : spell.worked(step.now);
        EXPECT_EQ(said, step.said) << "at " << step.now << " ms";
        if (said != say_e::nothing) {
            EXPECT_EQ(spell.count(), step.count) << "at " << step.now << " ms";
        }
    }
}

TEST(FailureSpell, TellsHowLongTheOpenSpellLasts) {
    orvex::FailureSpell spell(10000, 3000);
    EXPECT_FALSE(spell.leftMs(0).has_value());
    spell.failed(1000);
    EXPECT_EQ(spell.leftMs(1500), 2500u);
    EXPECT_EQ(spell.leftMs(5000), 0u);
}

} // namespace
