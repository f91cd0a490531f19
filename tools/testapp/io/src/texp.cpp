/*
 * Wraps the MCP23XX driver for the test application and turns its results round: a nonzero driver
 * result becomes 0, success, and a zero one becomes 1, failure.
 */
#include "testapp/texp.hpp"

#include <cstring>

namespace {
int result(int deviceResult) {
    return deviceResult != 0 ? 0 : 1;
}
} // namespace

int texp_init(MCP23XX_Handler_t *expander, uint8_t address, uint8_t bankNumber, MCP23xx_device_e kind,
              bool addressEnable) {
    if (expander == nullptr)
        return 1;
    if (MCP23XX_Init(expander, bankNumber, address, kind, addressEnable) != 0)
        return 0;
    // Whichever step failed, the image claims no outputs the chip may not have.
    std::memset(expander->registers, 0, sizeof expander->registers);
    // Ones in a direction register make the pins inputs. Only the x17 kind gets a second direction
    // byte at index 1; for other kinds that entry stays zero.
    expander->registers[0] = 0xFF;
    if (kind == eMCP23XX_dev_x17)
        expander->registers[1] = 0xFF;
    return 1;
}

int texp_setOutputs(MCP23XX_Handler_t *expander, uint16_t mask) {
    return result(MCP23XX_PinMode(expander, mask));
}

int texp_writeLatch(MCP23XX_Handler_t *expander, uint16_t value) {
    return result(MCP23XX_WriteOutput(expander, value));
}

int texp_writeRegisters(MCP23XX_Handler_t *expander, uint8_t first, const uint8_t *data, uint32_t length) {
    return result(MCP23XX_WriteRegisters(expander, first, data, length));
}

int texp_readRegisters(MCP23XX_Handler_t *expander, uint8_t *buffer, uint32_t length) {
    return result(MCP23XX_ReadRegisters(expander, buffer, length));
}
