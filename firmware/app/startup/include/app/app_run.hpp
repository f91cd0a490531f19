#pragma once
// Start-up, main loop and exit of the device application.
//
// app_run checks that it runs on its board, publishes the device identity,
// brings up the hardware, the property store, the settings, the IPC binding,
// audio and the worker threads in a fixed order (one function per step),
// runs the 100 ms main loop until a stop is requested and then shuts
// everything down in order.
#include "app/board_type.hpp"

#include <cstdint>
#include <string>

struct GuiPageTable;

// Which side of the board-type file "/tmp/dev_type" a build is: the writer
// asks the board MCU and publishes its answer; the reader waits for the file.
enum class app_boardTypeRole_e : uint8_t { reader, writer };

// What differs between the models' builds of the application.
struct app_model_t {
    const char *name;                    // "Vorn_F": the start-up's console lines
    const char *displayName;             // "Vorn F": the board-type error line
    const char *boardTypeText;           // the board-type file's whole text for this model
    uint8_t mcuBoardType;                // the fifth byte of the board MCU's information
    const char *deviceId;                // "device" of the identity file
    uint32_t deviceType;                 // own command device type (the I/O-board message)
    uint32_t otherDeviceType;            // the other model's device type
    app_boardTypeRole_e boardTypeRole;   // reads or writes the board-type file
    uint8_t ioBoardType;                 // the I/O-board type the build runs with (1 F, 2 U)
    uint8_t otherIoBoardType;            // the other model's I/O board: "does not match" rather than unknown
    const GuiPageTable &(*panelPages)(); // the front panel's page table (GUI_pagesF, GUI_pagesU)
};

// The models' builds (each defined by its model's library, app/vorn-f and
// app/vorn-u; a program links one).
extern const app_model_t app_modelF;
extern const app_model_t app_modelU;

// Program name (base name of argv[0] up to its first "_") and directory.
std::string app_programName(const char *argv0);

struct Config;
// The shared configuration main read (the IPC server's pid file).
void app_setConfig(const Config &config);

// Runs the application: 0 after an orderly stop; a fatal start-up failure
// ends the process with exit status 1; on the wrong board it sleeps for ever.
int app_run(char **argv, const app_model_t &model);

// Handler of SIGINT, SIGTERM and SIGTSTP: sets the stop flag; other signal
// numbers are ignored.
void app_onSignal(int signal);

// SIGSEGV handler: during the replay or the refresh of the settings the file
// in use is set aside (renamed, never deleted), so the next start does not
// replay it again; then the crash is logged, the process waits and ends with
// status 1. Only async-signal-safe calls.
void app_onSegfault(int signal);

// How long the crash handler waits before it ends the process (15 s; tests
// shorten it).
void app_setCrashDelayMs(uint32_t ms);

// ---- single steps, open to tests ----

// The MAC check of the start-up: when the board MCU's MAC differs from the
// network interface's, the interface gets the MCU's MAC (ip), the DHCP
// client is released and networking restarted, and the device reboots where
// that failed. A failed or all-zero MAC read skips the check.
void app_checkMac();

// Reads the MAC from the board MCU and publishes it (nothing for a failed or
// all-zero read). The caller holds the settings mutex.
void app_publishMac();
