#pragma once
// The 24 audio ports of the I/O board: the board port tables (one per
// I/O-board type), the audio handler with the converter handles and port
// state words, the input expanders, and the per-port operations used by the
// property callbacks and the audio start-up.
//
// Ports 0-7 are line inputs, 8-15 the Flex ports (model F) or further line
// inputs (model U), 16-23 line outputs. A port's table column is the port for
// ports 0-15 and port - 16 for ports 16-23; DAC, ADC and switch entries are
// looked up by column, volume entries by port.
#include "audioports/mcp23xx.hpp"
#include "converters/converters.hpp"
#include "daibrd/dai_cmd.hpp"

#include <cstdint>

constexpr uint8_t eAUMAIN_PORT_MAX = 24;
constexpr uint8_t AUMAIN_INPUT_PORTS = 16;

struct AUMAIN_VolEntry_t {
    uint8_t port, chip, chan;
};
struct AUMAIN_DacEntry_t {
    uint8_t slot, chan; // chan 0 left, 1 right
};
struct AUMAIN_DacSlot_t {
    uint8_t present, dataOffset;
};
struct AUMAIN_AdcEntry_t {
    uint8_t port, device, chan, slot; // chan 0-3, TDM slot
};
enum AUMAIN_SwitchKind_e : uint8_t { eAUMAIN_SW_Expander = 0, eAUMAIN_SW_DacGpio = 1, eAUMAIN_SW_None = 2 };
struct AUMAIN_SwitchEntry_t {
    uint8_t kind;
    uint16_t micMask, phantomMask;       // kind 0: bits of the mic/phantom expander image (0xFFFF none)
    uint8_t dacSlot, phantomBit, micBit; // kind 1: DAC GPIO bits
    uint8_t attnExp, attnPin;            // attenuator expander 0/1 and pin mask
};

struct AUMAIN_Setup_t;

// One I/O board's audio ports as data: the converters and switches behind
// each port, and what the board has besides.
struct AUMAIN_PortTable_t {
    AUMAIN_VolEntry_t vol[16];
    uint8_t volPresent[4];
    AUMAIN_DacEntry_t dac[16];
    AUMAIN_DacSlot_t dacSlot[8];
    AUMAIN_AdcEntry_t adc[16];
    uint8_t adcPresent[4];
    AUMAIN_SwitchEntry_t sw[16];
    uint8_t flexRelays;                 // ports 8-15 are Flex ports switched by the board's relays
    uint8_t micPhantomExpander;         // the mic and phantom switches sit on the MCP23S17
    const AUMAIN_Setup_t *defaultSetup; // the ports' set-up at start
    const char *modelName;              // "Vorn F": the set-up's failure line
};
extern const AUMAIN_PortTable_t AUMAIN_chan_to_dev_F; // I/O-board type 1
extern const AUMAIN_PortTable_t AUMAIN_chan_to_dev_U; // I/O-board type 2

// The table column of a port (AUMAIN_CVT_PortChan_Tbl).
constexpr uint8_t AUMAIN_column(uint8_t port) {
    return port < 16 ? port : static_cast<uint8_t>(port - 16);
}

// Port state words, one bit per port (flexIO_direction: bit per Flex port, 1 = output).
struct AUMAIN_Ports_t {
    uint32_t inputAttn_6dB;
    uint32_t micro_status;
    uint32_t phantom_status;
    uint32_t flexIO_direction;
    uint32_t outputDAC_gain;
    uint32_t enabled_ports;
};

struct AUINPGPIO_Expander_t {
    MCP23XX_Handler_t mcp;
    uint8_t present;
    uint16_t status; // output image as last written
};
struct AUINPGPIO_handler_t {
    AUINPGPIO_Expander_t attn6dB_hdlr[2];  // MCP23S08: attenuator pins
    AUINPGPIO_Expander_t mic_phantom_hdlr; // MCP23S17: model-U mic and phantom switches
};

struct AUMAIN_Handler_t {
    const AUMAIN_PortTable_t *table;
    DAIBRD_Handler_t daiBrd; // board type and hardware version of the I/O board
    ORVEX_Handler_t dac[8];
    AUADC_Handler_t adc[4];
    AUVOL_Handler_t vol[4];
    AUMAIN_Ports_t ports;
    AUINPGPIO_handler_t inpGpio;
    uint8_t flexRelay; // flex relay set-up last read from the board
};

