#pragma once
// The three status LEDs: blink patterns showing the application's start-up
// stage (LED 0) and the states the two SHARC cores report (LEDs 1 and 2).
//
// The module has no lock: patterns are set and the tick runs in one thread
// (the start-up, then the monitor thread); the busy flag keeps the tick away
// from a pattern being changed.
#include <cstdint>

constexpr uint8_t MODLEDSCFG_MAX_LEDS = 3;
constexpr uint8_t MODLEDSCFG_MAX_PATTERNS = 12;
constexpr uint8_t MODLEDSCFG_MAX_STEPS = 15;

struct MODLEDS_Led_t {
    uint8_t stepIndex;
    uint16_t repeatCounter;
    uint32_t pattern;
    uint16_t countdown; // ticks of 10 ms
};

struct MODLEDS_t {
    uint8_t onImage; // bit n: LED n lit by its pattern
    uint8_t offMask; // bit n: LED n forced dark
    MODLEDS_Led_t led[MODLEDSCFG_MAX_LEDS];
    uint8_t enabled;
    volatile uint8_t busy;
};

// Requests the LED lines where needed, clears every LED, drives them dark and
// enables the module. The tick stays idle until the first pattern is set.
void MODLEDS_init();

// Starts a pattern on an LED: 1 (also when it runs already), 0 for an LED or
// pattern that does not exist.
int MODLEDS_setPattern(uint8_t led, uint32_t pattern);

// One 10 ms step of all LEDs.
void MODLEDS_tick();

// Maps the three status sources to patterns: the application's start-up
// stage (LED 0) and the LED state words of SHARC core 1 and core 2 (LEDs 1
// and 2). A source that changed to a value with a pattern sets it.
void MODLEDS_updateStatus(uint32_t startupStage, uint32_t core1LedState, uint32_t core2LedState);

// The module's state, for the monitor page and tests.
const MODLEDS_t &MODLEDS_state();
