// Random settings images through the restore's replay, as the start-up runs
// it (every value applied, clamped, nothing sent): no fault, the update
// levels all closed, and the store keeps its invariants. One source, built
// against each model library.
#include "properties/Defaults.hpp"
#include "properties/SettingsFile.hpp"

#include "StoreInvariants.hpp"

#include <cstdint>
#include <cstdlib>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const auto store = std::make_unique<prop_settings_t>();
    static const auto sendData = std::make_unique<cmd_sendData_t>();
    properties_fillDefaults(store.get());
    *sendData = cmd_sendData_t{};
    sendData->updData.cfg.applyAlways = 1;
    sendData->updData.cfg.withUpdate = false;
    properties_replaySettings(data, size, store.get(), sendData.get());
    if (sendData->updData.nesting != 0)
        std::abort();
    checkStoreInvariants(*store);
    return 0;
}
