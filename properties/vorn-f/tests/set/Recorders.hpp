// Model F's property callbacks recording each call through the engine's call
// recorder; they store the value, as a real callback does once the hardware took it.
#pragma once

#include "properties/set/Callbacks.hpp"
#include "properties/testing/CallRecorder.hpp"

// ---- recording callbacks (the engine's call recorder) ----

using prop::testing::CallRecord;
using Recorder = prop::testing::CallRecorder;

template <uint16_t Code, typename T> uint32_t recA(prop_address_t a, T *s, T *n) {
    return Recorder::call(Code, a, s, n, sizeof(T));
}
// The send context is left unnamed because recording needs none, so this recorder adds no updates
// itself.
template <uint16_t Code, typename T> uint32_t recAS(prop_address_t a, T *s, T *n, cmd_sendData_t *) {
    return Recorder::call(Code, a, s, n, sizeof(T));
}
// Callbacks without an address are recorded under address 0, which is how tests must look them up.
template <uint16_t Code, typename T> uint32_t recV(T *s, T *n) {
    return Recorder::call(Code, 0, s, n, sizeof(T));
}
template <uint16_t Code, typename T> uint32_t recVS(T *s, T *n, cmd_sendData_t *) {
    return Recorder::call(Code, 0, s, n, sizeof(T));
}

inline void installRecorders() {
    prop_callbacks_t &c = prop_callbacks;
    // Clearing the table first drops callbacks from an earlier test, and entries not assigned
    // below stay empty.
    c = prop_callbacks_t{};
    c.prop_markChanged = [] {
        // Requests to save are counted apart from the property calls, so they do not disturb the
        // call counts.
        ++Recorder::saves;
        return uint32_t(0);
    };
    c.prop_setVuValue = recA<10004, int8_t>;
    c.prop_setGenerator = recV<8200, prop_generator_t>;
    c.prop_setPhantom = recA<8100, uint8_t>;
    c.prop_setAdauDspEnable = recA<6801, uint8_t>;
    c.prop_setAecInput = recA<6800, prop_aec_t>;
    c.prop_setZoneVoiceFileSettings = recA<6603, prop_zoneVoiceFileSettings_t>;
    c.prop_setZonePriority = recA<6602, prop_priority_t>;
    c.prop_setZoneTalkover = recA<6601, prop_talkOver_t>;
    c.prop_setLevelDetector = recA<6600, int16_t>;
    c.prop_setAntiPhase = recA<6401, uint8_t>;
    c.prop_setDelay = recA<6400, prop_delay_t>;
    c.prop_setAntiFeedbackProperties = recA<6202, prop_antiFeedbackProperties_t>;
    c.prop_setAfbFilters = recAS<6201, uint8_t>;
    c.prop_setFilter = recA<6200, prop_filter_t>;
    c.prop_setOutputLimiter = recA<6008, prop_limiter_t>;
    c.prop_setPagingZoneSettings = recA<6007, prop_pagingVolume_t>;
    c.prop_setCompressor = recA<6006, prop_compressor_t>;
    c.prop_setAgcNg = recA<6005, prop_agcNg_t>;
    c.prop_setVolMute = recA<6002, uint8_t>;
    // The compiler checks the value type but not the code: volume and input gain both take
    // int16_t, so swapped numbers would still build and record wrongly.
    c.prop_setVolume = recA<6001, int16_t>;
    c.prop_setInputGain = recA<6000, int16_t>;
    c.prop_setZoneMixerInputs = recA<5002, prop_sourcemap_t>;
    c.prop_setRoute = recAS<5001, int8_t>;
    c.prop_setZoneMixerGains = recAS<5000, prop_mixer_t>;
    c.prop_setEnable = recAS<4001, uint8_t>;
    c.prop_setSubscriptionSettings = recA<10001, prop_subscriptionSettings_t>;
    c.prop_setGpoValue = recA<3006, uint8_t>;
    c.prop_setGpioOutputConfig = recA<3005, prop_gpoTrigger2_t>;
    c.prop_setGpioType = recAS<3004, prop_gpoType_t>;
    c.prop_setGpioAnalogConfig = recA<3002, prop_triggerVoltage_t>;
    c.prop_setGpioDirection = recAS<3000, uint8_t>;
    c.prop_setTimeserver = recVS<1005, prop_timeserver_t>;
    c.prop_setDeviceName = recA<7, prop_name_t>;
    c.prop_setDeviceAddress = recV<5, prop_cmdAddress_t>;
    c.prop_setIp = recV<4, prop_ip_t>;
    c.prop_setMac = recV<3, prop_mac_t>;
    c.prop_setLinkedChannels = recA<10005, prop_link_t>;
}
