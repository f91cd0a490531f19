#pragma once
// What the start-up of a hardware test application is made of: the model's
// data (the model-U build gives its own) and the steps and thread bodies of
// the other parts of the program. The program's main fills one record from
// its libraries; the start-up's tests give their own small parts.
//
// A step left empty is not run; a thread body left empty is a thread that
// cannot be started (the start-up's message for that thread follows).
#include "testapp/tapp_context.hpp"

#include <cstdint>

struct tcmd_context_t;

struct tapp_parts_t {
    // ---- the model ----
    const char *modelName;     // "Vorn_F": "Vorn_F wait for file", "Vorn_F detected"
    const char *boardDisplay;  // "Vorn F": "ERROR boardtype is not a Vorn F"
    const char *boardTypeText; // the board-type file's whole text: "eVORNMCU_Type_F"
    uint8_t mcuBoardType;      // the board MCU's board type (3 for Vorn F)
    bool detectsBoard;         // asks the board MCU and writes the board-type file (Vorn U)
                               // in place of waiting for it (Vorn F)
    uint32_t settingsLayout;   // the layout constant the settings block must have (111572)
    uint8_t ioBoardType;       // this model's I/O board (1)
    uint8_t otherIoBoardType;  // the other model's I/O board (2): "does not match"
    uint32_t deviceType;       // this model's device type (VORN_F)
    uint32_t otherDeviceType;  // the other model's (VORN_U)
    uint32_t gpioDirection;    // the I/O board's direction word, sent once after the pins
                               // are enabled and before the first poll (0: not sent)

    // ---- steps of other parts ----
    int (*gpioInit)();                                // board lines: 1 when every line was set up
    int (*startIoBoard)(tapp_context_t *);            // I/O-board identification and slot bring-up: 0 or a fault
    void (*resetConverters)(tapp_context_t *);        // the slot converters' reset and read-back after the cores start
    void (*unmuteOutputs)(tapp_context_t *);          // the analog outputs unmuted once the DSP is ready
    void (*muteOutputs)(tapp_context_t *);            // the analog outputs muted at exit
    uint32_t (*pollInputs)(int force);                // the digital inputs read and published
    void (*installWriters)(void (*scheduleSave)());   // the property writers into the model's apply table
    void (*installPaging)();                          // the paging engine's DSP side
    void (*prepareMonitor)(tcmd_context_t *messages); // what "Usrmain" reaches: the link, the MCU hooks
    int (*startDante)();
    void (*stopDante)();                     // the Dante module link
    int (*frontInit)();                      // the front panel's hardware
    void (*buildPages)();                    // the test pages
    void *(*updateRecord)(tapp_context_t *); // fills the "Update" thread's record, gives it
    void (*stopPanel)();                     // the panel's threads stopped at exit

    // ---- thread bodies ----
    thread_body_t agc;       // "Agc"
    thread_body_t audio;     // "Audio"
    thread_body_t paging;    // "Paging"
    void *pagingArg;         // its argument (the paging table)
    thread_body_t prio;      // "Prio"
    thread_body_t ioEvents;  // "Usrdai"
    thread_body_t monitor;   // "Usrmain"
    thread_body_t network;   // "Handle ip"
    thread_body_t update;    // "Update"
    thread_body_t publisher; // "Handle properties"
};
