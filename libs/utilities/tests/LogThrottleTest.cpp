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
