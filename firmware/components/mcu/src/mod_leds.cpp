/*
 * Runs blink patterns on three GPIO-driven LEDs from a constant table of timed steps.
 * MODLEDS_updateStatus turns changed status values into pattern numbers, MODLEDS_setPattern shows
 * a pattern's first step, and MODLEDS_tick counts each LED down and moves it to the next step when
 * its time is up. g_leds holds what the LEDs show and g_lastSource the status values last seen.
 * MODLEDS_init must run first, as it requests the lines and enables the tick.
 */
#include "mcu/mod_leds.hpp"

#include "hal/Check.hpp"
#include "hal/gpio.hpp"

#include <linux/gpio.h>

namespace {

enum StepState : uint32_t { kDark = 0, kLit = 1, kRepeat = 2 };
constexpr uint16_t kForever = 0xFFFF;

struct Step {
    uint32_t state;
    uint16_t duration; // ticks, or for a repeat step the number of repeats
};

// A pattern without a repeat step ends in the zero-filled step after its last one. Pattern 4
// (maxStep 2) goes from dark step 1 to step 2, which is dark with duration 0, and rests there.
struct Pattern {
    uint8_t maxStep;
    Step steps[MODLEDSCFG_MAX_STEPS + 1]; // one more: the dark step after the last
};

// n flashes of 30 ticks, the last followed by a long pause, for ever.
constexpr Pattern flashes(int n) {
    Pattern p{static_cast<uint8_t>(2 * n + 1), {}};
    for (int i = 0; i < n; ++i) {
        p.steps[2 * i] = {kLit, 30};
        p.steps[2 * i + 1] = {kDark, static_cast<uint16_t>(i == n - 1 ? 250 : 30)};
    }
    p.steps[2 * n] = {kRepeat, kForever};
    return p;
}

constexpr Pattern kPatterns[MODLEDSCFG_MAX_PATTERNS] = {
    {1, {{kDark, 0}}},
    {1, {{kLit, 0}}},
    {3, {{kLit, 100}, {kDark, 100}, {kRepeat, kForever}}},
    {3, {{kLit, 50}, {kDark, 50}, {kRepeat, kForever}}},
    {2, {{kLit, 10}, {kDark, 10}}},
    {3, {{kLit, 30}, {kDark, 250}, {kRepeat, kForever}}},
    flashes(2),
    flashes(3),
    flashes(4),
    flashes(5),
    flashes(6),
    flashes(7),
};

// Active low: the line is driven low while the LED is lit.
struct LedLine {
    int chip;
    int line;
};
constexpr LedLine kLines[MODLEDSCFG_MAX_LEDS] = {{1, 6}, {6, 0}, {6, 1}};

MODLEDS_t g_leds{};
uint32_t g_lastSource[MODLEDSCFG_MAX_LEDS] = {};

void drive(uint8_t led) {
    bool lit = (g_leds.onImage & (1u << led)) && !(g_leds.offMask & (1u << led));
    gpio_setPin(kLines[led].chip, kLines[led].line, lit ? 0 : 1);
}

void show(uint8_t led, const Step &step) {
    if (step.state == kLit)
        g_leds.onImage |= static_cast<uint8_t>(1u << led);
    else
        g_leds.onImage &= static_cast<uint8_t>(~(1u << led));
    drive(led);
    // Duration 0 leaves the countdown at the 0 both callers arrive with, so the tick skips this
    // LED and it holds its state until another pattern is set.
    if (step.duration != 0 && step.state != kRepeat)
        g_leds.led[led].countdown = step.duration;
}

void advance(uint8_t led) {
    MODLEDS_Led_t &l = g_leds.led[led];
    const Pattern &p = kPatterns[l.pattern];
    if (p.maxStep >= l.stepIndex && l.stepIndex < MODLEDSCFG_MAX_STEPS)
        ++l.stepIndex;
    Step step = p.steps[l.stepIndex];
    if (step.state == kRepeat) {
        ++l.repeatCounter;
        // The first step starts again within the same tick, so a repeat step takes no time:
        // pattern 2 has a period of 100 + 100 = 200 ticks.
        if (step.duration == kForever || l.repeatCounter < step.duration) {
            l.stepIndex = 0;
            step = p.steps[0];
        } else {
            l.pattern = 0;
            l.stepIndex = 0;
            step = {kDark, 0};
        }
    }
    show(led, step);
}

// status value -> pattern; 0 = none
constexpr uint32_t kPatternOfStatus[] = {0, 2, 4, 6, 3, 7, 8, 9, 10, 11};

} // namespace

void MODLEDS_init() {
    g_leds = MODLEDS_t{};
    g_leds.busy = 1;
    for (uint8_t led = 0; led < MODLEDSCFG_MAX_LEDS; ++led) {
        g_lastSource[led] = 0;
        if (!gpio_isRequested(kLines[led].chip, kLines[led].line))
            gpio_initPin(kLines[led].chip, kLines[led].line, GPIOHANDLE_REQUEST_OUTPUT);
        drive(led);
    }
    g_leds.enabled = 1;
}

int MODLEDS_setPattern(uint8_t led, uint32_t pattern) {
    if (!HAL_CHECK(led < MODLEDSCFG_MAX_LEDS, "led < MODLEDSCFG_MAX_LEDS"))
        return 0;
    if (!HAL_CHECK(pattern < MODLEDSCFG_MAX_PATTERNS, "pattern < MODLEDSCFG_MAX_PATTERNS"))
        return 0;
    MODLEDS_Led_t &l = g_leds.led[led];
    // A running pattern keeps its phase. Pattern 4, once it has finished, does not flash again
    // until a different pattern has been set in between.
    if (l.pattern == pattern)
        return 1;
    g_leds.busy = 1;
    l.stepIndex = 0;
    l.repeatCounter = 0;
    l.countdown = 0;
    l.pattern = pattern;
    show(led, kPatterns[pattern].steps[0]);
    g_leds.busy = 0;
    return 1;
}

void MODLEDS_tick() {
    if (g_leds.enabled != 1 || g_leds.busy)
        return;
    for (uint8_t led = 0; led < MODLEDSCFG_MAX_LEDS; ++led) {
        MODLEDS_Led_t &l = g_leds.led[led];
        if (l.countdown == 0)
            continue;
        if (--l.countdown == 0)
            advance(led);
    }
}

void MODLEDS_updateStatus(uint32_t startupStage, uint32_t core1LedState, uint32_t core2LedState) {
    const uint32_t sources[MODLEDSCFG_MAX_LEDS] = {startupStage, core1LedState, core2LedState};
    for (uint8_t led = 0; led < MODLEDSCFG_MAX_LEDS; ++led) {
        if (sources[led] == g_lastSource[led])
            continue;
        // Stored even when the value has no pattern, so a later return to the previous value
        // counts as a change and sets its pattern again.
        g_lastSource[led] = sources[led];
        uint32_t value = sources[led];
        if (value < sizeof kPatternOfStatus / sizeof kPatternOfStatus[0] && kPatternOfStatus[value] != 0)
            MODLEDS_setPattern(led, kPatternOfStatus[value]);
    }
}

const MODLEDS_t &MODLEDS_state() {
    return g_leds;
}
