#pragma once
// The three threads that watch the audio hardware while the device runs:
//   "Audio"   (1 ms)  relays the SHARC cores' event log and publishes the
//                     anti-feedback filters the DSP has placed;
//   "Usrmain" (10 ms) status LEDs, core states and interrupt counters, board
//                     MCU interrupts, dropped frames and load figures;
//   "Usrdai"  (10 ms) I/O-board interrupts and the converter check.
// Each body is one pass function (tests drive passes one by one) plus a thin
// loop run through Thread::start.
#include "app/notify_load.hpp"
#include "daibrd/dai_cmd.hpp"
#include "utilities/Thread.hpp"

#include <cstdint>

struct VORNMCU_Handler_t;
struct AUMAIN_Handler_t;

// ---- "Audio" ----
constexpr uint32_t AUDIO_AFB_PERIOD = 200; // passes between anti-feedback publications

struct audio_threadState_t {
    uint32_t pass = 0;
};
void audio_threadPass(audio_threadState_t *state);
// Publishes the DSP's anti-feedback filters that differ from the store
// (only while the settings are valid and no snapshot is loading).
void audio_publishAntiFeedback();
// Body of "Audio" (argument: the audio handler).
void *audio_thread(Thread *thread);

// ---- "Usrmain" ----
struct usrmain_state_t {
    uint32_t pass = 0;
    uint32_t tick = 0;
    uint32_t coreState[2] = {0, 0};
    uint32_t coreIrq[2] = {0, 0};
    bool primed = false;
    app_load_t load{};
};
// pMcu: the board MCU handle (null: its interrupt is not processed).
void usrmain_threadPass(usrmain_state_t *state, VORNMCU_Handler_t *pMcu);
// Body of "Usrmain" (argument: the application context).
void *usrmain_thread(Thread *thread);

// Once a second: dropped frames, core loads (accumulators cleared), ARM load,
// then the LOAD notification.
void MCDATA_collectStatistics(app_load_t *load);
// Forgets the remembered dropped-frame counters (the next call primes them).
void MCDATA_resetStatistics();
// A core load accumulator (in ms of processing) as the load figure
// (tenths of a percent): NaN and negative values give 0, huge ones the
// 32-bit maximum.
uint32_t MCDATA_loadFigure(float accumulator);

// ---- "Usrdai" ----
constexpr uint32_t USRDAI_CHECK_PERIOD = 101; // passes between converter checks

struct usrdai_state_t {
    uint32_t pass = 0;
    uint8_t stackStatus = 0; // last successful reads
    uint8_t pllStatus = 0;
};
void usrdai_threadPass(usrdai_state_t *state, DAIBRD_Handler_t *pIoBoard, AUMAIN_Handler_t *pAudio);
// The I/O-board interrupt bits in intStatus, handled in order.
void usrdai_handleInterrupt(usrdai_state_t *state, DAIBRD_Handler_t *pIoBoard, uint16_t status);
// The converter check: start-up reason, every present ADC and DAC.
void usrdai_checkConverters(DAIBRD_Handler_t *pIoBoard, AUMAIN_Handler_t *pAudio);
// Body of "Usrdai" (argument: the application context).
void *usrdai_thread(Thread *thread);
