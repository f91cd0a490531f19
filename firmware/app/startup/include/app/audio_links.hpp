#pragma once
// What the device application gives the audio module and the board MCU's
// interrupt processing when it makes them: the audio threads' host over the
// settings state, the settings mutex and the LOAD notification, and the MCU
// hooks over the application context's flags.
#include "audio/AudioHost.hpp"
#include "mcu/McuAppHooks.hpp"

class AppAudioHost final : public AudioHost {
public:
    void lock() override;
    void unlock() override;
    bool publishAllowed() const override;
    void initSendData(cmd_sendData_t *sendData) override;
    void notifyLoad(const audio_load_t &load) override;
};

// The process's instances; they live as long as the process.
AppAudioHost &app_audioHost();
VORNMCU_AppHooks &app_mcuHooks();
