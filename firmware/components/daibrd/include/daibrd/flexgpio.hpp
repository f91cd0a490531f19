#pragma once
// The 24 GPIO channels of the I/O board: start-up set-up, outputs, output and
// analog-input configuration, and the input scan that turns changes into
// GPI_VALUE updates.
//
// Paced operations keep at least 12 ms between the start of a command and the
// end of the previous one, through one shared last-command time (the GPIO
// direction callback paces through flexgpio_pace too). The pacing state has
// no lock of its own: its writers are property callbacks under the settings
// mutex, and the start-up.
#include "daibrd/dai_cmd.hpp"

#include "properties/PropertyStore.hpp"
#include "properties/PropertyValues.hpp"

#include <cstdint>

constexpr uint32_t FLEXGPIO_PACE_MS = 12;

// Output mode codes (configuration byte 0, bits 7 to 4).
constexpr uint8_t FLEXGPIO_MODE_PULSE = 0x2;  // GPO_TYPE mode 1
constexpr uint8_t FLEXGPIO_MODE_TOGGLE = 0x5; // GPO_TYPE mode 2

struct flexgpio_state_t {
    uint32_t lastCommandMs; // monotonic ms of the last paced command
    uint32_t direction;     // last direction word written (1 = output)
    uint32_t outputImage;   // last output word the board took
    uint8_t outputConfig[DAICMD_MAX_GPIO_CHAN][5];
    uint32_t previousInputs; // input word of the last successful scan
    uint16_t interruptMask;  // last interrupt enable mask read or written
};

// The module's state (read-only view; tests and diagnostics).
const flexgpio_state_t &flexgpio_state();
// Clears the state (process start, tests).
void flexgpio_reset();

// The I/O-board handler whose board type the channel operations follow
// (the audio start-up registers it; null: type 0, no board).
void flexgpio_setHandler(DAIBRD_Handler_t *pHdlr);

// The pacing rule: waits in 1 ms sleeps until 12 ms have passed since the
// last command, then stores now as the last command time.
void flexgpio_pace();
// Stores the clock as the last command time (after a command).
void flexgpio_markCommand();
// The direction word as the GPIO direction callback keeps it.
uint32_t flexgpio_direction();
void flexgpio_setDirection(uint32_t direction);

int flexgpio_initPins();
int flexgpio_setInterruptConfig(int on, uint16_t mask);
int flexgpio_setOutput(uint8_t channel, int on);
int flexgpio_setOutputPinConfig(uint8_t channel, const prop_gpoType_t *outputType, const prop_gpoTrigger2_t *newConfig);
uint32_t flexgpio_doInterrupt(DAIBRD_Handler_t *pHdlr, int force, int lock);

// Property callback of TRIGGER_VOLTAGE (prop_callbacks.prop_setGpioAnalogConfig).
uint32_t prop_setGpioAnalogConfig(prop_address_t address, prop_triggerVoltage_t *pVal, prop_triggerVoltage_t *pNewVal);

// The 15-byte analog configuration and the 5-byte output configuration as sent.
void flexgpio_analogConfig(const prop_triggerVoltage_t &value, uint8_t out[15]);
void flexgpio_outputConfig(const prop_gpoType_t &type, const prop_gpoTrigger2_t &config, uint8_t out[5]);
