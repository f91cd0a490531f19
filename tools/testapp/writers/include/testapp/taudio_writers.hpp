#pragma once
// The test application's property writers: each takes (address, stored value,
// new value), writes the DSP block or the I/O-board command the property
// needs and, only when that succeeded, stores the value and schedules the
// save. On any failure the stored value stays as it was.
//
// Results: 0 done; 2 the address, member or stage does not fit the writer;
// 16 a group the writer does not serve; 1024 the DSP or the I/O board did not
// answer (or answered error).
#include "testapp/tprop_set.hpp"

#include <cstdint>

/// The DSP channel and stage of an address: 0, or 2 for an address above
/// 0xEAFFFFFF or of a group without a DSP channel.
uint32_t taudio_dspChannel(uint32_t address, uint32_t *channel, uint32_t *stage);

/// Block routines (read-modify-write of block 12, 50 ms a step): stage 0 on
/// mailbox A, stage 1 on mailbox B, other stages 2; 1024 when the mailbox was
/// busy, timed out or the DSP answered error.
uint32_t audio_setVolume(uint32_t base, uint32_t index, uint32_t stage, int16_t gain);
uint32_t audio_setVolMute(uint32_t base, uint32_t index, uint32_t stage, uint8_t mute);

/// Delay (block 10, written whole: word 1 on/off, word 2 the delay, at least
/// 50): stages 0 and 2 on mailbox A, others 2.
uint32_t audio_setDelay(uint32_t base, uint32_t index, uint32_t stage, const tcmd_u8U32_t &record);
/// Anti-phase (read-modify-write of block 25, word 1): the output stage only, others 2.
uint32_t audio_setAntiPhase(uint32_t base, uint32_t index, uint32_t stage, uint8_t on);
/// Noise gate (block 27 written whole, words 1 to 3): the input stage only
/// (others 2); the signal generator (181) has none and is left alone (0).
uint32_t audio_setNg(uint32_t base, uint32_t index, uint32_t stage, const uint32_t words[3]);

/// Read-modify-write routines of one word or two (50 ms a step; 2 for a
/// stage the block does not have, 1024 when a step failed):
/// output gain (block 13, stage 2: word 1 = 1, word 2 = value); low/high-pass
/// enable (block 3, stages 0 and 2: word 1); wave-tune gain and enable (block
/// 1, stages 0 and 1: word 2); wave-preset gain and enable (block 2, stage 2:
/// word 2); the zone's generator (block 24 on mailbox B: word 1 = value,
/// word 2 = 181).
uint32_t audio_setOutputGain(uint32_t base, uint32_t index, int32_t value);
uint32_t audio_setLpHpFilterEnable(uint32_t base, uint32_t index, uint32_t stage, uint32_t value);
uint32_t audio_setWaveTuneGain(uint32_t base, uint32_t index, uint32_t stage, int32_t value);
uint32_t audio_setWaveTuneEnable(uint32_t base, uint32_t index, uint32_t stage, uint32_t value);
uint32_t audio_setWavePresetGain(uint32_t base, uint32_t index, uint32_t stage, int32_t value);
uint32_t audio_setWavePresetEnable(uint32_t base, uint32_t index, uint32_t stage, uint32_t value);
uint32_t audio_setZoneGenerator(uint32_t base, uint32_t index, uint32_t value);

/// Paging of zone 0..31 (block 18 of channel zone + 1 on mailbox B): word 1 =
/// 1, word 2 = 0; on: word 3 = priority, word 4 = the Dante input's channel
/// (source + 109), words 5 and 6 = 1000 and 100. The zone's paging word in
/// the window is set (on) or cleared (off) once the block was read, before
/// it is written. 2 for a zone above 31, 1024 when a step failed.
uint32_t audio_setPaging(uint32_t zone, uint32_t source, bool on, uint32_t priority);

