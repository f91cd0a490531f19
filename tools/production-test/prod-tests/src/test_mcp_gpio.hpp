#pragma once
// The GPIO-expander test of the I/O board: the -6 dB input pads and, on
// model-U boards, the microphone and phantom-power expander; each output
// latch takes a walking bit, read back from the pins, and gets its value back.
#include "App.hpp"

bool TEST_MCP23xx_ports_m6dB(MCP23XX_Handler_t *expander, bool second);
bool TEST_mcp_gpio_execute(App_Handler_t *app);
