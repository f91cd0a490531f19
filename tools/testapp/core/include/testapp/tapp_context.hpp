#pragma once
// What the threads of the hardware test application share about the device:
// one static record, zeroed by the program entry before the start-up
// sequence fills it. Written during start-up, read by the worker threads.
#include "adau/adau1466.hpp"
#include "mcu/vorn_mcu.hpp"
#include "sharc/SharcCore.hpp"
#include "utilities/Thread.hpp"

#include <atomic>
#include <cstdint>

struct tapp_context_t {
    char programDir[255];  // directory of the executable; SHARC images are looked up here
    char programName[257]; // base name of argv[0], cut at its first "_"
    // Last start-up fault: 128 GPIO, 32 core 1, 64 core 2, 1024 no DSP window
    // (assigned); 0x800 an MCU read failed, 0x400 unknown I/O-board type (or-ed).
    std::uint32_t status;
    std::uint32_t componentMask; // 31 with the Dante module, 29 without
    std::uint32_t dantePresent;  // 1 when the Dante module is fitted
    std::atomic<std::uint32_t> dspState; // 2 window mapped, 3 and 4 while the cores start
    struct_adau1466_t *adau[2];
    sharc::SharcCore *sharcCore[2];
    std::uint8_t ioFwVersion[4];
    std::uint8_t ioBoardType; // 1 model-F board, 2 model-U board
    std::uint8_t ioHwVersion;
    VORNMCU_Handler_t mcu;
    VORNMCU_HWinfo_t boardInfo;
    VORNMCU_FW_version_t mcuFwVersion;
    VORNMCU_MAC_u mac;
    std::uint8_t serial[8];
    std::uint32_t mcuRetries;
    std::atomic<std::uint32_t> running; // 1 once every thread is started
};

// The one instance of the program.
tapp_context_t &tapp_context();
// Zeroes the instance (the program entry, and tests between cases).
void tapp_resetContext();

// The thread record of the test application is the device's worker record.
using tthread_t = Thread;

// Starts a named thread (the name stored with thrd_setName before): 0, or -1.
int tthread_start(tthread_t *record, thread_body_t body, bool joinable, void *argument);
// Stops a thread as the orderly exit does: stop request, join a joinable one.
void tthread_stop(tthread_t *record);
// Initialises a mutex with the robust attribute: 0 or -1.
int tmutex_initRobust(pthread_mutex_t *mutex);

// The bodies of the worker threads, each from its own module. A body gets its
// record; its argument is record->arg.
void *taudio_agcThread(Thread *thread);   // "Agc", argument the context
void *taudio_audioThread(Thread *thread); // "Audio", argument the context
void *tio_eventThread(Thread *thread);    // "Usrdai", argument the context
void *tpage_thread(Thread *thread);       // "Paging", argument the paging table
void *tprio_thread(Thread *thread);       // "Prio"
void *tmon_thread(Thread *thread);        // "Usrmain", argument the context
void *tmon_updateThread(Thread *thread);  // "Update", argument the update record
void *tnet_thread(Thread *thread);        // "Handle ip"
