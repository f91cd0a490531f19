#pragma once
// The configurator's work: rebuild the browser's database from the exported
// configuration and users, apply the fixed root, branding and rules, run the
// browser and export configuration and users again when it stops.
#include <atomic>
#include <chrono>
#include <cstdint>

#include "BrowserCommands.hpp"
#include "BrowserPaths.hpp"
#include "Program.hpp"

namespace fbsetup {

// How long a browser may take to end on SIGTERM before it is killed.
inline constexpr std::chrono::milliseconds kStopGrace{5'000};
// How often the main thread looks at the keep-running flag.
inline constexpr std::chrono::milliseconds kLookInterval{100};

// Where the exports are written before they replace the settings files.
inline constexpr const char *kConfigExportTemp = ".cfg-export.json";
inline constexpr const char *kUsersExportTemp = ".users-export.json";

struct ImportResult {
    uint32_t result = eErr_flag_ok; // of the preparation and the stop before
    uint32_t config = eErr_flag_failed;
    uint32_t users = eErr_flag_failed;
};

class Setup {
public:
    Setup(orvex::CommandRunnerInterface &runner, BrowserPaths paths);

    // The main sequence: prepare, configure, run the browser until
    // keepRunning is cleared, stop it and export. Returns the exit status.
    int run(const std::atomic<bool> &keepRunning);

    // Stops the browser if it runs (SIGTERM, SIGKILL past the grace) and
    // exports when the database exists, whether or not the browser ran.
    uint32_t stop();
    // Exports configuration and users; deletes the database after both.
    uint32_t exportSettings();
    // Stop of a running browser, private folder, defaults, then both imports
    // into a fresh database.
    ImportResult import();
    // Root, branding, rules; exports when all went through.
    uint32_t configure();

    const os::Program &browser() const { return m_browser; }

private:
    uint32_t rules();

    BrowserPaths m_paths;
    BrowserCommands m_commands;
    os::Program m_browser;
};

} // namespace fbsetup
