// The Vorn U description: which addresses resolve, the walk order of the
// defaults and the settings file, and the settings records.
#include "properties/Accessors.hpp"
#include "properties/Defaults.hpp"
#include "properties/SettingsFile.hpp"
#include "properties/SettingsRecords.hpp"
#include "properties/VornU.hpp"

#include <command/cmd_helpers.hpp>

#include <gtest/gtest.h>

#include <cstring>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// Checks the description of one device model against two tables kept here. channelRules() lists
// what the resolver must accept, and the tests probe both sides of its limits; expectedWalk()
// lists addresses in the order in which forEachProperty() must visit them and the settings image
// must store them. Both tables use the group constants below, though a few rows repeat a count as
// a literal, and the total of 5288 has to be changed by hand. Each test starts from a new store
// filled with defaults.
#define G(name) uint8_t(eCmd_channelType_##name)
// The casts give groups and members one byte and codes two. The range loops over braced lists need
// elements of a single type.
#define M(name) uint8_t(eCmd_memberType_##name)
#define C(name) uint16_t(eCmd_code_##name)

struct GroupCount {
    uint8_t group;
    uint16_t channels;
};

// The groups of Vorn U and their channels, as the device has them.
const std::vector<GroupCount> kInputs = {{G(INPUT_LINE), 12}, {G(INPUT_DANTE), 32}, {G(INPUT_OS), 2}};
const std::vector<GroupCount> kOutputs = {{G(OUTPUT_LINE), 8}, {G(OUTPUT_DANTE), 32}, {G(OUTPUT_OS), 2}};
// A pair channel stands for two inputs, so these counts are half of those in kInputs: 12 / 2 = 6,
// 32 / 2 = 16, 2 / 2 = 1. kZonePairs halves kZones likewise.
const std::vector<GroupCount> kPairs = {{G(INPUTMONO_LINE), 6}, {G(INPUTMONO_DANTE), 16}, {G(INPUTMONO_OS), 1}};
// Kept apart from kInputs because some codes, such as LINK, DELAY and AGC_NG, cover the inputs
// without the generator.
const GroupCount kGenerator{G(INPUT_GENERATOR), 1};
const GroupCount kZones{G(ZONE), 32};
const GroupCount kZonePairs{G(ZONEMONO), 16};
const GroupCount kGpi{G(GPI), 12};
const GroupCount kGpo{G(GPO), 12};

// Joins the lists in the order given. expectedWalk() depends on that, since the order of groups
// becomes the order of records.
std::vector<GroupCount> cat(std::initializer_list<std::vector<GroupCount>> lists) {
    std::vector<GroupCount> out;
    for (const auto &l : lists)
        out.insert(out.end(), l.begin(), l.end());
    return out;
}

// One resolver rule: a code in some groups under a member, with entries
// selected by the member index (0: held once).
struct Rule {
    uint16_t code;
    std::vector<GroupCount> groups;
    uint8_t member;
    // A count, not a last index: with 12, indexes 0 to 11 resolve and 12 doesn't. With 0, the test
    // passes index 0 and skips the index limits.
    uint16_t entries;
};

