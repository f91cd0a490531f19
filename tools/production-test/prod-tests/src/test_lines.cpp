/*
 * Checks measured values against limits and writes one PASS or FAIL line per check, handing the
 * verdict back so that callers can add it to their own result.
 */
#include "test_lines.hpp"

#include <cstdio>

#include "prodcommon/Labels.hpp"
#include "prodcommon/Range.hpp"

namespace {

// Voltage and current both come in thousandths of the unit shown. The comparison stays in integers
// and only the display divides: 3300 mV is printed as 3.300V.
bool scaled(const char *label, int32_t value, int32_t min, int32_t max, const char *unit) {
    const bool inside = !librange_isOutRangeS32(value, min, max);
    FILE *stream = inside ? stdout : stderr;
    std::fprintf(stream, "%s%s : %0.3f%s (min. %0.3f - max. %0.3f)\n", inside ? kLabelPass : kLabelFail, label,
                 value / 1000.0, unit, min / 1000.0, max / 1000.0);
    return inside;
}

} // namespace

// The caller decides passed; found and expected are only printed on failure and not compared here.
bool test_status(const char *label, bool passed, uint32_t found, uint32_t expected) {
    if (passed)
        std::fprintf(stdout, "%s%s \n", kLabelPass, label);
    else
        std::fprintf(stderr, "%s%s : 0x%08X != 0x%08X\n", kLabelFail, label, found, expected);
    return passed;
}

bool test_volt(const char *label, int32_t mv, int32_t min, int32_t max) {
    return scaled(label, mv, min, max, "V");
}

bool test_current(const char *label, int32_t ma, int32_t min, int32_t max) {
    return scaled(label, ma, min, max, "A");
}

// A value of 253 is shown as 25.3; the limits appear only on failure.
bool test_temperature(const char *label, int32_t tenths, int32_t min, int32_t max) {
    const bool inside = !librange_isOutRangeS32(tenths, min, max);
    if (inside)
        std::fprintf(stdout, "%s%s : %0.1f degr\n", kLabelPass, label, tenths / 10.0);
    else
        std::fprintf(stderr, "%s%s : %0.1f degr (min. %0.1f - max. %0.1f)\n", kLabelFail, label, tenths / 10.0,
                     min / 10.0, max / 10.0);
    return inside;
}

void test_plainPass(const char *text) {
    std::fprintf(stdout, "%s%s\n", kLabelPass, text);
}

void test_plainFail(const char *text, bool toStderr) {
    std::fprintf(toStderr ? stderr : stdout, "%s%s\n", kLabelFail, text);
}
