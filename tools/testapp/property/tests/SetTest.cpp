// The request path: one row per case of (code, address, list, kind, level)
// giving (result, stored value, hardware calls, SET_UPD), against a default
// image with the recording hardware-apply table.
#include "testapp/tprop_get.hpp"
#include "testapp/tprop_model.hpp"
#include "testapp/tprop_set.hpp"
#include "testapp/tprop_setAt.hpp"
#include "testapp/tset_defaults.hpp"

#include <properties/testing/CallRecorder.hpp>
#include <properties/testing/ParamList.hpp>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using prop::testing::CallRecorder;
using prop::testing::Params;
using prop::testing::readParams;

constexpr uint32_t A(uint8_t g, uint8_t m, uint8_t mi, uint8_t ch) {
    return prop_addressMake(g, m, mi, ch);
}

// The sequence sits in the low twelve bits, so the word is 0x8123. A nonzero sequence lets the
// tests tell an announcement that repeats the request's flags from one sent with sequence 0.
constexpr uint16_t kStrict = 0x8000 | 0x123; // SET_REQ, sequence 0x123
constexpr uint16_t kForced = 0x6000 | 0x045; // SET_FRC, sequence 0x045

// The apply signature carries no code, so each code gets its own instance with the code baked in.
// The result is whatever CallRecorder answers, which a test sets through failWith to play a
// failing writer.
template <uint16_t Code> uint32_t recordingApply(prop_address_t address, void *stored, void *value, cmd_sendData_t *) {
    return CallRecorder::call(Code, address, stored, value, prop::findValueType(tprop_modelF, Code)->size);
}

#define E(code)                                                                                                        \
    tprop_applyEntry_t {                                                                                               \
        eCmd_code_##code, recordingApply<eCmd_code_##code>                                                             \
    }
// Codes left out here, such as DELAY and ROUTE, have no writer in most of these tests and are
// still stored with result 0.
const tprop_applyEntry_t kApply[] = {E(VOLUME), E(GAIN), E(NAME), E(MIXER), E(SOURCEMAP), E(ADDRESS), E(MUTE)};
#undef E

void countSave() {
    ++CallRecorder::saves;
}
std::vector<tcmd_paging_t> g_pagings;
// PAGING reaches the hardware through this hook and not through the table. The value is copied so
// that a test can look at it after the dispatch has returned.
uint32_t recordPaging(tcmd_paging_t *value) {
    g_pagings.push_back(*value);
    return 0;
}
const tprop_hardware_t kHardware{kApply, std::size(kApply), countSave, recordPaging};

// One announced SET_UPD, with the used part of its list copied out of the record so that it can be
// compared later.
struct Update {
    uint32_t address;
    uint16_t code;
    uint16_t flags;
    std::vector<uint8_t> list;
};

// Fixture for the request path: set() builds a record and dispatches it on store, sink() collects
// what is announced, and before keeps the default image that unchanged() compares with.
struct SetPath : ::testing::Test {
    std::unique_ptr<tprop_store_t> store = std::make_unique<tprop_store_t>();
    std::unique_ptr<tprop_store_t> before;
    std::vector<Update> updates;
    tprop_ownAddress_t own{1, TPROP_DEVICE_TYPE};

    // The sink is a plain function, so the fixture comes back through arg, the pointer given to
    // tprop_setUpdateSink in SetUp.
    static uint32_t sink(void *arg, const tcmd_record_t *r, uint16_t flags) {
        static_cast<SetPath *>(arg)->updates.push_back(
            {r->address, r->code, flags, std::vector<uint8_t>(r->paramList, r->paramList + r->paramListLen)});
        return 0;
    }
    // Also called directly by the tests that loop over rows, so it has to clear all that an
    // earlier row left behind: recorded calls, planned failures, updates, pagings and the image
    // itself.
    void SetUp() override {
        CallRecorder::reset();
        updates.clear();
        g_pagings.clear();
        ASSERT_EQ(tprop_fillDefaults(store.get()), 0u);
        // Must follow tprop_fillDefaults, since this copy is the reference for unchanged(). The
        // store is refilled in place and not allocated anew, so pointers into it stay valid across
        // calls.
        before = std::make_unique<tprop_store_t>(*store);
        tprop_installHardware(&kHardware);
        tprop_setUpdateSink(sink, this);
    }
    // The table and the sink are set outside the fixture, and the sink holds a pointer to it, so
    // both are taken back before the fixture goes away.
    void TearDown() override {
        tprop_installHardware(nullptr);
        tprop_setUpdateSink(nullptr, nullptr);
    }
    // Sends one request as a remote caller would and returns the dispatcher's result. The defaults
    // are a strict request at level 40 with an answer wanted. The list is copied without a length
    // check, so p must fit into paramList.
    uint32_t set(uint16_t code, uint32_t address, const Params &p, uint16_t flags = kStrict, uint16_t level = 40,
                 int answer = 1) {
        tcmd_record_t r{};
        r.address = address;
        r.code = code;
        // An empty vector may have a null data pointer, which memcpy must not be given even for
        // zero bytes.
        if (!p.bytes.empty())
            std::memcpy(r.paramList, p.bytes.data(), p.bytes.size());
        r.paramListLen = uint16_t(p.bytes.size());
        return tprop_dispatchRequest(&r, &own, store.get(), flags, level, answer, nullptr);
    }
    // Compares the whole image byte by byte, padding included, so a write to any other property
    // shows up too.
    bool unchanged() const { return std::memcmp(before.get(), store.get(), sizeof *store) == 0; }
};