// These rules aren't the same set as the walk. FILTER of a zone is listed here under WAVE_TUNE and
// GAIN, but expectedWalk() has it under WAVE_TUNE alone, so a new address has to be considered for
// each table separately.
std::vector<Rule> channelRules() {
    const auto inputs = kInputs;
    const auto inputsGen = cat({kInputs, {kGenerator}});
    const auto outputs = kOutputs;
    const auto mono = cat({{kZonePairs}, kPairs});
    // A code needs a row for each entry count: FILTER of an input has 2 entries under FILTER and 7
    // under WAVE_TUNE. The rows are checked independently, so their order has no effect.
    std::vector<Rule> r = {
        {C(VU_VALUE), cat({inputsGen, {kZones}, outputs}), M(VU), 0},
        {C(GENERATOR), {kGenerator}, 0, 0},
        {C(PHANTOM), {{G(INPUT_LINE), 12}}, 0, 0},
        {C(ZONE_VOICE_FILE_SETTINGS), {kZones}, M(VOICE_FILE), 0},
        {C(TALK_OVER), {kZones}, M(TALKOVER), 0},
        {C(PAGING_VOLUME), {kZones}, M(PAGING), 0},
        {C(COMPRESSOR), {kZones}, M(COMPRESSOR), 0},
        {C(ROUTE), {kZones}, M(MIXER), 0},
        {C(PRIORITY), {kZones}, M(ARRAY), 4},
        {C(TRIGGER_LEVEL), inputsGen, M(VU), 0},
        {C(ANTI_PHASE), outputs, M(ANTI_PHASE), 0},
        {C(LIMITER), outputs, M(COMPRESSOR), 0},
        {C(DELAY), cat({inputs, outputs}), M(DELAY), 0},
        {C(ANTI_FEEDBACK), inputs, M(ANTI_FEEDBACK), 12},
        {C(ANTI_FEEDBACK_PROPERTIES), inputs, M(ANTI_FEEDBACK), 12},
        {C(FILTER), inputsGen, M(FILTER), 2},
        {C(FILTER), inputsGen, M(WAVE_TUNE), 7},
        {C(FILTER), outputs, M(FILTER), 2},
        {C(FILTER), outputs, M(WAVE_PRESET), 12},
        {C(FILTER), {kZones}, M(WAVE_TUNE), 7},
        {C(FILTER), {kZones}, M(GAIN), 7},
        {C(AGC_NG), inputs, M(GAIN), 0},
        {C(MUTE), cat({inputsGen, {kZones}}), M(VOLUME), 0},
        {C(VOLUME), cat({inputsGen, {kZones}}), M(VOLUME), 0},
        {C(GAIN), {{G(INPUT_LINE), 12}}, M(PRE_GAIN), 0},
        {C(GAIN), inputs, M(GAIN), 0},
        {C(GAIN), inputs, M(WAVE_TUNE), 0},
        {C(GAIN), outputs, M(GAIN), 0},
        {C(GAIN), outputs, M(WAVE_PRESET), 0},
        {C(GAIN), {kZones, kGenerator}, M(TEST), 0},
        {C(SOURCEMAP), cat({{kZones}, outputs}), M(SOURCE_MAP), 0},
        {C(MIXER), {kZones}, M(MIXER), 0},
        {C(MIXER), {kZones}, M(SCENE), 8},
        {C(ENABLE), inputsGen, M(SETTINGS), 0},
        {C(ENABLE), inputsGen, M(FILTER), 0},
        {C(ENABLE), inputsGen, M(WAVE_TUNE), 0},
        {C(ENABLE), outputs, M(SETTINGS), 0},
        {C(ENABLE), outputs, M(FILTER), 0},
        {C(ENABLE), outputs, M(WAVE_PRESET), 0},
        {C(ENABLE), {kZones}, M(SETTINGS), 0},
        {C(ENABLE), {kZones}, M(WAVE_TUNE), 0},
        {C(ENABLE), {kZones}, M(TEST), 0},
        {C(ENABLE), mono, M(VOLUME), 0},
        {C(GPO_ENABLE), {kGpo}, M(GPO_TRIGGER), 0},
        {C(GPO_TRIGGER2), {kGpo}, M(GPO_TRIGGER), 0},
        {C(GPO_TYPE), {kGpo}, M(GPO_CONTACT), 0},
        {C(TRIGGER_VOLTAGE), {kGpi}, M(GPI), 0},
        {C(GPI_VALUE), {kGpi}, M(GPI), 0},
        {C(NAME), cat({{kGpi, kGpo, kGenerator, kZones, kZonePairs}, inputs, outputs, kPairs}), 0, 0},
    };
    // LINK has its own members for each kind of channel: 6 for inputs, 8 for zones, 5 for outputs.
    // The generator is left out, and AddressesOutsideTheRulesDoNotResolve expects its LINK under
    // GAIN to fail.
    for (uint8_t member : {M(GAIN), M(FILTER), M(WAVE_TUNE), M(VOLUME), M(DELAY), M(VU)})
        r.push_back({C(LINK), inputs, member, 0});
    for (uint8_t member :
         {M(MIXER), M(TEST), M(TALKOVER), M(VOLUME), M(PAGING), M(PRIORITY), M(WAVE_TUNE), M(COMPRESSOR)})
        r.push_back({C(LINK), {kZones}, member, 0});
    for (uint8_t member : {M(GAIN), M(FILTER), M(WAVE_PRESET), M(DELAY), M(COMPRESSOR)})
        r.push_back({C(LINK), outputs, member, 0});
    return r;
}

