// The GET path: dispatch, the wire form of answers, values of other modules
// through the host, discovery, and the update collection of the send context.
#include "FakeHost.hpp"
#include "ListReader.hpp"

#include "properties/Accessors.hpp"
#include "properties/Defaults.hpp"
#include "properties/GetRequest.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>

namespace {

// Short form for property codes, as in C(VOLUME) for eCmd_code_VOLUME.
#define C(name) eCmd_code_##name

// Gives each test a freshly filled store, an empty send context and a registered host. The host is
// a member, so it is in place before SetUp runs and is gone once the test is over.
class GetRequest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(settings_setDefault(), 0u);
        sendData = std::make_unique<cmd_sendData_t>();
    }

    // Sends a GET without parameters. The handler writes its answer into the record that carried
    // the request, so the result is read from the member record afterwards. Clearing it first
    // keeps bytes of an earlier answer from being taken for the new one.
    uint32_t get(uint16_t code, prop_address_t address) {
        record = cmd_record_t{};
        cmd_recordInit(&record, address, static_cast<cmd_code_e>(code));
        record.paramListLen = 0;
        return properties_handleGetRequest(sendData.get(), &record, &store());
    }

    static prop_settings_t &store() { return properties_settingsStore; }

    FakeHost host;
    std::unique_ptr<cmd_sendData_t> sendData;
    cmd_record_t record{};
};

TEST_F(GetRequest, VolumeAnswersOneBigEndianParameter) {
    store().zone[4].volume = -1234;
    ASSERT_EQ(get(C(VOLUME), 0x200C0004), 0u);
    EXPECT_EQ(record.address, 0x200C0004u);
    EXPECT_EQ(record.code, C(VOLUME));
    // A parameter is one byte of operation, one byte of tag, a 16-bit length and then the data,
    // high byte first. The value -1234 is 65536 - 1234 = 64302, or 0xFB2E, which makes 4 + 2 = 6
    // bytes.
    const uint8_t expected[] = {0, 1, 0, 2, 0xFB, 0x2E};
    ASSERT_EQ(record.paramListLen, sizeof expected);
    EXPECT_EQ(std::memcmp(record.paramList, expected, sizeof expected), 0);
}

TEST_F(GetRequest, RecordsAnswerEveryFieldInTagOrder) {
    // The address below names the same band: 0x64 is the output line, 0x16 the preset, index 3 and
    // channel 2. The values differ from each other, so two swapped fields would be noticed.
    store().outputLine[2].wavePreset[3] = prop_filter_t{1, 9, 20000, 300, -2, 1500, -1500};
    ASSERT_EQ(get(C(FILTER), 0x64160302), 0u);
    const auto params = readParams(record);
    ASSERT_EQ(params.size(), 7u);
    const uint32_t widths[] = {1, 1, 2, 2, 2, 2, 2};
    // Negative fields appear as 16-bit two's complement: -2 is 0xFFFE and -1500 is 0xFA24. They
    // are compared unsigned because be() joins the bytes without a sign.
    const uint32_t values[] = {1, 9, 20000, 300, 0xFFFE, 1500, 0xFA24};
    for (size_t i = 0; i < params.size(); ++i) {
        EXPECT_EQ(params[i].op, 0);
        EXPECT_EQ(params[i].tag, i + 1);
        ASSERT_EQ(params[i].data.size(), widths[i]);
        EXPECT_EQ(params[i].be(0, widths[i]), values[i]) << "tag " << i + 1;
    }
}

