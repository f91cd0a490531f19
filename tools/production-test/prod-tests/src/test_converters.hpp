#pragma once
// Register-level presence tests of the I/O board's converters: each writes
// test patterns into a harmless register, reads them back and restores it.
#include "App.hpp"

bool TEST_ADC_execute(App_Handler_t *app);
bool TEST_DAC_execute(App_Handler_t *app);
