// Default tables and the default fill: the tables answer what the model
// fixes, and the store settings_setDefault makes agrees with them.
#include "properties/Defaults.hpp"
#include "properties/Accessors.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Short form for property codes: C(NAME) becomes eCmd_code_NAME.
#define C(name) eCmd_code_##name

// One address with the name row expected for it. A null name means that the lookup must fail, and
// shortName is then not looked at.
struct NameCase {
    prop_address_t address;
    const char *name; ///< null: no entry (16)
    const char *shortName;
};

// Carries no state of its own; it only gives TEST_P its parameter type.
class NameTable : public ::testing::TestWithParam<NameCase> {};

TEST_P(NameTable, Row) {
    const NameCase &c = GetParam();
    const prop_name_t *row = nullptr;
    const uint32_t result = properties_defaultNameTable(c.address, &row);
    // A missing entry must leave the pointer as it was, here null, besides returning 16.
    if (c.name == nullptr) {
        EXPECT_EQ(result, 16u);
        EXPECT_EQ(row, nullptr);
        return;
    }
    ASSERT_EQ(result, 0u);
    EXPECT_STREQ(row->name, c.name);
    EXPECT_STREQ(row->shortName, c.shortName);
}

// The low byte counts channels from 0 while names count from 1, so 0x4800003F is "Dante In64" and
// 0x48000040 is already past the end. Mono names cover two channels: index 0x1F is 31, giving 2 *
// 31 + 1 = 63 and 64. The byte above the channel matters for some groups: 0x48000100 has no entry,
// whereas 0x00FFFFFF and 0xCA00FFFF are found whatever their low bytes hold.
INSTANTIATE_TEST_SUITE_P(
    VornF, NameTable,
    ::testing::Values(NameCase{0x00000000, "VORN-F", "V"}, NameCase{0x00FFFFFF, "VORN-F", "V"},
                      NameCase{0x01000000, nullptr, nullptr}, NameCase{0x44000000, "Line In1", "LI1"},
                      NameCase{0x4800003F, "Dante In64", "DI64"}, NameCase{0x48000040, nullptr, nullptr},
                      NameCase{0x48000100, nullptr, nullptr}, NameCase{0xC800001F, "Mono DANTE 63+64", "D63+64"},
                      NameCase{0xA000000F, "Mono ZONE 31+32", "Z31+32"}, NameCase{0x6800003F, "Dante Out64", "DO64"},
                      NameCase{0x06000017, "GPIO24", "G"}, NameCase{0x20000009, "Zone 10", "Z10"},
                      NameCase{0x4D000005, "TEST 1", "T1"}, NameCase{0xCA00FFFF, "Mono OS 1+2", "O1+2"},
                      NameCase{0xAE000003, "AEC 4", "A4"}, NameCase{0x4A000001, "Os In2", "OI2"},
                      NameCase{0x6A000001, "Os Out2", "OO2"}, NameCase{0xC4000003, "Mono LINE 7+8", "L7+8"}));

// The third address byte is the band, counted from 0, so 0x0A asks for band 11. The band pointer
// is reused between calls, which is why a fatal check of the result comes before each read of it.
TEST(DefaultTables, FilterBands) {
    const prop_filter_t *band = nullptr;
    ASSERT_EQ(properties_defaultFilterTable(0x64160A00, &band), 0u); // WAVE_PRESET band 11
    const prop_filter_t eleventh = {0, 1, 10000, 10100, 70, 70, 0};
    EXPECT_EQ(std::memcmp(band, &eleventh, sizeof *band), 0);
    // Index 0x0C would be band 13, which the preset does not have.
    EXPECT_EQ(properties_defaultFilterTable(0x64160C00, &band), 16u);
    ASSERT_EQ(properties_defaultFilterTable(0x4D140100, &band), 0u); // generator FILTER band 2
    EXPECT_EQ(band->type, 2);
    EXPECT_EQ(band->frequency1, 15000);
    // Member byte 0x63 still finds the zone band, so the lookup does not go by the member for
    // zones. Index 6 is the last band and index 7 has no entry.
    ASSERT_EQ(properties_defaultFilterTable(0x20630600, &band), 0u); // zone, any member, band 7
    EXPECT_EQ(band->type, 7);
    EXPECT_EQ(band->frequency1, 10000);
    EXPECT_EQ(properties_defaultFilterTable(0x20630700, &band), 16u);
    EXPECT_EQ(properties_defaultFilterTable(0x64150000, &band), 16u); // outputs have no WAVE_TUNE
    EXPECT_EQ(properties_defaultFilterTable(0xA0140000, &band), 16u);
}

