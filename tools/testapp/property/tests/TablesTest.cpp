// The fixed tables: access levels, gain and filter limits, volume ranges and
// the default LINK, NAME and SOURCEMAP lookups, against the values of the
// property tables written out here.
#include "testapp/tprop_tables.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// A(0x48, 12, 0, 16) is 0x480C0010, one byte for each argument from the top down.
constexpr uint32_t A(uint8_t g, uint8_t m, uint8_t mi, uint8_t ch) {
    return prop_addressMake(g, m, mi, ch);
}

TEST(TpropAccessLevel, FixedAndByAddress) {
    struct Case {
        uint16_t code;
        uint32_t address;
        uint16_t level;
    };
    // 0xFFFF is the answer when no level applies: for the unknown code 9999 and for addresses that
    // a by-address code does not cover, such as SOURCEMAP in group 0x44. For ENABLE in group 0x06
    // the second byte decides: 152 gives 50, 151 gives 10 and 150 gives 0xFFFF.
    const Case cases[] = {
        {eCmd_code_DEFAULT, 0xFFFFFFFF, 40},
        {eCmd_code_DEFAULT, 0x44000000, 0},
        {eCmd_code_DEFAULT, 0, 0},
        {eCmd_code_ENABLE, A(0x06, 152, 0, 0), 50},
        {eCmd_code_ENABLE, A(0x06, 151, 0, 0), 10},
        {eCmd_code_ENABLE, A(0x06, 150, 0, 0), 0xFFFF},
        {eCmd_code_ENABLE, 0, 0xFFFF},
        {eCmd_code_ENABLE, A(0xCA, 9, 0, 0), 10},
        {eCmd_code_ENABLE, A(0x4D, 20, 0, 0), 10},
        {eCmd_code_SOURCEMAP, A(0x20, 36, 0, 0), 40},
        {eCmd_code_SOURCEMAP, A(0x6A, 36, 0, 0), 10},
        {eCmd_code_SOURCEMAP, A(0x44, 36, 0, 0), 0xFFFF},
        {eCmd_code_VERSION, 0, 50},
        {eCmd_code_PAGING_STATUS, 0, 50},
        {eCmd_code_LINK, 0x44000000, 40},
        {eCmd_code_LIMITS_RANGE_SIGNED, 0, 40},
        {eCmd_code_VOLUME, 0x20000000, 10},
        {eCmd_code_PHANTOM, 0x44000000, 10},
        {eCmd_code_CONNECTION, 0, 0xFFFF},
        {eCmd_code_DISCOVERY, 0, 0xFFFF},
        {eCmd_code_SUBSCRIBER, 0, 0xFFFF},
        {9999, 0, 0xFFFF},
    };
    for (const Case &c : cases)
        EXPECT_EQ(tprop_accessLevel(c.code, c.address), c.level) << c.code << " 0x" << std::hex << c.address;
}

TEST(TpropLimits, GainDescriptors) {
    struct Case {
        uint32_t address;
        bool found;
        // A value the descriptor accepts, paired with one it refuses. The two are often close
        // together, such as 10 and 15, so that a wrong step or limit shows up.
        int32_t inside;
        int32_t outside;
    };
    const Case cases[] = {
        {A(0x44, 10, 0, 0), true, -3500, 3550},                                        // input gain, step 50
        {A(0x4A, 10, 0, 1), true, 3500, 3525},  {A(0x47, 11, 0, 0), true, 3400, 3300}, // pre-gain selection
        {A(0x48, 11, 0, 0), false, 0, 0},                                              // no pre-gain stage on Dante
        {A(0x48, 21, 0, 0), true, -1000, 1005},                                        // wave-tune gain, step 10
        {A(0x20, 77, 0, 0), true, 1000, -1010},                                        // zones: any member
        {A(0x4D, 0, 0, 0), true, -990, 1010},   {A(0x64, 10, 0, 0), true, 1300, 1350}, // output gain
        {A(0x68, 22, 0, 0), true, 10, 15},      {A(0x64, 21, 0, 0), false, 0, 0},      {A(0x06, 10, 0, 0), false, 0, 0},
    };
    for (const Case &c : cases) {
        const tlim_number_t *l = nullptr;
        // An assertion, because the checks below read through l, which is only known to point at a
        // descriptor after a result of 0.
        ASSERT_EQ(tprop_gainLimits(c.address, &l), c.found ? 0u : 16u) << std::hex << c.address;
        if (!c.found)
            continue;
        EXPECT_EQ(l->unread, 100u);
        EXPECT_EQ(tlim_checkSigned(c.inside, l), 0u) << std::hex << c.address;
        EXPECT_EQ(tlim_checkSigned(c.outside, l), 16u) << std::hex << c.address;
    }
}

