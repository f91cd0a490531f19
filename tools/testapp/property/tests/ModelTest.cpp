// The settings image's description: every (code, group, member, member index,
// channel) up to the counts plus one against the image's address table, as
// written here from the table and not from the description; the walk of the
// settings file; the places that several addresses share.
#include "testapp/tprop_get.hpp"
#include "testapp/tprop_model.hpp"
#include "testapp/tprop_set.hpp"
#include "testapp/tset_defaults.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <set>
#include <vector>

namespace {

// Holds the settings image's address rules a second time, written out by hand, and compares the
// model's answers with them. objects() and named() say which address exists for a code and
// objectOf() says which record it falls into. The sweeps run grids of codes and addresses through
// the lookup and the SET and GET paths, and the walk is checked for order, uniqueness and totals.
// An address is four bytes, group, member, member index and channel from the top down, and for
// some codes the lower two form one index. The constants here name the groups.
enum : uint8_t {
    G_DEV = 0x00,
    G_DEVICE = 0x01,
    G_GPIO = 0x06,
    G_GPI = 0x08,
    G_ZONE = 0x20,
    G_IL = 0x44,
    G_IF = 0x47,
    G_ID = 0x48,
    G_IO = 0x4A,
    G_GEN = 0x4D,
    G_OL = 0x64,
    G_OF = 0x67,
    G_OD = 0x68,
    G_OO = 0x6A,
    G_ZM = 0xA0,
    G_ML = 0xC4,
    G_MF = 0xC7,
    G_MD = 0xC8,
    G_MO = 0xCA,
};

// Objects per group of the image's table (0: the group is not in the image).
uint16_t objects(uint8_t g) {
    // These sizes bound the channel checks in named() and set the channels that the first sweep
    // tries.
    switch (g) {
    case G_IL:
    case G_IF:
    case G_OL:
    case G_OF:
        return 8;
    case G_ID:
    case G_OD:
        return 64;
    case G_IO:
    case G_OO:
        return 2;
    case G_GEN:
    case G_MO:
    case G_DEV:
        return 1;
    case G_DEVICE:
        return 3;
    case G_ZONE:
        return 32;
    case G_ZM:
        return 16;
    case G_GPIO:
        return 24;
    case G_ML:
        return 6;
    case G_MF:
        return 4;
    case G_MD:
        return 32;
    // G_GPI and the unknown group 0x09 in the sweeps end here, and a count of 0 makes named()
    // refuse their channels.
    default:
        return 0;
    }
}

bool in(uint8_t v, std::initializer_list<uint8_t> set) {
    return std::find(set.begin(), set.end(), v) != set.end();
}

// The address table of the image: whether (code, address) names a value.
bool named(uint16_t code, uint32_t a) {
    const uint8_t g = a >> 24, m = (a >> 16) & 0xFF, mi = (a >> 8) & 0xFF, ch = a & 0xFF;
    // Member index and channel read as one number, for codes that have no member index of their
    // own.
    const uint16_t idx16 = a & 0xFFFF;
    // Two ways of checking the object number. chOk looks at the lowest byte and ignores the member
    // index, while idxOk also requires the member index to be 0. For line input address 0x44000105
    // the channel 5 is fine, but the index 0x0105 is 261 and not below 8.
    const bool chOk = objects(g) != 0 && ch < objects(g);
    const bool idxOk = objects(g) != 0 && idx16 < objects(g);
    const bool inputs = in(g, {G_IL, G_IF, G_ID, G_IO});
    const bool outputs = in(g, {G_OL, G_OF, G_OD, G_OO});
    const bool monos = in(g, {G_ZM, G_ML, G_MF, G_MD, G_MO});
    const bool zone = g == G_ZONE, gen = g == G_GEN;
    switch (code) {
    case eCmd_code_NAME:
        // The device has a single name, and any address of group 0 reaches it. The other groups
        // are indexed by 16 bits, apart from G_DEVICE, which has no names.
        return g == G_DEV || (g != G_DEVICE && idxOk);
    case eCmd_code_ENABLE:
        // The mono groups take any member, because each of their objects has one enable. The
        // others have several enables and tell them apart by member.
        return chOk &&
               ((g == G_GPIO && in(m, {151, 152})) || (zone && in(m, {2, 21, 37})) || (inputs && in(m, {2, 20, 21})) ||
                (gen && in(m, {20, 21})) || (outputs && in(m, {2, 20, 22})) || monos);
    case eCmd_code_MIXER:
        // Member 32 is the current mixer at any member index; member 33 holds eight scenes chosen
        // by the member index.
        return zone && chOk && (m == 32 || (m == 33 && mi < 8));
    case eCmd_code_SOURCEMAP:
        return (zone || outputs) && chOk;
    case eCmd_code_GAIN:
        // Zones and the generator accept any member. Dante and OS inputs have no member 11: their
        // pre-gain answers at member 10.
        return chOk && (zone || gen || (in(g, {G_IL, G_IF}) && in(m, {10, 11, 21})) ||
                        (in(g, {G_ID, G_IO}) && in(m, {10, 21})) || (outputs && in(m, {10, 22})));
    case eCmd_code_VOLUME:
    case eCmd_code_MUTE:
        return (zone || inputs || gen) && chOk;
    case eCmd_code_AGC_NG:
        return inputs && chOk;
    case eCmd_code_FILTER:
        // Zones choose among seven filters by member index alone. Inputs, outputs and the
        // generator need the member too, as it selects between a bank of two and a longer one:
        // seven for inputs and the generator, twelve for outputs.
        return chOk && ((zone && mi < 7) || ((inputs || gen) && ((m == 20 && mi < 2) || (m == 21 && mi < 7))) ||
                        (outputs && ((m == 20 && mi < 2) || (m == 22 && mi < 12))));
    case eCmd_code_ANTI_FEEDBACK:
    case eCmd_code_ANTI_FEEDBACK_PROPERTIES:
        // The member is not looked at; the index runs from 0 to 11.
        return inputs && chOk && mi < 12;
    case eCmd_code_DELAY:
        return (inputs || outputs) && chOk;
    case eCmd_code_ANTI_PHASE:
        return outputs && chOk;
    case eCmd_code_TRIGGER_LEVEL:
        return (inputs || gen) && chOk;
    case eCmd_code_PHANTOM:
        // Checked by the 16-bit index, so a non-zero member index is refused here, unlike for the
        // codes checked by channel.
        return in(g, {G_IL, G_IF}) && idxOk;
    case eCmd_code_VU_VALUE:
        return (zone || inputs || gen || outputs) && chOk;
    case eCmd_code_LINK:
        // Each listed member is a separate link record of its channel. The lists differ by kind:
        // seven for inputs, eight for zones and four for outputs.
        return chOk && ((inputs && in(m, {10, 12, 20, 21, 23, 25, 43})) ||
                        (zone && in(m, {12, 21, 32, 34, 35, 37, 38, 39})) || (outputs && in(m, {10, 20, 22, 25})));
    case eCmd_code_VERSION:
    case eCmd_code_MAC:
    case eCmd_code_IP:
    case eCmd_code_ADDRESS:
    case eCmd_code_TIMESERVER:
    case eCmd_code_SCREEN:
        return g == G_DEV;
    case eCmd_code_SUBSCRIPTION_SETTINGS:
        return g == G_DEV && idx16 < 4;
    case eCmd_code_LIMITS_RANGE_SIGNED:
        // The limits table is one array of 119 entries in the device group, addressed by the whole
        // lower half.
        return g == G_DEV && idx16 < 119;
    case eCmd_code_LOAD:
        return g == G_DEVICE && ch < 3;
    case eCmd_code_GPIO_DIRECTION:
        // The same 24 objects as for the GPIO codes below, but through the 16-bit index: member
        // index 1 is refused here and accepted there.
        return g == G_GPIO && idx16 < 24;
    case eCmd_code_GPI_VALUE:
    case eCmd_code_TRIGGER_VOLTAGE:
    case eCmd_code_GPO_TRIGGER:
    case eCmd_code_GPO_TYPE:
        return g == G_GPIO && ch < 24;
    case eCmd_code_ROUTE:
    case eCmd_code_TALK_OVER:
    case eCmd_code_PAGING_VOLUME:
    case eCmd_code_ZONE_VOICE_FILE_SETTINGS:
    case eCmd_code_COMPRESSOR:
        return zone && ch < 32;
    case eCmd_code_PRIORITY:
        return zone && ch < 32 && mi < 4;
    case eCmd_code_GENERATOR:
        return gen && idx16 == 0;
    default:
        // Codes without a stored value, such as 9999, name nothing at any address.
        return false;
    }
}

// The object record an address of a group falls into (device values: the
// device record; range limits: the limits table).
std::pair<const uint8_t *, size_t> objectOf(const tprop_store_t &s, uint16_t code, uint32_t a) {
    // Call this only for an address that named() accepts: the channel indexes the arrays below
    // without a check of its own.
    const uint8_t g = a >> 24;
    const bool index16 = code == eCmd_code_NAME || code == eCmd_code_PHANTOM || code == eCmd_code_GPIO_DIRECTION ||
                         code == eCmd_code_GENERATOR;
    const uint8_t ch = index16 ? uint8_t(a & 0xFFFF) : uint8_t(a);
    // Gives the first byte and the size of a whole record, which is enough to test whether a
    // pointer lands inside it.
    auto rec = [](const auto &r) { return std::pair{reinterpret_cast<const uint8_t *>(&r), sizeof r}; };
    switch (g) {
    case G_IL:
        return rec(s.inputLine[ch]);
    case G_IF:
        return rec(s.inputFlex[ch]);
    case G_ID:
        return rec(s.inputDante[ch]);
    case G_IO:
        return rec(s.inputOs[ch]);
    case G_GEN:
        return rec(s.generator[0]);
    case G_ZONE:
        return rec(s.zone[ch]);
    case G_ZM:
        return rec(s.zoneMono[ch]);
    case G_OL:
        return rec(s.outputLine[ch]);
    case G_OF:
        return rec(s.outputFlex[ch]);
    case G_OD:
        return rec(s.outputDante[ch]);
    case G_OO:
        return rec(s.outputOs[ch]);
    case G_GPIO:
        return rec(s.gpio[ch]);
    case G_ML:
        return rec(s.inputMonoLine[ch]);
    case G_MF:
        return rec(s.inputMonoFlex[ch]);
    case G_MD:
        return rec(s.inputMonoDante[ch]);
    case G_MO:
        return rec(s.inputMonoOs[0]);
    default:
        // Groups 0 and 1 have no object arrays. Their values sit in the device record, except for
        // the limits table, which is a separate array in the store.
        return code == eCmd_code_LIMITS_RANGE_SIGNED ? rec(s.limitsRange) : rec(s.device);
    }
}

// Includes codes that have no place in the image, and 9999, so the sweeps exercise the refusal of
// the code itself too.
constexpr uint16_t kCodes[] = {eCmd_code_VERSION,
                               eCmd_code_CONNECTION,
                               eCmd_code_MAC,
                               eCmd_code_IP,
                               eCmd_code_ADDRESS,
                               eCmd_code_DEFAULT,
                               eCmd_code_NAME,
                               eCmd_code_DISCOVERY,
                               eCmd_code_SCREEN,
                               eCmd_code_LOAD,
                               eCmd_code_TIME,
                               eCmd_code_TIMESERVER,
                               eCmd_code_UPDATE_REQUEST_DIRECT,
                               eCmd_code_UPDATE_STATUS,
                               eCmd_code_GPIO_DIRECTION,
                               eCmd_code_GPI_VALUE,
                               eCmd_code_TRIGGER_VOLTAGE,
                               eCmd_code_GPO_TRIGGER,
                               eCmd_code_GPO_TYPE,
                               eCmd_code_ENABLE,
                               eCmd_code_MIXER,
                               eCmd_code_ROUTE,
                               eCmd_code_SOURCEMAP,
                               eCmd_code_GAIN,
                               eCmd_code_VOLUME,
                               eCmd_code_MUTE,
                               eCmd_code_AGC_NG,
                               eCmd_code_COMPRESSOR,
                               eCmd_code_PAGING_VOLUME,
                               eCmd_code_LIMITER,
                               eCmd_code_FILTER,
                               eCmd_code_ANTI_FEEDBACK,
                               eCmd_code_ANTI_FEEDBACK_PROPERTIES,
                               eCmd_code_DELAY,
                               eCmd_code_ANTI_PHASE,
                               eCmd_code_TRIGGER_LEVEL,
                               eCmd_code_TALK_OVER,
                               eCmd_code_PRIORITY,
                               eCmd_code_ZONE_VOICE_FILE_SETTINGS,
                               eCmd_code_AEC,
                               eCmd_code_PHANTOM,
                               eCmd_code_GENERATOR,
                               eCmd_code_SUBSCRIPTION_SETTINGS,
                               eCmd_code_VU_VALUE,
                               eCmd_code_LINK,
                               eCmd_code_SUBSCRIBER,
                               eCmd_code_PAGING,
                               eCmd_code_PAGING_STATUS,
                               eCmd_code_LIMITS_RANGE_SIGNED,
                               9999};
constexpr uint8_t kGroups[] = {G_DEV, G_DEVICE, G_GPIO, G_GPI, G_ZONE, G_IL, G_IF, G_ID, G_IO, G_GEN,
                               G_OL,  G_OF,     G_OD,   G_OO,  G_ZM,   G_ML, G_MF, G_MD, G_MO, 0x09};
// The members the rules mention plus some that no rule names, such as 50 and 255. Codes that
// ignore the member must accept those, the others must refuse them.
constexpr uint8_t kMembers[] = {0,  1,  2,  10, 11, 12, 20, 21, 22, 23,  24,  25,  32, 33,
                                34, 35, 36, 37, 38, 39, 43, 44, 50, 150, 151, 152, 255};
// Chosen around the array ends: 3 and 4 for priorities, 6 and 7 for a seven-filter bank, 7 and 8
// for scenes, 11 and 12 for the twelve-entry arrays.
constexpr uint8_t kMemberIndexes[] = {0, 1, 2, 3, 4, 6, 7, 8, 11, 12, 13, 255};

// Gives each test a store of its own, so changes made by one cannot reach the next.
struct StoreFixture : ::testing::Test {
    std::unique_ptr<tprop_store_t> store = std::make_unique<tprop_store_t>();
};

using ModelSweep = StoreFixture;

TEST_F(ModelSweep, EveryAddressAgreesWithTheAddressTable) {
    size_t found = 0;
    for (uint16_t code : kCodes)
        for (uint8_t g : kGroups) {
            // A group without objects is still swept, with 3 standing in for its size, to show
            // that it is refused throughout.
            const uint16_t n = objects(g) ? objects(g) : 3;
            // The last valid channel, the first invalid one and the one after it: 63, 64 and 65
            // for a Dante group. 118 and 119 do the same for the limits table, and the set drops
            // duplicates for small groups.
            std::set<uint16_t> channels{0, 1, uint16_t(n - 1), n, uint16_t(n + 1), 118, 119, 255};
            for (uint8_t m : kMembers)
                for (uint8_t mi : kMemberIndexes)
                    for (uint16_t ch : channels) {
                        if (ch > 255)
                            continue;
                        const uint32_t a = prop_addressMake(g, m, mi, uint8_t(ch));
                        // A marker that is only compared and never read through. It shows whether
                        // a refused lookup wrote to the out pointer.
                        void *p = reinterpret_cast<void *>(0x1);
                        const uint32_t r = tprop_locate(code, a, store.get(), &p);
                        const bool want = named(code, a);
                        ASSERT_EQ(r, want ? 0u : 1u) << "code " << code << " address 0x" << std::hex << a;
                        if (!want) {
                            ASSERT_EQ(p, reinterpret_cast<void *>(0x1)) << "refusal leaves the out pointer";
                            continue;
                        }
                        ++found;
                        const auto [base, size] = objectOf(*store, code, a);
                        const auto *q = static_cast<const uint8_t *>(p);
                        // Only containment in the right object is checked here; the exact field is
                        // the business of SharedAndSplitPlaces.
                        ASSERT_TRUE(q >= base && q < base + size)
                            << "code " << code << " address 0x" << std::hex << a << " outside its object";
                    }
        }
    // Guards against a sweep that passes because hardly any address was accepted.
    EXPECT_GT(found, 10000u);
}

// A SET or GET of a stored code at an address the table does not name is
// refused with 1 before its list is read, and the image stays as it was.
TEST_F(ModelSweep, RequestsOutsideTheTableAreRefusedAndChangeNothing) {
    // Filled with defaults first, so that an unwanted write meets real values and shows in the
    // comparison at the end.
    ASSERT_EQ(tprop_fillDefaults(store.get()), 0u);
    const auto before = std::make_unique<tprop_store_t>(*store);
    const tprop_ownAddress_t own{1, TPROP_DEVICE_TYPE};
    size_t refused = 0;
    for (uint16_t code : kCodes) {
        // Codes without a set type are left out, as the promise of a plain 1 is made for stored
        // codes.
        if (tprop_setTypeOf(code) == nullptr)
            continue;
        for (uint8_t g : kGroups)
            for (uint8_t m : kMembers)
                for (uint8_t mi : {0, 1, 7, 12, 255})
                    for (uint16_t ch : {0, 1, 2, 8, 24, 32, 64, 119, 255}) {
                        const uint32_t a = prop_addressMake(g, m, mi, uint8_t(ch));
                        // Addresses that exist are skipped: a SET there could succeed and change
                        // the image.
                        if (named(code, a))
                            continue;
                        tcmd_record_t r{};
                        r.address = a;
                        r.code = code;
                        const uint8_t list[] = {0, 1, 0, 1, 1};
                        std::memcpy(r.paramList, list, sizeof list);
                        r.paramListLen = sizeof list;
                        ASSERT_EQ(tprop_dispatchRequest(&r, &own, store.get(), 0x8000, 50, 1, nullptr), 1u)
                            << code << " 0x" << std::hex << a;
                        tcmd_record_t get{};
                        get.address = a;
                        get.code = code;
                        ASSERT_EQ(tprop_answerGet(&get, store.get()), 1u) << code << " 0x" << std::hex << a;
                        ++refused;
                    }
    }
    EXPECT_GT(refused, 10000u);
    // One comparison after the loops covers every request sent, because a change made by any of
    // them would still have to be undone to stay hidden.
    EXPECT_EQ(std::memcmp(before.get(), store.get(), sizeof *store), 0);
}

TEST_F(ModelSweep, SharedAndSplitPlaces) {
    tprop_store_t &s = *store;
    // An address together with the exact field it must resolve to.
    struct Case {
        uint16_t code;
        uint32_t address;
        const void *field;
    };
    // Several rows use members or indexes that the code ignores, such as 99 and 9 for a zone's
    // gain or 200 for its mixer, and must still reach the one field. Others take the last element
    // of an array, such as Dante channel 63 or limits entry 118, where a wrong bound would show.
    const Case cases[] = {
        // GAIN member 10 of a Dante input and member 11 of a line input: the pre-gain field.
        {eCmd_code_GAIN, prop_addressMake(G_ID, 10, 0, 5), &s.inputDante[5].preGain},
        {eCmd_code_GAIN, prop_addressMake(G_IL, 11, 0, 5), &s.inputLine[5].preGain},
        {eCmd_code_GAIN, prop_addressMake(G_IL, 10, 0, 5), &s.inputLine[5].gain},
        {eCmd_code_GAIN, prop_addressMake(G_IO, 21, 3, 1), &s.inputOs[1].waveTuneGain},
        {eCmd_code_GAIN, prop_addressMake(G_ZONE, 99, 9, 31), &s.zone[31].gain},
        {eCmd_code_GAIN, prop_addressMake(G_OD, 22, 0, 63), &s.outputDante[63].wavePresetGain},
        {eCmd_code_NAME, 0x00FF1234, &s.device.name},
        {eCmd_code_NAME, prop_addressMakeIndexed(G_GPIO, 7, 23), &s.gpio[23].name},
        {eCmd_code_FILTER, prop_addressMake(G_ZONE, 0, 6, 2), &s.zone[2].waveTune[6]},
        {eCmd_code_FILTER, prop_addressMake(G_OL, 22, 11, 0), &s.outputLine[0].wavePreset[11]},
        {eCmd_code_MIXER, prop_addressMake(G_ZONE, 32, 200, 3), &s.zone[3].mixer},
        {eCmd_code_MIXER, prop_addressMake(G_ZONE, 33, 7, 3), &s.zone[3].scenes[7]},
        {eCmd_code_ENABLE, prop_addressMake(G_ZM, 77, 0, 3), &s.zoneMono[3].enable},
        {eCmd_code_ENABLE, prop_addressMake(G_GPIO, 152, 0, 4), &s.gpio[4].contactEnable},
        {eCmd_code_LOAD, prop_addressMake(G_DEVICE, 44, 0, 2), &s.device.load[2]},
        {eCmd_code_SUBSCRIPTION_SETTINGS, 3, &s.device.subscriptionSettings[3]},
        {eCmd_code_LIMITS_RANGE_SIGNED, 118, &s.limitsRange[118]},
        {eCmd_code_PRIORITY, prop_addressMake(G_ZONE, 1, 3, 9), &s.zone[9].priority[3]},
        {eCmd_code_LINK, prop_addressMake(G_IL, 43, 0, 1), &s.inputLine[1].vuLink},
        {eCmd_code_ANTI_FEEDBACK_PROPERTIES, prop_addressMake(G_ID, 0, 11, 63),
         &s.inputDante[63].antiFeedbackProperties[11]},
    };
    for (const Case &c : cases) {
        void *p = nullptr;
        ASSERT_EQ(tprop_locate(c.code, c.address, &s, &p), 0u) << c.code << " 0x" << std::hex << c.address;
        EXPECT_EQ(p, c.field) << c.code << " 0x" << std::hex << c.address;
    }
}

// The walk gives the settings file's 8,397 records in its order.
TEST(ModelWalk, SettingsFileOrderAndCount) {
    std::vector<std::pair<uint16_t, uint32_t>> walk;
    prop::forEachProperty(tprop_modelF, [&](uint16_t code, prop_address_t a, const prop::Home &, const prop::Group &) {
        walk.emplace_back(code, a);
    });
    // Fatal, since the checks below read fixed positions of the list.
    ASSERT_EQ(walk.size(), 8397u);
    EXPECT_EQ(tprop_propertyCount(), 8397u);

    // Every walked address is accepted by the image's accessors, exactly once.
    std::set<std::pair<uint16_t, uint32_t>> unique(walk.begin(), walk.end());
    // A set drops duplicates, so equal sizes mean that no code and address pair is visited twice.
    EXPECT_EQ(unique.size(), walk.size());
    for (auto [code, a] : walk)
        ASSERT_TRUE(named(code, a)) << code << " 0x" << std::hex << a;

    // Records per code of the settings file.
    auto count = [&](uint16_t code) {
        return std::count_if(walk.begin(), walk.end(), [&](auto &e) { return e.first == code; });
    };
    // 1 device, 24 GPIO, 32 zones, 82 inputs, 1 generator, 82 outputs and 59 mono objects. The 82
    // are 8 line, 8 flex, 64 Dante and 2 OS channels.
    EXPECT_EQ(count(eCmd_code_NAME), 281);
    // GPIO 24 x 2, zones 32 x 3, inputs 82 x 3, generator 2, outputs 82 x 3, mono objects 59: 48 +
    // 96 + 246 + 2 + 246 + 59. An address whose member is ignored is walked once, not once per
    // member.
    EXPECT_EQ(count(eCmd_code_ENABLE), 697);
    // 32 zones with one mixer and eight scenes each.
    EXPECT_EQ(count(eCmd_code_MIXER), 288);
    // Zones 32, generator 1, line and flex inputs 16 x 3, Dante and OS inputs 66 x 2, outputs 82 x
    // 2.
    EXPECT_EQ(count(eCmd_code_GAIN), 377);
    // Zones 32 x 7, inputs 82 x 9, generator 9, outputs 82 x 14: 224 + 738 + 9 + 1148.
    EXPECT_EQ(count(eCmd_code_FILTER), 2119);
    // 32 zones, 82 inputs, the generator and 82 outputs, one value each.
    EXPECT_EQ(count(eCmd_code_VU_VALUE), 197);
    // Inputs 82 x 7, zones 32 x 8, outputs 82 x 4: 574 + 256 + 328. A member added to a link list
    // in named() changes this total and the link table's row count with it.
    EXPECT_EQ(count(eCmd_code_LINK), 1158);

    // The start, the NAME and ENABLE group orders, the GAIN members of a line input.
    EXPECT_EQ(walk[0], std::make_pair(uint16_t(eCmd_code_LIMITS_RANGE_SIGNED), 0u));
    // The 119 range limits take positions 0 to 118, so the next code starts at 119.
    EXPECT_EQ(walk[119].first, eCmd_code_VERSION);
    auto firstOf = [&](uint16_t code) {
        // Gives the position of a code's first record. The code must occur in the walk, as a
        // missing one would give the end position, which may not be read.
        return std::find_if(walk.begin(), walk.end(), [&](auto &e) { return e.first == code; }) - walk.begin();
    };
    const auto name = firstOf(eCmd_code_NAME);
    EXPECT_EQ(walk[name + 0].second, 0u);
    EXPECT_EQ(walk[name + 1].second, prop_addressMake(G_GPIO, 0, 0, 0));
    // One device name and 24 GPIO names come before the line inputs.
    EXPECT_EQ(walk[name + 25].second, prop_addressMake(G_IL, 0, 0, 0));
    // After the device, the GPIOs, the 82 inputs and the generator come the mono line inputs, so
    // the zone and output names follow later.
    EXPECT_EQ(walk[name + 1 + 24 + 82 + 1].second, prop_addressMake(G_ML, 0, 0, 0));
    const auto enable = firstOf(eCmd_code_ENABLE);
    EXPECT_EQ(walk[enable].second, prop_addressMake(G_GPIO, 151, 0, 0));
    // Both enables of one GPIO stand together before the next GPIO, and 24 pairs put the first
    // line input at offset 48.
    EXPECT_EQ(walk[enable + 1].second, prop_addressMake(G_GPIO, 152, 0, 0));
    EXPECT_EQ(walk[enable + 48].second, prop_addressMake(G_IL, 2, 0, 0));
    const auto gain = firstOf(eCmd_code_GAIN);
    EXPECT_EQ(walk[gain].second, prop_addressMake(G_IL, 11, 0, 0));
    // Within a line input the pre-gain at member 11 comes before the gain at member 10, so the
    // order is not that of the member numbers.
    EXPECT_EQ(walk[gain + 1].second, prop_addressMake(G_IL, 10, 0, 0));
    EXPECT_EQ(walk[gain + 2].second, prop_addressMake(G_IL, 21, 0, 0));
    EXPECT_EQ(walk.back(), std::make_pair(uint16_t(eCmd_code_LINK), prop_addressMake(G_OO, 25, 0, 1)));
}

} // namespace

