#pragma once
// The audio path set-up of the production build: the I/O board's identity
// and GPIO defaults, every DAC, ADC and volume chip of the board's port
// table, the input-switch expanders and a default configuration of the 24
// audio ports, without the SHARC DSP.
//
// The names are the production program's; they live in namespace prod
// because the device's audio handler and several of its chip calls carry the
// same names with the device's behaviour. The board's port tables
// (AUMAIN_chan_to_dev_F/_U, AUMAIN_audio_setup_default_F/_U) and GPIO
// defaults are the device's data.
//
// Results: 0 success; component calls 1 (3 for AUADC_Init and ORVEX_Init) on
// failure; AUMAIN_ calls 3 for a refused port or failed chip access, 7 for a
// failed switch, 4 for a failed Flex relay command, 1 for an unsupported kind.
#include "audioports/aumain.hpp"
#include "audioports/mcp23xx.hpp"
#include "converters/converters.hpp"
#include "daibrd/dai_cmd.hpp"
#include "mcu/vorn_mcu.hpp"
#include <cstdint>

namespace prod {

struct AUINPGPIO_handler_8bit_t {
    MCP23XX_Handler_t mcp_hdlr;
    uint8_t present;
    uint8_t status;
};
struct AUINPGPIO_handler_16bit_t {
    MCP23XX_Handler_t mcp_hdlr;
    uint8_t present;
    uint16_t status;
};
struct AUINPGPIO_handler_t {
    AUINPGPIO_handler_8bit_t attn6dB_hdlr[2];
    AUINPGPIO_handler_16bit_t mic_phantom_hdlr[1];
};

struct AUMAIN_Ports_t {
    DAIBRD_Handler_t daiBoard;
    AUVOL_Handler_t volCtrl[4];
    ORVEX_Handler_t dac[8];
    AUADC_Handler_t adc[4];
    AUINPGPIO_handler_t ioExpanders;
    uint32_t inputAttn_6dB;    // bit = channel
    uint32_t micro_status;     // bit = channel
    uint32_t phantom_status;   // bit = channel
    uint32_t flexIO_direction; // bit n = Flex channel 8 + n is an output
    uint32_t outputDAC_gain;   // bit = output channel
    uint32_t enabled_ports;    // bit = port
    const AUMAIN_PortTable_t *pChanToDev;
};

struct AUMAIN_Handler_t {
    AUMAIN_Ports_t audioPorts;
    VORNMONMCU_Handler_t mon_mcu;
};

// ---- components ----
// ORVEX_MuteChannel is the device's (channel 0 left, 1 right, on = sound on).
int NJW1195A_Set_Volume_dB(uint8_t dev, uint8_t select, float dB); // 0, 3 bus, 4 device above 3
int AUADC_Init(AUADC_Handler_t *h, uint8_t dev, uint8_t slot0, uint8_t slot1, uint8_t slot2, uint8_t slot3);
int AUADC_Enable(AUADC_Handler_t *h, uint8_t channel, int on);
int AUADC_MuteChannel(AUADC_Handler_t *h, uint8_t channel, int on);
int ORVEX_Init(ORVEX_Handler_t *h, uint8_t dev, uint8_t offset);
int ORVEX_SetGain(ORVEX_Handler_t *h, uint8_t channel, int on);
int ORVEX_SetPhantom(ORVEX_Handler_t *h, uint8_t mask, int on);
int ORVEX_SetMicroGain(ORVEX_Handler_t *h, uint8_t mask, int on);
int AUVOL_Init(AUVOL_Handler_t *h, uint8_t dev);
int AUVOL_SetVolume_dB(AUVOL_Handler_t *h, uint8_t channel, float dB);

// ---- input switches ----
int AUINPGPIO_init(AUINPGPIO_handler_t *h, bool with16bit); // 0 or 2
int AUINPGPIO_SetInput6dB(AUINPGPIO_handler_8bit_t *expander, uint16_t mask, int on);
int AUINPGPIO_SetMicGain(AUINPGPIO_handler_16bit_t *h16, uint16_t mask, int on);
int AUINPGPIO_SetPhantom(AUINPGPIO_handler_16bit_t *h16, uint16_t mask, int on);
// The expander's pin levels as the chip reads them (its port registers: 0x09,
// or 0x12 and 0x13 on the 16-bit chip), where MCP23XX_ReadOutput hands back
// the latch the program wrote. An output pin shows its latch bit unless
// something on the board holds the pin, so a pad check reads these.
// Non-zero on success, as the bus read.
int MCP23XX_ReadPins(MCP23XX_Handler_t *h, uint16_t *pins);

// ---- ports ----
int AUMAIN_SetPhantom(AUMAIN_Handler_t *h, uint8_t port, int on);
int AUMAIN_SetMicroGain(AUMAIN_Handler_t *h, uint8_t port, int on);
int AUMAIN_SetFlexIO_direction(AUMAIN_Handler_t *h, uint8_t port, int output);
int AUMAIN_ConfigPort(AUMAIN_Handler_t *h, uint8_t port, int direction, int microGain, float volume_dB, int phantom,
                      int attenuator, int dacGain);
int AUMAIN_DefaultAudioSetup(AUMAIN_Handler_t *h, const AUMAIN_Setup_t table[eAUMAIN_PORT_MAX]);
// Every step runs; 0 when all succeeded, 1 when one failed or the board type
// is unknown (the F table is selected then).
int AUMAIN_Init(AUMAIN_Handler_t *h);

} // namespace prod