TEST(TpropLimits, FilterBanks) {
    const prop::Limits *band = nullptr;
    const prop::Limits *pass = nullptr;
    ASSERT_EQ(tprop_filterLimits(A(0x20, 0, 0, 0), &band), 0u);
    ASSERT_EQ(tprop_filterLimits(A(0x44, 20, 0, 0), &pass), 0u);
    const prop::Limits *same = nullptr;
    EXPECT_EQ(tprop_filterLimits(A(0x64, 22, 3, 0), &same), 0u);
    // Compares pointers, not contents: addresses with the same kind of filter share one table, and
    // the group and member only choose between the band and the pass table.
    EXPECT_EQ(same, band);
    EXPECT_EQ(tprop_filterLimits(A(0x4D, 20, 0, 0), &same), 0u);
    EXPECT_EQ(same, pass);
    // These three have no filter bank. The member matters within a group: in 0x64, 22 has one and
    // 21 does not; in 0x44, 20 has one and 22 does not.
    EXPECT_EQ(tprop_filterLimits(A(0x64, 21, 0, 0), &same), 16u);
    EXPECT_EQ(tprop_filterLimits(A(0x44, 22, 0, 0), &same), 16u);
    EXPECT_EQ(tprop_filterLimits(A(0xA0, 20, 0, 0), &same), 16u);
    ASSERT_EQ(band->size, 7u);
    ASSERT_EQ(pass->size, 7u);
    // Tag 2: bands take 1 to 9, passes 2 and 3; tag 4 of a pass bank is 0 only.
    EXPECT_EQ(cmd_limitCheckUnsigned(9, band->data[1].number), 0u);
    EXPECT_EQ(cmd_limitCheckUnsigned(1, pass->data[1].number), 16u);
    EXPECT_EQ(cmd_limitCheckUnsigned(3, pass->data[1].number), 0u);
    EXPECT_EQ(cmd_limitCheckUnsigned(20, band->data[3].number), 0u);
    EXPECT_EQ(cmd_limitCheckSigned(1, pass->data[3].number), 16u);
    // With 0 as the only allowed value, any clamp has to end there.
    EXPECT_EQ(cmd_limitClampSigned(500, pass->data[3].number), 0);
    EXPECT_EQ(cmd_limitCheckSigned(-1500, band->data[6].number), 0u);
    EXPECT_EQ(cmd_limitCheckSigned(-1505, band->data[6].number), 16u);
    EXPECT_EQ(band->data[0].kind, prop::LimitKind::Bool);
}