// The application's audio handler (the property callbacks' operations use it).
extern AUMAIN_Handler_t AUMAIN_Handler;

// The port table of an I/O-board type (1 F, 2 U); null for another type.
const AUMAIN_PortTable_t *AUMAIN_boardTable(uint8_t boardType);

// Selects the port table of an I/O-board type (1 F, 2 U; others: F) and
// numbers the converter handles. The rest of the handler is left as it is.
void AUMAIN_SelectTable(AUMAIN_Handler_t *h, uint8_t boardType);

// One entry of a default set-up table: mode 0 off, 1 line input, 2 microphone
// input with phantom, 3 line input with attenuator, 4 output, 5 output 0 dB.
struct AUMAIN_Setup_t {
    uint8_t port, mode;
};
extern const AUMAIN_Setup_t AUMAIN_audio_setup_default_F[eAUMAIN_PORT_MAX];
extern const AUMAIN_Setup_t AUMAIN_audio_setup_default_U[eAUMAIN_PORT_MAX];

// Expander set-up of the start-up: 0, or 1 ("Cannot config the audio gpio expanders\n").
int AUINPGPIO_Init(AUMAIN_Handler_t *h);

// 0 ok, 1 kind 2 (no switch), 3 port above 15 or no switch, 7 switch write failed.
int AUMAIN_SetMicroGain(AUMAIN_Handler_t *h, uint8_t port, int on);
int AUMAIN_SetPhantom(AUMAIN_Handler_t *h, uint8_t port, int on);
// 0 ok, 1 failure (hardware version 0, bad pin, failed write).
int AUINPGPIO_SetInput6dB(AUMAIN_Handler_t *h, uint8_t port, int on);
// Enables (or marks disabled) the ADC channel of a port's column: 0 ok, 3 no ADC, 1 failure.
int AUADC_Enable(AUMAIN_Handler_t *h, uint8_t port, int enable);
// 0 ok, 3 failure.
int AUMAIN_ConfigPort(AUMAIN_Handler_t *h, uint8_t port, int output, int mic, int phantom, float volume_dB,
                      int attenuation, int dacMinus6dB);
// 0 ok, 1 a port failed, 3 a mode above 5. Runs every entry.
int AUMAIN_DefaultAudioSetup(AUMAIN_Handler_t *h, const AUMAIN_Setup_t table[eAUMAIN_PORT_MAX]);

// The I/O-board part of the audio start-up: powers the I/O board, reads its
// firmware version, board type and hardware version (into h->daiBrd and
// boardInfo[0..1], 0 and 0 when unreadable) and endianness word, selects the
// port table, initialises every present DAC, volume chip and ADC (with their
// TDM slots), sets up the expanders, reads the flex relays (model F) and
// applies the board's default port set-up. 0, or 1024 after "Cannot
// initialize the audio interfaces." when any of it failed.
int AUMAIN_initBoardAudio(AUMAIN_Handler_t *h, uint32_t boardInfo[2]);

// Mutes (unmute 0) or unmutes every DAC output channel of the port table's
// output ports (16-23). 0, or 1 when a channel failed.
int AUMAIN_MuteOutputs(AUMAIN_Handler_t *h, int unmute);

// After the SHARC cores run: restarts every present DAC and reads the latched
// interrupts of every present ADC (once more on failure). 0 or 1.
int AUMAIN_restartConverters(AUMAIN_Handler_t *h);

// Property-callback operations on AUMAIN_Handler, by DSP channel base (93
// line input: port = index; 101 Flex: port = index + 8) and index.
uint32_t audio_setMicGain(uint32_t base, uint32_t index, uint32_t on);           // 0, 2 bad base, 16 failure
uint32_t audio_setm6dBAtt(uint32_t base, uint32_t index, uint32_t on);           // 0, 2 bad base, 16 failure
uint32_t audio_setFlexDirection(uint32_t base, uint32_t index, uint32_t output); // 0 or 1024
