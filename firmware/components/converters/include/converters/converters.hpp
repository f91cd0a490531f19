#pragma once
// The converters and volume chips of the I/O board on the board SPI bus:
// PCM512x DACs (device 0-7, multiplexer 8 + n), TLV320ADCx140 ADCs (device
// 0-3, multiplexer 1 + n) and NJW1195A volume chips (0-3, all on multiplexer 5).
//
// A PCM512x register is named by page x 256 + register. Each chip's register
// page is cached by the bus (BSPSPI_Handler.dacPage/adcPage) and selected under
// the bus mutex together with the access, so a register always lands on its
// page. Transfers return 1 on success and 0 on failure; the chip operations
// return the codes given with each.
#include <cstdint>
#include <span>

constexpr uint8_t ORVEX_MAX_DEVICES = 8;
constexpr uint8_t TLV320ADCX140_MAX_DEVICES = 4;
constexpr uint8_t NJW1195A_MAX_DEVICE = 4;
constexpr uint8_t NJW1195A_CHANNELS = 4;

// ---- bus speeds ----
// Each family's bus speed: the device's own (DAC and ADC 1 MHz, volume chips
// 250 kHz) unless a program (the production build) sets another.
void PCM512X_setSpiSpeed(uint32_t hz);
void TLV320ADCX140_setSpiSpeed(uint32_t hz);
void NJW1195A_setSpiSpeed(uint32_t hz);
// ---- transfers ----

int BSPSPI_PCM512X_Transmit(uint8_t device, bool write, uint16_t reg, const uint8_t *tx, uint32_t txLen, uint8_t *rx,
                            uint32_t rxLen);
int PCM512X_WriteRegister(uint8_t device, uint16_t reg, uint8_t value);
int PCM512X_ReadRegister(uint8_t device, uint16_t reg, uint8_t *value);
int BSPSPI_TLV320ADCX140_Transmit(uint8_t device, bool write, uint8_t page, uint8_t reg, const uint8_t *tx,
                                  uint32_t txLen, uint8_t *rx, uint32_t rxLen);
// Sends [value, register OR chip].
int BSPSPI_NJW1195_Transmit(uint8_t chip, uint8_t reg, uint8_t value);

// ---- PCM512x DAC ----

struct ORVEX_Handler_t {
    uint8_t device;
    uint8_t isInit;
    uint32_t microGain_status;
    uint32_t phantom_status;
};

// One step of a register sequence, as data: write value; or read-modify-write
// new = (old & keep) | set; or wait.
struct ORVEX_RegStep_t {
    enum Kind : uint8_t { write, modify, wait, dataOffset, gpio } kind;
    uint16_t reg;  // page x 256 + register
    uint8_t value; // write: value; modify: bits set; wait: ms
    uint8_t keep;  // modify: bits kept of the old value
};
// The DAC initialisation sequence (the unmute that ends it is separate).
std::span<const ORVEX_RegStep_t> ORVEX_initSequence();
// Carries out a DAC register sequence (every step, also after a failed one):
// true when every step succeeded.
bool ORVEX_runSequence(uint8_t device, uint8_t dataOffset, std::span<const ORVEX_RegStep_t> steps);

// DAC initialisation of one slot: 0, or 9 ("Cannot initialize the DAC's.\n").
int ORVEX_Init(ORVEX_Handler_t *pHdlr, uint8_t device, uint8_t dataOffset);
int ORVEX_RestartDac(uint8_t device);                                      // 0 ok, 1 failure
int ORVEX_MuteChannel(ORVEX_Handler_t *pDac, uint8_t channel, int unmute); // 0 ok, 1 failure or channel > 1
int ORVEX_SetGain(uint8_t device, int right, int minus6dB);                // 0 ok, 8 failure
int PCM512X_ConfigGPIO(uint8_t device, uint8_t bit);                       // 0 ok, 8 failure, 21 bad bit
// Register operations of the DAC: 0 ok, 8 on a bus failure or refused argument.
// Mute bits of register 3 (0x10 left, 0x01 right): cleared (sound on) when on
// is non-zero, set (muted) when it is 0; other bits kept.
int PCM512X_Mute(uint8_t device, uint8_t mask, int on);
// Analog gain bit of a channel in register 0x0102 (0x10 channel 0, 0x01 the
// other): on 1 sets it, 0 clears it, other values refused; only bits 0x11 kept.
int PCM512X_Config_Gain(uint8_t device, uint8_t channel, int on);
// GPIO output levels (register 86): the mask bits set (on) or cleared; only bits 0x3F written.
int PCM512X_Set_GPIO(uint8_t device, uint8_t mask, int on);
// One GPIO pin: level (86), output enable (8), inversion (87) and the pin's
// output selection (80-85 for pins 0x01-0x20). 21 for another pin after the
// first three steps, 8 when a read or write failed.
int PCM512X_ConfigGPIO(uint8_t device, uint8_t pin, int output, int invert, uint8_t function, int on);
// Digital volume code of a whole-dB value in the DAC's 0.5 dB steps: 48 - 2 x dB
// (0 dB gives 48, +24 dB gives 0), 255 (mute) below -103 dB, at most 254.
uint8_t PCM512X_Convert_DB_ToRegisterValue(int dB);

// ---- TLV320ADCx140 ADC ----

struct AUADC_Handler_t {
    uint8_t device;
};

// One write of the ADC initialisation (page 0), as data; wait steps carry the ms.
struct AUADC_InitStep_t {
    uint8_t reg;
    uint8_t length; // 0: wait `bytes[0]` ms
    uint8_t bytes[5];
};
std::span<const AUADC_InitStep_t> AUADC_initSequence();

// 0 ok, 3 a slot number above 63 (not written), 1 a write failed twice.
int AUADC_Init(AUADC_Handler_t *pHdlr, uint8_t device, const uint8_t slots[4]);
// The same with another initialisation sequence in place of AUADC_initSequence()
// (the test application's): the steps, then the four TDM slots and the power-up.
int AUADC_Init(AUADC_Handler_t *pHdlr, uint8_t device, const uint8_t slots[4], std::span<const AUADC_InitStep_t> steps);
// Sets the output-enable bit of one ADC channel (1-4): read, or, write, each
// tried twice. 0, or 1 when it failed.
int AUADC_EnableChannel(uint8_t device, uint8_t channel);

// ---- NJW1195A volume chip ----

struct AUVOL_VolChan_t {
    float hold_Volume;
    float actGain;
};
struct AUVOL_Handler_t {
    uint8_t device;
    AUVOL_VolChan_t chan[NJW1195A_CHANNELS];
};

// The step code of a level: 255 (mute) below -95.5 dB, 0 above 31.5 dB, else
// the integer part of (31.5 - dB) x 2, plus 1 when that is 1 to 254.
uint8_t AUVOL_StepCode(float dB);
int AUVOL_SetVolume_dB(AUVOL_Handler_t *pHdlr, uint8_t chan, float dB); // 0 ok, 1 failure
int NJW1195A_Set_Input(uint8_t chip, uint8_t selector, uint8_t input);  // 0 ok, 3 failure, 5 bad selector
uint8_t NJW1195A_Get_Input(uint8_t chip, uint8_t selector);
int AUVOL_Init(AUVOL_Handler_t *pHdlr, uint8_t chip); // 0 ok, 10 failure
