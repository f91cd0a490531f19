#pragma once
// The I/O board at start-up: identification, the slot converters, the
// switch-bank expanders and the analog ports' first set-up, on the device's
// converter, expander and port routines with the test application's own
// register sequences.
//
// The audio handle is the process's one AUMAIN_Handler: the port table of
// the identified board, the converter handles (a DAC slot's isInit marks it
// working), the port state words and the expander images.
#include "audioports/aumain.hpp"
#include "converters/converters.hpp"

#include <cstdint>
#include <span>

struct tapp_context_t;

/// The audio handle of the test application.
AUMAIN_Handler_t &tio_audio();

/// The DAC bring-up of one slot, as data (the unmute that ends it is separate).
std::span<const ORVEX_RegStep_t> tio_dacSequence();
/// The ADC bring-up before the TDM slots and the power-up, as data.
std::span<const AUADC_InitStep_t> tio_adcSequence();

/// Brings up one DAC slot: the sequence, then, only when every step of it
/// succeeded, both channels unmuted and the slot marked working. 0, or 9
/// when a step failed (the slot then stays muted and not working).
int tio_initSlot(ORVEX_Handler_t *dac, uint8_t slot, uint8_t dataOffset);

/// The TDM slot of each of an ADC's four channels from the table's inputs:
/// the first entry naming a channel gives its slot; a second entry for a
/// filled channel ends the scan. Channels not named stay 0xFF (not written).
void tio_adcSlots(const AUMAIN_PortTable_t &table, uint8_t adc, uint8_t slots[4]);

/// The ports' set-up of the start-up by the board's mode table (the table
/// of the selected port table): 0, 1 when an entry failed, 3 for an
/// unknown mode.
int tio_setupInputs();

/// Start-up of the I/O board (after it was powered): clears the phantom,
/// microphone-gain and pad state words; opens the board bus when needed;
/// reads its firmware version (command 6), type and hardware version
/// (command 8; 0 and 0 when unanswered) into the context and the DSP window,
/// and the endianness word (command 10). A type other than 1 or 2 or-s 0x400
/// into the context's status, takes the type-1 port table and skips the DAC
/// bring-up. Then the ADCs, the expanders and the ports' set-up.
/// 0, or 1 when any of it failed.
int tio_startBoard(tapp_context_t *context);