TEST(DefaultTables, AntiFeedbackVolumeSourcemapEnable) {
    const prop_antiFeedbackProperties_t *afp = nullptr;
    // Group, member and channel are filler bytes here and the entry is still found; the index 0x0B
    // picks it. Index 0x0C fails even with an ordinary input group, so the table ends after twelve
    // entries.
    ASSERT_EQ(properties_defaultAfpTable(0x99990B99, &afp), 0u);
    EXPECT_EQ(afp->frequency, 1200);
    EXPECT_EQ(afp->boost, 0);
    EXPECT_EQ(properties_defaultAfpTable(0x44170C00, &afp), 16u);

    const int16_t *volume = nullptr;
    // Zones start at -9000 and the Dante input at 0. Output lines have no volume entry, so 16 is
    // the right answer for them and not an error in the address.
    ASSERT_EQ(properties_defaultVolumeTable(0x200C0000, &volume), 0u);
    EXPECT_EQ(*volume, -9000);
    ASSERT_EQ(properties_defaultVolumeTable(0x480C003F, &volume), 0u);
    EXPECT_EQ(*volume, 0);
    EXPECT_EQ(properties_defaultVolumeTable(0x640C0000, &volume), 16u);

    const prop_sourcemap_t *map = nullptr;
    // Zone index 7 still belongs to the first eight, which start with eight sources, the last
    // being line input index 7. From index 8 on a zone has one source, address 0. Index 0x20 is
    // past the last zone.
    ASSERT_EQ(properties_defaultSourcemapTable(0x20240007, &map), 0u);
    ASSERT_EQ(map->count, 8);
    EXPECT_EQ(map->sources[7], 0x44000007u);
    ASSERT_EQ(properties_defaultSourcemapTable(0x20240008, &map), 0u);
    EXPECT_EQ(map->count, 1);
    EXPECT_EQ(map->sources[0], 0u);
    EXPECT_EQ(properties_defaultSourcemapTable(0x20240020, &map), 16u);
    // An output line takes the zone with its own index as source, so index 4 gives 0x20000004.
    // Index 8 is refused because there are eight output lines.
    ASSERT_EQ(properties_defaultSourcemapTable(0x64240004, &map), 0u);
    EXPECT_EQ(map->sources[0], 0x20000004u);
    EXPECT_EQ(properties_defaultSourcemapTable(0x64240008, &map), 16u);
    EXPECT_EQ(properties_defaultSourcemapTable(0x44240000, &map), 16u);

    const uint8_t *enable = nullptr;
    ASSERT_EQ(properties_defaultEnableTable(0x20020007, &enable), 0u);
    EXPECT_EQ(*enable, 1);
    ASSERT_EQ(properties_defaultEnableTable(0x20020008, &enable), 0u);
    EXPECT_EQ(*enable, 0);
    EXPECT_EQ(properties_defaultEnableTable(0x20020020, &enable), 16u);
    // Channel 0xFF is accepted here, so this lookup does not check the channel for the group,
    // unlike for zones, where 0x20 is refused.
    ASSERT_EQ(properties_defaultEnableTable(0x4A0200FF, &enable), 0u);
    EXPECT_EQ(*enable, 1);
    ASSERT_EQ(properties_defaultEnableTable(0x44150000, &enable), 0u);
    EXPECT_EQ(*enable, 0);
    EXPECT_EQ(properties_defaultEnableTable(0x44160000, &enable), 16u); // no WAVE_PRESET on inputs
    // Member byte 0x99 still answers 0 for this mono group.
    ASSERT_EQ(properties_defaultEnableTable(0xC8990000, &enable), 0u);
    EXPECT_EQ(*enable, 0);
}

// Refills the global settings store before each test, so what one test writes cannot reach the
// next. The member s is a reference, not a copy: writing through it changes the store that the
// rest of the program uses.
class DefaultStore : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes the framework skip the test body, so no test runs on a
    // half-filled store.
    void SetUp() override { ASSERT_EQ(settings_setDefault(), 0u); }
    prop_settings_t &s = properties_settingsStore;
};

TEST_F(DefaultStore, DeviceValues) {
    EXPECT_STREQ(s.device.name.name, "VORN-F");
    EXPECT_STREQ(s.device.name.shortName, "V");
    EXPECT_EQ(s.device.address.index, 1);
    EXPECT_EQ(s.device.address.deviceType, 0x1160401u);
    EXPECT_EQ(s.device.ip.mode, 1);
    // IP values are held as plain integers with the first octet in the highest byte, so a netmask
    // of 0xFFFFFF00 covers the first three octets.
    EXPECT_EQ(s.device.ip.address, 0x7F000001u);
    EXPECT_EQ(s.device.ip.netmask, 0xFFFFFF00u);
    EXPECT_STREQ(s.device.version.text, "0.0.0");
    EXPECT_STREQ(s.device.timeserver.timeZone, "Greenwich");
    // Checked for being present only, so the default server can be changed without touching this
    // test.
    EXPECT_GT(strlen(s.device.timeserver.server), 0u);
    EXPECT_EQ(s.device.pincode.count, 4);
    // The digits are checked for their range, 0 to 9, and not for their values.
    for (uint8_t digit : s.device.pincode.digits)
        EXPECT_LE(digit, 9);
    for (const auto &stream : s.device.subscriptionSettings) {
        EXPECT_EQ(stream.destinationIp, 0xFFFFFFFFu);
        EXPECT_EQ(stream.interval, 200);
        EXPECT_EQ(stream.keepAlive, 120);
    }
    for (const auto &range : s.limitsRangeSigned) {
        EXPECT_EQ(range.min, -9000);
        EXPECT_EQ(range.step, 100u);
    }
}

