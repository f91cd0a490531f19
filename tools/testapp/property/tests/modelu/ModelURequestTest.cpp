// hwtest_u's requests against a default model-U image: which addresses each
// code serves (SET and GET), the limits that differ by object, links between
// the pairs of model U, the DEFAULT command and the tables behind them.
#include "../RecordingHardware.hpp"

#include "testapp/tprop_get.hpp"
#include "testapp/tprop_links.hpp"
#include "testapp/tprop_publisher.hpp"
#include "testapp/tprop_tables.hpp"

#include <properties/testing/ParamList.hpp>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using prop::testing::Params;
using tproptest::CallRecorder;

constexpr uint32_t A(uint8_t g, uint8_t m, uint8_t mi, uint8_t ch) {
    return prop_addressMake(g, m, mi, ch);
}
// With kStrict a value out of range is refused with 16. With kForced it is brought into range,
// stored and answered with 0: ENABLE 2 on a zone ends up as 1 in LimitsByObject.
constexpr uint16_t kStrict = 0x8000;
constexpr uint16_t kForced = 0x6000;

// set() and get() share one record. get() finds its answer in the same record that carried the
// question, so the next call of either wipes it.
struct Requests : tproptest::RecordingModel {
    tprop_ownAddress_t own{1, TPROP_DEVICE_TYPE};
    tcmd_record_t record{};

    // The copy has no bound check, so the parameters must fit into record.paramList. The default
    // level 50 is the highest that DefaultsAndAccessLevels expects for an address the model
    // serves; tests of the access check pass a lower one.
    uint32_t set(uint16_t code, uint32_t address, const Params &p, uint16_t flags = kStrict, uint16_t level = 50) {
        record = tcmd_record_t{};
        record.address = address;
        record.code = code;
        std::memcpy(record.paramList, p.bytes.data(), p.bytes.size());
        record.paramListLen = uint16_t(p.bytes.size());
        return tprop_dispatchRequest(&record, &own, store.get(), flags, level, 1, nullptr);
    }
    uint32_t get(uint16_t code, uint32_t address) {
        record = tcmd_record_t{};
        record.address = address;
        record.code = code;
        return tprop_answerGet(&record, store.get());
    }
    // Valid for the latest get() only. The two pointers select the iterator-range constructor, so
    // the result is a copy of paramListLen bytes.
    std::vector<uint8_t> list() const { return {record.paramList, record.paramList + record.paramListLen}; }
};

