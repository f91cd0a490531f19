#pragma once
// The three threads that watch the audio hardware while the device runs:
//   "Audio"   (1 ms)  relays the SHARC cores' event log and publishes the
//                     anti-feedback filters the DSP has placed;
//   "Usrmain" (10 ms) status LEDs, core states and interrupt counters, board
//                     MCU interrupts, dropped frames and load figures;
//   "Usrdai"  (10 ms) I/O-board interrupts and the converter check.
// Each body is one pass function (tests drive passes one by one) plus a thin
// loop run through Thread::start. What a thread needs of the application is
// given to it when it is started (its argument); nothing is set globally.
#include "audio/AudioHost.hpp"
#include "daibrd/dai_cmd.hpp"
#include "mcu/McuAppHooks.hpp"
#include "utilities/Thread.hpp"

#include <cstdint>

struct VORNMCU_Handler_t;
struct AUMAIN_Handler_t;

// ---- "Audio" ----
constexpr uint32_t AUDIO_AFB_PERIOD = 200; // passes between anti-feedback publications

struct audio_threadState_t {
    uint32_t pass = 0;
};
void audio_threadPass(audio_threadState_t *state, AudioHost &host);
// Publishes the DSP's anti-feedback filters that differ from the store
// (only while the host allows it: settings valid, no snapshot loading).
void audio_publishAntiFeedback(AudioHost &host);
// Body of "Audio" (argument: the AudioHost).
void *audio_thread(Thread *thread);

// ---- "Usrmain" ----
struct usrmain_state_t {
    uint32_t pass = 0;
    uint32_t tick = 0;
    uint32_t coreState[2] = {0, 0};
    uint32_t coreIrq[2] = {0, 0};
    bool primed = false;
    audio_load_t load{};
};
// What "Usrmain" is started with: the board MCU with the application's hooks
// for its news, and the host that takes the load figures.
struct usrmain_links_t {
    VORNMCU_Handler_t *pMcu; // null: the MCU's interrupt is not processed
    VORNMCU_AppHooks &mcuHooks;
    AudioHost &host;
};
void usrmain_threadPass(usrmain_state_t *state, usrmain_links_t &links);
// Body of "Usrmain" (argument: a usrmain_links_t that outlives the thread).
void *usrmain_thread(Thread *thread);
// Names the record "Usrmain" and starts the body with links: Thread::start's result.
int usrmain_startThread(Thread &thread, usrmain_links_t &links);

// Once a second: dropped frames, core loads (accumulators cleared), ARM load,
// then the figures to the host's load sink.
void MCDATA_collectStatistics(audio_load_t *load, AudioHost &host);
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
// Body of "Usrdai" (argument: the audio handler, whose I/O board it serves).
void *usrdai_thread(Thread *thread);
// Names the record "Usrdai" and starts the body for audio: Thread::start's result.
int usrdai_startThread(Thread &thread, AUMAIN_Handler_t &audio);
