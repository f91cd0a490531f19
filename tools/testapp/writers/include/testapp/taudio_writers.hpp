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
