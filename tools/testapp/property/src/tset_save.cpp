// The save of the settings: the image is built under the image mutex into a
// buffer kept between saves, the mutex is released, and the image is written
// crash-safe. Saves may come from the main loop, a panel page and the exit at
// once; a generation taken with the image keeps an older image from replacing
// a newer one on disk.
#include "testapp/tset_file.hpp"

#include "testapp/tprop_model.hpp"

#include <properties/SettingsRecords.hpp>
#include <utilities/DevicePath.hpp>
#include <utilities/ErrorFlags.hpp>
#include <utilities/Path.hpp>

#include <atomic>
#include <chrono>
#include <mutex>

namespace {

struct ImageBuffer {
    std::mutex mutex;
    std::string bytes;
};
ImageBuffer g_image;

struct WriteOrder {
    std::mutex mutex;               // held while the file is written
    std::atomic<uint64_t> built{0}; // generation of the last image built (under the image mutex)
    uint64_t written = 0;           // generation on disk
};
WriteOrder g_order;
std::atomic<uint32_t> g_heldUs{0};

uint32_t append(const uint8_t *data, std::size_t length, uint16_t, void *context) {
    static_cast<std::string *>(context)->append(reinterpret_cast<const char *>(data), length);
    return 0;
}

// Builds the image under the image mutex; its generation.
uint64_t buildImage(std::string &out) {
    using Clock = std::chrono::steady_clock;
    std::lock_guard lock(tprop_settings.mutex);
    const auto t0 = Clock::now();
    out.clear();
    prop::writeSettings(tprop_model, &tprop_settings.store, append, &out);
    const uint64_t generation = ++g_order.built;
    g_heldUs.store(uint32_t(std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - t0).count()));
    return generation;
}

} // namespace

tset_paths_t tset_paths() {
    tset_paths_t p;
    p.dir = orvex::devicePath("/mnt/settings");
    p.saved = p.dir + "/saved.bin";
    p.preset = p.dir + "/preset1.bin";
    return p;
}

std::string tset_image() {
    std::string image;
    buildImage(image);
    return image;
}

uint32_t tset_lastSaveHeldUs() {
    return g_heldUs.load();
}

uint32_t tset_save() {
    std::unique_lock buffer(g_image.mutex, std::try_to_lock);
    std::string own;
    std::string &image = buffer.owns_lock() ? g_image.bytes : own;
    const uint64_t generation = buildImage(image);
    std::lock_guard order(g_order.mutex);
    if (generation < g_order.written)
        return 0; // a newer image is on disk already
    const Path file(tset_paths().saved, Path::type_e::file);
    if (file.write(image, Path::folders_e::mustExist) != 0)
        return eErr_flag_failed;
    g_order.written = generation;
    return 0;
}
