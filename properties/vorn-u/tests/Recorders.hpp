// Property callbacks that record each call and store the value, as a real
// callback does once the hardware took it.
#pragma once

#include "properties/set/Callbacks.hpp"

#include <cstring>
#include <map>
#include <vector>

// ---- recording callbacks ----

struct CallRecord {
    uint16_t code;
    prop_address_t address;
};

// The members are static and so shared by all tests in the program. installRecorders() does not
// reset them, so a test that counts calls has to clear them first.
struct Recorder {
    static inline std::vector<CallRecord> calls;
    static inline std::map<uint16_t, uint32_t> failWith;     // code -> result of its callback
    static inline std::map<prop_address_t, uint32_t> failAt; // address -> result of its callback
    static inline int marks = 0;                             // stores made by the recording callbacks
    static inline int saves = 0;                             // prop_markChanged calls

    static uint32_t call(uint16_t code, prop_address_t address, void *stored, const void *value, size_t size) {
        // Logged before either failure lookup, so count() and called() also see a call that goes
        // on to fail.
        calls.push_back({code, address});
        auto it = failWith.find(code);
        // A result planned by code wins over one planned by address. Both return before the copy,
        // so the stored value and marks stay as they were.
        if (it != failWith.end()) {
            return it->second;
        }
        auto at = failAt.find(address);
        if (at != failAt.end()) {
            return at->second;
        }
        // The copy is bytewise, so T has to be trivially copyable and its padding travels along.
        // memmove also allows stored and value to overlap or be the same object.
        std::memmove(stored, value, size);
        ++marks;
        return 0;
    }
    static int count(uint16_t code) {
        int n = 0;
        for (const CallRecord &c : calls) {
            n += c.code == code;
        }
        return n;
    }
    static bool called(uint16_t code, prop_address_t address) {
        for (const CallRecord &c : calls) {
            if (c.code == code && c.address == address) {
                return true;
            }
        }
        return false;
    }
};

// The callback signature carries no property code, so the template fixes it at compile time and
// passes it on to the common log.
template <uint16_t Code, typename T> uint32_t recA(prop_address_t a, T *s, T *n) {
    return Recorder::call(Code, a, s, n, sizeof(T));
}
template <uint16_t Code, typename T> uint32_t recAS(prop_address_t a, T *s, T *n, cmd_sendData_t *) {
    return Recorder::call(Code, a, s, n, sizeof(T));
}
// Without an address of its own the call is logged under address 0, so called() and failAt have to
// use 0 for it.
template <uint16_t Code, typename T> uint32_t recV(T *s, T *n) {
    return Recorder::call(Code, 0, s, n, sizeof(T));
}
template <uint16_t Code, typename T> uint32_t recVS(T *s, T *n, cmd_sendData_t *) {
    return Recorder::call(Code, 0, s, n, sizeof(T));
}

inline void installRecorders() {
    prop_callbacks_t &c = prop_callbacks;
    // Starts from an empty table, so a callback an earlier test had set does not survive unless it
    // is assigned again below.
    c = prop_callbacks_t{};
    c.prop_markChanged = [] {
        ++Recorder::saves;
        return uint32_t(0);
    };
    // The number is the key under which calls are found again. If it differs from the property's
    // code, count() and failWith miss the callback and a test expecting no calls passes wrongly.
    c.prop_setVuValue = recA<10004, int8_t>;
    c.prop_setGenerator = recV<8200, prop_generator_t>;
    c.prop_setPhantom = recA<8100, uint8_t>;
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
    c.prop_setTimeserver = recVS<1005, prop_timeserver_t>;
    c.prop_setDeviceName = recA<7, prop_name_t>;
    c.prop_setDeviceAddress = recV<5, prop_cmdAddress_t>;
    c.prop_setIp = recV<4, prop_ip_t>;
    c.prop_setMac = recV<3, prop_mac_t>;
    c.prop_setLinkedChannels = recA<10005, prop_link_t>;
}