TEST_F(GetRequest, CountedArraysCarryExactlyCountElements) {
    prop_mixer_t &mixer = store().zone[0].mixer;
    // The default count is 16. With 3 the answer must shrink to 3 * 2 = 6 bytes, and the last gain
    // then sits at offset 4.
    mixer.count = 3;
    mixer.gains[0] = -100;
    mixer.gains[1] = 0;
    mixer.gains[2] = -9000;
    ASSERT_EQ(get(C(MIXER), 0x20200000), 0u);
    auto params = readParams(record);
    ASSERT_EQ(params.size(), 1u);
    ASSERT_EQ(params[0].data.size(), 6u);
    EXPECT_EQ(static_cast<int16_t>(params[0].be(4, 2)), -9000);

    ASSERT_EQ(get(C(ZONE_VOICE_FILE_SETTINGS), 0x20320005), 0u);
    params = readParams(record);
    // An empty list is still sent as a parameter with its tag and no data, so a reader finds four
    // parameters whatever the counts are.
    ASSERT_EQ(params.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(params[i].tag, i + 1);
        EXPECT_TRUE(params[i].data.empty());
    }

    // Four full lists take exactly the whole parameter list.
    prop_zoneVoiceFileSettings_t &vf = store().zone[5].voiceFileSettings;
    // Four headers of 4 bytes take 16, and 100 elements of each list take 1100, so one element of
    // all four together is 11 bytes wide.
    vf.voiceFilesCount = vf.sourcesCount = vf.levelsCount = vf.triggersCount = 100;
    ASSERT_EQ(get(C(ZONE_VOICE_FILE_SETTINGS), 0x20320005), 0u);
    EXPECT_EQ(record.paramListLen, 1116u);
}

TEST_F(GetRequest, TextsEndInOneNulAlsoWhenTheyFillTheirBuffer) {
    // Fills both buffers to the last character, the case where a plain string copy would run on
    // past the field. The answer has to stop at the buffer's length and add the NUL itself, giving
    // 32 + 1 and 7 + 1 bytes.
    std::memset(store().zone[1].name.name, 'x', PROP_NAME_LEN); // 32 characters, no NUL
    std::memcpy(store().zone[1].name.shortName, "abcdefg", PROP_SHORT_NAME_LEN);
    ASSERT_EQ(get(C(NAME), 0x20000001), 0u);
    const auto params = readParams(record);
    ASSERT_EQ(params.size(), 2u);
    ASSERT_EQ(params[0].data.size(), 33u);
    EXPECT_EQ(params[0].data.back(), 0);
    EXPECT_EQ(params[0].text(), std::string(32, 'x') + '\0');
    ASSERT_EQ(params[1].data.size(), 8u);
    EXPECT_EQ(params[1].data.back(), 0);

    ASSERT_EQ(get(C(NAME), 0x20000002), 0u);
    // A shorter text ends after its own NUL; the unused rest of the buffer is not sent.
    EXPECT_EQ(readParams(record)[0].text(), std::string("Zone 3") + '\0');
}

TEST_F(GetRequest, DeviceValuesIgnoreTheLowBitsOfGroupNone) {
    // Group 0 stands for the device, and the 24 bits below it do not matter. Group 1 with all
    // other bits zero is refused.
    ASSERT_EQ(get(C(VERSION), 0x00FFFFFF), 0u);
    const auto params = readParams(record);
    ASSERT_EQ(params.size(), 4u);
    EXPECT_EQ(params[0].text(), std::string("0.0.0") + '\0');
    EXPECT_EQ(get(C(VERSION), 0x01000000), 1u);

    ASSERT_EQ(get(C(ADDRESS), 0x00123456), 0u);
    const auto address = readParams(record);
    ASSERT_EQ(address.size(), 2u);
    EXPECT_EQ(address[0].be(0, 2), 1u);
    EXPECT_EQ(address[1].be(0, 4), 0x1160401u);

    store().device.mac = {{0xAA, 0xBB, 0xCC, 0x01, 0x02, 0x03}};
    ASSERT_EQ(get(C(MAC), 0), 0u);
    EXPECT_EQ(readParams(record)[0].data, (std::vector<uint8_t>{0xAA, 0xBB, 0xCC, 0x01, 0x02, 0x03}));
}

