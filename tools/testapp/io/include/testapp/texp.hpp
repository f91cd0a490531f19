#pragma once
// The switch-bank expanders (MCP23Sxx on the board bus): the test
// application's names for the device's expander routines. Each returns 0 on
// success and 1 on failure.
#include "audioports/mcp23xx.hpp"

#include <cstdint>

/// Clears the handle, binds the board-bus transfers, writes IOCON (0x4C with
/// hardware addressing, else 0x44) and reads the register file into the
/// image; after a failure the image is cleared with every pin an input.
int texp_init(MCP23XX_Handler_t *expander, uint8_t address, uint8_t bankNumber, MCP23xx_device_e kind,
              bool addressEnable);
/// Makes the mask's pins outputs (0x00FF port A; 0xFF00 port B of the 16-bit part).
int texp_setOutputs(MCP23XX_Handler_t *expander, uint16_t mask);
/// Writes the output latch (one byte, or two on the 16-bit part).
int texp_writeLatch(MCP23XX_Handler_t *expander, uint16_t value);
int texp_writeRegisters(MCP23XX_Handler_t *expander, uint8_t first, const uint8_t *data, uint32_t length);
int texp_readRegisters(MCP23XX_Handler_t *expander, uint8_t *buffer, uint32_t length);
