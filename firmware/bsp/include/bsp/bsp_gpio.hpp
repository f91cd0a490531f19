#pragma once
// The board's SPI chip-select multiplexer: spidev0.66 has one chip select,
// which four GPIO lines route to one of up to 16 chips.
#include <cstdint>

enum BSPGPIO_Mux_e : uint8_t {
    eBSPGPIO_MUX_DaiBrd = 0,        // I/O-board MCU
    eBSPGPIO_MUX_Adc0 = 1,          // TLV320ADCx140 ADC 0 to 3: value = ADC index + 1
    eBSPGPIO_MUX_Volume = 5,        // NJW1195A volume chips
    eBSPGPIO_MUX_Expander = 6,      // MCP23Sxx input expanders 0 and 1
    eBSPGPIO_MUX_None = 7,          // idle (no device); also input expander 2
    eBSPGPIO_MUX_Dac0 = 8,          // PCM512x DAC 0 to 7: value = DAC index + 8
    eBSPGPIO_MUX_DAC_Chan05_01 = 15 // the last DAC
};

// Requests the four multiplexer lines as outputs (once) and drives the idle value.
// 0, or -1 when a line cannot be requested.
int BSPGPIO_InitMux();

// Drives the multiplexer lines from the value's low four bits, bit 0 first.
// A value above 15 is reported and still driven from its low bits.
void BSPGPIO_MuxSelector(uint8_t value);
void BSPGPIO_MuxSelectNone();
void BSPGPIO_MuxSelectDaiBrd();