TEST_F(GetRequest, CodesWithoutAnAnswer) {
    // The pincode gives 128 for a zone address too, so the refusal does not depend on the address
    // being right.
    EXPECT_EQ(get(C(PINCODE), 0), 128u);
    EXPECT_EQ(get(C(PINCODE), 0x20000000), 128u);
    EXPECT_EQ(record.paramListLen, 0u); // nothing read
    // The same 32 that discovery gives when a request is meant for another device, unlike the 1
    // for codes with no property behind them.
    EXPECT_EQ(get(C(SERVICE_DISCOVERY), 0), 32u);
    EXPECT_EQ(get(C(SCREEN), 0), 1u);
    EXPECT_EQ(get(C(DEFAULT), 0xFFFFFFFF), 1u);
    EXPECT_EQ(get(C(ALL), 0), 1u);
    EXPECT_EQ(get(12345, 0), 1u);
}

TEST_F(GetRequest, ValuesOfOtherModulesAreTheSameForEveryAddress) {
    // Three very different addresses: the device, a zone's paging address and all ones. These
    // values come from the host, so the address must play no part.
    for (prop_address_t address : {0x00000000u, 0x20220005u, 0xFFFFFFFFu}) {
        ASSERT_EQ(get(C(TIME), address), 0u);
        auto p = readParams(record);
        ASSERT_EQ(p.size(), 3u);
        // The numbers expected here and below are the initial values of timeValue and status in
        // FakeHost.
        EXPECT_EQ(p[0].be(0, 4), 1700000000u);
        EXPECT_EQ(p[1].be(0, 1), 1u);

        ASSERT_EQ(get(C(UPDATE_STATUS), address), 0u);
        p = readParams(record);
        ASSERT_EQ(p.size(), 5u);
        EXPECT_EQ(p[0].be(0, 1), 3u);
        EXPECT_EQ(p[4].be(0, 4), 40u);

        ASSERT_EQ(get(C(UPDATE_REQUEST_DIRECT), address), 0u);
        EXPECT_EQ(readParams(record)[0].text(), std::string(host.requestPath) + '\0');

        ASSERT_EQ(get(C(APPLY_SNAPSHOT), address), 0u);
        EXPECT_EQ(readParams(record)[0].text(), std::string(host.snapshot) + '\0');
    }
}

TEST_F(GetRequest, PagingNeedsAZoneWithMemberPaging) {
    host.pagingValue.mode = 3;
    // Two zones make 2 * 4 = 8 bytes, so the 7 in the second element is read at offset 4. The
    // other list keeps its count of 0 and comes back empty.
    host.pagingValue.zonesCount = 2;
    host.pagingValue.zones[1] = 7;
    host.pagingValue.ownerIndex = 9;
    ASSERT_EQ(get(C(PAGING), 0x2022001F), 0u);
    const auto p = readParams(record);
    ASSERT_EQ(p.size(), 8u);
    EXPECT_EQ(p[4].data.size(), 8u);
    EXPECT_EQ(p[4].be(4, 4), 7u);
    EXPECT_TRUE(p[5].data.empty());
    EXPECT_EQ(p[7].be(0, 2), 9u);
    // Channel byte 0x1F reached the host as zone 31, the last one.
    EXPECT_EQ(host.pagingZones.back(), 31);

    // Each refused address has one thing wrong: channel 0x20 is past the last zone, member 0x0C is
    // volume instead of paging, and 0x44 is an input group.
    EXPECT_EQ(get(C(PAGING), 0x20220020), 1u);
    EXPECT_EQ(get(C(PAGING), 0x200C0000), 1u);
    EXPECT_EQ(get(C(PAGING_STATUS), 0x44220000), 1u);
    ASSERT_EQ(get(C(PAGING_STATUS), 0x20220000), 0u);
    EXPECT_EQ(readParams(record).size(), 6u);
}

TEST_F(GetRequest, SubscriberGoesToTheHost) {
    EXPECT_EQ(get(C(SUBSCRIBER), 0x44000000), 0u);
    EXPECT_EQ(host.subscribers, 1);
    // The host's result is handed through unchanged, so its error becomes the answer to the GET.
    host.subscriberResult = 1;
    EXPECT_EQ(get(C(SUBSCRIBER), 0x44000000), 1u);
}

