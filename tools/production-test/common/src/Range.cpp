/*
 * Sorts the bounds before comparing: with 10 and -5, 11 is outside and -5 inside.
 */
#include "prodcommon/Range.hpp"

bool librange_isOutRangeS32(int32_t value, int32_t bound1, int32_t bound2) {
    const int32_t low = bound1 < bound2 ? bound1 : bound2;
    const int32_t high = bound1 < bound2 ? bound2 : bound1;
    return value < low || value > high;
}