class ModelU : public ::testing::Test {
protected:
    void SetUp() override {
        store = std::make_unique<prop_settings_t>();
        properties_fillDefaults(store.get());
    }
    bool found(uint16_t code, prop_address_t address) {
        void *out = nullptr;
        return properties_getStructByCode(code, address, store.get(), &out) == 0;
    }
    std::unique_ptr<prop_settings_t> store;
};

// The last channel with the last entry must resolve, and a step past either limit must not. For
// PRIORITY, with 32 zones and 4 entries, channel 31 with index 3 is found, while channels 32 and
// 255 and indexes 4 and 255 are not.
TEST_F(ModelU, ChannelCodesResolveUpToTheLastChannelAndEntryOnly) {
    for (const Rule &rule : channelRules()) {
        for (const GroupCount &g : rule.groups) {
            // The case of 0 is split off because 0 - 1 would become index 255.
            const uint8_t lastEntry = rule.entries ? uint8_t(rule.entries - 1) : 0;
            SCOPED_TRACE("code " + std::to_string(rule.code) + " group " + std::to_string(g.group) + " member " +
                         std::to_string(rule.member));
            EXPECT_TRUE(found(rule.code, prop_addressMake(g.group, rule.member, lastEntry, uint8_t(g.channels - 1))));
            // Index 0 is valid, so the lookup can fail on the channel alone. The entry checks
            // below use channel 0 for the same reason.
            EXPECT_FALSE(found(rule.code, prop_addressMake(g.group, rule.member, 0, uint8_t(g.channels))));
            EXPECT_FALSE(found(rule.code, prop_addressMake(g.group, rule.member, 0, 255)));
            if (rule.entries) {
                EXPECT_FALSE(found(rule.code, prop_addressMake(g.group, rule.member, uint8_t(rule.entries), 0)));
                EXPECT_FALSE(found(rule.code, prop_addressMake(g.group, rule.member, 255, 0)));
            }
        }
    }
}

// Each row differs in one part from an address that resolves, which shows that the parts are
// checked in combination: PRE_GAIN is valid for GAIN on INPUT_LINE, but not on INPUT_DANTE or
// OUTPUT_LINE.
TEST_F(ModelU, AddressesOutsideTheRulesDoNotResolve) {
    struct Row {
        uint16_t code;
        prop_address_t address;
    };
    const Row rows[] = {
        {C(PHANTOM), prop_addressMake(G(INPUT_DANTE), 0, 0, 0)},
        {C(GAIN), prop_addressMake(G(INPUT_DANTE), M(PRE_GAIN), 0, 0)},
        {C(GAIN), prop_addressMake(G(OUTPUT_LINE), M(PRE_GAIN), 0, 0)},
        {C(GAIN), prop_addressMake(G(INPUT_LINE), M(VOLUME), 0, 0)},
        {C(FILTER), prop_addressMake(G(INPUT_LINE), M(WAVE_PRESET), 0, 0)},
        {C(FILTER), prop_addressMake(G(OUTPUT_LINE), M(WAVE_TUNE), 0, 0)},
        {C(ENABLE), prop_addressMake(G(ZONE), M(FILTER), 0, 0)},
        {C(MIXER), prop_addressMake(G(ZONE), M(VOLUME), 0, 0)},
        {C(LINK), prop_addressMake(G(INPUT_LINE), M(MIXER), 0, 0)},
        {C(LINK), prop_addressMake(G(INPUT_GENERATOR), M(GAIN), 0, 0)},
        {C(LIMITS_RANGE_SIGNED), prop_addressMakeIndexed(0, 0, 119)},
        {C(SUBSCRIPTION_SETTINGS), prop_addressMakeIndexed(0, 0, 4)},
        {C(LOAD), prop_addressMake(0, M(LOAD), 0, 0)},
        {C(LOAD), prop_addressMake(G(DEVICE), M(LOAD), 0, 3)},
        {C(GPI_VALUE), prop_addressMake(G(GPO), M(GPI), 0, 0)},
        {C(GPO_ENABLE), prop_addressMake(G(GPI), M(GPO_TRIGGER), 0, 0)},
    };
    for (const Row &row : rows)
        EXPECT_FALSE(found(row.code, row.address)) << std::hex << row.address << " code " << std::dec << row.code;

    // The last valid neighbours of rows above: index 118 of 119, index 3 of 4, channel 2 of 3.
    // They show that those rows fail at the limit and not because the code is unknown.
    EXPECT_TRUE(found(C(LIMITS_RANGE_SIGNED), prop_addressMakeIndexed(0, 0, 118)));
    EXPECT_TRUE(found(C(SUBSCRIPTION_SETTINGS), prop_addressMakeIndexed(0, 0, 3)));
    EXPECT_TRUE(found(C(LOAD), prop_addressMake(G(DEVICE), M(LOAD), 0, 2)));
    // The device's own values are found at address 0, and even the DEVICE group is refused. LOAD
    // is the reverse: it needs that group and fails with group 0.
    for (uint16_t code : {C(NAME), C(ADDRESS), C(IP), C(MAC), C(VERSION), C(TIMESERVER), C(PINCODE)}) {
        EXPECT_TRUE(found(code, 0)) << code;
        EXPECT_FALSE(found(code, prop_addressMake(G(DEVICE), 0, 0, 0))) << code;
        EXPECT_FALSE(found(code, prop_addressMakeIndexed(0, 0, 1))) << code;
        EXPECT_FALSE(found(code, prop_addressMakeIndexed(0, 0, 0xFFFF))) << code;
    }
}