// The GET handlers of stored types accept exactly the addresses their
// accessor accepts, over every group and channel index and every member byte.
TEST_F(GetRequest, StoredTypesAnswerExactlyWhereTheAccessorResolves) {
    // Index 6 is the last filter band of a zone and 12 the first index past the twelve-entry
    // tables; 0 and 255 are the ends of the byte.
    const uint32_t memberIndexes[] = {0, 6, 12, 255};
    uint64_t answered = 0;
    for (uint16_t t = 0; t < properties_modelF.typeCount; ++t) {
        const uint16_t code = properties_modelF.types[t].code;
        // Asks the accessor and the GET path about the same address and compares their verdicts.
        // An assertion or a return in here ends just this one check, so the sweep carries on with
        // the next address.
        auto check = [&](prop_address_t address) {
            void *value = nullptr;
            const uint32_t located = properties_getStructByCode(code, address, &store(), &value);
            const uint32_t result = get(code, address);
            // The exception to the rule: the accessor may find the pincode, but GET refuses it
            // everywhere.
            if (code == C(PINCODE)) {
                ASSERT_EQ(result, 128u);
                return;
            }
            // Whatever error the accessor reports, the GET path turns it into 1.
            ASSERT_EQ(result, located == 0 ? 0u : 1u) << code << " " << std::hex << address;
            ASSERT_LE(record.paramListLen, eCmd_paramListMax);
            answered += result == 0;
        };
        // First sweep: all 256 groups and 256 channels with member 0, or 65536 addresses for each
        // type, which also covers groups the model does not have.
        for (uint32_t group = 0; group < 256; ++group)
            for (uint32_t channel = 0; channel < 256; ++channel)
                check(prop_addressMake(group, 0, 0, channel));
        // Second sweep: all member bytes, limited to groups of the model because the full address
        // space is too large. The channels are the first, the last, the first one past the end and
        // 255, so the upper limit is met from both sides.
        for (uint16_t g = 0; g < properties_modelF.groupCount; ++g) {
            const prop::Group &group = properties_modelF.groups[g];
            for (uint32_t member = 0; member < 256; ++member)
                for (uint32_t memberIndex : memberIndexes)
                    for (uint32_t channel : {0u, group.count - 1u, uint32_t(group.count), 255u})
                        check(prop_addressMake(group.type, member, memberIndex, channel));
        }
    }
    // Guards against a sweep in which both sides refuse everything and so agree without testing an
    // answer.
    EXPECT_GT(answered, 0u);
}

TEST_F(GetRequest, EveryUnknownCodeAnswersNoSuchProperty) {
    // Codes the dispatcher treats in some way of its own, including the pincode and service
    // discovery, which answer with other errors than 1. A newly handled code has to be added here,
    // or the loop below reports it.
    const std::set<uint16_t> known = {C(VERSION),
                                      C(MAC),
                                      C(IP),
                                      C(ADDRESS),
                                      C(NAME),
                                      C(DISCOVERY),
                                      C(SERVICE_DISCOVERY),
                                      C(LOAD),
                                      C(TIME),
                                      C(TIMESERVER),
                                      C(PINCODE),
                                      C(UPDATE_REQUEST_DIRECT),
                                      C(UPDATE_STATUS),
                                      C(GPIO_DIRECTION),
                                      C(GPI_VALUE),
                                      C(TRIGGER_VOLTAGE),
                                      C(GPO_TYPE),
                                      C(GPO_TRIGGER2),
                                      C(GPO_ENABLE),
                                      C(ENABLE),
                                      C(MIXER),
                                      C(ROUTE),
                                      C(SOURCEMAP),
                                      C(GAIN),
                                      C(VOLUME),
                                      C(MUTE),
                                      C(AGC_NG),
                                      C(COMPRESSOR),
                                      C(PAGING_VOLUME),
                                      C(LIMITER),
                                      C(FILTER),
                                      C(ANTI_FEEDBACK),
                                      C(ANTI_FEEDBACK_PROPERTIES),
                                      C(DELAY),
                                      C(ANTI_PHASE),
                                      C(TRIGGER_LEVEL),
                                      C(TALK_OVER),
                                      C(PRIORITY),
                                      C(ZONE_VOICE_FILE_SETTINGS),
                                      C(AEC),
                                      C(AEC_MODE),
                                      C(PHANTOM),
                                      C(GENERATOR),
                                      C(SUBSCRIPTION_SETTINGS),
                                      C(VU_VALUE),
                                      C(LINK),
                                      C(SUBSCRIBER),
                                      C(PAGING),
                                      C(PAGING_STATUS),
                                      C(APPLY_SNAPSHOT),
                                      C(LIMITS_RANGE_SIGNED)};
    // The counter is 32 bits wide on purpose: a 16-bit one would wrap from 0xFFFF to 0 and the
    // loop would not end.
    for (uint32_t code = 0; code <= 0xFFFF; ++code) {
        if (known.count(static_cast<uint16_t>(code)))
            continue;
        for (prop_address_t address : {0x00000000u, 0x200C0000u, 0xFFFFFFFFu})
            ASSERT_EQ(get(static_cast<uint16_t>(code), address), 1u) << code;
    }
    // Confirms that none of the unknown codes ended up in the subscriber call.
    EXPECT_EQ(host.subscribers, 0);
}

