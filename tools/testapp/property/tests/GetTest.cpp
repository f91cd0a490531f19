// The GET answers against a default image: which addresses each code serves,
// the fields it answers, and the answers of their own.
#include "testapp/tprop_get.hpp"
#include "testapp/tset_defaults.hpp"

#include <properties/testing/ParamList.hpp>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

using prop::testing::Params;
using prop::testing::readParams;

// Sends GET requests straight to the answering function and checks both its result code and the
// parameter list it leaves in the record. The fixture fills a store with defaults and builds a
// clean request for each call; the answer replaces the request's list in that same record. In
// these tests 0 means answered, 1 not served, 32 a discovery meant for another device, and 0x10000
// a malformed list. PAGING and SUBSCRIBER also draw on callbacks of the running application, which
// tests install and take out again.
constexpr uint32_t A(uint8_t g, uint8_t m, uint8_t mi, uint8_t ch) {
    return prop_addressMake(g, m, mi, ch);
}

struct Get : ::testing::Test {
    std::unique_ptr<tprop_store_t> store = std::make_unique<tprop_store_t>();
    tcmd_record_t record{};
    void SetUp() override { ASSERT_EQ(tprop_fillDefaults(store.get()), 0u); }
    // Starts from an empty record, so nothing of an earlier answer can leak into the next check.
    // The given bytes must fit the record's list, as they are copied without a check.
    uint32_t get(uint16_t code, uint32_t address, const Params &p = Params()) {
        record = tcmd_record_t{};
        record.address = address;
        record.code = code;
        // An empty vector may return a null data pointer, which memcpy must not be given even for
        // zero bytes.
        if (!p.bytes.empty())
            std::memcpy(record.paramList, p.bytes.data(), p.bytes.size());
        record.paramListLen = uint16_t(p.bytes.size());
        return tprop_answerGet(&record, store.get());
    }
};

