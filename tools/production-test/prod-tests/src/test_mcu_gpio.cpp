/*
 * Drives twelve GPIO outputs of the I/O board and measures them on the twelve inputs wired to
 * them. The outputs are first switched on together, then one at a time, and a pair that reads
 * wrong in any round keeps its error until the final lines. A board of type F runs the test a
 * second time with the halves exchanged.
 */
#include "test_mcu_gpio.hpp"

#include <cstdio>
#include <cstring>

#include "prodcommon/Clock.hpp"
#include "prodcommon/Range.hpp"
#include "prodlayers/daibrd.hpp"
#include "test_lines.hpp"

namespace {

constexpr int kPairs = 12;
// A driven output gives the lower reading: 1400 is on and 11000 is off, while 5000 fits neither
// range and is an error either way.
constexpr int16_t kOnMin = 1300, kOnMax = 1500, kOffMin = 10500, kOffMax = 12200;
const uint8_t kAnalogInput[15] = {0x00, 0x64, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                  0x00, 0x88, 0x13, 0xF4, 0x01, 0x10, 0x27};
const uint8_t kDigitalOutput[5] = {0, 0, 0, 0, 0};

// Reads both port masks and changes only the bit of this channel, so that ports set up earlier
// keep theirs; channel 12 is bit 0x1000, set in the direction mask for output and cleared for
// input.
bool TSTGPIO_init_port(DAIBRD_Handler_t *link, uint8_t channel, bool output) {
    uint32_t direction = 0, enabled = 0;
    bool ok = DAICMD_GPIO_GetPortDirection(link, &direction) == 0;
    ok &= DAICMD_GPIO_GetEnabledGPIO_Pins(link, &enabled) == 0;
    ok &= (output ? DAICMD_GPIO_SetGPIO_DigitalOutputPinConfig(link, channel, kDigitalOutput)
                  : DAICMD_GPIO_SetGPIO_AnalogInputPinConfig(link, channel, kAnalogInput)) == 0;
    const uint32_t bit = 1u << channel;
    direction = output ? (direction | bit) : (direction & ~bit);
    ok &= DAICMD_GPIO_SetPortDirection(link, direction) == 0;
    ok &= DAICMD_GPIO_EnableGPIO_Pins(link, enabled | bit) == 0;
    return ok;
}

bool inside(int16_t value, bool on) {
    return on ? !librange_isOutRangeS32(value, kOnMin, kOnMax) : !librange_isOutRangeS32(value, kOffMin, kOffMax);
}

// One direction: inputs at firstInput, their partner outputs at firstOutput.
bool direction(DAIBRD_Handler_t *link, uint8_t firstInput, uint8_t firstOutput) {
    bool ok = true;
    for (uint8_t i = 0; i < kPairs; ++i) {
        ok &= TSTGPIO_init_port(link, static_cast<uint8_t>(firstInput + i), false);
        ok &= TSTGPIO_init_port(link, static_cast<uint8_t>(firstOutput + i), true);
    }
    bool error[kPairs] = {};
    int16_t values[kPairs] = {};
    const uint32_t allOutputs = 0xFFFu << firstOutput;
    if (firstInput == 0) {
        ok &= DAICMD_SetGPIO_Digital_Output(link, 0) == 0;
        prod_sleepMs(30);
    }
    ok &= DAICMD_SetGPIO_Digital_Output(link, allOutputs) == 0;
    for (int i = 0; i < 5; ++i) {
        DAIBRD_Progress(link);
        prod_sleepMs(100);
    }
    ok &= DAICMD_GetGPIO_AnalogVolt_Input(link, firstInput, kPairs, values) == 0;
    for (int k = 0; k < kPairs; ++k)
        error[k] |= !inside(values[k], true);
    for (int i = 0; i < kPairs; ++i) {
        ok &= DAICMD_SetGPIO_Digital_Output(link, 1u << (firstOutput + i)) == 0;
        prod_sleepMs(100);
        // Zero lies outside both ranges, so values left unfilled count as errors instead of
        // passing on the last round's readings.
        std::memset(values, 0, sizeof values);
        ok &= DAICMD_GetGPIO_AnalogVolt_Input(link, firstInput, kPairs, values) == 0;
        // Only input i may read on, so crossed or joined lines show up as well as dead ones.
        for (int k = 0; k < kPairs; ++k)
            error[k] |= !inside(values[k], k == i);
    }
    for (int k = 0; k < kPairs; ++k) {
        char label[64];
        // The loop cannot tell which end of a pair failed, hence both numbers, counted from 1:
        // input 1 or output 13.
        std::snprintf(label, sizeof label, "GPIO input %i or GPIO output %i", firstInput + k + 1, firstOutput + k + 1);
        ok &= test_status(label, !error[k], 1, 0);
    }
    return ok;
}

} // namespace

bool TEST_mcu_gpio_execute(App_Handler_t *app) {
    DAIBRD_Handler_t *link = &app->audio.audioPorts.daiBoard;
    bool ok = direction(link, 0, 12);
    if (DAIBRD_Get_HW_IO_Type() == eDAIBRD_Board_F)
        ok &= direction(link, 12, 0);
    std::fflush(stdout);
    std::fflush(stderr);
    return ok;
}
