// The Vorn F description and its accessors: counts the model fixes, the
// canonical walk, and address sweeps over every group, member and channel.
#include "properties/Accessors.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <vector>

namespace {

// Token pasting turns a short name into the full enum constant, so C(GAIN) becomes eCmd_code_GAIN
// and a misspelt name fails to compile instead of giving a wrong number.
#define C(name) eCmd_code_##name
#define G(name) eCmd_channelType_##name
#define M(name) eCmd_memberType_##name

// Tallies the canonical walk per code and compares the whole map, so a code the walk misses and a
// code absent from the table both fail. The rows add up to the 8468 that
// properties_modelFPropertyCount() must return; a change to a channel or member count has to
// update its row and that total together.
TEST(VornFModel, WalkVisitsEveryStoredPropertyOnce) {
    // One entry per settings-file record: per code and in total.
    const std::map<uint16_t, uint32_t> expected = {
        {C(LIMITS_RANGE_SIGNED), 119},
        {C(VERSION), 1},
        {C(MAC), 1},
        {C(IP), 1},
        {C(ADDRESS), 1},
        {C(NAME), 283},
        {C(LOAD), 3},
        {C(TIMESERVER), 1},
        {C(PINCODE), 1},
        {C(GPIO_DIRECTION), 24},
        {C(GPI_VALUE), 24},
        {C(TRIGGER_VOLTAGE), 24},
        {C(GPO_TYPE), 24},
        {C(GPO_TRIGGER2), 24},
        {C(GPO_ENABLE), 24},
        {C(ENABLE), 652},
        {C(MIXER), 288},
        {C(ROUTE), 32},
        {C(SOURCEMAP), 114},
        {C(GAIN), 377},
        {C(VOLUME), 115},
        {C(MUTE), 115},
        {C(AGC_NG), 82},
        {C(COMPRESSOR), 32},
        {C(PAGING_VOLUME), 32},
        {C(LIMITER), 82},
        {C(FILTER), 2119},
        {C(ANTI_FEEDBACK), 984},
        {C(ANTI_FEEDBACK_PROPERTIES), 984},
        {C(DELAY), 164},
        {C(ANTI_PHASE), 82},
        {C(TRIGGER_LEVEL), 83},
        {C(TALK_OVER), 32},
        {C(PRIORITY), 128},
        {C(ZONE_VOICE_FILE_SETTINGS), 32},
        {C(AEC), 4},
        {C(AEC_MODE), 4},
        {C(PHANTOM), 16},
        {C(GENERATOR), 1},
        {C(SUBSCRIPTION_SETTINGS), 4},
        {C(VU_VALUE), 197},
        {C(LINK), 1158},
    };
    std::map<uint16_t, uint32_t> counted;
    std::vector<uint16_t> codeOrder;
    std::set<std::pair<uint16_t, prop_address_t>> seen;
    prop::forEachProperty(properties_modelF,
                          [&](uint16_t code, prop_address_t address, const prop::Home &, const prop::Group &) {
                              ++counted[code];
                              // A code is noted just when it differs from the one before, so a
                              // code that comes back later is listed twice. A walk of A, A, B, A
                              // would give three entries for two codes, and the size check after
                              // the walk would fail.
                              if (codeOrder.empty() || codeOrder.back() != code)
                                  codeOrder.push_back(code);
                              // The key pairs code with address because one address can carry
                              // several codes: a zone's VOLUME and MUTE share theirs. Only a
                              // repeat of the same pair is an error.
                              EXPECT_TRUE(seen.insert({code, address}).second) << code << " " << std::hex << address;
                          });
    EXPECT_EQ(counted, expected);
    EXPECT_EQ(properties_modelFPropertyCount(), 8468u);
    // Codes come one after the other (never interleaved), LIMITS first, LINK last.
    EXPECT_EQ(codeOrder.size(), expected.size());
    EXPECT_EQ(codeOrder.front(), C(LIMITS_RANGE_SIGNED));
    EXPECT_EQ(codeOrder.back(), C(LINK));
}

// Collects the addresses of two codes in walk order and pins the nesting of the loops. An address
// reads, from the top byte down, as group, member, member index and channel, each one byte.
TEST(VornFModel, WalkOrderFollowsGroupsThenChannelsThenMembers) {
    std::vector<prop_address_t> gains;
    std::vector<prop_address_t> names;
    prop::forEachProperty(properties_modelF,
                          [&](uint16_t code, prop_address_t address, const prop::Home &, const prop::Group &) {
                              if (code == C(GAIN))
                                  gains.push_back(address);
                              if (code == C(NAME))
                                  names.push_back(address);
                          });
    // A fatal check, since the lines below index up to gains[3] and would read past the end of a
    // shorter vector.
    ASSERT_GE(gains.size(), 4u);
    // INPUT_LINE channel 1: PRE_GAIN, GAIN, WAVE_TUNE, then channel 2.
    EXPECT_EQ(gains[0], 0x440B0000u);
    // Member 0x0B comes before 0x0A, so members follow the order of the model's description and
    // not their numeric value. The channel byte moves from 0 to 1 only after all three members of
    // the first channel.
    EXPECT_EQ(gains[1], 0x440A0000u);
    EXPECT_EQ(gains[2], 0x44150000u);
    EXPECT_EQ(gains[3], 0x440B0001u);
    // Device, then GPIO 1, ..., the last output last.
    EXPECT_EQ(names.front(), 0x00000000u);
    // Group 0x06 with channel byte 0: channels count from zero in an address, so this is the first
    // GPIO.
    EXPECT_EQ(names[1], 0x06000000u);
    EXPECT_EQ(names.back(), 0x6A000001u);
}

// Pins the byte layout of the stored structs. In the voice file settings each array is followed by
// its count: 100 bytes of voiceFiles with the count at 100, 400 bytes of sources from 104, 200 of
// levels from 506 and 400 of triggers from 708. Reordering or widening a member shifts the offsets
// behind it and fails here.
TEST(VornFModel, StoreLayoutAndSizesTheModelFixes) {
    EXPECT_EQ(sizeof(prop_zoneVoiceFileSettings_t), 1112u);
    EXPECT_EQ(offsetof(prop_zoneVoiceFileSettings_t, voiceFiles), 0u);
    EXPECT_EQ(offsetof(prop_zoneVoiceFileSettings_t, voiceFilesCount), 100u);
    EXPECT_EQ(offsetof(prop_zoneVoiceFileSettings_t, sources), 104u);
    EXPECT_EQ(offsetof(prop_zoneVoiceFileSettings_t, sourcesCount), 504u);
    EXPECT_EQ(offsetof(prop_zoneVoiceFileSettings_t, levels), 506u);
    EXPECT_EQ(offsetof(prop_zoneVoiceFileSettings_t, levelsCount), 706u);
    EXPECT_EQ(offsetof(prop_zoneVoiceFileSettings_t, triggers), 708u);
    EXPECT_EQ(offsetof(prop_zoneVoiceFileSettings_t, triggersCount), 1108u);
    // The same 119 as the LIMITS_RANGE_SIGNED row of the walk, which makes 118 the last valid
    // index.
    EXPECT_EQ(std::size(prop_settings_t{}.limitsRangeSigned), 119u);
    EXPECT_EQ(sizeof(prop_triggerVoltage_t), 12u);
    // The size in the model's description has to match the compiled struct, so the two cannot
    // drift apart.
    EXPECT_EQ(properties_modelF.storeSize, sizeof(prop_settings_t));
    // The store's members in their order.
    EXPECT_LT(offsetof(prop_settings_t, inputGenerator), offsetof(prop_settings_t, zone));
    // Only the relative order is fixed, so a new member may be added between these without
    // breaking the test.
    EXPECT_LT(offsetof(prop_settings_t, gpio), offsetof(prop_settings_t, device));
    EXPECT_LT(offsetof(prop_settings_t, inputMonoOs), offsetof(prop_settings_t, limitsRangeSigned));
}

struct Place {
    void *pointer;
    uint32_t size;
};

// Every place each code has in the store, from the canonical walk.
std::map<uint16_t, std::map<void *, uint32_t>> canonicalPlaces(prop_settings_t *store) {
    // Keyed by code and then by pointer, so two addresses of one code that resolve to the same
    // place fold into a single entry. The sweeps use this as the set of places an accepted address
    // may reach.
    std::map<uint16_t, std::map<void *, uint32_t>> places;
    prop::forEachProperty(
        properties_modelF, [&](uint16_t code, prop_address_t address, const prop::Home &home, const prop::Group &) {
            void *p = nullptr;
            // Zero means the address was found. The walk must not yield an address that the lookup
            // refuses, so a failure here is a disagreement between the two.
            EXPECT_EQ(properties_getStructByCode(code, address, store, &p), 0u) << code << " " << std::hex << address;
            places[code][p] = home.size;
        });
    return places;
}

// Turns each place into a half-open byte range, checks its size and bounds, then checks that no
// ranges overlap, across all codes together.
TEST(VornFModel, EveryValueLivesAtOnePlaceInsideTheStore) {
    auto places = canonicalPlaces(&properties_settingsStore);
    const auto *begin = reinterpret_cast<uint8_t *>(&properties_settingsStore);
    const auto *end = begin + sizeof(prop_settings_t);
    std::vector<std::pair<const uint8_t *, const uint8_t *>> all;
    for (auto &[code, map] : places) {
        const prop::ValueType *type = prop::findValueType(properties_modelF, code);
        // Fatal, because the type is dereferenced for its size in the loop below.
        ASSERT_NE(type, nullptr);
        for (auto &[pointer, size] : map) {
            const auto *p = static_cast<const uint8_t *>(pointer);
            EXPECT_EQ(size, type->size) << code;
            EXPECT_GE(p, begin);
            // The end is exclusive, so a value that finishes exactly at the last byte of the store
            // passes.
            EXPECT_LE(p + size, end);
            all.push_back({p, p + size});
        }
    }
    // No two properties share a byte.
    std::sort(all.begin(), all.end());
    // Once sorted by start, comparing neighbours is enough: if each range ends before the next
    // begins, no distant pair can overlap. Ranges 0 to 2 and 2 to 4 pass; 0 to 4 and 2 to 6 fail,
    // since 4 is above 2. Two codes mapped to the same member would also fail.
    for (size_t i = 1; i < all.size(); ++i)
        EXPECT_LE(all[i - 1].second, all[i].first);
}

// Channel indexes worth probing in each group: the edges of every count.
const std::vector<uint32_t> kChannelProbes = {0, 1, 2, 3, 4, 7, 8, 15, 16, 23, 24, 31, 32, 63, 64, 118, 119, 128, 255};
// Values on both sides of the member index limits: 6 and 7 for a zone's FILTER, 7 and 8 for MIXER
// scenes, 11 and 12 for ANTI_FEEDBACK.
const std::vector<uint32_t> kMemberIndexProbes = {0, 1, 2, 6, 7, 8, 11, 12, 100, 255};

// Resolves each probed address against two separate stores and expects the same answer and the
// same offset from both. A lookup that ignored its store argument, or reached a place the
// canonical walk does not know, would show up here.
TEST(VornFModel, SweepStoreAndGlobalFormsAgreeAndStayInsideTheStore) {
    auto places = canonicalPlaces(&properties_settingsStore);
    // Static keeps this large struct off the stack. Its contents play no part in the checks, which
    // compare offsets.
    static prop_settings_t other;
    const auto *globalBase = reinterpret_cast<uint8_t *>(&properties_settingsStore);
    const auto *otherBase = reinterpret_cast<uint8_t *>(&other);
    uint64_t accepted = 0;
    uint64_t probed = 0;
    for (uint16_t t = 0; t < properties_modelF.typeCount; ++t) {
        const uint16_t code = properties_modelF.types[t].code;
        const auto &known = places[code];
        // A fatal assertion in a lambda leaves the lambda alone, so one bad address does not stop
        // the sweep from trying the rest.
        auto check = [&](prop_address_t address) {
            ++probed;
            // A marker that is neither null nor a real place, so a lookup that clears the output
            // on failure is told apart from one that leaves it untouched.
            void *global = reinterpret_cast<void *>(0x1);
            void *mine = reinterpret_cast<void *>(0x1);
            const uint32_t rGlobal = properties_getStructByCode(code, address, &properties_settingsStore, &global);
            const uint32_t rOther = properties_getStructByCode(code, address, &other, &mine);
            ASSERT_EQ(rGlobal, rOther);
            if (rGlobal != 0) {
                ASSERT_EQ(rGlobal, 1u);
                ASSERT_EQ(global, reinterpret_cast<void *>(0x1)) << "out changed on failure";
                return;
            }
            ++accepted;
            // The stores lie at different addresses, so the pointers are compared as distances
            // from their own base.
            ASSERT_EQ(static_cast<uint8_t *>(global) - globalBase, static_cast<uint8_t *>(mine) - otherBase);
            // Some codes ignore part of the address, as GAIN does with the member byte in a zone.
            // Such an alias may be accepted, but it has to land on a place that the canonical
            // address of some property also gives.
            ASSERT_TRUE(known.count(global)) << code << " " << std::hex << address << " maps off its places";
        };
        // Every group and every channel index, member 0.
        for (uint32_t group = 0; group < 256; ++group)
            for (uint32_t channel = 0; channel < 256; ++channel)
                check(prop_addressMake(group, 0, 0, channel));
        // The model's groups with every member byte and the edge indexes.
        for (uint16_t g = 0; g < properties_modelF.groupCount; ++g) {
            // Trying all 256 values in each of the four bytes would be far too many, so member
            // bytes are exhaustive while the other two use the edge lists: 256 x 10 x 19 = 48640
            // addresses per group and code.
            const uint8_t group = properties_modelF.groups[g].type;
            for (uint32_t member = 0; member < 256; ++member)
                for (uint32_t memberIndex : kMemberIndexProbes)
                    for (uint32_t channel : kChannelProbes)
                        check(prop_addressMake(group, member, memberIndex, channel));
        }
    }
    // Guards against an empty pass: a lookup that refused everything would satisfy the checks
    // above, and so the sweep must have accepted some addresses and refused others.
    EXPECT_GT(accepted, 0u);
    EXPECT_GT(probed, accepted);
}

// One row of the edge table: the label is printed on failure, and exists tells whether the lookup
// should answer 0 or 1.
struct AddressCase {
    const char *what;
    uint16_t code;
    prop_address_t address;
    bool exists;
};

class AddressEdges : public ::testing::TestWithParam<AddressCase> {};

TEST_P(AddressEdges, Answer) {
    const AddressCase &c = GetParam();
    void *p = nullptr;
    EXPECT_EQ(properties_getStructByCode(c.code, c.address, &properties_settingsStore, &p), c.exists ? 0u : 1u)
        << c.what;
}

// Most limits appear as a pair, the last valid index and the one after it. In 0x440C0008 the bytes
// are group 0x44, member 0x0C, member index 0 and channel 8, one past the last line input, 7.
// Other rows fix which address bytes a code ignores: MIXER accepts member index 0xFF, while
// PHANTOM refuses 0x44000100 although its channel byte is 0.
INSTANTIATE_TEST_SUITE_P(
    VornFModel, AddressEdges,
    ::testing::Values(
        AddressCase{"INPUT_LINE 8", C(VOLUME), 0x440C0008, false},
        AddressCase{"INPUT_LINE 7", C(VOLUME), 0x440C0007, true}, AddressCase{"ZONE 32", C(VOLUME), 0x200C0020, false},
        AddressCase{"ZONE 31", C(VOLUME), 0x200C001F, true}, AddressCase{"INPUT_DANTE 64", C(MUTE), 0x480C0040, false},
        AddressCase{"INPUT_DANTE 63", C(MUTE), 0x480C003F, true},
        AddressCase{"INPUT_OS 2", C(DELAY), 0x4A190002, false}, AddressCase{"INPUT_OS 1", C(DELAY), 0x4A190001, true},
        AddressCase{"GPIO 24", C(GPI_VALUE), 0x06960018, false}, AddressCase{"GPIO 23", C(GPI_VALUE), 0x06960017, true},
        AddressCase{"LOAD 3", C(LOAD), 0x012C0003, false}, AddressCase{"LOAD 2", C(LOAD), 0x012C0002, true},
        AddressCase{"LOAD on NONE", C(LOAD), 0x002C0002, false},
        AddressCase{"LIMITS 119", C(LIMITS_RANGE_SIGNED), 119, false},
        AddressCase{"LIMITS 118", C(LIMITS_RANGE_SIGNED), 118, true},
        AddressCase{"LIMITS needs member 0", C(LIMITS_RANGE_SIGNED), 0x00010000, false},
        AddressCase{"SUBSCRIPTION 3", C(SUBSCRIPTION_SETTINGS), 3, true},
        AddressCase{"SUBSCRIPTION 4", C(SUBSCRIPTION_SETTINGS), 4, false},
        AddressCase{"SUBSCRIPTION 0x100", C(SUBSCRIPTION_SETTINGS), 0x100, false},
        AddressCase{"generator 1", C(VOLUME), 0x4D0C0001, false},
        AddressCase{"generator 0", C(VOLUME), 0x4D0C0000, true},
        AddressCase{"INPUTMONO_OS 1", C(ENABLE), 0xCA020001, false},
        AddressCase{"INPUTMONO_OS 0 any member", C(ENABLE), 0xCA990000, true},
        AddressCase{"GENERATOR low 16 bits 0", C(GENERATOR), 0x4D000000, true},
        AddressCase{"GENERATOR member index 1", C(GENERATOR), 0x4D000100, false},
        AddressCase{"PRE_GAIN in INPUT_DANTE", C(GAIN), 0x480B0000, false},
        AddressCase{"PRE_GAIN in INPUT_LINE", C(GAIN), 0x440B0000, true},
        AddressCase{"GAIN under any member in ZONE", C(GAIN), 0x20630005, true},
        AddressCase{"GAIN member 0 in INPUT_LINE", C(GAIN), 0x44000000, false},
        AddressCase{"FILTER ZONE any member index 6", C(FILTER), 0x20000600, true},
        AddressCase{"FILTER ZONE member index 7", C(FILTER), 0x20000700, false},
        AddressCase{"FILTER INPUT FILTER band 2", C(FILTER), 0x44140200, false},
        AddressCase{"FILTER OUTPUT WAVE_PRESET band 11", C(FILTER), 0x64160B00, true},
        AddressCase{"FILTER OUTPUT WAVE_TUNE", C(FILTER), 0x64150000, false},
        AddressCase{"MIXER SCENE 7", C(MIXER), 0x20210700, true},
        AddressCase{"MIXER SCENE 8", C(MIXER), 0x20210800, false},
        AddressCase{"MIXER ignores index", C(MIXER), 0x2020FF00, true},
        AddressCase{"MIXER member 0", C(MIXER), 0x20000000, false},
        AddressCase{"NAME NONE low bits", C(NAME), 0x00FFFFFF, true},
        AddressCase{"NAME DEVICE", C(NAME), 0x01000000, false},
        AddressCase{"NAME zone member index", C(NAME), 0x20000100, false},
        AddressCase{"PHANTOM 16-bit index", C(PHANTOM), 0x44000100, false},
        AddressCase{"PHANTOM any member", C(PHANTOM), 0x47630007, true},
        AddressCase{"ENABLE TEST in ZONE", C(ENABLE), 0x20250000, true},
        AddressCase{"ENABLE TEST in INPUT_LINE", C(ENABLE), 0x44250000, false},
        AddressCase{"LINK VU in INPUT_DANTE", C(LINK), 0x482B003F, true},
        AddressCase{"LINK VU in OUTPUT_LINE", C(LINK), 0x642B0000, false},
        AddressCase{"LINK in generator", C(LINK), 0x4D0A0000, false},
        AddressCase{"AF member index 11", C(ANTI_FEEDBACK), 0x44170B00, true},
        AddressCase{"AF member index 12", C(ANTI_FEEDBACK), 0x44170C00, false},
        AddressCase{"PRIORITY 3", C(PRIORITY), 0x20010300, true},
        AddressCase{"PRIORITY 4", C(PRIORITY), 0x20010400, false},
        AddressCase{"VERSION NONE", C(VERSION), 0x00FFFFFF, true},
        AddressCase{"VERSION DEVICE", C(VERSION), 0x01000000, false},
        AddressCase{"unknown group", C(VOLUME), 0x450C0000, false}));

// Checks the typed accessors against the generic lookup and against named struct members, which
// ties address bytes to real fields. The sweeps alone would not notice two fields of the same type
// being swapped.
TEST(VornFAccessors, TypedFormsMatchTheGenericOne) {
    prop_filter_t *filter = nullptr;
    void *generic = nullptr;
    ASSERT_EQ(properties_getStructFilter(0x20000600, &properties_settingsStore, &filter), 0u);
    ASSERT_EQ(properties_getStructByCode(C(FILTER), 0x20000600, &properties_settingsStore, &generic), 0u);
    EXPECT_EQ(static_cast<void *>(filter), generic);
    // Address 0x20000600 has channel 0 and member index 6, hence zone[0] and waveTune[6].
    EXPECT_EQ(filter, &properties_settingsStore.zone[0].waveTune[6]);

    prop_filter_t *global = nullptr;
    EXPECT_EQ(properties_getFilter(0x20000600, &global), 0u);
    EXPECT_EQ(global, filter);

    int16_t *preGain = nullptr;
    int16_t *gain = nullptr;
    ASSERT_EQ(properties_getStructGain(0x440B0003, &properties_settingsStore, &preGain), 0u);
    ASSERT_EQ(properties_getStructGain(0x440A0003, &properties_settingsStore, &gain), 0u);
    // The two addresses differ only in the member byte, 0x0B against 0x0A, and that alone selects
    // preGain or gain in channel 3.
    EXPECT_EQ(preGain, &properties_settingsStore.inputLine[3].preGain);
    EXPECT_EQ(gain, &properties_settingsStore.inputLine[3].gain);

    int8_t *load = nullptr;
    // The member byte is 0 here, while the edge table reaches the same code with 0x2C; LOAD
    // accepts both.
    ASSERT_EQ(properties_getStructLoad(0x01000002, &properties_settingsStore, &load), 0u);
    EXPECT_EQ(load, &properties_settingsStore.device.load[2]);

    prop_limitsRangeSigned_t *range = nullptr;
    ASSERT_EQ(properties_getStructLimitsRangeSigned(118, &properties_settingsStore, &range), 0u);
    EXPECT_EQ(range, &properties_settingsStore.limitsRangeSigned[118]);

    prop_link_t *link = nullptr;
    ASSERT_EQ(properties_getLink(0x6A270001, &link), 0u);
    EXPECT_EQ(link, &properties_settingsStore.outputOs[1].compressorLink);

    int16_t *first = nullptr;
    ASSERT_EQ(properties_getGainFirstChannel(0x4D150000, &first), 0u);
    EXPECT_EQ(first, &properties_settingsStore.inputGenerator.gain);
}

// The named global and store forms of every type with a global form.
struct FormPair {
    // Output pointers are passed as void ** so that accessors of different value types fit in one
    // table.
    const char *name;
    uint32_t (*global)(prop_address_t, void **);
    uint32_t (*store)(prop_address_t, prop_settings_t *, void **);
};

// The lambdas capture nothing, which lets them convert to the plain function pointers in FormPair.
// Each casts the output back to the value type that belongs to its code.
#define PAIR(code, Name)                                                                                               \
    FormPair{#Name,                                                                                                    \
             [](prop_address_t a, void **out) {                                                                        \
                 return properties_get##Name(a, reinterpret_cast<properties_valueOf<eCmd_code_##code> **>(out));       \
             },                                                                                                        \
             [](prop_address_t a, prop_settings_t *s, void **out) {                                                    \
                 return properties_getStruct##Name(a, s,                                                               \
                                                   reinterpret_cast<properties_valueOf<eCmd_code_##code> **>(out));    \
             }},
// The rows come from the model's own code list, so a code added there is swept without a change
// here, and one lacking either form does not compile.
const FormPair kFormPairs[] = {PROP_VORN_F_GLOBAL_CODES(PAIR)};
#undef PAIR

// Runs both named forms of each code over the same addresses. Member 99 (0x63) stands among the
// probes for codes that accept any member byte.
TEST(VornFAccessors, SweepNamedGlobalAndStoreFormsPointAtTheSameMember) {
    uint64_t accepted = 0;
    for (const FormPair &pair : kFormPairs) {
        for (uint32_t group = 0; group < 256; ++group)
            for (uint32_t member : {0u, 2u, 10u, 11u, 12u, 20u, 21u, 22u, 23u, 25u, 32u, 33u, 37u, 39u, 43u, 99u})
                for (uint32_t memberIndex : {0u, 1u, 6u, 7u, 11u, 12u})
                    for (uint32_t channel : kChannelProbes) {
                        const prop_address_t address = prop_addressMake(group, member, memberIndex, channel);
                        void *global = nullptr;
                        void *store = nullptr;
                        const uint32_t rGlobal = pair.global(address, &global);
                        ASSERT_EQ(rGlobal, pair.store(address, &properties_settingsStore, &store))
                            << pair.name << " " << std::hex << address;
                        // Compared after refusals as well: both pointers start as null, so they
                        // stay equal only if neither form writes an output on failure.
                        ASSERT_EQ(global, store) << pair.name << " " << std::hex << address;
                        accepted += rGlobal == 0;
                    }
    }
    EXPECT_GT(accepted, 0u);
}

// A null store gives the same answer as an address that does not exist, and the output pointer
// keeps its marker value.
TEST(VornFAccessors, NullStoreIsReportedAndAnswersOne) {
    uint8_t *enable = reinterpret_cast<uint8_t *>(0x1);
    EXPECT_EQ(properties_getStructEnable(0x44020000, nullptr, &enable), 1u);
    EXPECT_EQ(enable, reinterpret_cast<uint8_t *>(0x1));
}

// These forms receive the channel struct itself, so the caller must already have picked the right
// channel; the address only selects the member.
TEST(VornFAccessors, ChannelFormsOfEnableSwitchOnTheMemberOnly) {
    prop_zone_t &zone = properties_settingsStore.zone[5];
    uint8_t *out = nullptr;
    // The channel index of the address is not looked at again.
    ASSERT_EQ(properties_getStructEnableZone(0x20250063, &zone, &out), 0u);
    // The address names channel 0x63, or 99, beyond the 32 zones, yet the result is the field of
    // the zone passed in, zone[5].
    EXPECT_EQ(out, &zone.testEnable);
    EXPECT_EQ(properties_getStructEnableZone(0x20140000, &zone, &out), 1u); // FILTER: zones have none
    prop_channelOut_t &output = properties_settingsStore.outputDante[2];
    ASSERT_EQ(properties_getStructEnableOutputDante(0x68160000, &output, &out), 0u);
    EXPECT_EQ(out, &output.wavePresetEnable);
    EXPECT_EQ(properties_getStructEnableOutputDante(0x68150000, &output, &out), 1u);
    prop_channelIn_t &input = properties_settingsStore.inputFlex[1];
    ASSERT_EQ(properties_getStructEnableInputFlex(0x47020001, &input, &out), 0u);
    EXPECT_EQ(out, &input.enable);
}

// The list length is set to the full size whatever the code: VOLUME is a single int16_t and still
// gets 1116.
TEST(VornFRecordInit, SetsAddressCodeAndFullListLength) {
    cmd_record_t record{};
    EXPECT_EQ(cmd_recordInit(&record, 0x200C0001, eCmd_code_VOLUME), 0u);
    EXPECT_EQ(record.address, 0x200C0001u);
    EXPECT_EQ(record.code, eCmd_code_VOLUME);
    EXPECT_EQ(record.paramListLen, 1116u);
}

} // namespace
