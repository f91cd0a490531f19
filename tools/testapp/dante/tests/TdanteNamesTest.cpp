// The link's view of the test model without a module: which addresses it
// offers, and a name set through it as the model's NAME SET path sets it.
#include "testapp/tdante.hpp"
#include "testapp/tprop_model.hpp"
#include "testapp/tprop_set.hpp"
#include "testapp/tset_defaults.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>

namespace {

// Checks the name link against the global settings image in tprop_settings. Each test starts from
// default settings with a save callback that only counts, so it can tell whether a call through
// the link led to a save. Names are read and set between lockSettings and unlockSettings, then
// compared with what stored() finds directly in the image.
std::atomic<int> g_saves{0};
void countSave() {
    ++g_saves;
}
// Lives at namespace scope so that the pointer installed in SetUp stays valid until TearDown
// replaces it with null.
const tprop_hardware_t kCountingSave{nullptr, 0, countSave};

struct TdanteNames : ::testing::Test {
    DanteNames &names = tdante_names();
    void SetUp() override {
        ASSERT_EQ(tprop_fillDefaults(&tprop_settings.store), 0u);
        tprop_installHardware(&kCountingSave);
        // The counter outlives a single test, so it is cleared last, after filling and installing;
        // only calls made by the test body count.
        g_saves = 0;
    }
    void TearDown() override { tprop_installHardware(nullptr); }
    std::string stored(uint32_t address) {
        tcmd_name_t *name = nullptr;
        if (tprop_namePtr(address, &tprop_settings.store, &name) != 0)
            return "<none>";
        return std::string(name->name, strnlen(name->name, sizeof name->name));
    }
};

// Probes both edges of the two offered blocks: offsets 0x00 to 0x3F are 64 names each, so 0x3F is
// the last one accepted and 0x40 the first one refused.
TEST_F(TdanteNames, OffersTheNamesOfTheSixtyFourDanteChannelsOnly) {
    EXPECT_EQ(names.channels(), 64);
    const struct {
        uint32_t address;
        bool offered;
    } cases[] = {
        {0x00000000, false}, // the device name: the module's friendly name never renames it
        {0x47FFFFFF, false}, // what channel number 0 of a list would address
        {0x48000000, true},  {0x4800003F, true},  {0x48000040, false}, {0x68000000, true},
        {0x6800003F, true},  {0x68000040, false}, {0x44000000, false}, {0x48010000, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.address);
        char out[33];
        // Filled with non-zero bytes so that the terminator which std::string(out) stops at has to
        // come from getName.
        std::memset(out, 'x', sizeof out);
        names.lockSettings();
        EXPECT_EQ(names.getName(c.address, out), c.offered);
        if (!c.offered) {
            EXPECT_NE(names.setName(c.address, "Ghost"), 0u);
        }
        names.unlockSettings();
        if (c.offered) {
            EXPECT_EQ(std::string(out), stored(c.address));
        }
    }
    // Neither the reads nor the six refused sets may reach the save callback.
    EXPECT_EQ(g_saves.load(), 0);
}

TEST_F(TdanteNames, SetNameKeepsTheShortNameAndSchedulesTheSave) {
    tcmd_name_t *name = nullptr;
    ASSERT_EQ(tprop_namePtr(0x68000005, &tprop_settings.store, &name), 0u);
    // A copy, because name points into the image: comparing through the pointer afterwards would
    // compare the field with itself.
    const std::string shortName(name->shortName, strnlen(name->shortName, sizeof name->shortName));
    names.lockSettings();
    EXPECT_EQ(names.setName(0x68000005, "Foyer Left"), 0u);
    names.unlockSettings();
    EXPECT_EQ(stored(0x68000005), "Foyer Left");
    EXPECT_EQ(std::string(name->shortName, strnlen(name->shortName, sizeof name->shortName)), shortName);
    // At least one call is required, not exactly one.
    EXPECT_GE(g_saves.load(), 1);

    // A name of 40 characters is cut to the module's 31.
    const std::string longName(40, 'n');
    names.lockSettings();
    EXPECT_EQ(names.setName(0x48000000, longName.c_str()), 0u);
    names.unlockSettings();
    EXPECT_EQ(stored(0x48000000), longName.substr(0, 31));
}

TEST_F(TdanteNames, TheSettingsLockIsTheImageMutex) {
    names.lockSettings();
    EXPECT_FALSE(tprop_settings.mutex.try_lock());
    names.unlockSettings();
    // Success leaves the mutex held by the test, which the refusal on the next line depends on; it
    // must be released before tryLockSettings can succeed.
    ASSERT_TRUE(tprop_settings.mutex.try_lock());
    EXPECT_FALSE(names.tryLockSettings());
    tprop_settings.mutex.unlock();
    ASSERT_TRUE(names.tryLockSettings());
    names.unlockSettings();
}

} // namespace
