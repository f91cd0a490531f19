#pragma once
#include <cstdint>

// True when value lies outside the closed interval between the two bounds,
// whichever of them is the smaller; a value equal to a bound is inside.
bool librange_isOutRangeS32(int32_t value, int32_t bound1, int32_t bound2);
