// Saving and restoring the settings file, the start-up's use of both and the
// main loop's save trigger.
//
// A save serialises the store into memory under the settings mutex and writes
// that image after releasing it, through Path::write (temporary file in the
// settings folder, fsync, rename, fsync of the folder). Saves may come from
// the main thread and the front panel at once; a generation number taken with
// the image keeps an older image from replacing a newer one on disk.
#include "app/settings.hpp"
#include "settings_internal.hpp"

#include <log/Assert.hpp>
#include <log/Log.hpp>
#include <properties/Model.hpp>
#include <properties/SettingsFile.hpp>
#include <properties/SettingsRecords.hpp>
#include <utilities/ErrorFlags.hpp>
#include <utilities/Path.hpp>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>

namespace {

std::function<void()> &macHook() {
    static std::function<void()> hook;
    return hook;
}

// Orders the writes of concurrent saves.
struct WriteOrder {
    std::mutex mutex;               // held while a file is written
    std::atomic<uint64_t> built{0}; // generation of the last image built (under the settings mutex)
    uint64_t savWritten = 0;        // generation on disk in vorn.sav
    uint64_t bakWritten = 0;        // generation on disk in vorn.bak
    settings_saveStats_t last;      // what the last save did
};
WriteOrder g_order;

// Writes image to path unless a newer generation is already there.
uint32_t writeImage(const std::string &path, const std::string &image, uint64_t generation, uint64_t &written) {
    if (generation < written)
        return 0;
    const uint32_t r = Path(path, Path::type_e::file).write(image);
    if (r != 0) {
        log_error(" write file %s", path.c_str());
        return eErr_flag_failed;
    }
    written = generation;
    return 0;
}

void setStateBits(uint32_t set, uint32_t clear) {
    uint32_t old = settings_state.load();
    while (!settings_state.compare_exchange_weak(old, (old & ~clear) | set)) {
    }
}

} // namespace

namespace {

// Appends one record of the walk to the image.
uint32_t settings_append(const uint8_t *data, std::size_t len, uint16_t, void *context) {
    static_cast<std::string *>(context)->append(reinterpret_cast<const char *>(data), len);
    return 0;
}

// Builds the image into out (its capacity is kept): the records of the
// engine's walk over the store, in file order.
void buildImage(std::string &out) {
    out.clear();
    prop::writeSettings(properties_model(), &properties_settingsStore, settings_append, &out);
}

// The image buffer of the saves, kept from one save to the next so building
// the image under the settings mutex touches no fresh memory. A save that
// finds it in use builds into its own.
struct ImageBuffer {
    std::mutex mutex;
    std::string bytes;
};
ImageBuffer g_image;

} // namespace

std::string settings_image() {
    std::string image;
    buildImage(image);
    return image;
}

uint32_t settings_save(bool backup) {
    using Clock = std::chrono::steady_clock;
    const auto t0 = Clock::now();
    std::unique_lock buffer(g_image.mutex, std::try_to_lock);
    std::string own;
    std::string &image = buffer.owns_lock() ? g_image.bytes : own;
    uint64_t generation = 0;
    Clock::time_point t1;
    {
        SettingsLock lock;
        buildImage(image);
        generation = ++g_order.built;
        t1 = Clock::now();
    }
    std::lock_guard order(g_order.mutex);
    uint32_t result = writeImage(settings_savPath(), image, generation, g_order.savWritten);
    if (result != 0) {
        log_error("save settings failed");
        result = eErr_flag_failed;
    } else if (backup && writeImage(settings_bakPath(), image, generation, g_order.bakWritten) != 0) {
        log_error("backup of the settings failed");
    }
    const auto us = [](Clock::duration d) {
        return uint32_t(std::chrono::duration_cast<std::chrono::microseconds>(d).count());
    };
    g_order.last = settings_saveStats_t{us(t1 - t0), us(Clock::now() - t0), image.size()};
    return result;
}

settings_saveStats_t settings_lastSaveStats() {
    std::lock_guard order(g_order.mutex);
    return g_order.last;
}

uint32_t settings_restore(const char *path) {
    if (path == nullptr) {
        lib_assertFailed("path != PNULL", __FILE__, __LINE__);
        return eErr_flag_unavailable;
    }
    log_info("Restore settings");
    // The replay produces no answers and no update entries; every value is
    // applied (the refresh after it pushes them to the hardware).
    auto sendData = std::make_unique<cmd_sendData_t>();
    prop_initSendData(sendData.get());
    sendData->updData.cfg.applyAlways = 1;
    sendData->updData.cfg.withUpdate = false;
    bool begun = false;
    const uint32_t result = properties_restoreSettings(path, &properties_settingsStore, sendData.get(), [&] {
        begun = true;
        setStateBits(eSettings_replaying, eSettings_replayed);
    });
    if (!begun)
        return result;
    if (macHook())
        macHook()();
    setStateBits(eSettings_replayed, eSettings_replaying);
    return result;
}

void settings_setMacHook(std::function<void()> hook) {
    macHook() = std::move(hook);
}

settings_startup_t settings_startupRestore() {
    settings_startup_t startup;
    startup.choice = settings_chooseFile();
    settings::rememberInUse(startup.choice.path);
    startup.result = settings_restore(startup.choice.path.c_str());
    return startup;
}

uint32_t settings_startupCommit(const settings_startup_t &startup, bool refreshOk) {
    if (!refreshOk)
        return 0;
    const uint32_t result = settings_save(true);
    if (result == 0 && startup.choice.source == eSettingsSrc_load) {
        if (std::remove(startup.choice.path.c_str()) != 0)
            log_error("remove %s", startup.choice.path.c_str());
    }
    return result;
}

bool settings_saveIfDue(uint32_t nowMs) {
    pthread_mutex_lock(&settings_file.saveMutex);
    const uint32_t deadline = settings_file.saveDeadline;
    // Compared by difference: the monotonic milliseconds wrap after 49 days.
    const bool due = deadline != 0 && static_cast<int32_t>(nowMs - deadline) > 0;
    if (due)
        settings_file.saveDeadline = 0;
    pthread_mutex_unlock(&settings_file.saveMutex);
    if (!due)
        return false;
    if (settings_save(true) != 0) {
        // Not written: try again at the next round.
        prop_markChanged();
    }
    return true;
}
