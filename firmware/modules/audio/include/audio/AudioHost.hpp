#pragma once
// What the audio threads need of the device application, given to them when
// they are made:
//   - the property store's side of the anti-feedback publication of "Audio":
//     the store's lock, whether publishing is allowed now (the settings are
//     valid and no snapshot is being applied) and the send context of the
//     device's own changes;
//   - the load sink of "Usrmain": the three load figures once a second.
// The application implements it over its settings state and its LOAD
// notification; tests use audio::testing::RecordingAudioHost.
//
// AudioHost is a lockable (lock/unlock), so std::lock_guard holds the store.
#include "properties/SendContext.hpp"

#include <cstdint>

// Load figures in tenths of a percent.
struct audio_load_t {
    uint32_t core1; // SHARC core 1
    uint32_t core2; // SHARC core 2
    uint32_t arm;   // ARM CPU
};

class AudioHost {
public:
    virtual ~AudioHost() = default;

    // ---- the property store ----
    virtual void lock() = 0;
    virtual void unlock() = 0;
    // The settings are valid and no snapshot is being applied.
    virtual bool publishAllowed() const = 0;
    // The send context of a change the device makes itself.
    virtual void initSendData(cmd_sendData_t *sendData) = 0;

    // ---- the load sink ----
    virtual void notifyLoad(const audio_load_t &load) = 0;
};