// Strict refuses -4550 with 16 and leaves no trace in the store, the hardware or the updates.
// Forced moves the same value to -4600 and accepts it.
TEST_F(SetPath, VolumeStrictForcedAndRange) {
    const uint32_t zone = A(0x20, 12, 0, 0);
    EXPECT_EQ(set(eCmd_code_VOLUME, zone, Params().u16(1, -4550)), 16u);
    EXPECT_TRUE(unchanged());
    EXPECT_EQ(CallRecorder::count(eCmd_code_VOLUME), 0);
    EXPECT_TRUE(updates.empty());

    EXPECT_EQ(set(eCmd_code_VOLUME, zone, Params().u16(1, -4550), kForced), 0u);
    EXPECT_EQ(store->zone[0].volume, -4600);
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(updates[0].code, eCmd_code_VOLUME);
    EXPECT_EQ(updates[0].flags, kForced);
    // The list carries the corrected value and not the one sent: field 1, length 2, then 0xEE08,
    // which is -4600 in big-endian two's complement.
    EXPECT_EQ(updates[0].list, (std::vector<uint8_t>{0, 1, 0, 2, 0xEE, 0x08}));

    // A switched-on range of the address refuses what lies outside it.
    store->limitsRange[87] = {1, -1000, -5000, 100};
    // -6000 lies below the range's lower end of -5000. Strict leaves the earlier -4600 in place,
    // while forced stops at -5000.
    EXPECT_EQ(set(eCmd_code_VOLUME, zone, Params().u16(1, -6000)), 16u);
    EXPECT_EQ(store->zone[0].volume, -4600);
    EXPECT_EQ(set(eCmd_code_VOLUME, zone, Params().u16(1, -6000), kForced), 0u);
    EXPECT_EQ(store->zone[0].volume, -5000);
}

// The announcement is built from the resulting value and not from the request: an empty list goes
// in and a six-byte list comes out, under the request's own sequence.
TEST_F(SetPath, UnchangedValueStillWritesTheHardwareAndIsAnnounced) {
    EXPECT_EQ(set(eCmd_code_VOLUME, A(0x20, 12, 0, 3), Params()), 0u); // no field: the stored value again
    EXPECT_EQ(CallRecorder::count(eCmd_code_VOLUME), 1);
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(updates[0].list, (std::vector<uint8_t>{0, 1, 0, 2, 0xDC, 0xD8})); // -9000 as stored
    EXPECT_EQ(updates[0].flags & 0xFFF, 0x123);
    EXPECT_TRUE(unchanged());
}

// The writer's own result, 1024, comes back as the result of the request, so a caller can tell a
// hardware failure from a refused value (16).
TEST_F(SetPath, FailingApplyStoresNothingAndAnnouncesNothing) {
    CallRecorder::failWith[eCmd_code_GAIN] = 1024;
    EXPECT_EQ(set(eCmd_code_GAIN, A(0x44, 10, 0, 0), Params().u16(1, 500)), 1024u);
    EXPECT_TRUE(unchanged());
    EXPECT_TRUE(updates.empty());
}