TEST_F(Requests, AddressesEachCodeServes) {
    struct Case {
        uint16_t code;
        uint32_t address;
        Params params;
        uint32_t result;
    };
    // Result 1 means that the address is not served. Most objects are tried at their last channel
    // and one past it: 11 and 12 for twelve contacts. Member index 1 with channel 0 reads as
    // channel 256 on a contact, and is refused as well.
    const Case cases[] = {
        // Contacts: GPIs and GPOs 1-12, the 16-bit channel; no GPIO group.
        {eCmd_code_GPI_VALUE, A(0x08, 0x96, 0, 11), Params().u8(1, 1), 0},
        {eCmd_code_GPI_VALUE, A(0x08, 0x96, 0, 12), Params().u8(1, 1), 1},
        {eCmd_code_GPI_VALUE, A(0x08, 0x96, 1, 0), Params().u8(1, 1), 1},
        {eCmd_code_GPI_VALUE, A(0x06, 0x96, 0, 0), Params().u8(1, 1), 1},
        {eCmd_code_TRIGGER_VOLTAGE, A(0x08, 0x96, 0, 11), Params().u16(2, 12000), 0},
        {eCmd_code_TRIGGER_VOLTAGE, A(0x08, 0x96, 0, 12), Params().u16(2, 12000), 1},
        {eCmd_code_GPO_TRIGGER, A(0x09, 0x97, 0, 11), Params().u32(1, 1000), 0},
        {eCmd_code_GPO_TRIGGER, A(0x08, 0x97, 0, 0), Params().u32(1, 1000), 1},
        {eCmd_code_GPO_TYPE, A(0x09, 0x98, 0, 0), Params().u8(1, 1), 0},
        {eCmd_code_GPIO_DIRECTION, A(0x06, 0, 0, 0), Params().u8(1, 1), 1},
        {eCmd_code_GPIO_DIRECTION, A(0x09, 0, 0, 0), Params().u8(1, 1), 1},
        {eCmd_code_ENABLE, A(0x09, 0x97, 0, 11), Params().u8(1, 1), 0},
        {eCmd_code_ENABLE, A(0x08, 0x97, 0, 0), Params().u8(1, 1), 1},
        // Line inputs 1-12; PHANTOM only on member index 0.
        {eCmd_code_PHANTOM, A(0x44, 0, 0, 11), Params().u8(1, 1), 0},
        {eCmd_code_PHANTOM, A(0x44, 0, 0, 12), Params().u8(1, 1), 1},
        {eCmd_code_PHANTOM, A(0x44, 0, 1, 0), Params().u8(1, 1), 1},
        {eCmd_code_GAIN, A(0x44, 0x0B, 0, 11), Params().u16(1, 3400), 0},
        {eCmd_code_GAIN, A(0x47, 0x0A, 0, 0), Params().u16(1, 0), 1},
        // Outputs: line 1-8, Dante 1-64, OS 1-2; no Flex.
        {eCmd_code_ANTI_PHASE, A(0x64, 0x18, 0, 7), Params().u8(1, 1), 0},
        {eCmd_code_ANTI_PHASE, A(0x68, 0x18, 0, 63), Params().u8(1, 1), 0},
        {eCmd_code_ANTI_PHASE, A(0x6A, 0x18, 0, 1), Params().u8(1, 1), 0},
        {eCmd_code_ANTI_PHASE, A(0x67, 0x18, 0, 0), Params().u8(1, 1), 1},
        // The eight sub-mixers of a zone.
        {eCmd_code_MIXER, A(0x20, 0x21, 7, 4), Params().arr16(1, std::vector<int32_t>(16, -100)), 0},
        {eCmd_code_MIXER, A(0x20, 0x21, 8, 4), Params().arr16(1, std::vector<int32_t>(16, -100)), 1},
        {eCmd_code_LINK, A(0x47, 0x0A, 0, 0), Params().u8(1, 0), 1},
        {eCmd_code_NAME, A(0xC7, 0, 0, 0), Params().str(1, "x"), 1},
        {eCmd_code_NAME, A(0xC4, 0, 0, 5), Params().str(1, "Pair 6"), 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(set(c.code, c.address, c.params), c.result) << c.code << " at " << std::hex << c.address;
    // Index 11 is the last GPI, line input and GPO, so these values prove that the accepted
    // requests reached the right element and did not just answer 0.
    EXPECT_EQ(store->gpi[11].gpiValue.f1, 1);
    EXPECT_EQ(store->inputLine[11].phantom, 1);
    EXPECT_EQ(store->gpo[11].triggerEnable, 1);
}

// The cases run in table order on one store, so what an earlier case stored is still there when a
// later one is refused. The checks after the loop rely on this.
TEST_F(Requests, LimitsByObject) {
    // 31 characters is the longest name a line input takes under kStrict, while the device name
    // takes 32 as well.
    const std::string name31(31, 'n');
    const std::string name32(32, 'n');
    struct Case {
        uint16_t code;
        uint32_t address;
        Params params;
        uint16_t flags;
        uint32_t result;
    };
    const Case cases[] = {
        {eCmd_code_NAME, A(0x44, 0, 0, 11), Params().str(1, name31), kStrict, 0},
        {eCmd_code_NAME, A(0x44, 0, 0, 11), Params().str(1, name32), kStrict, 16},
        {eCmd_code_NAME, A(0x44, 0, 0, 11), Params().str(1, name32), kForced, 0},
        {eCmd_code_NAME, 0, Params().str(1, name32), kStrict, 0},
        {eCmd_code_SOURCEMAP, A(0x64, 0x24, 0, 0), Params().arr32(1, {0x20000000, 0x20000001}), kStrict, 16},
        {eCmd_code_SOURCEMAP, A(0x64, 0x24, 0, 0), Params().arr32(1, {0x20000001, 0x20000002}), kForced, 0},
        {eCmd_code_SOURCEMAP, A(0x20, 0x24, 0, 2), Params().arr32(1, {0x20000002}), kStrict, 16},
        {eCmd_code_SOURCEMAP, A(0x20, 0x24, 0, 3), Params().arr32(1, {0x20000003}), kForced, 0},
        {eCmd_code_SOURCEMAP, A(0x20, 0x24, 0, 2), Params().arr32(1, {0x4400000B}), kStrict, 0},
        {eCmd_code_ENABLE, A(0x20, 0x02, 0, 9), Params().u8(1, 2), kStrict, 16},
        {eCmd_code_ENABLE, A(0x20, 0x02, 0, 9), Params().u8(1, 2), kForced, 0},
        {eCmd_code_DELAY, A(0x44, 0x19, 0, 11), Params().u8(1, 1).u32(2, 10001), kStrict, 16},
        {eCmd_code_DELAY, A(0x44, 0x19, 0, 11), Params().u8(1, 1).u32(2, 10000), kStrict, 0},
        {eCmd_code_DELAY, A(0x68, 0x19, 0, 63), Params().u8(1, 1).u32(2, 200000), kStrict, 0},
        {eCmd_code_DELAY, A(0x68, 0x19, 0, 63), Params().u8(1, 1).u32(2, 200002), kStrict, 16},
        // ADDRESS keeps this board's device type.
        {eCmd_code_ADDRESS, 0, Params().u16(1, 2).u32(2, eCmd_deviceType_VORN_F), kStrict, 16},
        {eCmd_code_ADDRESS, 0, Params().u16(1, 2).u32(2, eCmd_deviceType_VORN_U), kStrict, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(set(c.code, c.address, c.params, c.flags), c.result)
            << c.code << " at " << std::hex << c.address << " flags " << c.flags;
    // The forced 32-character name came last and was cut to 31 characters, which for a run of
    // equal letters is the same text as name31.
    EXPECT_EQ(std::string(store->inputLine[11].name.name), name31);
    EXPECT_EQ(std::string(store->device.name.name), name32);
    // Two sources were forced onto an output that holds one: the first, 0x20000001, stays and the
    // second is dropped.
    EXPECT_EQ(store->outputLine[0].sourcemap.count, 1);
    EXPECT_EQ(store->outputLine[0].sourcemap.sources[0], 0x20000001u);
    // Zone 3 (channel 2) was refused as its own source, then accepted line input 12 (0x4400000B).
    EXPECT_EQ(store->zone[2].sourcemap.sources[0], 0x4400000Bu);
    // Forced, zone 4 playing itself becomes the nearest other source.
    EXPECT_EQ(store->zone[3].sourcemap.count, 1);
    EXPECT_NE(store->zone[3].sourcemap.sources[0], 0x20000003u);
    EXPECT_EQ(store->zone[9].enable, 1);
    // The refused 200002 came after 200000 and left it in place. A line input already stops at
    // 10000.
    EXPECT_EQ(store->outputDante[63].delay.f2, 200000u);
}

TEST_F(Requests, GetAnswersTheModelUSet) {
    struct Case {
        uint16_t code;
        uint32_t address;
        uint32_t result;
        std::vector<uint8_t> list; // empty: not looked at
    };
    // A list is a row of parameters, each with a 2-byte id, a 2-byte length and its value, high
    // byte first. In the TRIGGER_VOLTAGE answer, parameter 2 is 0x4E20 = 20000 and parameter 3 is
    // 0x1388 = 5000. The length of a text counts its closing zero.
    const Case cases[] = {
        {eCmd_code_NAME, A(0x44, 0, 0, 11), 0, {0,   1, 0, 10, 'L', 'i', 'n', 'e', ' ', 'I', 'n', '1',
                                                '2', 0, 0, 2,  0,   5,   'L', 'I', '1', '2', 0}},
        {eCmd_code_NAME, A(0x44, 0, 0, 12), 1, {}},
        {eCmd_code_NAME, A(0x44, 0, 1, 0), 1, {}},
        {eCmd_code_NAME, A(0x48, 0, 0, 32), 0, {0,   1,   0,   14, 'N', 'o', 't', ' ', 'S',  'u',  'p',  'p',  'o', 'r',
                                                't', 'e', 'd', 0,  0,   2,   0,   5,   0xF0, 0x9F, 0x9A, 0xAB, 0}},
        {eCmd_code_NAME, A(0x68, 0, 0, 31), 0, {0,   1,   0, 12, 'D', 'a', 'n', 't', 'e', ' ', 'O', 'u', 't',
                                                '3', '2', 0, 0,  2,   0,   5,   'D', 'O', '3', '2', 0}},
        {eCmd_code_NAME,
         A(0x4D, 0, 0, 0),
         0,
         {0, 1, 0, 8, 'T', 'E', 'S', 'T', ' ', ' ', '1', 0, 0, 2, 0, 3, 'T', '1', 0}},
        {eCmd_code_NAME, A(0x09, 0, 0, 11), 0, {0, 1, 0, 6, 'G', 'P', 'O', '1', '2', 0, 0, 2, 0, 2, 'G', 0}},
        {eCmd_code_VU_VALUE, A(0x44, 0x2B, 1, 0), 0, {0, 1, 0, 1, 0xAB}},
        {eCmd_code_PHANTOM, A(0x47, 0, 0, 0), 1, {}},
        {eCmd_code_GPI_VALUE, A(0x06, 0x96, 0, 0), 1, {}},
        {eCmd_code_TRIGGER_VOLTAGE, A(0x08, 0x96, 0, 0), 0, {0, 1, 0, 1,    0,    0, 2, 0, 2, 0x4E, 0x20, 0,
                                                             3, 0, 2, 0x13, 0x88, 0, 4, 0, 2, 0x03, 0xE8, 0,
                                                             5, 0, 2, 0,    20,   0, 6, 0, 2, 0,    5}},
        {eCmd_code_TRIGGER_VOLTAGE, A(0x06, 0x96, 0, 0), 1, {}},
        {eCmd_code_LIMITS_RANGE_SIGNED, A(0, 0, 0, 118), 0, {}},
        {eCmd_code_LIMITS_RANGE_SIGNED, A(0, 0, 0, 119), 1, {}},
        {eCmd_code_ADDRESS, 0, 0, {0, 1, 0, 2, 0, 1, 0, 2, 0, 4, 0x01, 0x16, 0x04, 0x02}},
        {eCmd_code_GPIO_DIRECTION, A(0x06, 0, 0, 0), 1, {}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(get(c.code, c.address), c.result) << c.code << " at " << std::hex << c.address;
        // Refused addresses and the LIMITS_RANGE_SIGNED case carry no list, so for them the result
        // code alone is compared.
        if (!c.list.empty()) {
            EXPECT_EQ(list(), c.list) << c.code << " at " << std::hex << c.address;
        }
    }
}

TEST_F(Requests, VolumeRangeRecordsOfLineInputs9To12) {
    int16_t v = -9050;
    // A line input's range record has the index of its channel. Member index 1 and the groups
    // model U lacks have none and give -1.
    EXPECT_EQ(tprop_volumeRangeIndex(A(0x44, 0x0C, 0, 8)), 8);
    EXPECT_EQ(tprop_volumeRangeIndex(A(0x44, 0x0C, 0, 11)), 11);
    EXPECT_EQ(tprop_volumeRangeIndex(A(0x44, 0x0C, 1, 0)), -1);
    EXPECT_EQ(tprop_volumeRangeIndex(A(0x47, 0x0C, 0, 0)), -1);
    uint32_t address = 0;
    EXPECT_EQ(tprop_volumeAddressOfRange(12, &address), 1u); // no Flex inputs
    // ASSERT, because address is only worth comparing once the lookup has succeeded; this is the
    // way back from index 11 to its volume.
    ASSERT_EQ(tprop_volumeAddressOfRange(11, &address), 0u);
    EXPECT_EQ(address, A(0x44, 0x0C, 0, 11));

    // Allows volumes from -6000 upward in steps of 100. So -5900 passes, -5950 falls between two
    // steps and -6100 lies below the range.
    store->limitsRange[8] = {1, 0, -6000, 100};
    const uint32_t in9 = A(0x44, 0x0C, 0, 8);
    for (const auto &[volume, result] : {std::pair{-5950, 16u}, {-6100, 16u}, {-5900, 0u}}) {
        v = int16_t(volume);
        EXPECT_EQ(tprop_checkVolumeLimit(in9, store->limitsRange, &v), result) << volume;
    }
    EXPECT_EQ(set(eCmd_code_VOLUME, in9, Params().u16(1, -6100)), 16u);
    EXPECT_EQ(set(eCmd_code_VOLUME, in9, Params().u16(1, -6100), kForced), 0u);
    // Forced, -6100 was raised to the lower end of the range instead of being refused.
    EXPECT_EQ(store->inputLine[8].volume, -6000);
}

TEST_F(Requests, LinkPairsAndPropagation) {
    const uint32_t gainLink1 = A(0x44, 0x0A, 0, 0);
    const uint32_t gainLink2 = A(0x44, 0x0A, 0, 1);
    // Pairs are fixed neighbours, channels 0 and 1, then 2 and 3. Channel 0 therefore cannot be
    // linked to channel 2.
    EXPECT_EQ(set(eCmd_code_LINK, gainLink1, Params().u8(1, 1).arr32(2, {A(0x44, 0x0A, 0, 2)})), 16u);

    // Only input 1 gets these values, so finding them on input 2 afterwards shows that switching
    // the link on copies from the side that asked. One GAIN link carries gain, preGain and agcNg
    // together.
    store->inputLine[0].gain = 1200;
    store->inputLine[0].preGain = 3400;
    store->inputLine[0].agcNg.f1 = 1;
    ASSERT_EQ(set(eCmd_code_LINK, gainLink1, Params().u8(1, 1).arr32(2, {gainLink2})), 0u);
    EXPECT_EQ(store->inputLine[1].gainLink.enabled, 1);
    EXPECT_EQ(store->inputLine[1].gainLink.address[0], gainLink1);
    EXPECT_EQ(store->inputLine[1].gain, 1200);
    EXPECT_EQ(store->inputLine[1].preGain, 3400);
    EXPECT_EQ(store->inputLine[1].agcNg.f1, 1);

    // A change of line input 2 reaches line input 1 once, and comes back no further.
    CallRecorder::reset();
    // The two recorded calls are the request itself and its copy to the partner. A third would
    // mean that the copy had been sent back.
    ASSERT_EQ(set(eCmd_code_GAIN, A(0x44, 0x0A, 0, 1), Params().u16(1, -500)), 0u);
    EXPECT_EQ(store->inputLine[0].gain, -500);
    EXPECT_EQ(CallRecorder::count(eCmd_code_GAIN), 2);

    // Off on one side is off on both; the values stay.
    ASSERT_EQ(set(eCmd_code_LINK, gainLink2, Params().u8(1, 0).arr32(2, {gainLink1})), 0u);
    EXPECT_EQ(store->inputLine[0].gainLink.enabled, 0);
    EXPECT_EQ(store->inputLine[0].gain, -500);

    // The last pairs of model U, and line inputs 11 and 12.
    for (const auto &[a, b] : {std::pair{A(0x20, 0x0C, 0, 31), A(0x20, 0x0C, 0, 30)},
                               {A(0x68, 0x19, 0, 63), A(0x68, 0x19, 0, 62)},
                               {A(0x44, 0x19, 0, 11), A(0x44, 0x19, 0, 10)}}) {
        EXPECT_EQ(set(eCmd_code_LINK, a, Params().u8(1, 1).arr32(2, {b})), 0u) << std::hex << a;
        // The lookup wants a pointer to a non-const pointer; the cast lets the test receive the
        // record through a const one and only read it.
        const tprop_link_t *partner = nullptr;
        ASSERT_EQ(tprop_linkRecordPtr(b, store.get(), const_cast<tprop_link_t **>(&partner)), 0u);
        EXPECT_EQ(partner->enabled, 1);
        EXPECT_EQ(partner->address[0], a);
    }
    // One row for each LINK record of the saved file: 546 for inputs, 256 for zones and 296 for
    // outputs. The first and last owners match the order of the save as well.
    EXPECT_EQ(tprop_linkTable.size(), 1098u);
    EXPECT_EQ(tprop_linkTable.front().owner, A(0x44, 0x0A, 0, 0));
    EXPECT_EQ(tprop_linkTable.back().owner, A(0x6A, 0x19, 0, 1));
}

TEST_F(Requests, DefaultCommand) {
    // Code 0xFFFF at 0xFFFFFFFF from level 40 resets everything and never carries 128.
    store->zone[3].volume = -100;
    store->gpo[2].gpoTrigger.f1 = 7;
    store->inputLine[11].antiFeedback[3] = 2;
    CallRecorder::reset();
    // Only bit 128 is tested, so other result bits may be set without failing. Level 40 is exactly
    // what the access table asks for DEFAULT at this address.
    const uint32_t all = set(eCmd_code_DEFAULT, 0xFFFFFFFF, Params().u16(1, 0xFFFF), kStrict, 40);
    EXPECT_EQ(all & 128u, 0u);
    EXPECT_EQ(store->zone[3].volume, -9000);
    EXPECT_EQ(store->gpo[2].gpoTrigger.f1, 50000u);
    EXPECT_EQ(store->inputLine[11].antiFeedback[3], 0);

    // Resetting the whole device needs level 40, as for model F: a caller
    // below it is refused at the door and nothing changes.
    store->zone[3].volume = -100;
    EXPECT_EQ(set(eCmd_code_DEFAULT, 0xFFFFFFFF, Params().u16(1, 0xFFFF), kStrict, 10), 128u);
    EXPECT_EQ(store->zone[3].volume, -100);

    struct Case {
        uint16_t code;
        uint32_t address;
        uint32_t result;
    };
    // Result 16 marks a property without a default on this model: a missing group, a zone without
    // FILTER, or FILTER index 2 where only 0 and 1 exist.
    const Case cases[] = {
        {eCmd_code_ADDRESS, 0, 0},
        {eCmd_code_ENABLE, A(0x20, 0x02, 0, 2), 0},
        {eCmd_code_ENABLE, A(0x20, 0x02, 0, 11), 0},
        {eCmd_code_ENABLE, A(0x20, 0x14, 0, 2), 16},
        {eCmd_code_SOURCEMAP, A(0x64, 0x24, 0, 3), 0},
        {eCmd_code_SOURCEMAP, A(0x20, 0x24, 0, 8), 0},
        {eCmd_code_SOURCEMAP, A(0x67, 0x24, 0, 0), 16},
        {eCmd_code_GPIO_DIRECTION, A(0x06, 0, 0, 0), 16},
        {eCmd_code_FILTER, A(0x44, 0x14, 2, 0), 16},
        {eCmd_code_ENABLE, A(0xC8, 0x02, 0, 0), 16},
    };
    // Puts values other than the defaults into the targets, so that each reset checked below has
    // something to undo.
    store->device.address = {7, eCmd_deviceType_VORN_U};
    store->zone[2].enable = 0;
    store->zone[11].enable = 1;
    store->outputLine[3].sourcemap = {{0}, 1};
    store->zone[8].sourcemap = {{0x44000000, 0x44000001}, 2};
    for (const Case &c : cases)
        EXPECT_EQ(tprop_setDefault(c.code, c.address, store.get(), 50, 0, nullptr), c.result)
            << c.code << " at " << std::hex << c.address;
    EXPECT_EQ(store->device.address.index, 1);
    EXPECT_EQ(store->device.address.deviceType, uint32_t(eCmd_deviceType_VORN_U));
    // The default depends on the zone: index 2 comes back on and index 11 off. The border is
    // checked in DefaultsAndAccessLevels, with index 7 on and index 8 off.
    EXPECT_EQ(store->zone[2].enable, 1);
    EXPECT_EQ(store->zone[11].enable, 0);
    EXPECT_EQ(store->outputLine[3].sourcemap.count, 1);
    EXPECT_EQ(store->outputLine[3].sourcemap.sources[0], A(0x20, 0, 0, 3));
    // The two sources set above shrink to a single entry of 0; the count is 1, not 0.
    EXPECT_EQ(store->zone[8].sourcemap.count, 1);
    EXPECT_EQ(store->zone[8].sourcemap.sources[0], 0u);
}

TEST_F(Requests, AllDefaultsPassVisitsEveryModelUProperty) {
    // The recorded calls are static and outlive a test, so they have to be cleared before anything
    // is counted.
    CallRecorder::reset();
    ASSERT_EQ(tprop_setAllDefaults(store.get(), 50, 0, nullptr), 0u);
    // One reset per property; each switched-off link is set once more by its partner's link-back.
    std::size_t links = 0;
    std::size_t calls = 0;
    for (const auto &c : CallRecorder::calls) {
        ++calls;
        links += c.code == eCmd_code_LINK ? 1 : 0;
    }
    // Each link counts once for its own reset and once for its partner's link-back. With 1098
    // links that makes 2196 LINK calls out of 7787 + 1098 = 8885.
    EXPECT_EQ(links, 2 * TPROP_LINK_ROWS);
    EXPECT_EQ(calls, 7787u + TPROP_LINK_ROWS);
}

TEST(ModelUTables, DefaultsAndAccessLevels) {
    struct Level {
        uint16_t code;
        uint32_t address;
        uint16_t level;
    };
    // An address the model does not serve gets 0xFFFF. For served ones the level depends on the
    // object as well as the code: ENABLE needs 50 on a GPO contact but 10 on a GPO trigger.
    const Level levels[] = {
        {eCmd_code_GPIO_DIRECTION, A(0x06, 0, 0, 0), 0xFFFF},
        {eCmd_code_ENABLE, A(0x09, 0x98, 0, 0), 50},
        {eCmd_code_ENABLE, A(0x09, 0x97, 0, 0), 10},
        {eCmd_code_ENABLE, A(0x08, 0x97, 0, 0), 0xFFFF},
        {eCmd_code_ENABLE, A(0x06, 0x97, 0, 0), 0xFFFF},
        {eCmd_code_ENABLE, A(0xC4, 0x02, 0, 0), 10},
        {eCmd_code_ENABLE, A(0x47, 0x02, 0, 0), 0xFFFF},
        {eCmd_code_ENABLE, A(0xC8, 0x02, 0, 0), 0xFFFF},
        {eCmd_code_SOURCEMAP, A(0x67, 0x24, 0, 0), 0xFFFF},
        {eCmd_code_SOURCEMAP, A(0x20, 0x24, 0, 0), 40},
        {eCmd_code_SOURCEMAP, A(0x6A, 0x24, 0, 0), 10},
        {eCmd_code_DEFAULT, 0xFFFFFFFF, 40},
        {eCmd_code_GPI_VALUE, A(0x08, 0x96, 0, 0), 40},
    };
    for (const Level &l : levels)
        EXPECT_EQ(tprop_accessLevel(l.code, l.address), l.level) << l.code << " at " << std::hex << l.address;

    auto store = std::make_unique<tprop_store_t>();
    ASSERT_EQ(tprop_fillDefaults(store.get()), 0u);
    EXPECT_EQ(store->zone[7].enable, 1);
    EXPECT_EQ(store->zone[8].enable, 0);
    EXPECT_EQ(store->zone[7].volume, -9000);
    EXPECT_EQ(store->zone[8].volume, -9000);
    EXPECT_EQ(store->inputLine[11].enable, 1);
    // Zone 0 starts with all twelve line inputs as sources, the last of them at index 11.
    EXPECT_EQ(store->zone[0].sourcemap.count, 12);
    EXPECT_EQ(store->zone[0].sourcemap.sources[11], A(0x44, 0, 0, 11));
    EXPECT_EQ(store->outputDante[2].sourcemap.count, 1);
    EXPECT_EQ(store->outputDante[2].sourcemap.sources[0], 0u);
    EXPECT_EQ(store->device.ip.addr[0], 0x7F000001u);
    EXPECT_STREQ(store->device.name.name, "VORN-U");
    EXPECT_STREQ(store->gpi[11].name.name, "GPI12");
    EXPECT_STREQ(store->gpi[11].name.shortName, "G");
    // Partners point at each other: index 5 names index 4 and the other way round, as an even
    // index goes with the odd one after it.
    EXPECT_EQ(store->inputLine[5].gainLink.address[0], A(0x44, 0x0A, 0, 4));
    EXPECT_EQ(store->inputLine[4].gainLink.address[0], A(0x44, 0x0A, 0, 5));
    EXPECT_EQ(store->inputLine[5].gainLink.count, 1);
}

TEST(ModelUTables, MeterTable) {
    // One row per channel with a meter: 78 inputs, 1 generator, 32 zones and 74 outputs.
    ASSERT_EQ(tprop_meterTable.size(), 185u);
    struct Row {
        std::size_t at;
        uint32_t address;
        uint32_t meterClass;
        uint8_t position;
    };
    // Samples the edges of the table, where a wrong channel count would shift the rows behind it.
    // Dante outputs begin at row 119, and their channel 32 at row 151 changes from class 1 to
    // class 2 while the position starts again at 32.
    const Row rows[] = {
        {0, 0x442B0000, 0, 32},   {11, 0x442B000B, 0, 43},  {12, 0x482B0000, 1, 0},   {76, 0x4A2B0000, 0, 44},
        {78, 0x4D2B0000, 0, 56},  {79, 0x202B0000, 0, 0},   {111, 0x642B0000, 0, 48}, {119, 0x682B0000, 1, 32},
        {151, 0x682B0020, 2, 32}, {184, 0x6A2B0001, 0, 47},
    };
    for (const Row &r : rows) {
        EXPECT_EQ(tprop_meterTable[r.at].address, r.address) << r.at;
        EXPECT_EQ(tprop_meterTable[r.at].meterClass, r.meterClass) << r.at;
        EXPECT_EQ(tprop_meterTable[r.at].position, r.position) << r.at;
    }
    // No row may use class 3, so all rows are checked here and not only the samples.
    for (const tprop_meterRow_t &r : tprop_meterTable)
        EXPECT_NE(r.meterClass, 3u) << std::hex << r.address;

    // The publisher's own renewals: model F's Flex meter is not there; the
    // generator keeps class 0 going up to slot 56.
    auto store = std::make_unique<tprop_store_t>();
    ASSERT_EQ(tprop_fillDefaults(store.get()), 0u);
    tprop::MeterPublisher publisher;
    tprop_subscriberAnswer_t answer{};
    // Group 0x67 has no row in the table, so the subscription is refused with 16.
    EXPECT_EQ(publisher.subscribe(0x672B0007, *store, 0, nullptr, &answer, 0), 16u);
    EXPECT_EQ(publisher.subscribe(0x4D2B0000, *store, 0, nullptr, &answer, 0), 0u);
    EXPECT_EQ(answer.meterClass, 0);
    EXPECT_EQ(answer.position, 56);
    // Slots count from 0, so reaching the generator's slot 56 takes 57 levels.
    EXPECT_EQ(publisher.levelCount(0), 57);
}

} // namespace
