#pragma once
// The check lines of the board tests: PASS lines on standard output, FAIL
// lines on standard error. Each check returns whether it passed.
#include <cstdint>

// "PASS: <label> \n" / "FAIL: <label> : 0x%08X != 0x%08X\n".
bool test_status(const char *label, bool passed, uint32_t found, uint32_t expected);
// Voltage in mV against [min, max] (either order), shown in volts.
bool test_volt(const char *label, int32_t mv, int32_t min, int32_t max);
// Current in mA, shown in amperes.
bool test_current(const char *label, int32_t ma, int32_t min, int32_t max);
// Temperature in 0.1 degrees.
bool test_temperature(const char *label, int32_t tenths, int32_t min, int32_t max);
// "PASS: <text>\n" on standard output / "FAIL: <text>\n" (stream as given).
void test_plainPass(const char *text);
void test_plainFail(const char *text, bool toStderr);