TEST_F(DefaultStore, ZonesOutputsAndLinks) {
    for (int z = 0; z < 32; ++z) {
        // The first eight zones start enabled with eight sources; the other 24 start disabled with
        // one.
        EXPECT_EQ(s.zone[z].enable, z < 8 ? 1 : 0) << z;
        EXPECT_EQ(s.zone[z].sourcemap.count, z < 8 ? 8 : 1) << z;
        EXPECT_EQ(s.zone[z].volume, -9000);
        EXPECT_EQ(s.zone[z].mixer.count, 16);
        // Reads the last gain of the last scene, which shows that the fill reaches the end of the
        // nested arrays.
        EXPECT_EQ(s.zone[z].scenes[7].gains[15], -9000);
        // Triggers and talk-over sources are addresses too: 0x06000000 is the first GPIO and
        // 0x44000000 the first line input.
        EXPECT_EQ(s.zone[z].priority[3].trigger, 0x06000000u);
        EXPECT_EQ(s.zone[z].talkOver.source, 0x44000000u);
        EXPECT_EQ(s.zone[z].voiceFileSettings.triggersCount, 0);
    }
    EXPECT_EQ(s.zone[0].sourcemap.sources[7], 0x44000007u);
    for (int n = 0; n < 8; ++n) {
        EXPECT_EQ(s.outputLine[n].enable, 1);
        // Output n listens to zone n, the same rule that the sourcemap lookup follows.
        EXPECT_EQ(s.outputLine[n].sourcemap.sources[0], 0x20000000u + n);
        EXPECT_EQ(s.outputFlex[n].enable, 0);
    }
    EXPECT_EQ(s.outputDante[63].enable, 0);
    EXPECT_EQ(s.outputOs[1].limiter.release, 80000);
    // Partner links: channel 1 names channel 2, channel 2 names channel 1, all disabled.
    EXPECT_EQ(s.inputLine[0].gainLink.addresses[0], 0x440A0001u);
    // A partner index is the channel's own index with its lowest bit flipped: 1 gives 0, 0 gives
    // 1, and zone index 4 further down gives 5. The link is filled in with one address but stays
    // disabled.
    EXPECT_EQ(s.inputLine[1].gainLink.addresses[0], 0x440A0000u);
    EXPECT_EQ(s.inputLine[1].gainLink.count, 1);
    EXPECT_EQ(s.inputLine[1].gainLink.enabled, 0);
    EXPECT_EQ(s.outputDante[1].compressorLink.addresses[0], 0x68270000u);
    EXPECT_EQ(s.zone[4].mixerLink.addresses[0], 0x20200005u);
    EXPECT_EQ(s.zoneMonoAec[3].aecMode, 1);
    EXPECT_EQ(s.inputGenerator.generator.frequency, 1000);
    EXPECT_STREQ(s.inputGenerator.name.name, "TEST 1");
    EXPECT_EQ(s.gpio[23].triggerVoltage.voltage1, 20000);
    EXPECT_STREQ(s.gpio[23].name.name, "GPIO24");
    EXPECT_EQ(s.inputDante[10].agcNg.gateThreshold, -5500);
    EXPECT_EQ(s.inputLine[0].antiFeedbackProperties[11].frequency, 1200);
    EXPECT_EQ(s.inputLine[0].triggerLevel, -5400);
    EXPECT_EQ(s.inputLine[0].vuValue, -85);
    EXPECT_EQ(s.inputLine[0].enable, 1);
    EXPECT_EQ(s.inputFlex[0].enable, 0);
}