#include "testapp/tset_accessors.hpp"

namespace {

// The settings file's accessors: what each serves, where it lands.
TEST(TsetAccessors, ServeTheirKindOfValue) {
    // The global store is used because some accessors, such as the volume and mute ones, take no
    // store argument. The others are given the same one, so the pointers can be compared.
    tprop_store_t &s = tprop_settings.store;
    int16_t *gain = nullptr;
    // The member is 0 here and 99 for the line input below: this accessor goes by group and
    // channel, giving the pre-gain for Dante and the gain for a line input.
    EXPECT_EQ(tset_gainPtr(prop_addressMake(G_ID, 0, 0, 63), &s, &gain), 0u);
    EXPECT_EQ(gain, &s.inputDante[63].preGain);
    EXPECT_EQ(tset_gainPtr(prop_addressMake(G_IL, 99, 0, 1), &s, &gain), 0u);
    EXPECT_EQ(gain, &s.inputLine[1].gain);
    EXPECT_EQ(tset_preGainPtr(prop_addressMake(G_IF, 0, 0, 7), &s, &gain), 0u);
    EXPECT_EQ(gain, &s.inputFlex[7].preGain);
    // A zone has one gain field, and the pre-gain accessor serves it as well.
    EXPECT_EQ(tset_preGainPtr(prop_addressMake(G_ZONE, 0, 0, 7), &s, &gain), 0u);
    EXPECT_EQ(gain, &s.zone[7].gain);
    // A Dante input's pre-gain is reached through the gain accessor above; this one refuses the
    // group.
    EXPECT_EQ(tset_preGainPtr(prop_addressMake(G_ID, 0, 0, 0), &s, &gain), 1u);
    EXPECT_EQ(tset_wavePresetGainPtr(prop_addressMake(G_OO, 0, 0, 1), &gain), 0u);
    EXPECT_EQ(gain, &s.outputOs[1].wavePresetGain);
    // The generator's plain gain is served here alongside the outputs' preset gains.
    EXPECT_EQ(tset_wavePresetGainPtr(prop_addressMake(G_GEN, 0, 0, 0), &gain), 0u);
    EXPECT_EQ(gain, &s.generator[0].gain);
    EXPECT_EQ(tset_wavePresetGainPtr(prop_addressMake(G_IL, 0, 0, 0), &gain), 1u);
    EXPECT_EQ(tset_waveTuneGainPtr(prop_addressMake(G_IO, 0, 0, 1), &gain), 0u);
    EXPECT_EQ(gain, &s.inputOs[1].waveTuneGain);
    EXPECT_EQ(tset_waveTuneGainPtr(prop_addressMake(G_OL, 0, 0, 1), &gain), 1u);

    // Channel 8 of a line input, 64 of Dante, 2 of OS, 32 of a zone: refused by all.
    for (uint32_t a : {prop_addressMake(G_IL, 12, 0, 8), prop_addressMake(G_ID, 12, 0, 64),
                       prop_addressMake(G_IO, 12, 0, 2), prop_addressMake(G_ZONE, 12, 0, 32)}) {
        int16_t *v = nullptr;
        uint8_t *b = nullptr;
        EXPECT_EQ(tset_volumePtr(a, &v), 1u);
        EXPECT_EQ(tset_mutePtr(a, &b), 1u);
        EXPECT_EQ(tset_gainPtr(a, &s, &v), 1u);
        // Neither the volume nor the gain accessor wrote to the pointer while refusing.
        EXPECT_EQ(v, nullptr);
    }
    uint8_t *enable = nullptr;
    // A zone has enables at members 2, 21 and 37, so 20 is refused, whereas a mono zone takes any
    // member, here 77.
    EXPECT_EQ(tset_enablePtr(prop_addressMake(G_ZONE, 20, 0, 0), &enable), 1u);
    EXPECT_EQ(tset_enablePtr(prop_addressMake(G_ZM, 77, 0, 3), &enable), 0u);
    EXPECT_EQ(enable, &s.zoneMono[3].enable);
    tcmd_filter_t *filter = nullptr;
    // The member 20 bank has the indexes 0 and 1, so 2 is the first one refused. For the twelve
    // preset filters of an output, 11 is the last accepted.
    EXPECT_EQ(tset_filterPtr(prop_addressMake(G_IL, 20, 2, 0), &filter), 1u);
    EXPECT_EQ(tset_filterPtr(prop_addressMake(G_OL, 22, 11, 0), &filter), 0u);
    EXPECT_EQ(tset_filterPtr(prop_addressMake(G_OL, 22, 12, 0), &filter), 1u);
    tcmd_name_t *name = nullptr;
    EXPECT_EQ(tset_namePtr(0x00000005, &name), 0u);
    EXPECT_EQ(name, &s.device.name);
    // Member index 1 makes the 16-bit index 256, beyond the single generator, although the channel
    // byte is 0.
    EXPECT_EQ(tset_namePtr(prop_addressMake(G_GEN, 0, 1, 0), &name), 1u);
}

} // namespace