// Tries each code the model describes in 5 groups it lacks, under 4 members. Channel 0 is used
// because it would be the first to exist if such a group were added.
TEST_F(ModelU, GroupsAndCodesOfModelFAloneNeverResolve) {
    const uint8_t lacking[] = {G(GPIO), G(INPUT_FLEX), G(OUTPUT_FLEX), G(ZONEMONO_AEC), G(INPUTMONO_FLEX)};
    const prop::ModelDescription &model = properties_modelU;
    for (uint16_t t = 0; t < model.typeCount; ++t) {
        for (uint8_t group : lacking) {
            // The 0 needs its cast: a plain int among uint8_t values would leave the list without
            // a single element type, and the loop wouldn't compile.
            for (uint8_t member : {uint8_t(0), M(SETTINGS), M(GAIN), M(VOLUME)})
                EXPECT_FALSE(found(model.types[t].code, prop_addressMake(group, member, 0, 0)))
                    << model.types[t].code << " in group " << int(group);
        }
    }
    // ZONEMONO does exist in this model, so these lookups fail because of the code and not the
    // group.
    for (uint16_t code : {C(GPIO_DIRECTION), C(AEC), C(AEC_MODE)}) {
        EXPECT_EQ(prop::findValueType(model, code), nullptr);
        EXPECT_FALSE(found(code, prop_addressMake(G(ZONEMONO), 0, 0, 0)));
    }
}

// Pins a difference between two getters. For channel 7 of the one-channel generator, getGainOut()
// returns the same pointer that getGain() returns for channel 0, while getGain() refuses channel 7
// with 1.
TEST_F(ModelU, GeneratorGainResolverIgnoresTheChannel) {
    int16_t *a = nullptr;
    int16_t *b = nullptr;
    // These getters take no store argument, so the defaults are first copied into the global
    // store, where they remain after the test.
    std::memcpy(&properties_settingsStore, store.get(), sizeof *store);
    ASSERT_EQ(properties_getGainOut(prop_addressMake(G(INPUT_GENERATOR), M(WAVE_TUNE), 0, 7), &a), 0u);
    ASSERT_EQ(properties_getGain(prop_addressMake(G(INPUT_GENERATOR), M(WAVE_TUNE), 0, 0), &b), 0u);
    EXPECT_EQ(a, b);
    EXPECT_EQ(properties_getGain(prop_addressMake(G(INPUT_GENERATOR), M(WAVE_TUNE), 0, 7), &b), 1u);
}

// ---- the walk table ----

using Entry = std::pair<uint16_t, prop_address_t>;

struct Walk {
    std::vector<Entry> entries;

    void at(uint16_t code, uint8_t group, uint8_t member, uint8_t index, uint8_t channel) {
        entries.push_back({code, prop_addressMake(group, member, index, channel)});
    }
    // Every channel of the groups, members (with their entry counts) per channel.
    void groups(uint16_t code, const std::vector<GroupCount> &gs,
                const std::vector<std::pair<uint8_t, uint8_t>> &members) {
        // The nesting is part of the expectation: group, channel, member, entry, with the entry
        // changing fastest. FILTER of the outputs gives 14 records for channel 0, FILTER 0 and 1
        // and then WAVE_PRESET 0 to 11, before channel 1 begins.
        for (const GroupCount &g : gs)
            for (uint16_t ch = 0; ch < g.channels; ++ch)
                for (const auto &[member, count] : members)
                    for (uint8_t i = 0; i < count; ++i)
                        at(code, g.group, member, i, uint8_t(ch));
    }
    void indexed(uint16_t code, uint16_t count) {
        for (uint16_t i = 0; i < count; ++i)
            entries.push_back({code, prop_addressMakeIndexed(0, 0, i)});
    }
};