/// The source enable of Dante input index (channel 109 + index): block 29
/// word 1, then block 27 word 2. A step whose read fails writes nothing; a
/// time-out returns mailbox A to idle. 0, or 1024 when a step failed.
uint32_t taudio_setSourceEnable(uint32_t index, uint32_t value);
/// The enable of a channel's settings: the stage's block (0: 29, 1: 31,
/// 2: 30, 3: 32) with word 1 = on; then stage 0 block 27 word 2 = on, stages
/// 1 to 3 the same block once more as type 7. Channels 33, 49, 53, 57 and 89
/// have none (0); stage above 3: 2. A step whose read fails writes nothing
/// (nor its type-7 copy); every step runs; 1024 when any failed.
uint32_t audio_setSettingsEnable(uint32_t base, uint32_t index, uint32_t stage, uint32_t on);

/// AGC and noise gate (block 16 written whole on mailbox A): words 1 and 2
/// from the record's words 0 and 1, word 3 the analog-stage flag (1 for
/// channels 93, 101, 49 and 53), words 4 to 13 from the record's words 3 to
/// 12. The input stage only (others 2); the generator (181) has none (0).
uint32_t audio_setAgcNg(uint32_t base, uint32_t index, uint32_t stage, const uint32_t record[13]);

/// VOLUME (6001), MUTE (6002).
uint32_t taudio_applyVolume(prop_address_t address, void *stored, void *value, cmd_sendData_t *sendData);
uint32_t taudio_applyMute(prop_address_t address, void *stored, void *value, cmd_sendData_t *sendData);
/// DELAY (6400): inputs and outputs of groups 0x44, 0x47, 0x48, 0x4A, 0x64,
/// 0x67, 0x68, 0x6A (others 2). ANTI_PHASE (6401). TRIGGER_LEVEL (6600): the
/// noise gate (1, 1, level).
uint32_t taudio_applyDelay(prop_address_t address, void *stored, void *value, cmd_sendData_t *sendData);
uint32_t taudio_applyAntiPhase(prop_address_t address, void *stored, void *value, cmd_sendData_t *sendData);
uint32_t taudio_applyTriggerLevel(prop_address_t address, void *stored, void *value, cmd_sendData_t *sendData);
/// PRIORITY (6602): member 1, sub-index 0..3 (block 23, 22, 21, 20) on
/// mailbox B; a trigger address of the contact inputs' group (model F the
/// GPIOs 0x06, model U the GPIs 0x08) gives block words 2 and 7 = 0. TALK_OVER (6601): member 35, block 17 on mailbox
/// B. GENERATOR (8200): read-modify-write of block 14 of the generator (181).
uint32_t taudio_applyPriority(prop_address_t address, void *stored, void *value, cmd_sendData_t *sendData);
uint32_t taudio_applyTalkOver(prop_address_t address, void *stored, void *value, cmd_sendData_t *sendData);
uint32_t taudio_setGenerator(prop_address_t address, void *stored, void *value, cmd_sendData_t *sendData);
/// SOURCEMAP (5002): a zone (channel 1..32, at most 16 sources) gets block 31
/// and its sources in block 11 on mailbox B; an output (channel 1..174, at most
/// one source up to channel 174) its source in block 30 on mailbox A, stage 2.
uint32_t taudio_applySourceMap(prop_address_t address, void *stored, void *value, cmd_sendData_t *sendData);
/// TRIGGER_VOLTAGE (3002): groups 6 and 8, GPIO 0..23; the 15-byte analog
/// input pin configuration, paced, with I/O-board command 37.
uint32_t tio_applyTriggerVoltage(prop_address_t address, void *stored, void *value, cmd_sendData_t *sendData);
/// GPO_TRIGGER (3003): a contact output (model F group 6, GPIO 0..23; model U
/// group 9, GPO 0..11; else 1024); the output pin configuration from
/// the stored GPO_TYPE with the new inversion flag, then (settings ready) the
/// output driven from the stored ENABLE of the GPO trigger.
uint32_t tio_applyGpoTrigger(prop_address_t address, void *stored, void *value, cmd_sendData_t *sendData);

/// GPO_TYPE (3004): a contact output as for GPO_TRIGGER. While the settings are
/// ready the GPIO's output ENABLE (member 151) is first set to 0, then the
/// output pin configuration goes out with the stored GPO_TRIGGER's inversion;
/// 1024 when either failed. Before that the value is only stored.
uint32_t tio_applyGpoType(prop_address_t address, void *stored, void *value, cmd_sendData_t *sendData);

