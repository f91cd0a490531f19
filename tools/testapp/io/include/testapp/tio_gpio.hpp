#pragma once
// The test application's I/O-board GPIO operations: direction, output
// configuration and outputs of the board's 24 GPIO pins, and the interrupt
// enables, over the board's command transport.
//
// GPIO commands are paced: each operation first waits, in 1 ms sleeps,
// until 10 ms have passed since the last GPIO command, and stamps the time
// after its command. Each operation also holds one GPIO mutex from its
// first read to its last write, so two threads never interleave the read,
// change and write of the board's direction or output word.
//
// On a type-2 board (model U) GPIO index 0..11 addresses board pins 12..23;
// a word with bits outside those pins is refused without a write.
#include "testapp/tcmd_values.hpp"

#include <cstdint>

/// The type the I/O board reported at start-up (1 model F, 2 model U).
void tio_setBoardType(uint8_t type);
uint8_t tio_boardType();

/// One read of `length` bytes of `command` (second byte length + 5): 0, or 1 on failure.
int tio_receive(uint8_t command, void *buffer, uint32_t length);

/// One paced per-channel (or whole-board) write: `second` is the channel or
/// length + 2. 0, or 1024 when the command failed.
uint32_t tio_sendPaced(uint8_t command, uint8_t second, const void *data, uint32_t length);

/// Reads the enabled-pins word (command 32), paced: 0, or 1024 when the
/// command failed (the word is then left as it was).
uint32_t DAICMD_GPIO_GetEnabledGPIO_Pins(uint32_t *pins);

/// Writes the enabled-pins word (command 33), paced: 0; 1024 for a word with
/// bits above the 24 pins (nothing sent) or a failed command.
uint32_t DAICMD_GPIO_EnableGPIO_Pins(uint32_t pins);

/// Sets (set 1) or clears the mask bits of the interrupt-enable word:
/// 0, or 1024 when the word could not be read (nothing written) or written.
int tio_setInterruptEnable(int set, uint16_t mask);

/// Writes the whole direction word (command 31), paced: 0; 1024 for a word
/// the board does not take (type 2: bits outside pins 12..23; any type: bits
/// above the 24 pins; nothing is sent) or a failed command. hwtest_u sends
/// 0x00FFF000 once at start-up: pins 12..23 its 12 outputs, 0..11 its inputs.
uint32_t DAICMD_GPIO_SetPortDirection(uint32_t word);

/// Makes the GPIO an output (1) or an input (0): 0, or 1024 for a GPIO
/// outside the board, a failed command or a refused word.
int tio_setGpioDirection(uint8_t gpio, int output);

/// The five bytes of a digital output pin configuration: mode in the high
/// nibble (1 -> 0x20, 2 -> 0x50, else 0), bit 1 the inversion flag, the two
/// times in seconds (ms / 1000, 16-bit little-endian).
void tio_outputConfigBytes(const tcmd_u8U32U32_t &config, const tcmd_gpoTrigger_t &trigger, uint8_t out[5]);

/// Sends the output pin configuration of the GPIO (GPO_TYPE value, GPO_TRIGGER
/// value for its inversion flag): 0; 128 for a type-2 GPIO above 11; 1024 for a
/// GPIO outside the board or a failed command.
uint32_t DAICMD_GPIO_SetGPIO_DigitalOutputPinConfig(uint8_t gpio, const tcmd_u8U32U32_t *config,
                                                    const tcmd_gpoTrigger_t *trigger);

/// Switches the GPIO's output on or off: 0; 128 for a type-2 GPIO above 11,
/// or for a pin that is not an output while the settings are ready (0 while
/// they are not); 1024 on a failed command, a refused word or a board of
/// neither type (its output word is not touched). Switching off on the board
/// this build drives (model F: type 1, model U: type 2; index = contact
/// output) re-arms an output whose stored GPO_TYPE is mode 2: its
/// configuration sent with mode 0, the output word again, then its
/// configuration with mode 2. Switching off on the other board gives 1.
uint32_t tio_setGpoOutput(uint8_t gpio, int on);
