#pragma once
// The property callbacks of the device application: each turns an accepted
// value into reality (SHARC mailbox, volume chips, switches, ADAU DSPs, I/O
// board, Dante module, IPC address) and stores it only once the hardware took
// it. Every callback follows one contract: a missing pointer is an assertion
// and 1024; with prop_hwApply false the value is only copied; on any non-zero
// result the store keeps its old value.
#include "properties/PropertyStore.hpp"
#include "properties/PropertyValues.hpp"

#include <atomic>
#include <cstdint>

struct cmd_sendData_t;

// ---- DSP channel numbering ----

// Stages of the DSP: the processing section and, through it, the mailbox.
enum prop_dspStage_e : uint32_t { eDspStage_input = 0, eDspStage_zone = 1, eDspStage_output = 2, eDspStage_aec = 3 };

// One row of the channel map: the channel base and the stage of a group.
struct prop_dspGroup_t {
    uint8_t group;
    uint32_t base;
    uint32_t stage;
};
// The model's channel map (data of the model; ends with the row count).
extern const prop_dspGroup_t prop_dspGroups[];
extern const unsigned prop_dspGroupCount;

// Maps a property address to its DSP channel base, channel index and stage.
// 0, or 2 ("Unsupported group %d") with base 0 for a group without channels.
uint32_t prop_getDspChannel(prop_address_t address, uint32_t *pBase, uint32_t *pIndex, uint32_t *pStage);
// The DSP channel (base + index) of an address; 0 for one that has none.
uint32_t prop_dspChannelOf(prop_address_t address);
// The stereo channels behind a source: a mono input stands for its two
// channels, any other source for its own channel and a second 0.
void prop_getStereoPair(prop_address_t source, uint32_t *pFirst, uint32_t *pSecond);
// The link mode of a linkable dynamics block: 0 unlinked, 1 even, 2 odd channel.
uint32_t prop_linkMode(const prop_link_t *link, uint32_t index);

// ---- installation ----

// Fills every slot of prop_callbacks this build serves (start-up, tests).
void prop_installCallbacks();

// ---- state read by the callbacks ----

// The two guards that stop ROUTE and MIXER from re-triggering each other.
extern std::atomic<bool> route_applyToMixer;
extern std::atomic<bool> mixer_updateRoute;

// Per zone and priority slot: the DSP reports the slot active. Written by
// the "Prio" thread; 0 until it runs.
extern std::atomic<uint8_t> prio_zoneSlotActive[32][4];

// Switches a zone's contact output (the GPIO output address) on or off
// through GPO_ENABLE; lock: take the settings mutex around it.
uint32_t prop_setZoneContact(uint32_t zone, uint32_t slot, uint8_t on, int lock);
// Re-applies every stored GPO output to the board (after a snapshot).
uint32_t prop_refreshGpoOutputs();

// ---- the callbacks ----

uint32_t prop_setInputGain(prop_address_t, int16_t *pVal, int16_t *pNewVal);
uint32_t prop_setVolume(prop_address_t, int16_t *pVal, int16_t *pNewVal);
uint32_t prop_setVolMute(prop_address_t, uint8_t *pVal, uint8_t *pNewVal);
uint32_t prop_setAgcNg(prop_address_t, prop_agcNg_t *pVal, prop_agcNg_t *pNewVal);
uint32_t prop_setCompressor(prop_address_t, prop_compressor_t *pVal, prop_compressor_t *pNewVal);
uint32_t prop_setOutputLimiter(prop_address_t, prop_limiter_t *pVal, prop_limiter_t *pNewVal);
uint32_t prop_setFilter(prop_address_t, prop_filter_t *pVal, prop_filter_t *pNewVal);
uint32_t prop_setAfbFilters(prop_address_t, uint8_t *pVal, uint8_t *pNewVal, cmd_sendData_t *pSendData);
uint32_t prop_setAntiFeedbackProperties(prop_address_t, prop_antiFeedbackProperties_t *pVal,
                                        prop_antiFeedbackProperties_t *pNewVal);
uint32_t prop_setDelay(prop_address_t, prop_delay_t *pVal, prop_delay_t *pNewVal);
uint32_t prop_setAntiPhase(prop_address_t, uint8_t *pVal, uint8_t *pNewVal);
uint32_t prop_setLevelDetector(prop_address_t, int16_t *pVal, int16_t *pNewVal);
uint32_t prop_setGenerator(prop_generator_t *pVal, prop_generator_t *pNewVal);
uint32_t prop_setLinkedChannels(prop_address_t, prop_link_t *pVal, prop_link_t *pNewVal);

uint32_t prop_setZoneMixerGains(prop_address_t, prop_mixer_t *pVal, prop_mixer_t *pNewVal, cmd_sendData_t *pSendData);
uint32_t prop_setRoute(prop_address_t, int8_t *pVal, int8_t *pNewVal, cmd_sendData_t *pSendData);
uint32_t prop_setZoneMixerInputs(prop_address_t, prop_sourcemap_t *pVal, prop_sourcemap_t *pNewVal);
uint32_t prop_setZoneTalkover(prop_address_t, prop_talkOver_t *pVal, prop_talkOver_t *pNewVal);
uint32_t prop_setZonePriority(prop_address_t, prop_priority_t *pVal, prop_priority_t *pNewVal);
uint32_t prop_setZoneVoiceFileSettings(prop_address_t, prop_zoneVoiceFileSettings_t *pVal,
                                       prop_zoneVoiceFileSettings_t *pNewVal);

uint32_t prop_setMac(prop_mac_t *pVal, prop_mac_t *pNewVal);
uint32_t prop_setDeviceAddress(prop_cmdAddress_t *pVal, prop_cmdAddress_t *pNewVal);
uint32_t prop_setDeviceName(prop_address_t, prop_name_t *pVal, prop_name_t *pNewVal);
uint32_t prop_setGpioDirection(prop_address_t, uint8_t *pVal, uint8_t *pNewVal, cmd_sendData_t *pSendData);
uint32_t prop_setGpioType(prop_address_t, prop_gpoType_t *pVal, prop_gpoType_t *pNewVal, cmd_sendData_t *pSendData);
uint32_t prop_setGpioOutputConfig(prop_address_t, prop_gpoTrigger2_t *pVal, prop_gpoTrigger2_t *pNewVal);
// TRIGGER_VOLTAGE of a GPIO or GPI channel: the analog input configuration (16 for another group).
uint32_t prop_setGpioAnalogConfig(prop_address_t, prop_triggerVoltage_t *pVal, prop_triggerVoltage_t *pNewVal);
uint32_t prop_setGpoValue(prop_address_t, uint8_t *pVal, uint8_t *pNewVal);
uint32_t prop_setEnable(prop_address_t, uint8_t *pVal, uint8_t *pNewVal, cmd_sendData_t *pSendData);
uint32_t prop_setAecInput(prop_address_t, prop_aec_t *pVal, prop_aec_t *pNewVal);
uint32_t prop_setAdauDspEnable(prop_address_t, uint8_t *pVal, uint8_t *pNewVal);
uint32_t prop_setPhantom(prop_address_t, uint8_t *pVal, uint8_t *pNewVal);

// Pushes the whole store to the hardware once (start-up, after the restore):
// every persistent property in settings-file order through its callback with
// the stored value as both values; VERSION gets the running build's identity.
// The OR of all callback results.
uint32_t settings_refresh();
