#pragma once
// "Update" (tmon_updateThread, declared in tapp_context.hpp; argument the
// update record): 5 s after its start, and then every second, it reads the
// first line of the running-release file and of the offered-update file.
// When both are non-empty and differ, the update is offered once: the flag
// goes to 1 and the hook is called. It goes back to 0 when the lines agree,
// one is empty or a file cannot be opened; only then can the next
// difference offer again.
#include <cstdint>
#include <mutex>

inline constexpr unsigned TMON_LINE_SIZE = 100; // a line keeps at most 99 characters
inline constexpr unsigned TMON_PATH_SIZE = 255;
inline constexpr uint32_t TMON_UPDATE_FIRST_MS = 5000;
inline constexpr uint32_t TMON_UPDATE_PERIOD_MS = 1000;

struct tmon_update_t;
// Called (outside the record mutex, on the "Update" thread) when an update
// is offered. The front panel installs its switch to the update page here.
using tmon_offeredHook_t = void (*)(tmon_update_t *record, void *arg);

struct tmon_update_t {
    char release[TMON_LINE_SIZE]; // the running release, first line
    char offered[TMON_LINE_SIZE]; // the offered update, first line
    char releaseDir[TMON_PATH_SIZE];
    char releaseFile[TMON_PATH_SIZE];
    char offerDir[TMON_PATH_SIZE];
    char offerFile[TMON_PATH_SIZE];
    uint32_t offeredFlag; // 1 while an update is offered
    tmon_offeredHook_t hook;
    void *hookArg;
    std::mutex mutex; // the record mutex: lines, flag and hook
};

// The process's update record.
tmon_update_t &tmon_updateRecord();

// Fills record for the device: "/var/volatile" with "orvex-release" and
// "orvex-updates" (below the root), lines empty, flag 0. The hook is kept.
void tmon_fillUpdate(tmon_update_t *record);

struct tapp_context_t;
// The start-up's form: fills the process's record and gives it (the
// argument of "Update").
void *tmon_prepareUpdate(tapp_context_t *context);

// Installs the hook called when an update is offered (nullptr: none).
void tmon_setOfferedHook(tmon_update_t *record, tmon_offeredHook_t hook, void *arg);

// What the Update page shows: copies both lines (each TMON_LINE_SIZE bytes)
// under the record mutex and returns the update-offered flag.
uint32_t tmon_updateLines(tmon_update_t *record, char *release, char *offered);

// One pass of "Update": reads both files and offers a new difference.
// True when this pass offered the update (the hook was called).
bool tmon_updatePass(tmon_update_t *record);