/// The input gain of a channel's input stage (stage 0, others 2; the
/// generator 181 has none, 0): a line or Flex input (93 + 0..7, 101 + 0..7)
/// sets its volume chip to gain / 100 - 10 dB (16 when the input has no
/// fitted volume chip or the write failed); any other channel gets block 16
/// written with an all-zero record.
uint32_t audio_setInputGain(uint32_t base, uint32_t index, uint32_t stage, int32_t gain);
/// Reads block 9 (anti-feedback) of an input: its 156 bytes from word 1 into
/// out, and every filter's frequency and value into the writers' table.
/// 0, or 1024.
uint32_t audio_getAntiFeedbackProperties(uint32_t base, uint32_t index, uint8_t out[156]);
/// The anti-feedback values last written or read for a DSP channel's filter
/// 0..11 (2 for another filter).
uint32_t taudio_antiFeedbackTable(uint32_t channel, uint32_t filter, tcmd_antiFeedbackProperties_t *out);

/// GAIN (6000): the value scaled by the address's GAIN limit; member 10 the
/// input stage's volume chip (the build's analog inputs: model F line and
/// Flex inputs 0..7, model U line inputs 0..11; each with its AGC off) or the
/// output gain (block 13); member 11 the +40 dB and pad switches of a line or
/// Flex input with the AGC off (0, 3400, 4000, -600; others 2); members 21 and
/// 22 the wave-tune and wave-preset gains. Every other case is only stored.
uint32_t taudio_applyGain(prop_address_t address, void *stored, void *value, cmd_sendData_t *sendData);
/// AGC_NG (6005): block 16 of an input stage (zones and outputs 2); with the
/// AGC off a line or Flex input's stored GAIN goes back to its volume chip.
uint32_t taudio_applyAgcNg(prop_address_t address, void *stored, void *value, cmd_sendData_t *sendData);
/// COMPRESSOR (6006): block 6 of a zone on mailbox B (other stages 2).
uint32_t taudio_applyCompressor(prop_address_t address, void *stored, void *value, cmd_sendData_t *sendData);
/// FILTER (6200): member 20 the low/high pass (block 3, bands 0..1; stored
/// only on a zone), 21 the wave tune (block 1, bands 0..6), 22 the wave preset
/// (block 2, bands 0..11, not on a zone); a band beyond the block 1024, a kind
/// the DSP does not take (13..15, 19..21) 2.
uint32_t taudio_applyFilter(prop_address_t address, void *stored, void *value, cmd_sendData_t *sendData);
/// ANTI_FEEDBACK (6201) and ANTI_FEEDBACK_PROPERTIES (6202) of line and Flex
/// inputs 0..7 (model U: line inputs 0..11), Dante inputs 0..63 and OS inputs
/// 0..1, filter 0..11 (others 2). A filter switched off gets its values set to 0; values reach the DSP
/// only while the filter's mode is 2.
uint32_t taudio_applyAntiFeedback(prop_address_t address, void *stored, void *value, cmd_sendData_t *sendData);
uint32_t taudio_applyAntiFeedbackProperties(prop_address_t address, void *stored, void *value,
                                            cmd_sendData_t *sendData);
/// ENABLE (4001) by member: 2 the object (Flex direction, phantom off, the
/// settings enable), 20/21/22 the filter stages, 37 the zone's generator, 151
/// a GPIO output (groups 6 and 9); stored only: 10..12, 23..25, 30..35,
/// 38..43, 150, 152; others 2.
uint32_t taudio_applyEnable(prop_address_t address, void *stored, void *value, cmd_sendData_t *sendData);
/// PHANTOM (8100): line and Flex inputs (index up to 15); 128 to switch on a
/// disabled input, 16 when the switch failed.
uint32_t taudio_applyPhantom(prop_address_t address, void *stored, void *value, cmd_sendData_t *sendData);
/// NAME (7): stored; a changed name of a Dante input or output is queued for
/// the module.
uint32_t taudio_applyName(prop_address_t address, void *stored, void *value, cmd_sendData_t *sendData);

/// The 15 bytes of an analog input pin configuration.
void tio_analogConfigBytes(const tcmd_triggerVoltage_t &value, uint8_t out[15]);

/// Installs the writers in the property model's hardware-apply table, with the
/// save they schedule after a stored change.
void taudio_installWriters(void (*scheduleSave)());