// The walk of the defaults and of the settings file, row by row.
std::vector<Entry> expectedWalk() {
    Walk w;
    const auto inputs = kInputs;
    const auto inputsGen = cat({kInputs, {kGenerator}});
    const auto outputs = kOutputs;
    // Fills records 0 to 118, so VERSION is record 119 in the failure messages, which count from
    // 0.
    w.indexed(C(LIMITS_RANGE_SIGNED), 119);
    for (uint16_t code : {C(VERSION), C(MAC), C(IP), C(ADDRESS)})
        w.entries.push_back({code, 0});
    w.entries.push_back({C(NAME), 0});
    // Adds 12 + 12 + 47 + 23 + 32 + 16 + 42 = 184 names after the device's own. The groups stand
    // in another order than in the NAME rule of channelRules(), so the two lists can't be shared.
    w.groups(C(NAME), cat({{kGpi, kGpo}, inputsGen, kPairs, {kZones, kZonePairs}, outputs}), {{0, 1}});
    w.groups(C(LOAD), {{G(DEVICE), 3}}, {{M(LOAD), 1}});
    w.entries.push_back({C(TIMESERVER), 0});
    w.entries.push_back({C(PINCODE), 0});
    w.groups(C(GPI_VALUE), {kGpi}, {{M(GPI), 1}});
    w.groups(C(TRIGGER_VOLTAGE), {kGpi}, {{M(GPI), 1}});
    w.groups(C(GPO_TYPE), {kGpo}, {{M(GPO_CONTACT), 1}});
    w.groups(C(GPO_TRIGGER2), {kGpo}, {{M(GPO_TRIGGER), 1}});
    w.groups(C(GPO_ENABLE), {kGpo}, {{M(GPO_TRIGGER), 1}});
    // ENABLE takes five calls because the members differ by group and the pairs come between
    // inputs and zones: 141 + 23 + 96 + 16 + 126 = 402 records.
    w.groups(C(ENABLE), inputsGen, {{M(SETTINGS), 1}, {M(FILTER), 1}, {M(WAVE_TUNE), 1}});
    w.groups(C(ENABLE), kPairs, {{M(SETTINGS), 1}});
    w.groups(C(ENABLE), {kZones}, {{M(SETTINGS), 1}, {M(TEST), 1}, {M(WAVE_TUNE), 1}});
    w.groups(C(ENABLE), {kZonePairs}, {{M(SETTINGS), 1}});
    w.groups(C(ENABLE), outputs, {{M(SETTINGS), 1}, {M(FILTER), 1}, {M(WAVE_PRESET), 1}});
    w.groups(C(MIXER), {kZones}, {{M(MIXER), 1}, {M(SCENE), 8}});
    w.groups(C(ROUTE), {kZones}, {{M(MIXER), 1}});
    w.groups(C(SOURCEMAP), cat({{kZones}, outputs}), {{M(SOURCE_MAP), 1}});
    // PRE_GAIN belongs to the line inputs alone, so they are split from the other inputs: 12 * 3
    // and 34 * 2 records. The literal counts must change together with kInputs.
    w.groups(C(GAIN), {{G(INPUT_LINE), 12}}, {{M(PRE_GAIN), 1}, {M(GAIN), 1}, {M(WAVE_TUNE), 1}});
    w.groups(C(GAIN), {{G(INPUT_DANTE), 32}, {G(INPUT_OS), 2}}, {{M(GAIN), 1}, {M(WAVE_TUNE), 1}});
    w.groups(C(GAIN), {kGenerator, kZones}, {{M(WAVE_TUNE), 1}});
    w.groups(C(GAIN), outputs, {{M(GAIN), 1}, {M(WAVE_PRESET), 1}});
    w.groups(C(VOLUME), cat({inputsGen, {kZones}}), {{M(VOLUME), 1}});
    w.groups(C(MUTE), cat({inputsGen, {kZones}}), {{M(VOLUME), 1}});
    w.groups(C(AGC_NG), inputs, {{M(GAIN), 1}});
    w.groups(C(COMPRESSOR), {kZones}, {{M(COMPRESSOR), 1}});
    w.groups(C(PAGING_VOLUME), {kZones}, {{M(PAGING), 1}});
    w.groups(C(LIMITER), outputs, {{M(COMPRESSOR), 1}});
    w.groups(C(FILTER), inputsGen, {{M(FILTER), 2}, {M(WAVE_TUNE), 7}});
    w.groups(C(FILTER), {kZones}, {{M(WAVE_TUNE), 7}});
    w.groups(C(FILTER), outputs, {{M(FILTER), 2}, {M(WAVE_PRESET), 12}});
    // The 46 * 12 = 552 records of this code all precede the first ANTI_FEEDBACK_PROPERTIES
    // record; the two codes don't alternate by channel.
    w.groups(C(ANTI_FEEDBACK), inputs, {{M(ANTI_FEEDBACK), 12}});
    w.groups(C(ANTI_FEEDBACK_PROPERTIES), inputs, {{M(ANTI_FEEDBACK), 12}});
    w.groups(C(DELAY), cat({inputs, outputs}), {{M(DELAY), 1}});
    w.groups(C(ANTI_PHASE), outputs, {{M(ANTI_PHASE), 1}});
    w.groups(C(TRIGGER_LEVEL), inputsGen, {{M(VU), 1}});
    w.groups(C(TALK_OVER), {kZones}, {{M(TALKOVER), 1}});
    w.groups(C(PRIORITY), {kZones}, {{M(ARRAY), 4}});
    w.groups(C(ZONE_VOICE_FILE_SETTINGS), {kZones}, {{M(VOICE_FILE), 1}});
    w.groups(C(PHANTOM), {{G(INPUT_LINE), 12}}, {{0, 1}});
    w.groups(C(GENERATOR), {kGenerator}, {{0, 1}});
    w.indexed(C(SUBSCRIPTION_SETTINGS), 4);
    w.groups(C(VU_VALUE), cat({inputsGen, {kZones}, outputs}), {{M(VU), 1}});
    // LINK closes the walk with 276 + 256 + 210 = 742 records. The order of members within a
    // channel counts too.
    w.groups(C(LINK), inputs,
             {{M(GAIN), 1}, {M(FILTER), 1}, {M(WAVE_TUNE), 1}, {M(VOLUME), 1}, {M(DELAY), 1}, {M(VU), 1}});
    w.groups(C(LINK), {kZones},
             {{M(MIXER), 1},
              {M(TEST), 1},
              {M(TALKOVER), 1},
              {M(VOLUME), 1},
              {M(PAGING), 1},
              {M(PRIORITY), 1},
              {M(WAVE_TUNE), 1},
              {M(COMPRESSOR), 1}});
    w.groups(C(LINK), outputs, {{M(GAIN), 1}, {M(FILTER), 1}, {M(WAVE_PRESET), 1}, {M(DELAY), 1}, {M(COMPRESSOR), 1}});
    return w.entries;
}

