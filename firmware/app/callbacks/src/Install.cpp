// Fills prop_callbacks with the device application's callbacks.
#include "Common.hpp"

// Points the slots of the global prop_callbacks at the application's setters. Slots are written
// one at a time through a reference, so those that another module has filled keep their value.
// settings_refresh calls through the same table and skips an empty slot with result 0, so this has
// to run before the refresh or the stored values do not reach the setters.
void prop_installCallbacks() {
    prop_callbacks_t &c = prop_callbacks;
    c.prop_markChanged = prop_markChanged;
    c.prop_setGenerator = prop_setGenerator;
    c.prop_setPhantom = prop_setPhantom;
    c.prop_setZoneVoiceFileSettings = prop_setZoneVoiceFileSettings;
    c.prop_setZonePriority = prop_setZonePriority;
    c.prop_setZoneTalkover = prop_setZoneTalkover;
    c.prop_setLevelDetector = prop_setLevelDetector;
    c.prop_setAntiPhase = prop_setAntiPhase;
    c.prop_setDelay = prop_setDelay;
    c.prop_setAntiFeedbackProperties = prop_setAntiFeedbackProperties;
    c.prop_setAfbFilters = prop_setAfbFilters;
    c.prop_setFilter = prop_setFilter;
    c.prop_setOutputLimiter = prop_setOutputLimiter;
    c.prop_setCompressor = prop_setCompressor;
    c.prop_setAgcNg = prop_setAgcNg;
    c.prop_setVolMute = prop_setVolMute;
    c.prop_setVolume = prop_setVolume;
    c.prop_setInputGain = prop_setInputGain;
    c.prop_setZoneMixerInputs = prop_setZoneMixerInputs;
    c.prop_setRoute = prop_setRoute;
    c.prop_setZoneMixerGains = prop_setZoneMixerGains;
    c.prop_setEnable = prop_setEnable;
    c.prop_setGpoValue = prop_setGpoValue;
    c.prop_setGpioOutputConfig = prop_setGpioOutputConfig;
    c.prop_setGpioType = prop_setGpioType;
    c.prop_setGpioAnalogConfig = prop_setGpioAnalogConfig;
    c.prop_setDeviceName = prop_setDeviceName;
    c.prop_setDeviceAddress = prop_setDeviceAddress;
    c.prop_setMac = prop_setMac;
    c.prop_setLinkedChannels = prop_setLinkedChannels;
    // The slots only the model has.
#define APP_INSTALL_OWN(code, slot, T, form) c.slot = slot;
    // The model's list expands APP_INSTALL_OWN once per entry. Only the slot name is used here, so
    // each entry needs a function of exactly that name; the code, type and form serve the switch
    // in the settings refresh.
    PROP_MODEL_OWN_CALLBACKS(APP_INSTALL_OWN)
#undef APP_INSTALL_OWN
    // Filled by their own module: IP and TIMESERVER (network and time).
}
