#pragma once
// MCP23S08 / MCP23S17 GPIO expanders on the board SPI bus (SPI mode 0, 1 MHz;
// bus ids 0 and 1 on multiplexer value 6, id 2 on value 7).
//
// Frames: a write is [0x40 | (slaveAddr x 2 & 0x0E), first register, data...];
// a read is [0x41 | (slaveAddr x 2 & 0x0E), 0x00] followed by the registers
// from register 0.
#include <cstdint>

enum MCP23xx_device_e : uint8_t {
    eMCP23XX_dev_x08 = 1, // 8 pins, 11 registers
    eMCP23XX_dev_x17 = 2, // 16 pins, 22 registers
};
constexpr uint8_t eMCP23XX_GPIOA_7 = 0x80;

using MCP23XX_readFnc_t = int (*)(uint8_t id, const uint8_t *frame, uint32_t length, uint8_t *rx, uint32_t rxLength);
using MCP23XX_writeFnc_t = int (*)(uint8_t id, const uint8_t *frame, uint32_t length);

struct MCP23XX_Handler_t {
    uint8_t rx_Buffer[32];
    uint8_t tx_Buffer[32];
    uint8_t id;        // bus device number
    uint8_t slaveAddr; // hardware address 0-7
    MCP23xx_device_e type;
    int (*pfnc_spi_init)();
    int (*pfnc_spi_read)(uint8_t id, const uint8_t *frame, uint32_t length, uint8_t *rx, uint32_t rxLength);
    int (*pfnc_spi_write)(uint8_t id, const uint8_t *frame, uint32_t length);
    void (*pfnc_spi_error)();
    uint8_t registers[22];
};

// Bus transfers of the expanders: 1 success, 0 failure.
int BSPSPI_MCP23SXX_Transmit(uint8_t id, const uint8_t *frame, uint32_t length);
int BSPSPI_MCP23SXX_TransmitReceive(uint8_t id, const uint8_t *frame, uint32_t length, uint8_t *rx, uint32_t rxLength);

// The expanders' bus speed: 1 MHz unless a program (the production build) sets another.
void MCP23XX_setSpiSpeed(uint32_t hz);

// Each returns non-zero on success.
// The board's expander on the board SPI bus (the bus transfers above).
int MCP23XX_Init(MCP23XX_Handler_t *pHdlr, uint8_t id, uint8_t slaveAddr, MCP23xx_device_e type, bool haen);
// Any expander through the given bus callbacks: clears the handle, runs init
// (success when absent), writes the configuration register (0x4C with
// hardware addressing, else 0x44) and reads the register file into the image.
// init's result; 0 when the write or read failed (the image then reset:
// zeros, directions 0xFF) or there is no write callback.
int MCP23XX_Init(MCP23XX_Handler_t *pHdlr, uint8_t id, uint8_t slaveAddr, MCP23xx_device_e type, bool haen,
                 int (*init)(), MCP23XX_readFnc_t read, MCP23XX_writeFnc_t write, void (*error)());
int MCP23XX_PinMode(MCP23XX_Handler_t *pHdlr, uint16_t pinMask); // 0x00FF: port A outputs; 0xFF00: port B
int MCP23XX_WriteOutput(MCP23XX_Handler_t *pHdlr, uint16_t value);
// Pin mode of the mask's pins (bits 0-7 port A, 8-15 port B, which only the
// 16-bit chip has: refused on the 8-bit one). Mode 0 outputs (direction bits
// cleared), 1 inputs (direction set, pull-up cleared), 2 inputs with pull-up;
// another mode rewrites the direction unchanged. Pull-ups are written first,
// then the direction. 0 when the direction write fails, there is no write
// callback or the mask is refused; else 1 for mode 0 and the pull-up write's
// result for modes 1 and 2 (0 for other modes).
int MCP23XX_PinMode(MCP23XX_Handler_t *pHdlr, uint16_t mask, uint8_t mode);
// Reads the port register(s) into the image and hands back the output latch
// image (not the pin levels): the read's result.
int MCP23XX_ReadOutput(MCP23XX_Handler_t *pHdlr, uint16_t *out);
int MCP23XX_ReadRegisters(MCP23XX_Handler_t *pHdlr, uint8_t *out, uint32_t length);
int MCP23XX_WriteRegisters(MCP23XX_Handler_t *pHdlr, uint8_t first, const uint8_t *data, uint32_t length);