TEST_F(ModelU, TheWalkFollowsTheWalkTable) {
    std::vector<Entry> walked;
    prop::forEachProperty(properties_modelU,
                          [&](uint16_t code, prop_address_t address, const prop::Home &, const prop::Group &) {
                              walked.push_back({code, address});
                          });
    const std::vector<Entry> expected = expectedWalk();
    // Tests the table before the model, so that a slip in expectedWalk() shows up as such. The
    // size check after it keeps walked[i] in range.
    ASSERT_EQ(expected.size(), 5288u);
    ASSERT_EQ(walked.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        // Stops at the first difference, since one misplaced record can shift those after it and
        // bury the cause in follow-up failures.
        ASSERT_EQ(walked[i], expected[i])
            << "record " << i << ": code " << walked[i].first << " at " << std::hex << walked[i].second << ", expected "
            << std::dec << expected[i].first << " at " << std::hex << expected[i].second;
    }
    EXPECT_EQ(properties_modelUPropertyCount(), 5288u);
}

// ---- settings records ----

std::vector<uint8_t> recordOf(prop_settings_t *store, uint16_t code, prop_address_t address) {
    uint8_t buffer[8 + eCmd_paramListMax];
    const size_t n = prop::settingsRecord(properties_modelU, code, address, store, buffer, sizeof buffer);
    return {buffer, buffer + n};
}

