#pragma once
// The I/O-board MCU test: bring-up, communication, clock and stack status,
// the measured rails and temperature, boot-loader and reset pins, the
// communication counters, the Flex relays of model-F boards and, in board
// mode, the current the I/O board draws.
#include "App.hpp"

bool TEST_mcu_io_execute(App_Handler_t *app, bool assembled);