TEST(GetRequestWithoutHost, ModuleValuesAreNotAvailable) {
    // Depends on earlier fixtures having removed their host on destruction; a host left behind
    // would make the checks below meaningless.
    ASSERT_EQ(properties_host(), nullptr);
    cmd_record_t record{};
    for (uint16_t code : {C(TIME), C(UPDATE_STATUS), C(UPDATE_REQUEST_DIRECT), C(APPLY_SNAPSHOT), C(SUBSCRIBER)}) {
        cmd_recordInit(&record, 0, static_cast<cmd_code_e>(code));
        // The send context is null as well, so these codes have to be refused without using it.
        EXPECT_EQ(properties_handleGetRequest(nullptr, &record, &properties_settingsStore), 1u) << code;
    }
    // The address is a valid one for paging, so the 1 comes from the missing host and not from the
    // address.
    cmd_recordInit(&record, 0x20220000, eCmd_code_PAGING);
    EXPECT_EQ(properties_handleGetRequest(nullptr, &record, &properties_settingsStore), 1u);
}

class Discovery : public GetRequest {
protected:
    void SetUp() override {
        // Has to come first: it refills the whole store and would overwrite the MAC and IP set
        // below.
        GetRequest::SetUp();
        store().device.mac = {{1, 2, 3, 4, 5, 6}};
        store().device.ip.address = 0xC0A80A05;
    }
    // Like get(), but with a parameter list in the request, which discovery reads to see which
    // device is meant.
    uint32_t discover(const std::vector<uint8_t> &list) {
        record = cmd_record_t{};
        cmd_recordInit(&record, 0, eCmd_code_DISCOVERY);
        // An empty vector may hand out a null pointer, which must not go to memcpy even with a
        // length of 0.
        if (!list.empty())
            std::memcpy(record.paramList, list.data(), list.size());
        record.paramListLen = static_cast<uint16_t>(list.size());
        return properties_handleGetRequest(sendData.get(), &record, &store());
    }
};

