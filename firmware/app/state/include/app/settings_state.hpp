#pragma once
// The settings life cycle as the modules see it: the state word, the
// snapshot flag, the settings mutex, the save deadline with its mutex, and
// the send contexts of changes the device makes itself. The settings mutex is
// the property store's own lock (properties/SettingsLock.hpp).
//
// Lock order: the settings mutex before the SHARC parameter mutex before the
// save-settings mutex (innermost, held only around the deadline).
#include "properties/SettingsLock.hpp"

#include <command/cmd_types.hpp>

#include <atomic>
#include <cstdint>
#include <pthread.h>

struct cmd_sendCfg_t;
struct cmd_sendData_t;

// Bits of settings_state.
enum settings_stateBit_e : uint32_t {
    eSettings_macChecked = 0x1,  // the word is set to 1 after the MAC check
    eSettings_restoring = 0x2,   // the restore phase runs
    eSettings_restored = 0x4,    // the restore phase has ended, whatever its result
    eSettings_replaying = 0x8,   // the settings file is replayed
    eSettings_replayed = 0x10,   // the replay is done
    eSettings_defaulting = 0x20, // the fallback defaults run
    eSettings_defaulted = 0x40,  // the fallback defaults have run
    eSettings_refreshing = 0x80, // the settings refresh runs
    eSettings_refreshed = 0x100, // the settings refresh has run
    eSettings_valid = 0x200,     // the settings are valid: saved at exit, kept after a crash,
                                 // SET_UPD records of other services are taken
};

// The settings life-cycle word (written under the settings mutex; atomic so a
// crash handler or a reader without the mutex sees a whole value).
extern std::atomic<uint32_t> settings_state;

// Set while a snapshot file is applied.
extern std::atomic<bool> snapshot_applying;

// The settings-file context: the save deadline and the mutex that guards it.
struct settings_file_t {
    uint32_t saveDeadline;     // monotonic ms after which the main loop saves; 0 = nothing pending
    pthread_mutex_t saveMutex; // the save-settings mutex
};
extern settings_file_t settings_file;

// Start-up: creates both mutexes (default attributes), clears the save
// deadline and installs prop_markChanged in prop_callbacks. 0, or -1 after
// " save settings mutex init failed" or " settings mutex init failed".
// Called once, before any thread that uses them starts.
int settings_stateInit();

// Arms the settings save: under the save-settings mutex the deadline becomes
// now (monotonic ms) + 3000, a result of 0 stored as 1. Returns 0.
uint32_t prop_markChanged();

// The save deadline as last armed (0 = nothing pending); read under its mutex.
uint32_t settings_saveDeadline();

// The device's default route: {applyAlways 1, withUpdate false, reserve 0, no request}.
cmd_sendCfg_t prop_defaultRoute();

// The route of the request being served: the IPC binding sets it (a copy is
// kept) before it hands a request to the request processor and clears it
// (null) afterwards.
void prop_setServedRoute(const cmd_sendCfg_t *route);

// The route of the device's own changes while the application runs and no
// request is being served: the default route with updates on (binary
// messages, 4 bytes reserve), so the change is announced to all listeners.
cmd_sendCfg_t prop_announceRoute();

// Fills a send context with zeros and the current route. Before the
// application runs: the default route (nothing is sent then anyway). While it
// runs: the served request's route, or the announcement route when no request
// is being served. Returns pData.
cmd_sendData_t *prop_initSendData(cmd_sendData_t *pData);

// Fills pData with zeros and copies the route from route (null: the default route).
cmd_sendData_t *prop_copySendData(const cmd_sendCfg_t *route, cmd_sendData_t *pData);
