#pragma once
// The main-board MCU test: MAC, device state, boot loader and reset by the
// pins, communication counters, the start-up event, start-up reason and the
// interrupt, stack and PLL statuses.
#include "mcu/vorn_mcu.hpp"

bool TEST_mcu_execute(VORNMCU_Handler_t *mcu);