TEST_F(Get, ServedAddressesAndAnswers) {
    struct Case {
        uint16_t code;
        uint32_t address;
        uint32_t result;
        std::vector<uint8_t> list; // empty: not looked at
    };
    // A list entry is a two-byte tag, a two-byte length and the data, high byte first: 0, 1, 0, 2,
    // 0xDC, 0xD8 is tag 1 with two bytes, -9000. VOLUME is served despite the odd middle bytes 77
    // and 9, while MIXER refuses scene 8, one past the last.
    const Case cases[] = {
        {eCmd_code_GAIN, A(0x48, 11, 0, 0), 1, {}},
        {eCmd_code_GAIN, A(0x44, 10, 0, 0), 0, {0, 1, 0, 2, 0, 0}},
        {eCmd_code_MUTE, A(0x48, 0, 0, 63), 0, {0, 1, 0, 1, 0}},
        {eCmd_code_MUTE, A(0x48, 0, 0, 64), 1, {}},
        {eCmd_code_VOLUME, A(0x20, 77, 9, 31), 0, {0, 1, 0, 2, 0xDC, 0xD8}},
        {eCmd_code_MIXER, A(0x20, 33, 8, 0), 1, {}},
        {eCmd_code_VERSION, 0x01000000, 1, {}},
        {eCmd_code_VERSION, 0x00FFFFFF, 0, {0, 1, 0, 7, '0', '.', '3', '.', '1', '4', 0, 0, 2, 0, 2, 0,
                                            0, 0, 3, 0, 2,   0,   5,   0,   4,   0,   4, 0, 0, 0, 0}},
        {eCmd_code_ADDRESS, 0, 0, {0, 1, 0, 2, 0, 1, 0, 2, 0, 4, 0x01, 0x16, 0x04, 0x01}},
        {eCmd_code_LOAD, A(0x01, 0, 0, 2), 0, {0, 1, 0, 1, 0}},
        {eCmd_code_LOAD, A(0x01, 0, 0, 3), 1, {}},
        {eCmd_code_LINK, A(0x44, 10, 0, 1), 0, {0, 1, 0, 1, 0, 0, 2, 0, 4, 0x44, 0x0A, 0, 0}},
        {eCmd_code_PAGING, A(0x20, 34, 0, 40), 1, {}},
        {eCmd_code_PAGING, A(0x20, 12, 0, 0), 1, {}},
        {eCmd_code_PAGING_STATUS, A(0x20, 34, 0, 31), 0, {}},
        {eCmd_code_SUBSCRIBER, A(0x44, 43, 0, 3), 1, {}},
        {eCmd_code_GENERATOR, A(0x4D, 0, 0, 0), 0, {0, 1, 0, 1, 2, 0, 2, 0, 2, 0x03, 0xE8, 0, 3, 0, 1, 10}},
        {eCmd_code_GENERATOR, A(0x4D, 0, 1, 0), 1, {}},
        {eCmd_code_CONNECTION, 0, 1, {}},
        {9999, 0, 1, {}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(get(c.code, c.address), c.result) << c.code << " 0x" << std::hex << c.address;
        if (c.result == 0 && !c.list.empty()) {
            EXPECT_EQ(std::vector<uint8_t>(record.paramList, record.paramList + record.paramListLen), c.list)
                << c.code << " 0x" << std::hex << c.address;
        }
    }
    // An empty link answers tag 2 with length 0.
    store->inputLine[1].gainLink.count = 0;
    ASSERT_EQ(get(eCmd_code_LINK, A(0x44, 10, 0, 1)), 0u);
    const auto params = readParams(record);
    // Both fields must be there: the enable flag, and tag 2 without data, so a client can tell an
    // empty link from a missing field.
    ASSERT_EQ(params.size(), 2u);
    EXPECT_TRUE(params[1].data.empty());
    // A scene answers its own levels.
    store->zone[2].scenes[7].value[0] = uint16_t(-100);
    // Module 33 selects the scenes, the third byte picks scene 7 and the channel picks zone 2,
    // matching the level set above.
    ASSERT_EQ(get(eCmd_code_MIXER, A(0x20, 33, 7, 2)), 0u);
    EXPECT_EQ(readParams(record).at(0).be(0, 2), 0xFF9Cu);
}

TEST_F(Get, DiscoveryAnswersOnlyItsOwnMac) {
    const uint8_t own[6] = {2, 0, 0, 0, 0, 9};
    std::memcpy(store->device.mac.bytes, own, 6);
    // A request without a MAC is answered whatever its address says.
    ASSERT_EQ(get(eCmd_code_DISCOVERY, 0x12345678), 0u);
    const auto params = readParams(record);
    ASSERT_EQ(params.size(), 5u);
    // The text on the wire includes its terminating zero, so the expected string needs one as
    // well.
    EXPECT_EQ(params[0].text(), std::string("VORN-F") + '\0');
    EXPECT_EQ(params[1].be(0, 4), 0x7F000001u);
    EXPECT_EQ(params[2].data, std::vector<uint8_t>(own, own + 6));
    EXPECT_EQ(params[3].text(), std::string("0.3.14") + '\0');
    EXPECT_TRUE(params[4].data.empty());
    EXPECT_EQ(get(eCmd_code_DISCOVERY, 0, Params().raw(0, 1, {2, 0, 0, 0, 0, 9})), 0u);
    // A MAC that differs in its last byte gives 32, and one cut to three bytes counts as
    // malformed, not as a mismatch.
    EXPECT_EQ(get(eCmd_code_DISCOVERY, 0, Params().raw(0, 1, {2, 0, 0, 0, 0, 8})), 32u);
    EXPECT_EQ(get(eCmd_code_DISCOVERY, 0, Params().raw(0, 1, {2, 0, 0})), 0x10000u);
}

// The longest answer: PAGING with 64 zones and 64 values.
TEST_F(Get, PagingOfAFullRecordIs558Bytes) {
    // Only the paging callback is set. It fills in just the two counts, which are enough to bring
    // the answer to full length.
    const tprop_live_t live{nullptr,
                            [](uint8_t, tcmd_paging_t *v) {
                                v->zoneCount = 64;
                                v->f6Count = 64;
                            },
                            nullptr};
    tprop_installLive(&live);
    ASSERT_EQ(get(eCmd_code_PAGING, A(0x20, 34, 0, 3)), 0u);
    // Taking the callbacks out lets the next GET show the answer without a running application.
    tprop_installLive(nullptr);
    EXPECT_EQ(record.paramListLen, 558);
    ASSERT_EQ(get(eCmd_code_PAGING, A(0x20, 34, 0, 3)), 0u);
    EXPECT_EQ(readParams(record).at(0).data, std::vector<uint8_t>{2}) << "idle without a paging engine";
}

// SUBSCRIBER goes to the meter table of the running application.
TEST_F(Get, SubscriberRegistersThroughTheApplication) {
    const tprop_live_t live{
        [](uint32_t address, tprop_store_t *, uint8_t kind, const ipc_msg_t *, tprop_subscriberAnswer_t *a) {
            // Refuses with its own code, 2, for any other kind or address; the caller of the GET
            // sees 1 instead.
            if (kind != 0 || address != A(0x44, 43, 0, 3))
                return uint32_t(2);
            *a = {0, 35, 0xFFFFFFFF};
            return uint32_t(0);
        },
        nullptr, nullptr};
    tprop_installLive(&live);
    EXPECT_EQ(get(eCmd_code_SUBSCRIBER, A(0x44, 43, 0, 3), Params().u8(1, 0)), 0u);
    const auto params = readParams(record);
    tprop_installLive(nullptr);
    ASSERT_EQ(params.size(), 3u);
    EXPECT_EQ(params[0].data, std::vector<uint8_t>{0});
    EXPECT_EQ(params[1].data, std::vector<uint8_t>{35});
    EXPECT_EQ(params[2].be(0, 4), 0xFFFFFFFFu);
    // Installed again so that the next refusal comes from the callback and not from its absence.
    tprop_installLive(&live);
    EXPECT_EQ(get(eCmd_code_SUBSCRIBER, A(0x44, 43, 0, 3), Params().u8(1, 1)), 1u);
    Params cut; // a field whose length runs past the list
    // Tag 1 announces four bytes, but only one follows.
    cut.bytes = {0, 1, 0, 4, 1};
    // The callback would refuse address 0 as well, so 0x10000 shows that the broken list decides
    // the result.
    EXPECT_EQ(get(eCmd_code_SUBSCRIBER, 0, cut), 0x10000u);
    tprop_installLive(nullptr);
}

} // namespace
