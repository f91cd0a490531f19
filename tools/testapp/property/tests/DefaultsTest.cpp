// The defaults: the image after the fill against the factory values written
// out here, a second fill after changes, and the default lookups' group sets.
#include "testapp/tprop_model.hpp"
#include "testapp/tset_defaults.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <tuple>

namespace {

// Compares a freshly filled settings image with literal expected values, field by field, so a
// wrong default cannot confirm itself. The fixture prepares a dirty store and runs the fill, and
// small helpers then check filters, links, inputs and outputs, which repeat over the channel
// groups with little more than group, channel and enable flag changing. Further tests ask the
// lookup functions for single defaults, where 0 means found and 16 means none for that address,
// load the process-wide image, and run threads against the settings mutex. Addresses carry the
// group in the top byte and the channel in the lowest.
constexpr uint32_t A(uint8_t g, uint8_t m, uint8_t mi, uint8_t ch) {
    return prop_addressMake(g, m, mi, ch);
}

// The members of the records with padding, for comparison.
auto fieldsOf(const tcmd_agcNg_t &v) {
    // A tuple compares member by member, so padding bytes, which may differ between equal records,
    // have no say. A member added to the record must be added here too, or it goes unchecked.
    return std::tuple(v.f1, v.f2, v.f3, v.f4, v.f5, v.f6, v.f7, v.f8, v.f9);
}
auto fieldsOf(const tcmd_talkOver_t &v) {
    return std::tuple(v.f1, v.f2, v.f3, v.f4, v.f5, v.f6);
}
auto fieldsOf(const tcmd_priority_t &v) {
    return std::tuple(v.f1, v.f2, v.f3, v.f4, v.f5, v.f6, v.f7);
}
auto fieldsOf(const tcmd_compressor_t &v) {
    return std::tuple(v.f1, v.f2, v.f3, v.f4, v.f5, v.f6);
}
auto fieldsOf(const tcmd_triggerVoltage_t &v) {
    // The five levels are listed singly so that their values are compared and not the array's
    // position in memory.
    return std::tuple(v.f1, v.level[0], v.level[1], v.level[2], v.level[3], v.level[4]);
}

// Gives each test its own heap-allocated image, already filled with the defaults.
struct Filled : ::testing::Test {
    std::unique_ptr<tprop_store_t> store = std::make_unique<tprop_store_t>();
    void SetUp() override {
        // The pattern makes a skipped field visible: in a zeroed store, a default of 0 that the
        // fill forgot would still pass.
        std::memset(store.get(), 0x5A, sizeof *store);
        // A fatal failure in SetUp keeps the test body from running on a half-filled image.
        ASSERT_EQ(tprop_fillDefaults(store.get()), 0u);
    }
};

// The first and last members are expected to be 0 for any filter, so callers pass only what
// differs. The cast on f5 and f6 compares them as signed 16-bit numbers.
void expectFilter(const tcmd_filter_t &f, uint8_t type, uint16_t f1, uint16_t f2, int16_t q1, int16_t q2) {
    EXPECT_EQ(f.f1, 0);
    EXPECT_EQ(f.f2, type);
    EXPECT_EQ(f.f3, f1);
    EXPECT_EQ(f.f4, f2);
    EXPECT_EQ(int16_t(f.f5), q1);
    EXPECT_EQ(int16_t(f.f6), q2);
    EXPECT_EQ(f.f7, 0);
}

struct Band {
    uint8_t type;
    uint16_t f1, f2;
};
// Indexed by band number: inputs and zones are checked against all seven entries, the generator
// only against the values of the last one.
constexpr Band kWaveTune[] = {{6, 63, 163},    {1, 125, 225},   {1, 450, 550},    {1, 1500, 1600},
                              {1, 4500, 4600}, {1, 7000, 7100}, {7, 10000, 10100}};
// Only the lower value is kept, as the upper one is 100 more: the last entry, 16000, pairs with
// 16100.
constexpr uint16_t kPreset[] = {63, 125, 250, 400, 630, 1000, 1600, 2500, 4000, 6300, 10000, 16000};

// A default link is switched off but already names one partner, the other channel of the pair.
// Flipping the lowest bit finds it both ways: channel 6 gives 7, and 7 gives 6.
void expectLink(const tprop_link_t &l, uint8_t g, uint8_t m, uint8_t ch) {
    EXPECT_EQ(l.enabled, 0);
    EXPECT_EQ(l.count, 1);
    EXPECT_EQ(l.address[0], A(g, m, 0, uint8_t(ch ^ 1)));
}

// Holds the checks that fit all four input groups. Gain and phantom are left to the caller,
// because Dante and OS inputs have no property for them and the fill leaves them alone.
void expectInput(const tprop_input_t &in, uint8_t g, uint8_t ch, uint8_t enable) {
    // The casts to int print the group and channel as numbers; a uint8_t would go to the stream as
    // a character.
    SCOPED_TRACE(::testing::Message() << "input group 0x" << std::hex << int(g) << " channel " << std::dec << int(ch));
    EXPECT_EQ(in.enable, enable);
    EXPECT_EQ(in.filterEnable, 0);
    EXPECT_EQ(in.waveTuneEnable, 0);
    EXPECT_EQ(in.preGain, 0);
    EXPECT_EQ(in.waveTuneGain, 0);
    EXPECT_EQ(in.volume, 0);
    EXPECT_EQ(in.mute, 0);
    // The member is unsigned, so -5000 is stored as its 16-bit pattern, 60536. The double cast
    // spells that out and avoids a narrowing error in the braces.
    const tcmd_agcNg_t agc = {0, 0, 0, 1500, uint16_t(int16_t(-5000)), 3000, 500, 500, 0};
    EXPECT_EQ(fieldsOf(in.agcNg), fieldsOf(agc));
    expectFilter(in.filter[0], 3, 500, 0, 70, 0);
    expectFilter(in.filter[1], 2, 15000, 0, 70, 0);
    for (int k = 0; k < 7; ++k)
        expectFilter(in.waveTune[k], kWaveTune[k].type, kWaveTune[k].f1, kWaveTune[k].f2, 70, 70);
    for (int k = 0; k < 12; ++k) {
        EXPECT_EQ(in.antiFeedback[k], 0);
        // The twelve frequencies rise in steps of 100, from 100 at k = 0 to 1200 at k = 11.
        EXPECT_EQ(in.antiFeedbackProperties[k].frequency, 100 * (k + 1));
        EXPECT_EQ(in.antiFeedbackProperties[k].boost, 0);
    }
    EXPECT_EQ(in.delay.f1, 0);
    EXPECT_EQ(in.delay.f2, 6u);
    EXPECT_EQ(in.triggerLevel, -5400);
    EXPECT_EQ(in.vuValue, -85);
    // The number is the second address byte, which tells one kind of setting from another. For
    // group 0x44 and channel 0, the gain link must hold 0x440A0001.
    expectLink(in.gainLink, g, 10, ch);
    expectLink(in.filterLink, g, 20, ch);
    expectLink(in.waveTuneLink, g, 21, ch);
    expectLink(in.antiFeedbackLink, g, 23, ch);
    expectLink(in.volumeLink, g, 12, ch);
    expectLink(in.delayLink, g, 25, ch);
    expectLink(in.vuLink, g, 43, ch);
}

// Works like expectInput for the four output groups; only group 0x64 differs, in its source.
void expectOutput(const tprop_output_t &out, uint8_t g, uint8_t ch, uint8_t enable) {
    SCOPED_TRACE(::testing::Message() << "output group 0x" << std::hex << int(g) << " channel " << std::dec << int(ch));
    EXPECT_EQ(out.enable, enable);
    EXPECT_EQ(out.filterEnable, 0);
    EXPECT_EQ(out.wavePresetEnable, 0);
    EXPECT_EQ(out.gain, 0);
    EXPECT_EQ(out.wavePresetGain, 0);
    expectFilter(out.filter[0], 3, 500, 0, 70, 0);
    expectFilter(out.filter[1], 2, 15000, 0, 70, 0);
    for (int k = 0; k < 12; ++k)
        expectFilter(out.wavePreset[k], 1, kPreset[k], uint16_t(kPreset[k] + 100), 70, 70);
    EXPECT_EQ(out.delay.f2, 6u);
    EXPECT_EQ(out.antiPhase, 0);
    EXPECT_EQ(out.vuValue, -85);
    EXPECT_EQ(out.sourcemap.count, 1);
    // Outputs in group 0x64 start with the zone of the same number as their source, so channel 3
    // expects 0x20000003. The other output groups hold one entry with address 0.
    EXPECT_EQ(out.sourcemap.sources[0], g == 0x64 ? 0x20000000u + ch : 0u);
    expectLink(out.gainLink, g, 10, ch);
    expectLink(out.filterLink, g, 20, ch);
    expectLink(out.wavePresetLink, g, 22, ch);
    expectLink(out.delayLink, g, 25, ch);
}

TEST_F(Filled, DeviceGpiosAndRanges) {
    const tprop_store_t &s = *store;
    for (const auto &r : s.limitsRange) {
        EXPECT_EQ(r.enabled, 0);
        EXPECT_EQ(r.max, 0);
        EXPECT_EQ(r.min, -9000);
        EXPECT_EQ(r.step, 100);
    }
    EXPECT_STREQ(s.device.version.text, "0.3.14");
    EXPECT_EQ(s.device.version.f2, 0);
    EXPECT_EQ(s.device.version.f3, 5);
    EXPECT_EQ(s.device.version.f4, 0u);
    for (uint8_t b : s.device.mac.bytes)
        EXPECT_EQ(b, 0);
    EXPECT_EQ(s.device.ip.flag, 1);
    // The first octet sits in the top byte, so 0x7F000001 is the loopback address and 0xFFFFFF00 a
    // 24-bit netmask.
    EXPECT_EQ(s.device.ip.addr[0], 0x7F000001u);
    EXPECT_EQ(s.device.ip.addr[1], 0xFFFFFF00u);
    EXPECT_EQ(s.device.ip.addr[2], 0u);
    EXPECT_EQ(s.device.ip.addr[3], 0x08080808u);
    EXPECT_EQ(s.device.ip.addr[4], 0x01010101u);
    EXPECT_EQ(s.device.address.index, 1);
    EXPECT_EQ(s.device.address.deviceType, 0x01160401u);
    EXPECT_STREQ(s.device.name.name, "VORN-F");
    EXPECT_STREQ(s.device.name.shortName, "V");
    EXPECT_EQ(s.device.screen.f1, 80);
    EXPECT_EQ(s.device.screen.f2, 300);
    EXPECT_STREQ(s.device.screen.text, "");
    for (uint8_t l : s.device.load)
        EXPECT_EQ(l, 0);
    EXPECT_EQ(s.device.timeserver.f1, 0);
    // Only the presence of a server name is required here, so the default server can change
    // without touching this test.
    EXPECT_GT(std::strlen(s.device.timeserver.server), 0u);
    EXPECT_STREQ(s.device.timeserver.zone, "GMT+0");
    for (const auto &sub : s.device.subscriptionSettings) {
        EXPECT_EQ(sub.f1, 0);
        EXPECT_EQ(sub.f2, 0xFFFFFFFFu);
        EXPECT_EQ(sub.periodMs, 200u);
        EXPECT_EQ(sub.keepAliveS, 120u);
    }
    for (int k = 0; k < 24; ++k) {
        const tprop_gpio_t &g = s.gpio[k];
        EXPECT_EQ(g.direction, 0);
        // Names count from 1 while the array counts from 0: gpio[0] is GPIO1 and gpio[23] is
        // GPIO24.
        EXPECT_EQ(g.name.name, "GPIO" + std::to_string(k + 1));
        EXPECT_STREQ(g.name.shortName, "G");
        EXPECT_EQ(g.gpiValue.f1, 0);
        EXPECT_EQ(g.gpiValue.f2, 0u);
        const tcmd_triggerVoltage_t tv = {0, {20000, 5000, 1000, 20, 5}};
        EXPECT_EQ(fieldsOf(g.triggerVoltage), fieldsOf(tv));
        EXPECT_EQ(g.gpoTrigger.f1, 50000u);
        EXPECT_EQ(g.gpoTrigger.f2, 50000u);
        EXPECT_EQ(g.gpoTrigger.f3, 0);
        EXPECT_EQ(g.gpoType.f1, 0);
        EXPECT_EQ(g.gpoType.f2, 50000u);
        EXPECT_EQ(g.gpoType.f3, 50000u);
        EXPECT_EQ(g.triggerEnable, 0);
        EXPECT_EQ(g.contactEnable, 0);
    }
}

TEST_F(Filled, InputsOutputsAndGenerator) {
    const tprop_store_t &s = *store;
    for (uint8_t ch = 0; ch < 8; ++ch) {
        // Line channels start enabled and flex channels disabled; their other defaults are the
        // same.
        expectInput(s.inputLine[ch], 0x44, ch, 1);
        expectInput(s.inputFlex[ch], 0x47, ch, 0);
        EXPECT_EQ(s.inputLine[ch].gain, 0);
        EXPECT_EQ(s.inputFlex[ch].gain, 0);
        EXPECT_EQ(s.inputLine[ch].phantom, 0);
        EXPECT_EQ(s.inputFlex[ch].phantom, 0);
        expectOutput(s.outputLine[ch], 0x64, ch, 1);
        expectOutput(s.outputFlex[ch], 0x67, ch, 0);
    }
    for (uint8_t ch = 0; ch < 64; ++ch) {
        expectInput(s.inputDante[ch], 0x48, ch, 0);
        expectOutput(s.outputDante[ch], 0x68, ch, 0);
    }
    for (uint8_t ch = 0; ch < 2; ++ch) {
        expectInput(s.inputOs[ch], 0x4A, ch, 0);
        expectOutput(s.outputOs[ch], 0x6A, ch, 0);
    }
    // The fields no property reaches on Dante and OS inputs keep what they held.
    EXPECT_EQ(uint16_t(s.inputDante[0].gain), 0x5A5A);
    // Still the byte from SetUp, which proves that the fill did not write here. A fill that
    // cleared the whole image first would fail this check.
    EXPECT_EQ(s.inputOs[1].phantom, 0x5A);

    const tprop_generatorInput_t &gen = s.generator[0];
    EXPECT_STREQ(gen.name.name, "TEST  1");
    EXPECT_EQ(gen.generator.f1, 2);
    EXPECT_EQ(gen.generator.f2, 1000);
    EXPECT_EQ(gen.generator.f3, 10);
    EXPECT_EQ(gen.filterEnable, 0);
    EXPECT_EQ(gen.waveTuneEnable, 0);
    expectFilter(gen.filter[1], 2, 15000, 0, 70, 0);
    // The last band stands for the table: index 6 with type 7 would show a shifted or shortened
    // copy.
    expectFilter(gen.waveTune[6], 7, 10000, 10100, 70, 70);
    EXPECT_EQ(gen.gain, 0);
    EXPECT_EQ(gen.volume, 0);
    EXPECT_EQ(gen.mute, 0);
    EXPECT_EQ(gen.vuValue, -85);
    EXPECT_EQ(gen.triggerLevel, -5400);
}

TEST_F(Filled, ZonesAndMonoPairs) {
    const tprop_store_t &s = *store;
    for (uint8_t z = 0; z < 32; ++z) {
        SCOPED_TRACE(::testing::Message() << "zone " << int(z));
        const tprop_zone_t &zone = s.zone[z];
        EXPECT_EQ(zone.name.name, "Zone " + std::to_string(z + 1));
        // The first eight zones, 0 to 7, are enabled and have sources; zones 8 to 31 start
        // disabled with a single source address of 0.
        EXPECT_EQ(zone.enable, z < 8 ? 1 : 0);
        if (z < 8) {
            // Fatal, because the loop below reads twelve entries and makes sense only with that
            // count.
            ASSERT_EQ(zone.sourcemap.count, 12);
            for (uint8_t k = 0; k < 12; ++k)
                EXPECT_EQ(zone.sourcemap.sources[k], A(0x44, 0, 0, k));
        } else {
            EXPECT_EQ(zone.sourcemap.count, 1);
            EXPECT_EQ(zone.sourcemap.sources[0], 0u);
        }
        // Visits nine mixers with one body: the zone's own first, then the step jumps to scenes[0]
        // and walks up to scenes[7]. The end condition relies on mixer lying before scenes in the
        // zone.
        for (const tcmd_mixer_t *m = &zone.mixer; m <= &zone.scenes[7]; m = m == &zone.mixer ? zone.scenes : m + 1) {
            EXPECT_EQ(m->count, 16);
            for (uint16_t v : m->value)
                EXPECT_EQ(int16_t(v), -9000);
        }
        EXPECT_EQ(zone.route, 0);
        EXPECT_EQ(zone.testEnable, 0);
        EXPECT_EQ(zone.waveTuneEnable, 0);
        EXPECT_EQ(zone.volume, -9000);
        EXPECT_EQ(zone.mute, 0);
        EXPECT_EQ(zone.gain, 0);
        const tcmd_compressor_t comp = {0, 0, 100, 0, 1000, 1000};
        EXPECT_EQ(fieldsOf(zone.compressor), fieldsOf(comp));
        EXPECT_EQ(zone.pagingVolume.level, -1000);
        EXPECT_EQ(zone.pagingVolume.f2, 0u);
        // 0xDCD8 is -9000 as a signed 16-bit number, the same level as the default zone volume.
        // 0x44000000 is channel 0 of group 0x44.
        const tcmd_talkOver_t talk = {0, 0x44000000, 3000, 1500, 0, 0xDCD8};
        EXPECT_EQ(fieldsOf(zone.talkOver), fieldsOf(talk));
        // 0xFC18 is -1000 as a signed 16-bit number, equal to the default paging level above.
        const tcmd_priority_t prio = {0, 0x06000000, 0x44000000, 3000, 1500, 0xFC18, 0};
        for (const auto &p : zone.priority)
            EXPECT_EQ(fieldsOf(p), fieldsOf(prio));
        EXPECT_EQ(zone.voiceFileSettings.voiceFilesCount, 0);
        EXPECT_EQ(zone.voiceFileSettings.sourcesCount, 0);
        EXPECT_EQ(zone.voiceFileSettings.levelsCount, 0);
        for (int k = 0; k < 100; ++k)
            EXPECT_EQ(zone.voiceFileSettings.sources[k] | zone.voiceFileSettings.levels[k] |
                          zone.voiceFileSettings.voiceFiles[k],
                      0u);
        for (int k = 0; k < 7; ++k)
            expectFilter(zone.waveTune[k], kWaveTune[k].type, kWaveTune[k].f1, kWaveTune[k].f2, 70, 70);
        EXPECT_EQ(zone.vuValue, -85);
        // Zone links pair neighbours just as channel links do, so zone 30 names 31 and zone 31
        // names 30.
        expectLink(zone.mixerLink, 0x20, 32, z);
        expectLink(zone.testLink, 0x20, 37, z);
        expectLink(zone.talkOverLink, 0x20, 35, z);
        expectLink(zone.volumeLink, 0x20, 12, z);
        expectLink(zone.pagingLink, 0x20, 34, z);
        expectLink(zone.priorityLink, 0x20, 38, z);
        expectLink(zone.waveTuneLink, 0x20, 21, z);
        expectLink(zone.compressorLink, 0x20, 39, z);
    }
    for (const auto *m :
         {&s.zoneMono[15], &s.inputMonoLine[5], &s.inputMonoFlex[3], &s.inputMonoDante[31], &s.inputMonoOs[0]})
        EXPECT_EQ(m->enable, 0);
    // Index 0 covers channels 1 and 2, so a pair's name carries two numbers counted from 1.
    EXPECT_STREQ(s.zoneMono[0].name.name, "Mono ZONE 1+2");
    EXPECT_STREQ(s.inputMonoOs[0].name.name, "Mono OS 1+2");
}

// A second fill after changes at every kind of property gives the same bytes.
TEST_F(Filled, SecondFillAfterChangesIsByteIdentical) {
    const auto first = std::make_unique<tprop_store_t>(*store);
    // The fixed seed gives the same changes on each run, so a failure can be repeated.
    std::mt19937 rng(36);
    prop::forEachProperty(tprop_modelF,
                          [&](uint16_t code, prop_address_t a, const prop::Home &home, const prop::Group &) {
                              // Changes about a third of the properties, which leaves changed and
                              // untouched values side by side in the image.
                              if (rng() % 3 != 0)
                                  return;
                              void *p = nullptr;
                              // Finds the value's place in the store through the same address that
                              // a command would carry, so the loop needs no knowledge of the
                              // layout.
                              ASSERT_EQ(tprop_locate(code, a, store.get(), &p), 0u);
                              auto *bytes = static_cast<uint8_t *>(p);
                              for (uint32_t i = 0; i < home.size; ++i)
                                  bytes[i] = uint8_t(rng());
                          });
    // Makes sure that the random writes really altered the image; without this, the final
    // comparison could pass with nothing to restore.
    ASSERT_NE(std::memcmp(first.get(), store.get(), sizeof *store), 0);
    ASSERT_EQ(tprop_fillDefaults(store.get()), 0u);
    // Compares raw memory, so padding inside an overwritten value must come back as well, not just
    // the named members.
    EXPECT_EQ(std::memcmp(first.get(), store.get(), sizeof *store), 0);
}

TEST(TsetDefaultLookups, GroupSetsWithTheirGaps) {
    using Lookup = uint32_t (*)(uint32_t, const uint8_t **);
    struct Case {
        Lookup lookup;
        uint32_t address;
        int value; // -1: 16
    };
    // The pairs sit on the edges: zone 7 is enabled by default and zone 8 is not. For the filter
    // enable, channel 3 of group 0x20 has no default while channel 30 has one.
    const Case cases[] = {
        {tset_defaultSettingsEnable, A(0x44, 0, 0, 3), 1},    {tset_defaultSettingsEnable, A(0x20, 0, 0, 7), 1},
        {tset_defaultSettingsEnable, A(0x20, 0, 0, 8), 0},    {tset_defaultSettingsEnable, A(0x4A, 0, 0, 0), 0},
        {tset_defaultSettingsEnable, A(0x06, 0, 0, 0), 0},    {tset_defaultSettingsEnable, A(0x01, 0, 0, 0), -1},
        {tset_defaultFilterEnable, A(0x20, 0, 0, 3), -1},     {tset_defaultFilterEnable, A(0x20, 0, 0, 30), 0},
        {tset_defaultFilterEnable, A(0x44, 0, 0, 0), 0},      {tset_defaultWaveTuneEnable, A(0x64, 0, 0, 0), -1},
        {tset_defaultWaveTuneEnable, A(0x20, 0, 0, 0), 0},    {tset_defaultWavePresetEnable, A(0x44, 0, 0, 0), -1},
        {tset_defaultWavePresetEnable, A(0x20, 0, 0, 0), -1}, {tset_defaultWavePresetEnable, A(0x64, 0, 0, 0), 0},
        {tset_defaultWavePresetEnable, A(0xC8, 0, 0, 0), 0},
    };
    for (const Case &c : cases) {
        // Reset for each case, so a null pointer after result 16 shows that the lookup did not set
        // it.
        const uint8_t *v = nullptr;
        const uint32_t r = c.lookup(c.address, &v);
        if (c.value < 0) {
            EXPECT_EQ(r, 16u) << std::hex << c.address;
            EXPECT_EQ(v, nullptr);
        } else {
            ASSERT_EQ(r, 0u) << std::hex << c.address;
            EXPECT_EQ(*v, c.value) << std::hex << c.address;
        }
    }
    const int16_t *vol = nullptr;
    EXPECT_EQ(tset_defaultVolume(A(0x64, 0, 0, 0), &vol), 16u);
    ASSERT_EQ(tset_defaultVolume(A(0x20, 0, 0, 31), &vol), 0u);
    EXPECT_EQ(*vol, -9000);
    ASSERT_EQ(tset_defaultVolume(A(0x4D, 0, 0, 0), &vol), 0u);
    EXPECT_EQ(*vol, 0);
}

TEST(TsetDefaultLookups, FactoryValueOnlyForHeldAddresses) {
    const void *v = nullptr;
    // Three misses in a row: a volume on an output, a third filter where an input has two, and a
    // code without a stored default. The pointer must still be null after all of them.
    EXPECT_EQ(tprop_factoryValue(eCmd_code_VOLUME, A(0x64, 12, 0, 0), &v), 16u);
    EXPECT_EQ(tprop_factoryValue(eCmd_code_FILTER, A(0x44, 20, 2, 0), &v), 16u);
    EXPECT_EQ(tprop_factoryValue(eCmd_code_TIME, 0, &v), 16u);
    EXPECT_EQ(v, nullptr);
    // Picks the far corner, preset band 11 of the last Dante output, whose lower value is 16000.
    ASSERT_EQ(tprop_factoryValue(eCmd_code_FILTER, A(0x68, 22, 11, 63), &v), 0u);
    EXPECT_EQ(static_cast<const tcmd_filter_t *>(v)->f3, 16000);
}

TEST(TsetLoadDefaults, FillsTheProcessImage) {
    // Puts a value other than the default into the global image, so the -9000 below can only come
    // from the load.
    std::memset(&tprop_settings.store.zone[3].volume, 0, sizeof(int16_t));
    EXPECT_EQ(tset_loadDefaults(), 0u);
    EXPECT_EQ(tprop_settings.store.zone[3].volume, -9000);
    // Pins the size of the settings image; a member added or widened shows up here.
    EXPECT_EQ(sizeof tprop_settings, 111572u);
}

} // namespace

namespace {

// The settings mutex keeps writers apart under contention and sleeps waiters.
TEST(TpropMutex, SerialisesWriters) {
    // The counter is a plain integer, so lost updates would leave it below 3 x 20000 = 60000 if
    // the lock let two threads in together.
    tprop_mutex_t mutex;
    uint64_t counter = 0;
    auto work = [&] {
        for (int i = 0; i < 20000; ++i) {
            std::lock_guard lock(mutex);
            ++counter;
        }
    };
    std::thread a(work), b(work), c(work);
    a.join();
    b.join();
    c.join();
    EXPECT_EQ(counter, 60000u);
    // With all threads joined the mutex must be free. The second attempt fails although the same
    // thread holds it, so the lock is not recursive.
    EXPECT_TRUE(mutex.try_lock());
    EXPECT_FALSE(mutex.try_lock());
    mutex.unlock();
}

} // namespace
