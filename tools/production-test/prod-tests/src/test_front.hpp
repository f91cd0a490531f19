#pragma once
// The manual front-panel test: the operator judges the power-button LED and
// the screen (phase 1), then presses the button and turns and presses the
// knob while the screen shows what the device sees (phase 2).
#include "mcu/vorn_mcu.hpp"

// The monitor MCU's button news: only the first argument is kept.
void TEST_front_buttonCallback(uint8_t status, uint8_t state);

bool TEST_front_execute(VORNMONMCU_Handler_t *mcu);