TEST_F(Discovery, AnsweredWithoutMacAndForOwnMac) {
    // The second list is one parameter with tag 1 and length 6 holding the device's own MAC.
    // Asking everyone and asking this device must give the same answer.
    for (const auto &list : {std::vector<uint8_t>{}, std::vector<uint8_t>{0, 1, 0, 6, 1, 2, 3, 4, 5, 6}}) {
        ASSERT_EQ(discover(list), 0u);
        const auto p = readParams(record);
        ASSERT_EQ(p.size(), 5u);
        EXPECT_EQ(p[0].text(), std::string("VORN-F") + '\0');
        EXPECT_EQ(p[1].be(0, 4), 0xC0A80A05u);
        EXPECT_EQ(p[2].data, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
        EXPECT_EQ(p[3].text(), std::string("0.0.0") + '\0');
        // The fifth parameter is present with its tag but carries no data.
        EXPECT_EQ(p[4].tag, 5);
        EXPECT_TRUE(p[4].data.empty());
    }
}

TEST_F(Discovery, OtherMacGetsNoAnswerAndMalformedListAnError) {
    // Differs from the own MAC in the last byte only, so all six bytes have to be compared. The 32
    // means that no answer is due, which is not the same as the error for a malformed list.
    EXPECT_EQ(discover({0, 1, 0, 6, 1, 2, 3, 4, 5, 7}), 32u);
    // The header announces 9 bytes while 3 follow.
    EXPECT_EQ(discover({0, 1, 0, 9, 1, 2, 3}), 0x10000u);    // length past the list
    EXPECT_EQ(discover({0, 1, 0, 4, 1, 2, 3, 4}), 0x10000u); // not a multiple of 6
}

// ---- Update collection ----

class SendDataTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(settings_setDefault(), 0u);
        sendData = std::make_unique<cmd_sendData_t>();
        // Switched on here because appending does nothing without it, which the last test of this
        // fixture checks.
        sendData->updData.cfg.withUpdate = true;
    }
    // Sets the length without filling in data, since these tests are about sizes. In a message
    // such a record takes 8 bytes of head plus listLen.
    static cmd_record_t recordWithList(uint16_t listLen) {
        cmd_record_t record{};
        cmd_recordInit(&record, 0x200C0000, eCmd_code_VOLUME);
        record.paramListLen = listLen;
        return record;
    }
    FakeHost host;
    std::unique_ptr<cmd_sendData_t> sendData;
};

TEST_F(SendDataTest, BeginSetsTheUpdateHeaderFromTheStore) {
    properties_settingsStore.device.address.index = 7;
    ASSERT_EQ(cmd_msgBegin(sendData.get(), &properties_settingsStore), 0u);
    EXPECT_EQ(sendData->updData.nesting, 1u);
    EXPECT_EQ(sendData->updData.msg.flags, 0xC000);
    EXPECT_EQ(sendData->updData.msg.srcType, 0x1160401u);
    EXPECT_EQ(sendData->updData.msg.srcIndex, 7);
    EXPECT_EQ(sendData->updData.msg.dstType, 0u);
    // A null store is accepted at this point because the inner level leaves the header alone and
    // has nothing to read from it.
    ASSERT_EQ(cmd_msgBegin(sendData.get(), nullptr), 0u); // nested: header kept
    EXPECT_EQ(sendData->updData.nesting, 2u);
}

TEST_F(SendDataTest, AppendSendsThePendingMessageWhenTheEntryDoesNotFit) {
    cmd_msgBegin(sendData.get(), &properties_settingsStore);
    // Sets the fill level directly instead of appending many records. The entry needs 8 + 12 = 20
    // bytes, and 1364 + 20 = 1384 still fits.
    sendData->updData.msg.cmdListLen = 1364;
    cmd_record_t record = recordWithList(12);
    ASSERT_EQ(properties_sendDataAppend(sendData.get(), &record), 0u);
    EXPECT_TRUE(host.sent.empty());
    EXPECT_EQ(sendData->updData.msg.cmdListLen, 1384u);

    // Now 1380 + 20 = 1400 is too much. The pending 1380 bytes go out first and the record opens a
    // new message, so no entry is split between two messages.
    sendData->updData.msg.cmdListLen = 1380;
    ASSERT_EQ(properties_sendDataAppend(sendData.get(), &record), 0u);
    ASSERT_EQ(host.sent.size(), 1u);
    EXPECT_EQ(host.sent[0].cmdListLen, 1380u);
    EXPECT_EQ(sendData->updData.msg.cmdListLen, 20u);
    // The new message holds only the record, in wire form.
    const uint8_t head[] = {0x20, 0x0C, 0x00, 0x00, 0x17, 0x71, 0x00, 0x0C};
    EXPECT_EQ(std::memcmp(sendData->updData.msg.cmdList, head, sizeof head), 0);
}