TEST(TpropLimits, VolumeRangeMap) {
    struct Case {
        uint32_t address;
        int32_t index;
    };
    // Each group has its own run of indexes, and the channel is added to its start: 0x48 starts at
    // 20, so channel 63 gives 83, and 0x20 starts at 87, so channel 31 gives 118. -1 means no
    // range: a channel past the group's end, a third byte other than 0, or a member other than 12.
    const Case cases[] = {
        {A(0x44, 12, 0, 7), 7},  {A(0x44, 12, 0, 8), -1}, {A(0x47, 12, 0, 0), 12}, {A(0x48, 12, 0, 63), 83},
        {A(0x4A, 12, 0, 1), 85}, {A(0x4D, 12, 0, 0), 86}, {A(0x4D, 12, 0, 1), -1}, {A(0x20, 12, 0, 31), 118},
        {A(0x20, 12, 1, 0), -1}, {A(0x20, 10, 0, 0), -1}, {A(0x64, 12, 0, 0), -1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(tprop_volumeRangeIndex(c.address), c.index) << std::hex << c.address;
}

TEST(TpropLimits, VolumeRangeCheckAndClamp) {
    // Has 119 entries because the highest index in the map is 118.
    tcmd_limitsRangeSigned_t ranges[119] = {};
    const uint32_t line3 = A(0x44, 12, 0, 3);
    // The fields are the enabled flag, upper limit, lower limit and step. Index 3 is the one the
    // map gives for channel 3 of group 0x44.
    ranges[3] = {1, 1000, -2000, 100};
    struct Case {
        uint8_t enabled;
        int16_t volume;
        uint32_t check;
        int16_t clamped;
    };
    // -150 lies between two steps of 100, so the check refuses it and the clamp goes down to -200,
    // not up to -100. A disabled range lets the check pass for every value, yet the clamp still
    // applies it: 1500 becomes 1000.
    const Case cases[] = {
        {1, -150, 16, -200}, {1, -2000, 0, -2000}, {1, -2100, 16, -2000}, {1, 1100, 16, 1000},
        {1, 0, 0, 0},        {0, -150, 0, -200},   {0, 1500, 0, 1000},
    };
    for (const Case &c : cases) {
        ranges[3].enabled = c.enabled;
        // A copy, since the clamp writes its result in place. The check has to run first to see
        // the original volume.
        int16_t v = c.volume;
        EXPECT_EQ(tprop_checkVolumeLimit(line3, ranges, &v), c.check) << c.volume;
        EXPECT_EQ(tprop_clampVolumeLimit(line3, ranges, &v), 0u);
        EXPECT_EQ(v, c.clamped) << c.volume << " enabled " << int(c.enabled);
    }
    // No range for the address: allowed and unchanged.
    int16_t v = -150;
    EXPECT_EQ(tprop_checkVolumeLimit(A(0x64, 12, 0, 3), ranges, &v), 0u);
    tprop_clampVolumeLimit(A(0x64, 12, 0, 3), ranges, &v);
    EXPECT_EQ(v, -150);
    // A hostile record beyond the 16-bit volume saturates instead of wrapping.
    ranges[3] = {0, 100000, 50000, 100};
    tprop_clampVolumeLimit(line3, ranges, &v);
    EXPECT_EQ(v, INT16_MAX);
}

TEST(TpropDefaults, Links) {
    struct Case {
        uint32_t address;
        bool found;
        uint32_t partner;
    };
    // The partner is the other channel of a pair, with the lowest channel bit flipped: 63 pairs
    // with 62, and 30 with 31. The third address byte is ignored on input and is 0 in the partner,
    // as the row with 5 shows.
    const Case cases[] = {
        {A(0x44, 10, 0, 0), true, A(0x44, 10, 0, 1)},
        {A(0x44, 10, 5, 1), true, A(0x44, 10, 0, 0)},
        {A(0x4A, 43, 0, 0), true, A(0x4A, 43, 0, 1)},
        {A(0x4A, 43, 0, 1), true, A(0x4A, 43, 0, 0)},
        {A(0x48, 25, 0, 63), true, A(0x48, 25, 0, 62)},
        {A(0x20, 39, 0, 30), true, A(0x20, 39, 0, 31)},
        {A(0x6A, 22, 0, 1), true, A(0x6A, 22, 0, 0)},
        {A(0x44, 10, 0, 8), false, 0},
        {A(0x64, 12, 0, 0), false, 0},
        {A(0x4D, 20, 0, 0), false, 0},
        {A(0x20, 10, 0, 0), false, 0},
    };
    for (const Case &c : cases) {
        const tprop_link_t *l = nullptr;
        ASSERT_EQ(tprop_defaultLinkOf(c.address, &l), c.found ? 0u : 16u) << std::hex << c.address;
        if (!c.found)
            continue;
        // A default link names its partner but is switched off.
        EXPECT_EQ(l->enabled, 0);
        EXPECT_EQ(l->count, 1);
        EXPECT_EQ(l->address[0], c.partner) << std::hex << c.address;
    }
    const tprop_link_t *l = nullptr;
    // Takes a channel counted from 0 instead of an address: 17 pairs with 16, and 64 is one past
    // the last.
    ASSERT_EQ(tprop_defaultLinkOfDante(17, eCmd_memberType_VOLUME, &l), 0u);
    EXPECT_EQ(l->address[0], A(0x48, 12, 0, 16));
    EXPECT_EQ(tprop_defaultLinkOfDante(64, eCmd_memberType_VOLUME, &l), 16u);
}

TEST(TpropDefaults, Names) {
    struct Case {
        uint32_t address;
        const char *name; // null: not known
        const char *shortName;
    };
    // Channels count from 0 and names from 1, so channel 31 is Zone 32. In the Mono groups channel
    // c covers the pair 2c+1 and 2c+2: channel 15 gives 31+32. Group 0 ignores the lower three
    // bytes and 0xCA accepts 9, 9, 9, while group 0x44 refuses a third byte of 1.
    const Case cases[] = {
        {0x00123456, "VORN-F", "V"},
        {A(0x06, 0, 0, 23), "GPIO24", "G"},
        {A(0x20, 0, 0, 0), "Zone 1", "Z1"},
        {A(0x20, 0, 0, 31), "Zone 32", "Z32"},
        {A(0x44, 0, 0, 7), "Line In8", "LI8"},
        {A(0x44, 0, 0, 8), nullptr, nullptr},
        {A(0x44, 0, 1, 0), nullptr, nullptr},
        {A(0x47, 0, 0, 0), "Flex In1", "FI1"},
        {A(0x48, 0, 0, 15), "Dante In16", "DI16"},
        {A(0x4A, 0, 0, 1), "Os In2", "OI2"},
        {A(0x4D, 0, 0, 5), "TEST  1", "T1"},
        {A(0x64, 0, 0, 0), "Line Out1", "LO1"},
        {A(0x67, 0, 0, 7), "Flex Out8", "FO8"},
        {A(0x68, 0, 0, 15), "Dante Out16", "DO16"},
        {A(0x68, 0, 0, 64), nullptr, nullptr},
        {A(0x6A, 0, 0, 0), "Os Out1", "OO1"},
        {A(0xA0, 0, 0, 15), "Mono ZONE 31+32", "Z31+32"},
        {A(0xC4, 0, 0, 5), "Mono LINE 11+12", "L11+12"},
        {A(0xC4, 0, 0, 6), nullptr, nullptr},
        {A(0xC7, 0, 0, 3), "Mono FLEX 7+8", "F7+8"},
        {A(0xC8, 0, 0, 31), "Mono DANTE 63+64", "D63+64"},
        {A(0xCA, 9, 9, 9), "Mono OS 1+2", "O1+2"},
        {A(0x01, 0, 0, 0), nullptr, nullptr},
    };
    for (const Case &c : cases) {
        const tcmd_name_t *n = nullptr;
        // A null name in the table stands for the result 16, and n is not read in that case.
        ASSERT_EQ(tprop_defaultNameOf(c.address, &n), c.name ? 0u : 16u) << std::hex << c.address;
        if (!c.name)
            continue;
        EXPECT_STREQ(n->name, c.name);
        EXPECT_STREQ(n->shortName, c.shortName);
    }
    // Dante channels 17 to 64, inputs and outputs, share one name.
    const tcmd_name_t *first = nullptr;
    const tcmd_name_t *n = nullptr;
    ASSERT_EQ(tprop_defaultNameOf(A(0x48, 0, 0, 16), &first), 0u);
    // Compares the texts, not the pointers, so the table may keep one entry or many for these
    // channels.
    for (uint8_t g : {0x48, 0x68})
        for (uint8_t ch = 16; ch < 64; ++ch) {
            ASSERT_EQ(tprop_defaultNameOf(A(g, 0, 0, ch), &n), 0u);
            EXPECT_STREQ(n->name, first->name);
            EXPECT_STREQ(n->shortName, first->shortName);
        }
    // Makes sure the sharing starts at channel 16 and does not repeat the name of the channel
    // before it.
    EXPECT_STRNE(first->name, "Dante In16");
}

TEST(TpropDefaults, Sourcemaps) {
    const tcmd_sourcemap_t *m = nullptr;
    // Zones 0 to 7 and later zones have different defaults; 7 and 8 are the two sides of that
    // border. The twelve sources run to line channel 11, although only channels 0 to 7 have
    // default names.
    ASSERT_EQ(tprop_defaultSourcemapOf(A(0x20, 0, 0, 7), &m), 0u);
    ASSERT_EQ(m->count, 12);
    for (uint8_t k = 0; k < 12; ++k)
        EXPECT_EQ(m->sources[k], A(0x44, 0, 0, k));
    // The second and third bytes are ignored here. The single source of 0 still counts as one
    // entry, so the count is 1 and not 0.
    ASSERT_EQ(tprop_defaultSourcemapOf(A(0x20, 9, 9, 8), &m), 0u);
    EXPECT_EQ(m->count, 1);
    EXPECT_EQ(m->sources[0], 0u);
    EXPECT_EQ(tprop_defaultSourcemapOf(A(0x20, 0, 0, 32), &m), 16u);
    ASSERT_EQ(tprop_defaultSourcemapOf(A(0x64, 0, 0, 5), &m), 0u);
    EXPECT_EQ(m->count, 1);
    // Line output 5 takes zone 5, the same channel number in group 0x20.
    EXPECT_EQ(m->sources[0], 0x20000005u);
    EXPECT_EQ(tprop_defaultSourcemapOf(A(0x64, 0, 0, 8), &m), 16u);
    // Channel 200 is accepted: unlike 0x20 and 0x64, this group does not refuse a high channel.
    ASSERT_EQ(tprop_defaultSourcemapOf(A(0x67, 0, 0, 200), &m), 0u);
    EXPECT_EQ(m->sources[0], 0u);
    // An input group has no default source map.
    EXPECT_EQ(tprop_defaultSourcemapOf(A(0x44, 0, 0, 0), &m), 16u);
}

} // namespace
