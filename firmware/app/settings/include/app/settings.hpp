#pragma once
// The settings file of the device application: "/mnt/settings/vorn.sav", a
// plain run of command records (one per stored property, in the property
// walk's order, no header), its backup copy "vorn.bak" and the override
// "vorn.load" that, when present at start-up, is loaded in place of it.
//
// Both files are replaced crash-safe: the whole image goes to a temporary
// file in the settings folder, is synced and renamed over the old file, and
// the folder is synced. The image is built under the settings mutex and
// written after its release, so a save holds back request handling only for
// the time it takes to serialise the store. At start-up the record heads of
// the file are checked before it is replayed: a settings file that is
// missing, empty or cut gives way to a whole backup copy.
//
// The save deadline (settings_file, prop_markChanged) lives in
// app/settings_state.hpp; settings_saveIfDue is the main loop's look at it.
#include "app/settings_state.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

// ---- files ----

// The three files below the file-system root (ORVEX_ROOT).
std::string settings_savPath();  // "/mnt/settings/vorn.sav"
std::string settings_bakPath();  // "/mnt/settings/vorn.bak"
std::string settings_loadPath(); // "/mnt/settings/vorn.load"

// ---- writer ----

// Writes the whole settings file; with backup true the backup copy is then
// replaced by the same image. Takes the settings mutex itself (the caller
// must not hold it) for building the image only. 0, or 1024 when the file
// could not be written whole (the previous file then stays as it was).
uint32_t settings_save(bool backup);

// What the last settings_save did: how long it held the settings mutex (the
// image is built under it, the files are written after its release) and
// how long it took as a whole, in microseconds, and the image's size.
struct settings_saveStats_t {
    uint32_t mutexHeldUs = 0;
    uint32_t totalUs = 0;
    size_t bytes = 0;
};
settings_saveStats_t settings_lastSaveStats();

// The settings image of the current store: every stored property as one
// record, in the walk's order. The caller holds the settings mutex.
std::string settings_image();

// ---- reader ----

// Replays one settings file into the store as internal SET requests (level
// 50, values clamped), records of unknown properties skipped. The caller holds
// the settings mutex and has set prop_hwApply false. 0; 256 when the file
// cannot be opened, is empty or unreadable; 512 when it is too large to take
// in; else the replay's flags (32: cut inside a record head, 16: a record's
// list runs past the end). Sets 0x8 in settings_state while it replays and
// 0x10 when done; then runs the MAC hook (settings_setMacHook).
uint32_t settings_restore(const char *path);

// The action run at the end of every restore that opened its file: the
// application reads the board's MAC and publishes it (a failed or zero read
// publishes nothing). Empty by default.
void settings_setMacHook(std::function<void()> hook);

// ---- the record heads of a file ----

// What a look at the record heads of a settings file found.
struct settings_fileCheck_t {
    bool exists = false; // the file could be opened
    bool whole = false;  // non-empty, and the records end exactly at the end of the file
    size_t size = 0;     // bytes
    size_t records = 0;  // whole records before the end or the first cut
};

// Walks the record heads of the file at path without applying anything.
settings_fileCheck_t settings_checkFile(const std::string &path);

// ---- start-up ----

// Which file the start-up replays.
enum settings_source_e : uint8_t {
    eSettingsSrc_sav = 0,  // vorn.sav (also when nothing usable exists: the restore then reports 256)
    eSettingsSrc_bak = 1,  // vorn.bak, because vorn.sav is missing, empty or cut and the copy is whole
    eSettingsSrc_load = 2, // the override vorn.load
};

struct settings_choice_t {
    settings_source_e source = eSettingsSrc_sav;
    std::string path;
    settings_fileCheck_t check; // what the look at the chosen file found
};

// The start-up's choice: vorn.load when it exists; else vorn.sav when it is
// whole; else vorn.bak when it is whole (logged as a warning); else vorn.sav.
// Left-over temporary files of an interrupted save are removed.
settings_choice_t settings_chooseFile();

// The file the start-up replays, for the crash handler (set by
// settings_startupRestore; empty before).
const char *settings_fileInUse();

// The settings part of the start-up (called with the settings mutex held and
// prop_hwApply false, after the defaults were set): chooses the file and
// replays it. The caller falls back to the defaults when the result is 256 or
// 512.
struct settings_startup_t {
    settings_choice_t choice;
    uint32_t result = 0; // settings_restore's result
};
settings_startup_t settings_startupRestore();

// After the settings refresh, without the settings mutex: when the refresh
// succeeded the settings file and its backup copy are written anew and an
// override that was loaded is removed ("remove %s" on failure). When it
// failed nothing happens, so an override is loaded again at the next start.
// Returns settings_save's result (0 when nothing was saved).
uint32_t settings_startupCommit(const settings_startup_t &startup, bool refreshOk);

// For the SIGSEGV handler (async-signal-safe: only rename). During a replay
// or refresh (0x8 or 0x80 in settings_state) the file in use is renamed to
// "<name>.crash" so the next start does not replay it again; nothing is ever
// deleted. Returns true when a file was set aside.
bool settings_setAsideAfterCrash();

// ---- save trigger ----

// The main loop's look at the save deadline: when one is pending and lies
// before nowMs (monotonic milliseconds, compared by difference), it is
// cleared and the settings are saved with backup. Returns true when it saved.
bool settings_saveIfDue(uint32_t nowMs);
