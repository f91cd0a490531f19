// The link's view of the test property model. A name the module reports is
// set through the NAME set-at wrapper at the internal level, like any change
// the application makes itself: access, limits, the NAME writer, the save
// and the announcement are the model's.
#include "testapp/tdante.hpp"

#include "testapp/tprop_model.hpp"
#include "testapp/tprop_setAt.hpp"

#include <command/cmd_types.hpp>

#include <cstring>

namespace {

constexpr uint32_t kGroupInputDante = 0x48;
constexpr uint32_t kGroupOutputDante = 0x68;
constexpr uint32_t kNotFound = 1; // the model's "no such property"

// The NAME of a Dante channel of the test model, or null.
tcmd_name_t *danteName(uint32_t address) {
    const uint32_t group = address >> 24;
    if (group != kGroupInputDante && group != kGroupOutputDante)
        return nullptr;
    if ((address & 0x00FFFFFFu) >= TDANTE_CHANNELS)
        return nullptr;
    tcmd_name_t *stored = nullptr;
    if (tprop_namePtr(address, &tprop_settings.store, &stored) != 0)
        return nullptr;
    return stored;
}

class TestNames final : public DanteNames {
public:
    bool appRunning() const override { return tprop_settings.ready.load() != 0; }
    uint16_t channels() const override { return TDANTE_CHANNELS; }
    void lockSettings() override { tprop_settings.mutex.lock(); }
    bool tryLockSettings() override { return tprop_settings.mutex.try_lock(); }
    void unlockSettings() override { tprop_settings.mutex.unlock(); }

    bool getName(uint32_t address, char out[33]) override {
        const tcmd_name_t *stored = danteName(address);
        if (stored == nullptr)
            return false;
        std::memcpy(out, stored->name, sizeof stored->name);
        out[sizeof stored->name - 1] = '\0';
        return true;
    }

    // The name cut to the module's 31 characters; the short name and the rest
    // of the stored value are kept.
    uint32_t setName(uint32_t address, const char *name) override {
        const tcmd_name_t *stored = danteName(address);
        if (stored == nullptr || name == nullptr)
            return kNotFound;
        tcmd_name_t value = *stored;
        std::memset(value.name, 0, sizeof value.name);
        std::strncpy(value.name, name, DANTE_TEXT_LEN);
        return tprop_setNameAt(address, &value, &tprop_settings.store, eCmd_accessLevel_internal, 1, nullptr);
    }
};

} // namespace

DanteNames &tdante_names() {
    static TestNames names;
    return names;
}
