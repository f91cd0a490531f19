#pragma once
// "Usrmain" (tmon_thread, declared in tapp_context.hpp; argument the
// context): a tick every 10 ms steps the LED patterns; every tenth tick
// (100 ms) the LEDs follow the status sources and a pending MCU interrupt is
// served; every tenth of those (once a second) the converters are checked
// and the loads read and published.
#include "testapp/tapp_context.hpp"
#include "testapp/tmon_io.hpp"

#include <cstdint>

// Counters of one "Usrmain" thread.
struct tmon_state_t {
    uint32_t ticks = 0;  // 10 ms ticks since the last 100 ms pass
    uint32_t passes = 0; // 100 ms passes since the last second
};

// One 10 ms tick of "Usrmain".
void tmon_tick(tapp_context_t *context, tmon_state_t *state);

// Tick length of "Usrmain" in ms.
inline constexpr uint32_t TMON_TICK_MS = 10;
