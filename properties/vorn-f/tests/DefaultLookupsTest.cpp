// The start-up lookups of the enables and the zero gain, as the device's
// documentation tables them: 1, 0, or 16 (no entry).
#include "properties/Accessors.hpp"
#include "properties/Defaults.hpp"

#include <gtest/gtest.h>

#include <memory>

namespace {

using Lookup = uint32_t (*)(prop_address_t, const uint8_t **);

// Doubles as the return code the lookups give for a missing entry. It cannot be mistaken for an
// enable, since the expected enables are 0 and 1.
constexpr int kNone = 16;

// One expected answer. The lookup text goes into failure messages only; the call itself is made
// through fn.
struct Row {
    const char *lookup;
    Lookup fn;
    uint8_t group;
    uint8_t channel;
    int expected; // 1, 0 or kNone
};

// Keeps the rows below short: G(ZONE) becomes eCmd_channelType_ZONE. It is undefined again right
// after the table, so the one-letter name does not reach the tests.
#define G(name) eCmd_channelType_##name
constexpr Lookup kSettings = properties_defaultEnableSettingsTable;
constexpr Lookup kFilter = properties_defaultEnableFilterTable;
constexpr Lookup kWaveTune = properties_defaultEnableWaveTuneTable;
constexpr Lookup kWavePreset = properties_defaultEnableWavePresetTable;

// Rows often sit in pairs on either side of a limit. For settings, zone 7 is the last one enabled,
// zone 8 answers 0, zone 31 is the last with an entry and zone 32 has none. The filter lookup
// turns this round at the same border: zone 7 has no entry while zone 8 answers 0. When a limit
// moves, change both rows of its pair.
const Row kRows[] = {
    {"settings", kSettings, G(INPUT_LINE), 5, 1},
    {"settings", kSettings, G(INPUT_OS), 1, 1},
    {"settings", kSettings, G(OUTPUT_LINE), 0, 1},
    {"settings", kSettings, G(ZONE), 0, 1},
    {"settings", kSettings, G(ZONE), 7, 1},
    {"settings", kSettings, G(ZONE), 8, 0},
    {"settings", kSettings, G(ZONE), 31, 0},
    {"settings", kSettings, G(ZONE), 32, kNone},
    {"settings", kSettings, G(INPUT_FLEX), 200, 0},
    {"settings", kSettings, G(INPUT_GENERATOR), 0, 0},
    {"settings", kSettings, G(OUTPUT_OS), 1, 0},
    {"settings", kSettings, G(ZONEMONO_AEC), 3, 0},
    {"settings", kSettings, G(INPUTMONO_OS), 0, 0},
    {"settings", kSettings, G(GPIO), 0, kNone},
    {"settings", kSettings, G(NONE), 0, kNone},

    {"filter", kFilter, G(INPUT_LINE), 0, 0},
    {"filter", kFilter, G(INPUT_OS), 0, 0},
    {"filter", kFilter, G(OUTPUT_LINE), 7, 0},
    {"filter", kFilter, G(OUTPUT_DANTE), 63, 0},
    {"filter", kFilter, G(ZONEMONO), 0, 0},
    {"filter", kFilter, G(ZONE), 7, kNone},
    {"filter", kFilter, G(ZONE), 8, 0},
    {"filter", kFilter, G(ZONE), 32, kNone},
    {"filter", kFilter, G(GPIO), 0, kNone},

    {"wave tune", kWaveTune, G(INPUT_LINE), 0, 0},
    {"wave tune", kWaveTune, G(INPUT_GENERATOR), 0, 0},
    {"wave tune", kWaveTune, G(OUTPUT_LINE), 0, kNone},
    {"wave tune", kWaveTune, G(OUTPUT_FLEX), 0, 0},
    {"wave tune", kWaveTune, G(ZONE), 0, 0},
    {"wave tune", kWaveTune, G(ZONE), 31, 0},
    {"wave tune", kWaveTune, G(ZONE), 32, kNone},
    {"wave tune", kWaveTune, G(DEVICE), 0, kNone},

    {"wave preset", kWavePreset, G(INPUT_LINE), 0, kNone},
    {"wave preset", kWavePreset, G(INPUT_OS), 0, kNone},
    {"wave preset", kWavePreset, G(INPUT_FLEX), 0, 0},
    {"wave preset", kWavePreset, G(OUTPUT_LINE), 3, 0},
    {"wave preset", kWavePreset, G(OUTPUT_OS), 0, 0},
    {"wave preset", kWavePreset, G(ZONE), 7, kNone},
    {"wave preset", kWavePreset, G(ZONE), 8, 0},
    {"wave preset", kWavePreset, G(INPUTMONO_DANTE), 0, 0},
};
#undef G

// The marker 0xAA is neither 0 nor 1, so a lookup that reports success without setting its pointer
// fails the value check. Its address serves the opposite case too: after a 16 the pointer must
// still be the one passed in.
TEST(DefaultLookups, EnablesByMemberFollowTheTable) {
    const uint8_t untouched = 0xAA;
    for (const Row &row : kRows) {
        const uint8_t *out = &untouched;
        // Member byte and member index stay 0, because the function in the row already selects the
        // member; group and channel are what the row varies.
        const uint32_t r = row.fn(prop_addressMake(row.group, 0, 0, row.channel), &out);
        if (row.expected == kNone) {
            EXPECT_EQ(r, 16u) << row.lookup << " group " << int(row.group) << " channel " << int(row.channel);
            EXPECT_EQ(out, &untouched) << row.lookup;
            continue;
        }
        // A wrong return code ends the whole test here, so later rows are not checked until this
        // one is right.
        ASSERT_EQ(r, 0u) << row.lookup << " group " << int(row.group) << " channel " << int(row.channel);
        EXPECT_EQ(*out, row.expected) << row.lookup << " group " << int(row.group) << " channel " << int(row.channel);
    }
}

TEST(DefaultLookups, TheStartUpFillAgreesWithTheLookups) {
    // Wherever a record has the member a lookup serves, the fill's enable is
    // the lookup's answer.
    auto store = std::make_unique<prop_settings_t>();
    ASSERT_EQ(properties_fillDefaults(store.get()), 0u);
    // Ties a member byte to the lookup that answers for it, so the walk below can pick the
    // function from an address.
    struct Member {
        uint8_t member;
        Lookup fn;
    };
    const Member members[] = {{eCmd_memberType_SETTINGS, kSettings},
                              {eCmd_memberType_FILTER, kFilter},
                              {eCmd_memberType_WAVE_TUNE, kWaveTune},
                              {eCmd_memberType_WAVE_PRESET, kWavePreset}};
    // Counts real comparisons, because a walk that matched no member would otherwise pass without
    // testing anything.
    int compared = 0;
    prop::forEachProperty(properties_modelF,
                          [&](uint16_t code, prop_address_t address, const prop::Home &, const prop::Group &) {
                              if (code != eCmd_code_ENABLE)
                                  return;
                              // An enable under a member outside this list falls through the loop
                              // and is not counted.
                              for (const Member &m : members) {
                                  if (prop_addressMember(address) != m.member)
                                      continue;
                                  const uint8_t *expected = nullptr;
                                  // The assertion returns from the callback, not from the test, so
                                  // the walk goes on with the next address after a failure. It
                                  // also keeps the null pointer from being read below.
                                  ASSERT_EQ(m.fn(address, &expected), 0u) << std::hex << address;
                                  uint8_t *stored = nullptr;
                                  ASSERT_EQ(properties_getStructEnable(address, store.get(), &stored), 0u);
                                  EXPECT_EQ(*stored, *expected) << std::hex << address;
                                  ++compared;
                              }
                          });
    // A lower bound rather than an exact count, so small changes to the model do not break this
    // test.
    EXPECT_GT(compared, 300);
}

// Starting from null shows whether the call sets the pointer at all, and the fatal check stops the
// test before a null would be read.
TEST(DefaultLookups, TheZeroRecordIsAConstantZero) {
    const int16_t *out = nullptr;
    ASSERT_EQ(properties_defaultZeroRecord(&out), 0u);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(*out, 0);
}

} // namespace
