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
/// mailbox B. TALK_OVER (6601): member 35, block 17 on mailbox B. GENERATOR
/// (8200): read-modify-write of block 14 of the generator (181).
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
/// GPO_TRIGGER (3003): group 6, GPIO 0..23; the output pin configuration from
/// the stored GPO_TYPE with the new inversion flag, then (settings ready) the
/// output driven from the stored ENABLE of the GPO trigger.
uint32_t tio_applyGpoTrigger(prop_address_t address, void *stored, void *value, cmd_sendData_t *sendData);

/// The 15 bytes of an analog input pin configuration.
void tio_analogConfigBytes(const tcmd_triggerVoltage_t &value, uint8_t out[15]);

/// Installs the writers in the property model's hardware-apply table, with the
/// save they schedule after a stored change.
void taudio_installWriters(void (*scheduleSave)());
