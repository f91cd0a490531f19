#pragma once
// The I/O-board GPIO loop test on the production fixture (terminal n wired
// to n + 12): one half driven as outputs, the other measured as analog
// inputs; model-F boards the other way round as well.
#include "App.hpp"

bool TEST_mcu_gpio_execute(App_Handler_t *app);