TEST_F(SetPath, OneRowPerCase) {
    struct Case {
        const char *what;
        uint16_t code;
        uint32_t address;
        Params params;
        uint16_t flags;
        uint16_t level;
        // As the rows show: 0 accepted, 1 no such property, 16 value refused, 32 neither
        // acknowledged nor refused, 128 level too low, 0x10000 a field of the wrong length.
        uint32_t result;
        const void *field; // where the value must land (null: nothing stored)
        // Raw bytes in the host's order, as the store holds them and not as the list sends them.
        std::vector<uint8_t> expected;
        // Number of SET_UPDs, 0 or 1 in these rows; it is compared exactly.
        int updates;
    };
    tprop_store_t &s = *store;
    // Copies a scalar's memory into a vector, so that values of different types fit in the same
    // column of the table.
    auto bytes = [](auto v) {
        std::vector<uint8_t> b(sizeof v);
        std::memcpy(b.data(), &v, sizeof v);
        return b;
    };
    // A struct's bytes with its padding zero, as the zeroed store keeps it.
    auto address = [](uint16_t index, uint32_t deviceType) {
        // The fields go in by offset, since the bytes between them have to be zero for the memcmp
        // with the stored struct to match.
        std::vector<uint8_t> b(sizeof(tcmd_address_t), 0);
        std::memcpy(b.data() + offsetof(tcmd_address_t, index), &index, sizeof index);
        std::memcpy(b.data() + offsetof(tcmd_address_t, deviceType), &deviceType, sizeof deviceType);
        return b;
    };
    // Some rows prove a correction by where they look. A zone name of 32 characters forced is cut
    // to 31, so name[30] is the last 'n' and a zero follows; the device name keeps all 32, so its
    // check starts at name[31]. Two sources forced onto an output leave a count of 1. For VU_VALUE
    // the byte 0xAA is -86 as a signed number, one below the limit. Below level 50 an ADDRESS
    // request changes the index to 7 but its device type is ignored.
    const std::vector<Case> cases = {
        {"GAIN member 10 of a Dante input lands in its pre-gain field", eCmd_code_GAIN, A(0x48, 10, 0, 4),
         Params().u16(1, 1500), kStrict, 10, 0, &s.inputDante[4].preGain, bytes(int16_t(1500)), 1},
        {"GAIN member 11 of a Dante input is no property",
         eCmd_code_GAIN,
         A(0x48, 11, 0, 4),
         Params().u16(1, 0),
         kStrict,
         10,
         1,
         nullptr,
         {},
         0},
        {"pre-gain outside its selection",
         eCmd_code_GAIN,
         A(0x44, 11, 0, 0),
         Params().u16(1, 100),
         kStrict,
         10,
         16,
         nullptr,
         {},
         0},
        {"pre-gain forced to the nearest option", eCmd_code_GAIN, A(0x44, 11, 0, 0), Params().u16(1, 3000), kForced, 10,
         0, &s.inputLine[0].preGain, bytes(int16_t(3400)), 1},
        {"a caller below the code's level",
         eCmd_code_VOLUME,
         A(0x20, 12, 0, 0),
         Params().u16(1, -100),
         kStrict,
         0,
         128,
         nullptr,
         {},
         0},
        {"MIXER with 8 levels refused",
         eCmd_code_MIXER,
         A(0x20, 32, 0, 1),
         Params().arr16(1, {0, 0, 0, 0, 0, 0, 0, 0}),
         kStrict,
         40,
         16,
         nullptr,
         {},
         0},
        {"ADDRESS below level 50 keeps the device type", eCmd_code_ADDRESS, 0, Params().u16(1, 7).u32(2, 0x01160402),
         kStrict, 40, 0, &s.device.address, address(7, 0x01160401), 1},
        {"ADDRESS at level 50 with another device type",
         eCmd_code_ADDRESS,
         0,
         Params().u32(2, 0x01160402),
         kStrict,
         50,
         16,
         nullptr,
         {},
         0},
        {"NAME of 32 characters for the device",
         eCmd_code_NAME,
         0x00000005,
         Params().str(1, std::string(32, 'n')),
         kStrict,
         40,
         0,
         &s.device.name.name[31],
         {'n', 0},
         1},
        {"NAME of 32 characters for a zone",
         eCmd_code_NAME,
         A(0x20, 0, 0, 2),
         Params().str(1, std::string(32, 'n')),
         kStrict,
         40,
         16,
         nullptr,
         {},
         0},
        {"NAME of 32 characters forced for a zone",
         eCmd_code_NAME,
         A(0x20, 0, 0, 2),
         Params().str(1, std::string(32, 'n')),
         kForced,
         40,
         0,
         &s.zone[2].name.name[30],
         {'n', 0},
         1},
        {"SOURCEMAP of two for an output",
         eCmd_code_SOURCEMAP,
         A(0x64, 36, 0, 0),
         Params().arr32(1, {0x20000001, 0x20000002}),
         kStrict,
         40,
         16,
         nullptr,
         {},
         0},
        {"SOURCEMAP of two forced for an output", eCmd_code_SOURCEMAP, A(0x64, 36, 0, 0),
         Params().arr32(1, {0x20000001, 0x20000002}), kForced, 40, 0, &s.outputLine[0].sourcemap.count,
         bytes(uint16_t(1)), 1},
        {"SOURCEMAP entries by index of 8 bytes",
         eCmd_code_SOURCEMAP,
         A(0x20, 36, 0, 1),
         Params().raw(1, 1, {0, 0, 0x44, 0, 0, 0, 0, 1}),
         kStrict,
         40,
         0x10000,
         nullptr,
         {},
         0},
        {"SOURCEMAP plain set of three", eCmd_code_SOURCEMAP, A(0x20, 36, 0, 1),
         Params().arr32(1, {0x44000000, 0x44000001, 0x4D000000}), kStrict, 40, 0, &s.zone[1].sourcemap.count,
         bytes(uint16_t(3)), 1},
        {"PRIORITY entry 4 of a zone",
         eCmd_code_PRIORITY,
         A(0x20, 1, 4, 0),
         Params().u8(1, 1),
         kStrict,
         40,
         1,
         nullptr,
         {},
         0},
        {"LOAD index 3", eCmd_code_LOAD, A(0x01, 44, 0, 3), Params().u8(1, 1), kStrict, 50, 1, nullptr, {}, 0},
        {"LOAD index 2",
         eCmd_code_LOAD,
         A(0x01, 44, 0, 2),
         Params().u8(1, 55),
         kStrict,
         50,
         0,
         &s.device.load[2],
         {55},
         1},
        {"ENABLE of a GPIO contact below level 50",
         eCmd_code_ENABLE,
         A(0x06, 152, 0, 0),
         Params().u8(1, 1),
         kStrict,
         40,
         128,
         nullptr,
         {},
         0},
        {"ENABLE 2 refused", eCmd_code_ENABLE, A(0x44, 2, 0, 1), Params().u8(1, 2), kStrict, 10, 16, nullptr, {}, 0},
        {"ENABLE 2 forced to 1",
         eCmd_code_ENABLE,
         A(0x47, 2, 0, 1),
         Params().u8(1, 2),
         kForced,
         10,
         0,
         &s.inputFlex[1].enable,
         {1},
         1},
        {"a field of the wrong length",
         eCmd_code_VOLUME,
         A(0x20, 12, 0, 0),
         Params().raw(0, 1, {1, 2, 3}),
         kStrict,
         10,
         0x10000,
         nullptr,
         {},
         0},
        {"TIME 0xFFFFFFFF strict", eCmd_code_TIME, 0, Params().u32(1, 0xFFFFFFFF), kStrict, 50, 16, nullptr, {}, 0},
        {"DISCOVERY is neither acknowledged nor refused",
         eCmd_code_DISCOVERY,
         0x12345678,
         Params(),
         kStrict,
         40,
         32,
         nullptr,
         {},
         0},
        {"an unknown code", 9999, 0, Params().u8(1, 1), kStrict, 40, 1, nullptr, {}, 0},
        {"DELAY of an output beyond the input limit", eCmd_code_DELAY, A(0x64, 25, 0, 0), Params().u32(2, 100000),
         kStrict, 10, 0, &s.outputLine[0].delay.f2, bytes(uint32_t(100000)), 1},
        {"DELAY of an input beyond its limit",
         eCmd_code_DELAY,
         A(0x44, 25, 0, 0),
         Params().u32(2, 100000),
         kStrict,
         10,
         16,
         nullptr,
         {},
         0},
        {"VU_VALUE below -85",
         eCmd_code_VU_VALUE,
         A(0x64, 43, 0, 0),
         Params().u8(1, 0xAA),
         kStrict,
         50,
         16,
         nullptr,
         {},
         0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each row starts from the default image; without this a value stored by one row would
        // make unchanged() fail in the next. The field pointers in cases still hold, as the store
        // object is the same.
        SetUp();
        EXPECT_EQ(set(c.code, c.address, c.params, c.flags, c.level), c.result);
        // A row without a field asks for more than an untouched target: no byte of the image may
        // differ.
        if (c.field == nullptr) {
            EXPECT_TRUE(unchanged());
        } else {
            // Compares as many bytes as the row gives, starting at the field; the rest of the
            // image is not looked at for accepted rows.
            EXPECT_EQ(std::memcmp(c.field, c.expected.data(), c.expected.size()), 0);
        }
        // An ASSERT, because updates[0] is read next and must exist. A mismatch ends the test, so
        // the later rows do not run.
        ASSERT_EQ(int(updates.size()), c.updates);
        if (c.updates) {
            EXPECT_EQ(updates[0].code, c.code);
            EXPECT_EQ(updates[0].address, c.address);
        }
    }
}

// These codes have no place in the image, so the final unchanged() holds although four of the six
// requests are accepted. Their checks still apply: strict refuses a PAGING_STATUS of 4 and a
// version text with only two parts.
TEST_F(SetPath, ValuesKeptNowhereAreCheckedAndEchoed) {
    EXPECT_EQ(set(eCmd_code_TIME, 0, Params().u32(1, 0xFFFFFFFF), kForced, 50), 0u);
    ASSERT_EQ(updates.size(), 1u);
    // Forced TIME turns 0xFFFFFFFF, which strict refuses, into 0xFFFFFFFE, and the announcement
    // shows the corrected value.
    EXPECT_EQ(updates[0].list, (std::vector<uint8_t>{0, 1, 0, 4, 0xFF, 0xFF, 0xFF, 0xFE}));
    // The save hook runs for TIME even though no byte of the image changes.
    EXPECT_EQ(CallRecorder::saves, 1);
    EXPECT_EQ(set(eCmd_code_PAGING_STATUS, 0, Params().u8(1, 2), kStrict, 50), 0u);
    EXPECT_EQ(set(eCmd_code_PAGING_STATUS, 0, Params().u8(1, 4), kStrict, 50), 16u);
    EXPECT_EQ(set(eCmd_code_UPDATE_STATUS, 0, Params().u8(1, 3), kStrict, 50), 0u);
    EXPECT_EQ(set(eCmd_code_UPDATE_REQUEST_DIRECT, 0, Params().str(1, "1.2"), kStrict, 40), 16u);
    EXPECT_EQ(set(eCmd_code_UPDATE_REQUEST_DIRECT, 0, Params().str(1, "1.2.3"), kStrict, 40), 0u);
    EXPECT_EQ(updates.size(), 4u);
    EXPECT_TRUE(unchanged());
}

// An answer argument of 0 drops the SET_UPD only; both values are still checked and stored.
TEST_F(SetPath, WithoutAnswerNothingLeavesAndLiveValuesScheduleNoSave) {
    EXPECT_EQ(set(eCmd_code_VU_VALUE, A(0x20, 43, 0, 0), Params().u8(1, 10), kStrict, 50, 0), 0u);
    EXPECT_EQ(store->zone[0].vuValue, 10);
    EXPECT_EQ(set(eCmd_code_ROUTE, A(0x20, 32, 0, 0), Params().u8(1, 3), kStrict, 10, 0), 0u);
    EXPECT_EQ(store->zone[0].route, 3);
    EXPECT_TRUE(updates.empty());
    EXPECT_EQ(CallRecorder::saves, 1); // the route's; the VU value is live
}

// With no table installed the hardware step is skipped and does not count as a failure, so the
// value is stored and announced. PAGING behaves differently and answers 1024 in this state.
TEST_F(SetPath, WithoutHardwareEveryValueIsStored) {
    tprop_installHardware(nullptr);
    EXPECT_EQ(set(eCmd_code_VOLUME, A(0x44, 12, 0, 0), Params().u16(1, -300), kStrict, 10), 0u);
    EXPECT_EQ(store->inputLine[0].volume, -300);
    EXPECT_EQ(CallRecorder::count(eCmd_code_VOLUME), 0);
    EXPECT_EQ(updates.size(), 1u);
}

// ---- set-at and default wrappers ----

TEST_F(SetPath, SetAtIsStrictAndAnnouncesWithSequenceZero) {
    const uint32_t zone = A(0x20, 12, 0, 4);
    // The same off-step value that a strict VOLUME request refuses; set-at has no forced form
    // here, so the answer is 16 and not a corrected value.
    int16_t v = -4550;
    EXPECT_EQ(tprop_setVolumeAt(zone, &v, store.get(), 10, 1, nullptr), 16u);
    EXPECT_TRUE(unchanged());
    v = -300;
    EXPECT_EQ(tprop_setVolumeAt(zone, &v, store.get(), 10, 1, nullptr), 0u);
    EXPECT_EQ(store->zone[4].volume, -300);
    ASSERT_EQ(updates.size(), 1u);
    // The whole flags word is compared: the strict kind with all sequence bits 0, since no request
    // stands behind the call.
    EXPECT_EQ(updates[0].flags, 0x8000);
    // Member 12 of group 0x64 holds no volume, so the address is refused with 1 before the value
    // matters.
    EXPECT_EQ(tprop_setVolumeAt(A(0x64, 12, 0, 0), &v, store.get(), 10, 1, nullptr), 1u);
    // Level 10 was enough for the same call above, so 9 tests the edge of the level check.
    EXPECT_EQ(tprop_setVolumeAt(zone, &v, store.get(), 9, 1, nullptr), 128u);
    uint8_t mute = 2;
    EXPECT_EQ(tprop_setMuteAt(zone, &mute, store.get(), 10, 1, nullptr), 16u);

    // The device type differs from the stored 0x01160401. At level 40 it is ignored and the index
    // 9 is taken; at level 50 the type counts and the whole value is refused with 16.
    tcmd_address_t address{9, 0x01160402};
    EXPECT_EQ(tprop_setAddressAt(0, &address, store.get(), 40, 0, nullptr), 0u);
    EXPECT_EQ(store->device.address.index, 9);
    EXPECT_EQ(store->device.address.deviceType, 0x01160401u);
    EXPECT_EQ(tprop_setAddressAt(0, &address, store.get(), 50, 0, nullptr), 16u);
}

// All three values are stored and announced, yet the save count stays at 0. Readings that change
// all the time would otherwise keep calling the save hook.
TEST_F(SetPath, LiveValuesNeverMoveTheSaveDeadline) {
    const tcmd_u8U32_t gpi{1, 77};
    const uint8_t load = 40;
    const int8_t vu = -20;
    EXPECT_EQ(tprop_setGpiValueAt(A(0x06, 150, 0, 3), &gpi, store.get(), 50, 1, nullptr), 0u);
    EXPECT_EQ(tprop_setLoadAt(A(0x01, 44, 0, 1), &load, store.get(), 50, 1, nullptr), 0u);
    EXPECT_EQ(tprop_setVuValueAt(A(0x44, 43, 0, 0), &vu, store.get(), 50, 1, nullptr), 0u);
    EXPECT_EQ(store->gpio[3].gpiValue.f2, 77u);
    EXPECT_EQ(store->device.load[1], 40);
    EXPECT_EQ(store->inputLine[0].vuValue, -20);
    EXPECT_EQ(CallRecorder::saves, 0);
    EXPECT_EQ(updates.size(), 3u);
}

TEST_F(SetPath, DefaultWrappersAndTheDefaultRequest) {
    // The default wrapper answers 16 for an address without a volume, where tprop_setVolumeAt
    // answers 1 for the same address.
    EXPECT_EQ(tprop_defaultVolume(A(0x64, 12, 0, 0), store.get(), 50, 1, nullptr), 16u);
    int16_t v = -300;
    // Moves the volume away from its default of -9000, so that the reset on the next line has
    // something to change.
    ASSERT_EQ(tprop_setVolumeAt(A(0x20, 12, 0, 5), &v, store.get(), 10, 0, nullptr), 0u);
    EXPECT_EQ(tprop_defaultVolume(A(0x20, 12, 0, 5), store.get(), 10, 0, nullptr), 0u);
    EXPECT_EQ(store->zone[5].volume, -9000);

    // One property by request: its SET_UPD carries sequence 0, not the request's.
    ASSERT_EQ(tprop_setVolumeAt(A(0x20, 12, 0, 5), &v, store.get(), 10, 0, nullptr), 0u);
    updates.clear();
    // The address selects the property and field 1 names its code. The level that counts is the
    // one VOLUME asks for, so 0 gives 128 and 10 passes.
    EXPECT_EQ(set(eCmd_code_DEFAULT, A(0x20, 12, 0, 5), Params().u16(1, eCmd_code_VOLUME), kStrict, 0), 128u)
        << "the property's own level counts";
    EXPECT_EQ(set(eCmd_code_DEFAULT, A(0x20, 12, 0, 5), Params().u16(1, eCmd_code_VOLUME), kStrict, 10), 0u);
    EXPECT_EQ(store->zone[5].volume, -9000);
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(updates[0].flags, 0x8000);
    // A malformed DEFAULT request gives 1, where a malformed VOLUME request gives 0x10000.
    EXPECT_EQ(set(eCmd_code_DEFAULT, 0, Params().raw(0, 1, {1}), kStrict, 40), 1u) << "a field of the wrong length";

    // The whole device needs level 40; below some properties' levels no 128 comes back.
    store->zone[7].volume = -100;
    // Written straight into the store, past all checks, to plant values that the reset must
    // replace or leave alone.
    store->inputLine[2].antiFeedbackProperties[3].frequency = 5;
    store->device.name.name[0] = 'X';
    EXPECT_EQ(set(eCmd_code_DEFAULT, 0xFFFFFFFF, Params().u16(1, 0xFFFF), kStrict, 0), 128u);
    // Address 0xFFFFFFFF with code 0xFFFF means the whole device. At level 40 a property that
    // needs 50 is skipped without a word: the result is 0, and the planted frequency of 5 stays.
    EXPECT_EQ(set(eCmd_code_DEFAULT, 0xFFFFFFFF, Params().u16(1, 0xFFFF), kStrict, 40, 0), 0u);
    EXPECT_EQ(store->zone[7].volume, -9000);
    EXPECT_EQ(store->device.name.name[0], 'V');
    EXPECT_EQ(store->inputLine[2].antiFeedbackProperties[3].frequency, 5) << "needs level 50";
}

// PAGING: the source's low byte names a Dante input (0-63), in the check and the clamp.
TEST_F(SetPath, PagingSourceLowByteIsADanteInput) {
    // Builds a full paging value for zones 3 and 4 in which only the source and the request kind
    // vary.
    auto paging = [&](uint32_t source, uint16_t flags) {
        return set(eCmd_code_PAGING, 0, Params().u8(1, 1).u32(2, source).arr32(5, {3, 4}).u32(7, 0x01160401), flags,
                   40);
    };
    // 0x3F is 63, the last input allowed, and 0x40 is 64, the first one refused. The 0xFF case
    // shows that the limit also holds when the upper bytes are 0.
    EXPECT_EQ(paging(0x0100003F, kStrict), 0u);
    EXPECT_EQ(paging(0x01000040, kStrict), 16u);
    EXPECT_EQ(paging(0x000000FF, kStrict), 16u);
    // Only the accepted request reached the hook; the two refused ones were stopped before it.
    ASSERT_EQ(g_pagings.size(), 1u);
    EXPECT_EQ(paging(0x010000C8, kForced), 0u);
    ASSERT_EQ(g_pagings.size(), 2u);
    // The low byte 0xC8 (200) is clamped to 0x3F (63), while the upper bytes of the source stay as
    // sent.
    EXPECT_EQ(g_pagings[1].f2, 0x0100003Fu);
    EXPECT_EQ(g_pagings[1].zoneCount, 2);
    ASSERT_EQ(updates.size(), 2u);
    EXPECT_EQ(paging(1, kStrict), 0u);
    // A zone index beyond 31 or a missing paging engine refuses the value.
    EXPECT_EQ(set(eCmd_code_PAGING, 0, Params().arr32(5, {32}), kStrict, 40), 16u);
    tprop_installHardware(nullptr);
    // Without the hook there is nothing that could carry out a paging, so the request fails
    // instead of being stored like a volume.
    EXPECT_EQ(paging(1, kStrict), 1024u);
    EXPECT_TRUE(unchanged());
}

// Every stored code once, with a full value inside its limits: stored (read
// back through the GET answer, the same bytes), one hardware call, one SET_UPD
// with the request's list; with its writer failing, nothing stored or sent.
#define TPROP_X(Name, code, T) tprop_applyEntry_t{eCmd_code_##code, recordingApply<eCmd_code_##code>},
// A code added to TPROP_SET_AT_TABLE gets its writer here by itself. SCREEN and
// ZONE_VOICE_FILE_SETTINGS are added by hand.
const tprop_applyEntry_t kEveryWriter[] = {
    TPROP_SET_AT_TABLE(TPROP_X) tprop_applyEntry_t{eCmd_code_SCREEN, recordingApply<eCmd_code_SCREEN>},
    tprop_applyEntry_t{eCmd_code_ZONE_VOICE_FILE_SETTINGS, recordingApply<eCmd_code_ZONE_VOICE_FILE_SETTINGS>},
};
#undef TPROP_X
const tprop_hardware_t kEveryHardware{kEveryWriter, std::size(kEveryWriter), countSave};

TEST_F(SetPath, EveryCodeStoresWritesAndAnnounces) {
    struct Row {
        uint16_t code;
        uint32_t address;
        Params params;
    };
    // Sixteen levels, a length MIXER accepts; eight are refused in OneRowPerCase.
    std::vector<int32_t> levels(16, -100);
    // Each list must pass a strict request at level 50 without correction and be in the exact form
    // the program writes, because the SET_UPD and the GET answer are compared with it byte by
    // byte. ADDRESS therefore has to carry the device's own type, since another one is refused at
    // level 50.
    const std::vector<Row> rows = {
        {eCmd_code_VERSION, 0, Params().str(1, "1.2.3").u16(2, 7).u16(3, 5).u32(4, 9)},
        {eCmd_code_MAC, 0, Params().raw(0, 1, {2, 0, 0, 0, 0, 7})},
        {eCmd_code_IP, 0, Params().u8(1, 0).u32(2, 0x0A000002).u32(3, 0xFFFF0000).u32(4, 1).u32(5, 2).u32(6, 3)},
        {eCmd_code_ADDRESS, 0, Params().u16(1, 3).u32(2, 0x01160401)},
        {eCmd_code_NAME, A(0x20, 0, 0, 2), Params().str(1, "Hall").str(2, "H")},
        {eCmd_code_SCREEN, 0, Params().u8(1, 50).u16(2, 60).str(3, "hi")},
        {eCmd_code_LOAD, A(0x01, 0, 0, 1), Params().u8(1, 30)},
        {eCmd_code_TIMESERVER, 0, Params().u8(1, 1).str(2, "ntp.example").str(3, "GMT+2")},
        {eCmd_code_GPIO_DIRECTION, A(0x06, 0, 0, 5), Params().u8(1, 1)},
        {eCmd_code_GPI_VALUE, A(0x06, 150, 0, 5), Params().u8(1, 1).u32(2, 123)},
        {eCmd_code_TRIGGER_VOLTAGE, A(0x06, 150, 0, 5),
         Params().u8(1, 0).u16(2, 100).u16(3, 200).u16(4, 300).u16(5, -5).u16(6, 7)},
        {eCmd_code_GPO_TRIGGER, A(0x06, 151, 0, 5), Params().u32(1, 1000).u32(2, 2000).u8(3, 1)},
        {eCmd_code_GPO_TYPE, A(0x06, 152, 0, 5), Params().u8(1, 2).u32(2, 3000).u32(3, 4000)},
        {eCmd_code_ENABLE, A(0x47, 2, 0, 3), Params().u8(1, 1)},
        {eCmd_code_MIXER, A(0x20, 32, 0, 1), Params().arr16(1, levels)},
        {eCmd_code_ROUTE, A(0x20, 32, 0, 1), Params().u8(1, 24)},
        {eCmd_code_SOURCEMAP, A(0x20, 36, 0, 1), Params().arr32(1, {0x44000000, 0x4D000000})},
        {eCmd_code_GAIN, A(0x44, 10, 0, 1), Params().u16(1, -3500)},
        {eCmd_code_VOLUME, A(0x20, 12, 0, 1), Params().u16(1, -100)},
        {eCmd_code_MUTE, A(0x20, 12, 0, 1), Params().u8(1, 1)},
        {eCmd_code_AGC_NG, A(0x44, 10, 0, 2),
         Params().u8(1, 1).u8(2, 0).u16(3, -2000).u16(4, 25).u16(5, -9000).u32(6, 100).u16(7, 50).u16(8, 20000).u8(9,
                                                                                                                   1)},
        {eCmd_code_COMPRESSOR, A(0x20, 39, 0, 1),
         Params().u8(1, 1).u16(2, -6000).u16(3, 100).u16(4, 5).u32(5, 0).u32(6, 100000)},
        {eCmd_code_PAGING_VOLUME, A(0x20, 34, 0, 1), Params().u16(1, -500).u32(2, 0x06000017)},
        {eCmd_code_FILTER, A(0x44, 21, 6, 2),
         Params().u8(1, 1).u8(2, 9).u16(3, 20).u16(4, 20000).u16(5, 1).u16(6, 1500).u16(7, -1500)},
        {eCmd_code_ANTI_FEEDBACK, A(0x44, 23, 11, 0), Params().u8(1, 2)},
        {eCmd_code_ANTI_FEEDBACK_PROPERTIES, A(0x44, 23, 11, 0), Params().u16(1, 20000).u16(2, -1500)},
        {eCmd_code_DELAY, A(0x68, 25, 0, 0), Params().u8(1, 1).u32(2, 200000)},
        {eCmd_code_ANTI_PHASE, A(0x6A, 24, 0, 1), Params().u8(1, 1)},
        {eCmd_code_TRIGGER_LEVEL, A(0x4D, 43, 0, 0), Params().u16(1, -9000)},
        {eCmd_code_TALK_OVER, A(0x20, 35, 0, 1),
         Params().u8(1, 1).u32(2, 0xCA000000).u32(3, 60000).u16(4, 20000).u16(5, -9000).u16(6, 0)},
        {eCmd_code_PRIORITY, A(0x20, 1, 3, 1),
         Params().u8(1, 1).u32(2, 0x06000017).u32(3, 0).u32(4, 30000).u16(5, 50).u16(6, 0).u32(7, 0x06000000)},
        {eCmd_code_ZONE_VOICE_FILE_SETTINGS, A(0x20, 50, 0, 1),
         Params().raw(0, 1, {100, 0}).arr32(2, {0}).arr16(3, {-9000})},
        {eCmd_code_PHANTOM, A(0x44, 0, 0, 1), Params().u8(1, 1)},
        {eCmd_code_GENERATOR, A(0x4D, 0, 0, 0), Params().u8(1, 1).u16(2, 20).u8(3, 255)},
        {eCmd_code_SUBSCRIPTION_SETTINGS, 3, Params().u8(1, 1).u32(2, 0x0A000001).u32(3, 20000).u32(4, 60000)},
        {eCmd_code_VU_VALUE, A(0x20, 43, 0, 1), Params().u8(1, 13)},
        {eCmd_code_LIMITS_RANGE_SIGNED, 118, Params().u8(1, 1).u32(2, 0).u32(3, uint32_t(-9000)).u32(4, 100)},
    };
    // Ties the rows to the writers: a new code in the set-at table raises the right side, and the
    // test fails until a row for it is added.
    EXPECT_EQ(rows.size(), std::size(kEveryWriter));
    for (const Row &row : rows) {
        SCOPED_TRACE(::testing::Message() << "code " << row.code);
        // SetUp installs the small table and clears the planned failures, so the full table and
        // failWith have to be set after it.
        SetUp();
        tprop_installHardware(&kEveryHardware);
        CallRecorder::failWith[row.code] = 1024;
        // A volume range switched on first re-applies the channel's volume
        // (its own write and answer); the range itself is what is checked here.
        const auto ownUpdates = [&] {
            std::vector<Update> own;
            for (const Update &u : updates)
                if (u.code == row.code)
                    own.push_back(u);
            return own;
        };
        // First pass, with the row's writer failing: the request must hand back 1024 and leave the
        // value and the updates as they were.
        EXPECT_EQ(set(row.code, row.address, row.params, kStrict, 50), 1024u);
        EXPECT_EQ(std::memcmp(before->limitsRange, store->limitsRange, sizeof store->limitsRange), 0);
        // For the signed range only the limits are compared, since the channel's volume may be
        // written again on the way and change the image elsewhere.
        if (row.code != eCmd_code_LIMITS_RANGE_SIGNED) {
            EXPECT_TRUE(unchanged());
        }
        EXPECT_TRUE(ownUpdates().empty());
        // Drops the planned failure along with the recorded calls, so that the second pass can
        // succeed and its count starts from 0.
        CallRecorder::reset();
        updates.clear();

        // Second pass, the same request with a working writer. ASSERT stops here on a failure, as
        // the checks below need a stored value.
        ASSERT_EQ(set(row.code, row.address, row.params, kStrict, 50), 0u);
        EXPECT_EQ(CallRecorder::count(row.code), 1);
        EXPECT_TRUE(CallRecorder::called(row.code, row.address));
        ASSERT_EQ(ownUpdates().size(), 1u);
        EXPECT_EQ(ownUpdates()[0].list, row.params.bytes);
        // Only the address and the code are filled in; tprop_answerGet adds the list from the
        // store, which shows that the value was kept and not merely echoed.
        tcmd_record_t back{};
        back.address = row.address;
        back.code = row.code;
        ASSERT_EQ(tprop_answerGet(&back, store.get()), 0u);
        EXPECT_EQ(std::vector<uint8_t>(back.paramList, back.paramList + back.paramListLen), row.params.bytes);
    }
}

} // namespace
