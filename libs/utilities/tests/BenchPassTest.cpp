#include "utilities/testing/BenchPass.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

namespace {

using namespace std::chrono_literals;

TEST(BenchPassTest, ShortPassIsAskedByANonEmptyValueOtherThanZero) {
    const struct {
        const char *value;
        bool asked;
    } cases[] = {{nullptr, false}, {"", false}, {"0", false}, {"1", true}, {"yes", true}, {"00", true}};
    for (const auto &c : cases)
        EXPECT_EQ(orvex::bench::shortPassAsked(c.value), c.asked) << (c.value ? c.value : "(unset)");
}

// This process runs without ORVEX_BENCH_SHORT (as `make bench` does): every
// value is the full pass's and a missed goal fails the run.
TEST(BenchPassTest, AFullPassKeepsItsValuesAndVerdicts) {
    ASSERT_EQ(std::getenv("ORVEX_BENCH_SHORT"), nullptr);
    EXPECT_FALSE(orvex::bench::shortPass());
    EXPECT_EQ(orvex::bench::iterations(20000), 20000);
    EXPECT_EQ(orvex::bench::minTime(6.0), 6.0);
    EXPECT_EQ(orvex::bench::pick(10s, 1s), 10s);
    EXPECT_FALSE(orvex::bench::passes(false));
    EXPECT_TRUE(orvex::bench::passes(true));
}

// A fresh process started with ORVEX_BENCH_SHORT=1: short values, counts and
// times never above the full ones, and no verdict from the goals.
TEST(BenchPassTest, AShortPassTakesTheShortValuesAndGivesNoVerdict) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            setenv("ORVEX_BENCH_SHORT", "1", 1);
            const bool ok = orvex::bench::shortPass() && orvex::bench::iterations(20000) == 2 &&
                            orvex::bench::iterations(1) == 1 && orvex::bench::minTime(6.0) == 0.01 &&
                            orvex::bench::minTime(0.001) == 0.001 && orvex::bench::pick(10s, 1s) == 1s &&
                            orvex::bench::passes(false);
            std::exit(ok ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

} // namespace
