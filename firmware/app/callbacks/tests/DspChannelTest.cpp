// The channel map, the stereo pairs behind mono inputs and the link mode,
// against answers worked out from the device's channel numbering.
#include "app/callbacks.hpp"
#include "simtest/LogCapture.hpp"

#include <gtest/gtest.h>

namespace {

// Checks three pure lookups against fixed tables: address to DSP base, index and stage; mono
// source to channel pair; and link record plus channel to link mode. The tests build their
// addresses with addr, which packs group, member, member index and index from the top byte down,
// so addr(0x48, 12, 0, 63) is 0x480C003F. No fixture is needed, since nothing is shared between
// the tests.
prop_address_t addr(uint8_t group, uint8_t member, uint8_t memberIndex, uint8_t index) {
    return uint32_t(group) << 24 | uint32_t(member) << 16 | uint32_t(memberIndex) << 8 | index;
}

TEST(DspChannel, MapsEveryGroupToItsBaseAndStage) {
    struct Row {
        prop_address_t address;
        uint32_t base, index, stage;
    };
    const Row rows[] = {
        {addr(0x00, 0, 0, 0), 0, 0, 0},
        {addr(0x06, 0x97, 0, 5), 0, 5, 0},
        {addr(0x20, 12, 0, 31), 1, 31, 1},
        {addr(0x44, 12, 0, 7), 93, 7, 0},
        {addr(0x47, 10, 0, 2), 101, 2, 0},
        {addr(0x48, 12, 0, 63), 109, 63, 0},
        {addr(0x4A, 12, 0, 1), 173, 1, 0},
        {addr(0x4D, 10, 0, 0), 181, 0, 0},
        {addr(0xCD, 2, 0, 0), 181, 0, 0},
        {addr(0x64, 12, 0, 3), 93, 3, 2},
        {addr(0x67, 12, 0, 0), 101, 0, 2},
        {addr(0x68, 12, 0, 9), 109, 9, 2},
        {addr(0x6A, 12, 0, 1), 173, 1, 2},
        {addr(0xA0, 12, 0, 15), 33, 15, 1},
        {addr(0xAE, 2, 0, 3), 182, 3, 3},
        {addr(0xC4, 2, 0, 1), 49, 1, 0},
        {addr(0xC7, 2, 0, 3), 53, 3, 0},
        {addr(0xC8, 2, 0, 31), 57, 31, 0},
        {addr(0xCA, 2, 0, 0), 89, 0, 0},
        {addr(0xE4, 2, 0, 1), 49, 1, 2},
        {addr(0xE7, 2, 0, 1), 53, 1, 2},
        {addr(0xE8, 2, 0, 2), 57, 2, 2},
        {addr(0xEA, 2, 0, 0), 89, 0, 2},
        // Without a member byte the index is the low 16 bits.
        {addr(0x48, 0, 0x01, 0x02), 109, 0x102, 0},
    };
    for (const Row &r : rows) {
        // The 99s appear in no row, so an output the lookup leaves unwritten fails the comparison.
        // The last row shows the wide index: bytes 0x01 and 0x02 give 0x102, which is 258.
        uint32_t base = 99, index = 99, stage = 99;
        EXPECT_EQ(prop_getDspChannel(r.address, &base, &index, &stage), 0u) << std::hex << r.address;
        EXPECT_EQ(base, r.base) << std::hex << r.address;
        EXPECT_EQ(index, r.index) << std::hex << r.address;
        EXPECT_EQ(stage, r.stage) << std::hex << r.address;
    }
}

TEST(DspChannel, UnsupportedGroupsAreRefusedWithTheirLine) {
    simtest::LogCapture log;
    // The log line carries the group in decimal, so 0x45 is looked for as "Unsupported group 69".
    for (uint8_t group : {uint8_t(0x01), uint8_t(0x45), uint8_t(0xAF), uint8_t(0xEB), uint8_t(0xFF)}) {
        // Base starts at 7 to show that a refusal writes 0 to it; the other two outputs are not
        // checked here.
        uint32_t base = 7, index = 0, stage = 0;
        EXPECT_EQ(prop_getDspChannel(addr(group, 12, 0, 0), &base, &index, &stage), 2u);
        EXPECT_EQ(base, 0u);
        EXPECT_TRUE(log.contains("Unsupported group " + std::to_string(group)));
    }
}

// A mono index counts pairs, so it is doubled on top of the base: 0xC8 with index 31 gives 109 + 2
// * 31 = 171, and 172 as its partner. Groups such as 0x44 name one channel, 93 + 3 = 96, and
// answer 0 for the second.
TEST(DspChannel, MonoInputsStandForTheirStereoPair) {
    struct Row {
        prop_address_t source;
        uint32_t first, second;
    };
    const Row rows[] = {
        {addr(0xC4, 0, 0, 1), 95, 96},
        {addr(0xC7, 0, 0, 0), 101, 102},
        {addr(0xC8, 0, 0, 31), 171, 172},
        {addr(0xCA, 0, 0, 0), 173, 174},
        {addr(0x44, 0, 0, 3), 96, 0},
        {addr(0x4D, 0, 0, 0), 181, 0},
        {0, 0, 0},
    };
    for (const Row &r : rows) {
        // Both start at 1 so that the expected zeros, as for address 0, must really have been
        // written.
        uint32_t first = 1, second = 1;
        prop_getStereoPair(r.source, &first, &second);
        EXPECT_EQ(first, r.first) << std::hex << r.source;
        EXPECT_EQ(second, r.second) << std::hex << r.source;
    }
}

// With the link on, an even channel answers 1 and an odd one 2. A link that is off answers 0, and
// so does a null link.
TEST(DspChannel, LinkModeFollowsTheChannelParity) {
    prop_link_t off{0, {0}, 1}, on{1, {0}, 1};
    EXPECT_EQ(prop_linkMode(&off, 4), 0u);
    EXPECT_EQ(prop_linkMode(&on, 4), 1u);
    EXPECT_EQ(prop_linkMode(&on, 5), 2u);
    EXPECT_EQ(prop_linkMode(nullptr, 5), 0u);
}

} // namespace