// Builds the 8-byte record head, high byte first: address, code, list length. Each cast keeps the
// low byte, so code 6600 = 0x19C8 becomes 0x19, 0xC8.
std::vector<uint8_t> head(prop_address_t address, uint16_t code, uint16_t listLength) {
    return {uint8_t(address >> 24), uint8_t(address >> 16), uint8_t(address >> 8),    uint8_t(address),
            uint8_t(code >> 8),     uint8_t(code),          uint8_t(listLength >> 8), uint8_t(listLength)};
}

TEST_F(ModelU, TriggerLevelRecordIsTheGoldenRecord) {
    const prop_address_t address = prop_addressMake(G(INPUT_LINE), M(VU), 0, 0);
    int16_t *level = nullptr;
    ASSERT_EQ(properties_getStructTriggerLevel(address, store.get(), &level), 0u);
    *level = -5400;
    // This is 0xEAE8 in two's complement. It is converted to uint16_t before the shift, which then
    // works on 60136 and not on a negative number.
    const int16_t v = -5400;
    // Address and code are plain numbers here, while the record is requested through the macros,
    // so a renumbered constant makes the test fail. The list length 6 is a 4-byte parameter head
    // plus 2 value bytes.
    std::vector<uint8_t> expected = head(0x442B0000u, 6600, 6);
    const std::vector<uint8_t> param = {0, 1, 0, 2, uint8_t(uint16_t(v) >> 8), uint8_t(v)};
    expected.insert(expected.end(), param.begin(), param.end());
    EXPECT_EQ(recordOf(store.get(), C(TRIGGER_LEVEL), address), expected);
    // Compares the assembled bytes with literal ones, so a mistake in head() can't hide behind the
    // same mistake in the encoder.
    EXPECT_EQ(expected, (std::vector<uint8_t>{0x44, 0x2B, 0, 0, 0x19, 0xC8, 0, 6, 0, 1, 0, 2, 0xEA, 0xE8}));
}

// No sources doesn't mean an empty list: the parameter is still written with length 0, so the list
// length is 4, the parameter head alone.
TEST_F(ModelU, EmptySourcemapRecordHoldsAnEmptyParameter) {
    const prop_address_t address = prop_addressMake(G(ZONE), M(SOURCE_MAP), 0, 3);
    prop_sourcemap_t *map = nullptr;
    ASSERT_EQ(properties_getStructSourcemap(address, store.get(), &map), 0u);
    map->count = 0;
    std::vector<uint8_t> expected = head(address, C(SOURCEMAP), 4);
    expected.insert(expected.end(), {0, 1, 0, 0});
    EXPECT_EQ(recordOf(store.get(), C(SOURCEMAP), address), expected);
}

TEST_F(ModelU, DefaultImageHoldsOneRecordPerWalkEntryInOrder) {
    const std::vector<uint8_t> image = properties_settingsImage(store.get());
    const std::vector<Entry> expected = expectedWalk();
    const uint8_t *cursor = image.data();
    uint32_t remaining = uint32_t(image.size());
    cmd_record_t record{};
    size_t n = 0;
    while (cmd_readRecord(&cursor, &remaining, &record) == 0) {
        // Guards expected[n] below, which surplus records in the image would otherwise read past
        // its end.
        ASSERT_LT(n, expected.size());
        EXPECT_EQ(Entry(record.code, record.address), expected[n]) << "record " << n;
        ++n;
    }
    // The loop ends on the first nonzero result, whatever the reason. No bytes left and a full
    // count together show that it reached the end and didn't stop at an unreadable record.
    EXPECT_EQ(remaining, 0u);
    EXPECT_EQ(n, 5288u);
}

// ---- default tables ----

