#pragma once
// The settings file of the test application (saved.bin) and its preset
// (preset1.bin): one record per stored property in the description's walk
// order, the property's list behind the record head (address, code, list
// length; big-endian), no header or checksum. The production audio test menu
// swaps whole files of this form, so its bytes are fixed.
//
// Lock order: the image mutex (tprop_settings.mutex) first; a save takes only
// it and writes the file after releasing it, so it is never entered with the
// save deadline's mutex held.

#include "testapp/tcmd_values.hpp"

#include <utilities/InterfaceMac.hpp>

#include <cstdint>
#include <string>

/// Where the files lie (below the process's root folder).
struct tset_paths_t {
    std::string dir;    ///< "/mnt/settings"
    std::string saved;  ///< ".../saved.bin"
    std::string preset; ///< ".../preset1.bin"
};
tset_paths_t tset_paths();

/// What a restore needs of the application besides the model.
struct tset_env_t {
    /// The I/O board found at start-up: 1 this firmware's, 2 the other model's.
    uint8_t (*boardType)() = nullptr;
    /// The interface whose hardware address is the device's MAC ("br0" or "eth0").
    const char *(*macInterface)() = nullptr;
    /// Announces the restored own address (device type << 16 | index).
    void (*sendAddress)(uint64_t address) = nullptr;
    /// Prints one line of the application (the board mismatch).
    void (*print)(const char *line) = nullptr;
    /// Reads an interface's hardware address (null: the kernel's, six zero
    /// bytes when it cannot be read).
    orvex::MacAddress (*readMac)(const std::string &interface) = nullptr;
};

/// Installs the application's environment (null: board 1, "br0", nothing
/// announced, lines to stdout).
void tset_setEnv(const tset_env_t *env);

/// Writes the image of the settings to saved.bin, crash-safe (temporary file,
/// fsync, rename, fsync of the folder); the settings folder is never created.
/// 0, or 1024 on any failure (the old file then stays whole).
uint32_t tset_save();

/// How long the last save held the image mutex, in microseconds.
uint32_t tset_lastSaveHeldUs();

/// The image a save would write, built under the image mutex.
std::string tset_image();

/// Restores the settings from path (null: saved.bin): board check, the
/// records replayed strictly at level 50, the interface MAC and the running
/// VERSION, the defaults when the file could not be read, then every stored
/// value pushed to the hardware once. 1024 when the board does not fit or the
/// defaults fail; else the OR of the re-apply results and of what went wrong
/// in the file (a damaged saved.bin is renamed aside to saved.bin.bad).
uint32_t tset_restore(const char *path);

/// The file walk alone, over bytes: the records replayed strictly at level 50
/// into the image (the caller holds the image mutex). The walk's result.
uint32_t tset_replay(const uint8_t *data, std::size_t length);

/// The preset when preset1.bin exists (the restore's result), else the
/// factory values carried out as changes (1024 when they failed); the MAC is
/// read from the interface afterwards either way.
uint32_t tset_loadPreset();

/// Removes the update list (/var/volatile/orvex-updates). 0.
uint32_t tupd_removeUpdateList();
inline uint32_t tupd_removeOfferFile() {
    return tupd_removeUpdateList();
}
