#pragma once
// The board I2C bus (/dev/i2c-1) shared by the board MCU and the chips on it.
//
// Every transfer holds the bus mutex, which also protects txBuffer.
#include "hal/i2c.hpp"

#include <cstdint>
#include <mutex>

struct BSPI2C_Dev {
    uint8_t owned;
    char name[33];
    i2c *pI2c;
    int fd;
};

struct BSPTWI_Handler_t {
    BSPI2C_Dev *BspI2cDev; // null until opened
    uint8_t txBuffer[32];  // byte 0: register number, then data or read parameters
    std::mutex mutex;
    bool initialised;
};

extern BSPTWI_Handler_t BSPTWI_Handler;

// Opens the bus once: 1 on success (also when already open), 0 on failure.
int BSPI2C_Init();
// The same, under the name the MCU handle registers.
int BSPI2C1_open();
// Closes the bus: 1, or 0 when the record is broken. No transfer may run.
int BSPI2C_DeInit();

// Writes register reg of the device at address: one message [reg, data].
// 1 on success, 0 on failure. At most 31 data bytes.
int BSPI2C_Transmit(uint8_t bus, uint8_t address, uint8_t reg, const uint8_t *pData, uint32_t size);

// Reads size bytes of register reg: [reg, param low, param high, 0] out, then
// size bytes in with a repeated start. 1 on success, 0 on failure.
int BSPI2C_Receive(uint8_t bus, uint8_t address, uint8_t reg, uint16_t param, uint8_t *pData, uint32_t size);
