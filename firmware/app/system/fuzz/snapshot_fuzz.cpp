// Snapshot files from outside (a client's upload, a USB stick): the header
// check and the replay of whatever records follow, on a default store. An
// input whose first byte is odd gets a valid header in front, so most runs
// reach the record replay; even ones test the header check on raw bytes.
#include "../tests/SystemTestSupport.hpp"

#include "app/snapshot.hpp"

#include <cstdint>
#include <memory>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const bool ready = [] {
        properties_fillDefaults(&properties_settingsStore);
        settings_stateInit();
        return true;
    }();
    (void)ready;
    static systest::StoreHooks hooks;
    if (size == 0)
        return 0;
    std::string image;
    if (data[0] & 1) {
        const uint16_t headerLen = uint16_t(6 + (data[0] >> 1) % 32);
        image = systest::snapshotFile(std::string(reinterpret_cast<const char *>(data) + 1, size - 1), headerLen);
    } else {
        image.assign(reinterpret_cast<const char *>(data), size);
    }
    const uint16_t level = (data[0] & 2) ? 10 : 40;
    auto sendData = std::make_unique<cmd_sendData_t>();
    prop_copySendData(nullptr, sendData.get());
    SettingsLock lock;
    snapshot_applyImage(hooks, reinterpret_cast<const uint8_t *>(image.data()), image.size(), level, sendData.get());
    return 0;
}
