#pragma once
// The three status LEDs of hwtest_f: LED 0 shows the DSP start-up state,
// LEDs 1 and 2 the status codes the two SHARC cores of the test firmware
// leave in their window words. The patterns, the status-to-pattern map and
// the 10 ms stepping are the device's LED module (mcu/mod_leds.hpp).
#include "testapp/tapp_context.hpp"

#include <cstdint>

// Sets LED led (0..2; any other LED is ignored) to a pattern: 1. A pattern
// that is not in the table is refused: 0, nothing changed.
int tled_set(uint32_t led, uint32_t pattern);

// Maps the DSP state of context and the cores' status words (0 without a
// window) to the LEDs; a source that did not change since the last call
// writes nothing.
void tled_showStatus(tapp_context_t *context);