TEST_F(ModelU, DefaultNames) {
    struct Row {
        prop_address_t address;
        const char *name;
        const char *shortName;
    };
    // Channels count from 0 and names from 1, so INPUT_DANTE channel 31 is In32. A pair channel c
    // covers 2c + 1 and 2c + 2: channel 5 gives 11+12, and channel 15 gives 31+32.
    const Row rows[] = {
        {prop_addressMake(G(INPUT_DANTE), 0, 0, 31), "Dante In32", "DI32"},
        {prop_addressMake(G(INPUT_LINE), 0, 0, 11), "Line In12", "LI12"},
        {prop_addressMake(G(ZONEMONO), 0, 0, 15), "Mono ZONE 31+32", "Z31+32"},
        {prop_addressMake(G(INPUTMONO_LINE), 0, 0, 5), "Mono LINE 11+12", "L11+12"},
        {prop_addressMake(G(INPUTMONO_OS), 0, 0, 0), "Mono OS 1+2", "O1+2"},
        {prop_addressMake(G(INPUT_GENERATOR), 0, 0, 0), "TEST 1", "T1"},
        {prop_addressMake(G(GPO), 0, 0, 11), "GPO12", "G"},
        {prop_addressMake(G(OUTPUT_OS), 0, 0, 1), "Os Out2", "OO2"},
        {0, "VORN-U", "V"},
    };
    for (const Row &row : rows) {
        prop_name_t *name = nullptr;
        ASSERT_EQ(properties_getStructName(row.address, store.get(), &name), 0u) << std::hex << row.address;
        EXPECT_STREQ(name->name, row.name);
        EXPECT_STREQ(name->shortName, row.shortName);
    }
    const prop_name_t *none = nullptr;
    // The table answers 16 both one past the last line input, channel 11, and for a group this
    // model lacks.
    EXPECT_EQ(properties_defaultNameTable(prop_addressMake(G(INPUT_LINE), 0, 0, 12), &none), 16u);
    EXPECT_EQ(properties_defaultNameTable(prop_addressMake(G(INPUT_FLEX), 0, 0, 0), &none), 16u);
}

TEST_F(ModelU, PerMemberEnableTablesAnswerOnlyForGroupsWithThatMember) {
    struct Row {
        uint32_t (*table)(prop_address_t, const uint8_t **);
        prop_address_t address;
        uint32_t result;
        uint8_t value;
    };
    // The choice of table fixes the member, so the addresses leave it 0. Result 0 with value 0
    // means present but off by default; 16 means that the group has no such member. The default
    // can change by channel: zone channel 7 is on, channel 8 is off.
    const Row rows[] = {
        {properties_defaultSettingsEnableTable, prop_addressMake(G(INPUT_LINE), 0, 0, 3), 0, 1},
        {properties_defaultSettingsEnableTable, prop_addressMake(G(ZONE), 0, 0, 7), 0, 1},
        {properties_defaultSettingsEnableTable, prop_addressMake(G(ZONE), 0, 0, 8), 0, 0},
        {properties_defaultSettingsEnableTable, prop_addressMake(G(INPUT_DANTE), 0, 0, 0), 0, 0},
        {properties_defaultSettingsEnableTable, prop_addressMake(G(ZONEMONO), 0, 0, 0), 0, 0},
        {properties_defaultSettingsEnableTable, prop_addressMake(G(GPI), 0, 0, 0), 16, 0},
        {properties_defaultFilterEnableTable, prop_addressMake(G(OUTPUT_LINE), 0, 0, 0), 0, 0},
        {properties_defaultFilterEnableTable, prop_addressMake(G(ZONE), 0, 0, 0), 16, 0},
        {properties_defaultFilterEnableTable, prop_addressMake(G(ZONEMONO), 0, 0, 0), 16, 0},
        {properties_defaultWaveTuneEnableTable, prop_addressMake(G(ZONE), 0, 0, 0), 0, 0},
        {properties_defaultWaveTuneEnableTable, prop_addressMake(G(OUTPUT_DANTE), 0, 0, 0), 16, 0},
        {properties_defaultWavePresetEnableTable, prop_addressMake(G(OUTPUT_OS), 0, 0, 1), 0, 0},
        {properties_defaultWavePresetEnableTable, prop_addressMake(G(INPUT_LINE), 0, 0, 0), 16, 0},
        {properties_defaultWavePresetEnableTable, prop_addressMake(G(OUTPUT_FLEX), 0, 0, 0), 16, 0},
    };
    for (const Row &row : rows) {
        const uint8_t *value = nullptr;
        ASSERT_EQ(row.table(row.address, &value), row.result) << std::hex << row.address;
        // The pointer starts out null, so it is read only after the table has reported success.
        if (row.result == 0) {
            EXPECT_EQ(*value, row.value) << std::hex << row.address;
        }
    }
}

} // namespace
