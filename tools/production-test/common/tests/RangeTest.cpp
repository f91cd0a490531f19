/*
 * Checks the range test with its bounds given in either order, at both ends and at the limits of
 * int32_t.
 */
#include <climits>
#include <gtest/gtest.h>

#include "prodcommon/Range.hpp"

TEST(Range, OutsideTheClosedIntervalWhicheverBoundIsSmaller) {
    struct Case {
        int32_t value, bound1, bound2;
        bool outside;
    };
    // For -7500 the bounds -7125 and -7875 mean -7875..-7125, so it is inside, as are values equal
    // to a bound.
    const Case cases[] = {
        {7500, -7125, -7875, true},       {-7500, -7875, -7125, false},    {-7500, -7125, -7875, false},
        {0, 43200, 52800, true},          {43200, 43200, 52800, false},    {52800, 52800, 43200, false},
        {52801, 43200, 52800, true},      {-7124, -7125, -7875, true},     {INT32_MIN, INT32_MIN, INT32_MAX, false},
        {INT32_MAX, INT32_MIN, -1, true}, {INT32_MIN, 0, INT32_MAX, true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(librange_isOutRangeS32(c.value, c.bound1, c.bound2), c.outside)
            << c.value << " in " << c.bound1 << ".." << c.bound2;
}
