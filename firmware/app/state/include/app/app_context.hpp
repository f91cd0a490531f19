#pragma once
// The application context: the one record of the device application's run
// state that the start-up, the main loop, the exit handler and the hardware
// modules share.
//
// The start-up clears it (app_resetContext) before anything else, sets
// app_running once its last thread runs and reads the stop flag once per
// round of the main loop. The flags are atomics: signal handlers, the board
// MCU's event handling and every sender read or write them from their own
// threads.
#include <atomic>
#include <cstdint>

struct VORNMCU_Handler_t;
struct AUMAIN_Handler_t;
struct DAIBRD_Handler_t;

// Error flags of the start-up (app_context_t::errorFlags).
enum app_errorFlag_e : uint32_t {
    eApp_err_gpio = 128, // a board line could not be requested or set
};

// I/O-board types (app_context_t::ioBoardType), as the audio start-up reads them.
enum app_ioBoardType_e : uint8_t {
    eApp_ioBoard_none = 0,
    eApp_ioBoard_F = 1, // model-F I/O board
    eApp_ioBoard_U = 2, // model-U I/O board
};

struct app_context_t {
    std::atomic<bool> stop{false};            // leave the main loop (signals, power button)
    std::atomic<bool> shutdownRequest{false}; // set with stop by the power button
    std::atomic<bool> exitByButton{false};    // the exit handler ends with a power-off
    // Set once every start-up step is done; nothing is sent before (the board
    // MCU module takes it through VORNMCU_setAppHooks).
    std::atomic<bool> app_running{false};
    std::atomic<uint8_t> ioBoardType{eApp_ioBoard_none}; // app_ioBoardType_e, set by the audio start-up
    std::atomic<uint32_t> errorFlags{0};                 // app_errorFlag_e bits
    // Handles the start-up creates; owned by their modules, null until then.
    VORNMCU_Handler_t *pMcu = nullptr;
    AUMAIN_Handler_t *pAudio = nullptr; // the audio handler with the DAC handles
    DAIBRD_Handler_t *pIoBoard = nullptr;
};

// The one context of the process.
extern app_context_t App_Hdlr;

// Clears every field of the context (start of the start-up; tests).
void app_resetContext();

// Requests the end of the main loop; with shutdown also the power-off the
// power button asks for.
void app_requestStop(bool shutdown);