TEST_F(SendDataTest, ReserveShrinksTheRoom) {
    // The same 1364 + 20 bytes that fit in the test before no longer do once 4 bytes are kept
    // back, so the limit lies from 1384 to 1387.
    sendData->updData.cfg.reserve = 4;
    cmd_msgBegin(sendData.get(), &properties_settingsStore);
    sendData->updData.msg.cmdListLen = 1364;
    cmd_record_t record = recordWithList(12);
    ASSERT_EQ(properties_sendDataAppend(sendData.get(), &record), 0u);
    EXPECT_EQ(host.sent.size(), 1u);
    EXPECT_EQ(sendData->updData.msg.cmdListLen, 20u);
}

TEST_F(SendDataTest, NothingLeavesBeforeTheApplicationRuns) {
    host.running = false;
    cmd_msgBegin(sendData.get(), &properties_settingsStore);
    sendData->updData.msg.cmdListLen = 1380;
    cmd_record_t record = recordWithList(12);
    ASSERT_EQ(properties_sendDataAppend(sendData.get(), &record), 0u);
    // The full message is dropped and the list starts afresh with the new record. Appending still
    // returns 0, so a caller does not learn that nothing was sent.
    EXPECT_EQ(sendData->updData.msg.cmdListLen, 20u);
    properties_sendDataEnd(sendData.get());
    EXPECT_TRUE(host.sent.empty());
    // The list is emptied on closing even though nothing was sent, so old entries cannot turn up
    // in a later message.
    EXPECT_EQ(sendData->updData.msg.cmdListLen, 0u);
}

TEST_F(SendDataTest, EndSendsOnlyWhenTheOutermostLevelClosesWithEntries) {
    cmd_msgBegin(sendData.get(), &properties_settingsStore);
    properties_sendDataEnd(sendData.get());
    EXPECT_TRUE(host.sent.empty()); // nesting 1, no entries

    cmd_msgBegin(sendData.get(), &properties_settingsStore);
    cmd_msgBegin(sendData.get(), &properties_settingsStore);
    cmd_record_t record = recordWithList(6);
    ASSERT_EQ(properties_sendDataAppend(sendData.get(), &record), 0u);
    // Brings the nesting from 2 to 1, so the entry has to wait for the outer level.
    properties_sendDataEnd(sendData.get());
    EXPECT_TRUE(host.sent.empty());
    properties_sendDataEnd(sendData.get());
    ASSERT_EQ(host.sent.size(), 1u);
    // One record with 6 bytes of list: 8 + 6 = 14.
    EXPECT_EQ(host.sent[0].cmdListLen, 14u);
    EXPECT_EQ(sendData->updData.msg.cmdListLen, 0u);

    properties_sendDataEnd(sendData.get()); // already closed: reported, nothing changes
    // The counter stays at 0 instead of going below it, so the next begin opens an outermost level
    // again.
    EXPECT_EQ(sendData->updData.nesting, 0u);
    EXPECT_EQ(host.sent.size(), 1u);
}

TEST_F(SendDataTest, AppendNeedsAnOpenOperationAndUpdates) {
    cmd_record_t record = recordWithList(6);
    // Nothing has been opened yet, so there is no header for the entry to go under. A missing
    // context gives the same 256.
    EXPECT_EQ(properties_sendDataAppend(sendData.get(), &record), 256u);
    EXPECT_EQ(properties_sendDataAppend(nullptr, &record), 256u);
    cmd_msgBegin(sendData.get(), &properties_settingsStore);
    // With updates off an append succeeds and adds nothing, so callers can append without asking
    // first whether updates are wanted.
    sendData->updData.cfg.withUpdate = false;
    EXPECT_EQ(properties_sendDataAppend(sendData.get(), &record), 0u);
    EXPECT_EQ(sendData->updData.msg.cmdListLen, 0u);
}

} // namespace