// Walks the addresses of the model and compares the stored bytes with the row from the lookup of
// that code. This ties the two sources of defaults together: changing a value in the fill or in a
// table alone makes it fail.
TEST_F(DefaultStore, StoreAgreesWithTheTablesAtEveryAddress) {
    uint32_t compared = 0;
    prop::forEachProperty(properties_modelF, [&](uint16_t code, prop_address_t address, const prop::Home &home,
                                                 const prop::Group &) {
        const void *table = nullptr;
        // Starts as "no entry", so a case that forgot to set it would fail the check after the
        // switch.
        uint32_t result = 16;
        switch (code) {
        case C(NAME):
            result = properties_defaultNameTable(address, reinterpret_cast<const prop_name_t **>(&table));
            break;
        case C(FILTER):
            result = properties_defaultFilterTable(address, reinterpret_cast<const prop_filter_t **>(&table));
            break;
        case C(ANTI_FEEDBACK_PROPERTIES):
            result =
                properties_defaultAfpTable(address, reinterpret_cast<const prop_antiFeedbackProperties_t **>(&table));
            break;
        case C(VOLUME):
            result = properties_defaultVolumeTable(address, reinterpret_cast<const int16_t **>(&table));
            break;
        case C(SOURCEMAP):
            result = properties_defaultSourcemapTable(address, reinterpret_cast<const prop_sourcemap_t **>(&table));
            break;
        case C(ENABLE):
            result = properties_defaultEnableTable(address, reinterpret_cast<const uint8_t **>(&table));
            break;
        // Codes without a table of their own among these six are left out and not counted.
        default:
            return;
        }
        // Every address the walk uses has an entry in its table.
        ASSERT_EQ(result, 0u) << code << " " << std::hex << address;
        void *stored = nullptr;
        ASSERT_EQ(properties_getStructByCode(code, address, &s, &stored), 0u);
        // The size comes from the model's own entry for the property, so one comparison serves
        // single bytes, integers and whole records.
        EXPECT_EQ(std::memcmp(stored, table, home.size), 0) << code << " " << std::hex << address;
        ++compared;
    });
    // One term for each case of the switch, 4267 in all. The count is exact, so adding or removing
    // a channel, band or member in the model means updating its term here.
    EXPECT_EQ(compared, 283u + 2119u + 984u + 115u + 114u + 652u);
}

// The comparison covers the raw bytes of the whole store, padding included, so the second fill
// must rebuild everything and not just the fields in use.
TEST_F(DefaultStore, RunningAgainRestoresEveryValue) {
    static prop_settings_t fresh;
    std::memcpy(&fresh, &s, sizeof s);
    s.inputLine[2].antiFeedback[5] = 2;
    s.zone[3].voiceFileSettings.voiceFilesCount = 7;
    // With a default count of 0 this element lies outside the used part of the list, yet the fill
    // has to reset it as well.
    s.zone[3].voiceFileSettings.voiceFiles[6] = 9;
    std::strcpy(s.device.name.name, "changed");
    s.limitsRangeSigned[118].enabled = 1;
    s.inputLine[0].gainLink.enabled = 1;
    std::memset(&s.outputDante[40], 0x5A, sizeof s.outputDante[40]);
    ASSERT_EQ(settings_setDefault(), 0u);
    EXPECT_EQ(std::memcmp(&fresh, &s, sizeof s), 0);
}

TEST(DefaultFill, AnyStoreGetsTheSameValuesAsTheSettingsStore) {
    static prop_settings_t other;
    // Starts from 0xFF in every byte, so one that the fill leaves alone shows up as a difference
    // from the settings store.
    std::memset(&other, 0xFF, sizeof other);
    ASSERT_EQ(properties_fillDefaults(&other), 0u);
    ASSERT_EQ(settings_setDefault(), 0u);
    EXPECT_EQ(std::memcmp(&other, &properties_settingsStore, sizeof other), 0);
    // A null store is refused with 1.
    EXPECT_EQ(properties_fillDefaults(nullptr), 1u);
}

TEST(FactoryDefault, ByCodeAndAddress) {
    prop_link_t link{};
    // Index 0x3F is odd, so its partner is 0x3E, as in the links of the filled store.
    ASSERT_EQ(properties_factoryDefault(C(LINK), 0x482B003F, &link, sizeof link), 0u);
    EXPECT_EQ(link.addresses[0], 0x482B003Eu);
    EXPECT_EQ(properties_factoryDefault(C(LINK), 0x4D0A0000, &link, sizeof link), 16u); // generator has no links
    // Four bytes cannot hold a link record, and a buffer that is too small gives 512, distinct
    // from the 16 for a missing default.
    EXPECT_EQ(properties_factoryDefault(C(LINK), 0x482B003F, &link, 4), 512u);
    int16_t volume = 1;
    // Output lines have no volume, so this gives the same 16 as the volume lookup.
    EXPECT_EQ(properties_factoryDefault(C(VOLUME), 0x640C0000, &volume, sizeof volume), 16u);
    EXPECT_EQ(properties_factoryDefault(C(SCREEN), 0, &volume, sizeof volume), 16u);
    prop_delay_t delay{};
    ASSERT_EQ(properties_factoryDefault(C(DELAY), 0x68190000, &delay, sizeof delay), 0u);
    EXPECT_EQ(delay.delay, 6u);
}

} // namespace
