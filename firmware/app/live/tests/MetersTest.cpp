// Level meters without a simulator: the DSP window is a local buffer, the
// clock is stepped, and the two senders record what would leave.
#include "app/meters.hpp"
#include "app/app_context.hpp"
#include "app/callbacks.hpp"
#include "app/live.hpp"
#include "app/settings_state.hpp"
#include "ipc/Message.hpp"
#include "properties/Defaults.hpp"
#include "properties/FieldWalk.hpp"
#include "properties/Model.hpp"
#include "properties/SendData.hpp"
#include "properties/set/SetPath.hpp"
#include "sharc/Mcdata.hpp"
#include "utilities/ThreadUtils.hpp"

#include <command/cmd_helpers.hpp>
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <set>
#include <vector>

namespace {

// The time in milliseconds that the code under test sees. It moves only when a test adds to it, so
// intervals and expiries come out exact.
uint64_t g_now = 1000000;
uint64_t steppedNow() {
    return g_now;
}

// Keeps the stepped time next to the contents, so tests can measure the distance between sends.
struct Datagram {
    uint64_t at;
    uint32_t group;
    uint16_t port;
    std::vector<uint8_t> bytes;
};
std::vector<Datagram> g_datagrams;
uint32_t recordDatagram(uint32_t group, uint16_t port, const uint8_t *data, size_t length) {
    // Copies the bytes, because the buffer belongs to the plan and is gone once prop_publishWork
    // returns.
    g_datagrams.push_back({g_now, group, port, std::vector<uint8_t>(data, data + length)});
    return 0;
}

struct IpcSend {
    cmd_msg_t msg;
    std::vector<uint8_t> header;
};
std::vector<IpcSend> g_ipc;
// Copies the header as raw bytes. The publisher reuses one header for all subscribers, so a stored
// pointer would show the last return path for each entry.
uint32_t recordIpc(const cmd_msg_t *msg, const ipc_msg_t *header) {
    const auto *raw = reinterpret_cast<const uint8_t *>(header);
    g_ipc.push_back({*msg, std::vector<uint8_t>(raw, raw + IPC_HEADER_SIZE)});
    return 0;
}

// Builds the address with member index 0, the form under which the meter table lists its
// properties.
prop_address_t vu(uint8_t group, uint8_t channel) {
    return uint32_t(group) << 24 | uint32_t(eCmd_memberType_VU) << 16 | channel;
}

// Most significant byte first, as the cells appear in a datagram: -100 becomes FF FF FF 9C.
std::vector<uint8_t> be32(uint32_t v) {
    return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
}

// Each test starts from default settings, empty streams, silent levels and a clock at 1000000. The
// recorders and the clock are global, so SetUp clears them and TearDown puts the standard ones
// back.
class Meters : public ::testing::Test {
protected:
    void SetUp() override {
        properties_fillDefaults(&properties_settingsStore);
        app_resetContext();
        ASSERT_EQ(settings_stateInit(), 0);
        prop_installCallbacks();
        prop_installLiveCallbacks();
        // Turned on so that setters take their hardware path, which here meets the local window.
        prop_hwApply = true;
        prop_resetMeterStreams();
        // Filled before it is attached, because MCDATA_attach receives the vector's data pointer.
        // The vector must not be resized afterwards.
        window.assign(sharc::kWindowSize, 0);
        MCDATA_attach(window.data(), window.size());
        g_now = 1000000;
        // Installed after g_now is put back, so no test inherits the time another one reached.
        thrd_setMonotonicSource(steppedNow);
        g_datagrams.clear();
        g_ipc.clear();
        prop_setMeterDatagramSender(recordDatagram);
        prop_setMeterIpcSender(recordIpc);
        // The low 16 bits of this address return in the multicast groups: stream 0 gets
        // 0xEFC80119, which is 239.200.1.25.
        properties_settingsStore.device.ip.address = 0xC0A80119; // 192.168.1.25
        // Index 3 and type 0x1160401, which the stream messages must later show as their source.
        properties_settingsStore.device.address = {3, 0x1160401};
        for (uint32_t s = 0; s < 4; ++s)
            properties_settingsStore.device.subscriptionSettings[s] = {1, prop_meterGroup(s, 0xC0A80119), 200, 10};
    }
    void TearDown() override {
        // Null disables IPC sends and restores the UDP datagram sender, so the recorders are no
        // longer called.
        prop_setMeterIpcSender(nullptr);
        prop_setMeterDatagramSender(nullptr);
        thrd_setMonotonicSource(nullptr);
        prop_callbacks = prop_callbacks_t{};
        app_resetContext();
    }

    // A GET of SUBSCRIBER for a VU address; via IPC with the given return path.
    uint32_t subscribe(prop_address_t a, int viaIpc, uint8_t pathByte, cmd_record_t *answer = nullptr) {
        // viaIpc is 1 for IPC, 0 for multicast, and negative to leave the field out altogether.
        // The path is filled with a single byte value, which is enough to tell subscribers apart.
        cmd_record_t record{};
        record.address = a;
        record.code = eCmd_code_SUBSCRIBER;
        if (viaIpc >= 0)
            cmd_listAddU8(record.paramList, &record.paramListLen, 1, uint8_t(viaIpc));
        ipc_msg_t request{};
        std::memset(request.context, pathByte, sizeof request.context);
        cmd_sendData_t sd{};
        sd.updData.cfg.pRequest = &request;
        const uint32_t r = prop_addSubscriber(&sd, &record, &properties_settingsStore);
        // prop_addSubscriber writes its answer into the record it was given, so the record is
        // copied out after the call.
        if (answer != nullptr)
            *answer = record;
        return r;
    }
    // Writes the word into the window in the host's byte order; memcpy makes this work at any
    // offset.
    void setLevel(size_t offset, int32_t level) {
        const uint32_t word = uint32_t(level);
        std::memcpy(window.data() + offset, &word, 4);
    }

    std::vector<uint8_t> window;
};

// The model's table: every VU property in a cell of its own, at the places
// of the model's meter table.
TEST_F(Meters, TablePlacesEveryVuPropertyInItsStreamAndCell) {
    struct Row {
        prop_address_t address;
        uint32_t stream, cell;
    };
#ifdef METERS_MODEL_U
    constexpr size_t kEntries = 121;
    const Row rows[] = {
        {vu(eCmd_channelType_ZONE, 5), 0, 5},
        {vu(eCmd_channelType_INPUT_LINE, 0), 0, 32},
        {vu(eCmd_channelType_INPUT_LINE, 11), 0, 43},
        {vu(eCmd_channelType_OUTPUT_LINE, 7), 0, 55},
        {vu(eCmd_channelType_INPUT_DANTE, 31), 1, 31},
        {vu(eCmd_channelType_OUTPUT_DANTE, 0), 1, 32},
        {vu(eCmd_channelType_INPUT_OS, 1), 0, 45},
        {vu(eCmd_channelType_OUTPUT_OS, 0), 0, 46},
        {vu(eCmd_channelType_INPUT_GENERATOR, 0), 0, 56},
    };
    // Model U has 32 Dante channels: streams 2 and 3 stay empty.
    for (const prop_meterEntry_t &entry : prop_meterTable())
        EXPECT_LT(entry.stream, 2u) << std::hex << entry.address;
    // The channel after the last Dante input must not be found, which fixes the end of the range.
    EXPECT_EQ(prop_findMeter(vu(eCmd_channelType_INPUT_DANTE, 32)), nullptr);
#else
    constexpr size_t kEntries = 197;
    // Dante channels split after 32: channel 31 is in stream 1, and channel 32 starts stream 2 at
    // cell 0. Outputs follow the inputs from cell 32, so output 63 lands in cell 32 + 31 = 63 of
    // stream 2.
    const Row rows[] = {
        {vu(eCmd_channelType_ZONE, 5), 0, 5},           {vu(eCmd_channelType_INPUT_LINE, 0), 0, 32},
        {vu(eCmd_channelType_INPUT_FLEX, 7), 0, 47},    {vu(eCmd_channelType_OUTPUT_LINE, 0), 0, 48},
        {vu(eCmd_channelType_OUTPUT_FLEX, 7), 0, 63},   {vu(eCmd_channelType_INPUT_DANTE, 31), 1, 31},
        {vu(eCmd_channelType_OUTPUT_DANTE, 0), 1, 32},  {vu(eCmd_channelType_INPUT_DANTE, 32), 2, 0},
        {vu(eCmd_channelType_OUTPUT_DANTE, 63), 2, 63}, {vu(eCmd_channelType_INPUT_OS, 1), 3, 1},
        {vu(eCmd_channelType_OUTPUT_OS, 0), 3, 2},      {vu(eCmd_channelType_INPUT_GENERATOR, 0), 3, 4},
    };
#endif
    ASSERT_EQ(prop_meterTable().size(), kEntries);
    // A set drops duplicates, so two properties sharing a stream and cell would leave it smaller
    // than the table.
    std::set<std::pair<uint32_t, uint32_t>> places;
    for (const prop_meterEntry_t &entry : prop_meterTable())
        places.insert({entry.stream, entry.cell});
    EXPECT_EQ(places.size(), kEntries) << "no two properties share a cell";
    for (const Row &r : rows) {
        const prop_meterEntry_t *e = prop_findMeter(r.address);
        ASSERT_NE(e, nullptr) << std::hex << r.address;
        EXPECT_EQ(e->stream, r.stream) << std::hex << r.address;
        EXPECT_EQ(e->cell, r.cell) << std::hex << r.address;
    }
    // The two final lookups lie just outside the table: zone 32 follows the last zone, and 0x100
    // sets the member index to 1.
    EXPECT_EQ(prop_findMeter(vu(eCmd_channelType_ZONE, 32)), nullptr);
    EXPECT_EQ(prop_findMeter(vu(eCmd_channelType_INPUT_LINE, 0) | 0x100), nullptr) << "member index 0 only";
}

TEST_F(Meters, LevelWordsBecomeWholeDecibels) {
    // Levels are hundredths of a decibel. Division cuts towards zero, so -199 gives -1 and -1
    // gives 0. Results are held between -85 and 127, which the two extreme integers exercise.
    const std::pair<int32_t, int8_t> rows[] = {{-9000, -85}, {-8500, -85}, {-1, 0},          {-199, -1},
                                               {0, 0},       {250, 2},     {INT32_MIN, -85}, {INT32_MAX, 127}};
    for (auto [level, expected] : rows)
        EXPECT_EQ(prop_levelToVu(level), expected) << level;
}

#ifdef METERS_MODEL_U
// Model U's pass: 121 VU SETs; -120.00 dB gives -85, -0.50 dB gives 0; the
// twelfth line input and the OS meters in their cells of stream 0.
TEST_F(Meters, MeterPassSetsVuValuesAndCellsFromTheLevelWords) {
    setLevel(sharc::inputLevelOffset(11), -12000);                  // INPUT_LINE 11
    setLevel(sharc::inputLevelOffset(81), -50);                     // INPUT_OS 1
    setLevel(sharc::inputLevelOffset(88), -1250);                   // the generator
    setLevel(sharc::zoneFieldOffset(3, sharc::zone::kLevel), -199); // ZONE 3
    // The Dante outputs begin at output word 16, so channel 31 is word 47.
    setLevel(sharc::outputLevelOffset(16 + 31), -4321);             // OUTPUT_DANTE 31
    prop_publishStats_t stats;
    prop_publishWork(&stats);
    EXPECT_EQ(stats.vuSets, 121u);
    const prop_settings_t &s = properties_settingsStore;
    EXPECT_EQ(s.inputLine[11].vuValue, -85);
    EXPECT_EQ(s.inputOs[1].vuValue, 0);
    EXPECT_EQ(s.inputGenerator.vuValue, -12);
    EXPECT_EQ(s.zone[3].vuValue, -1);
    EXPECT_EQ(s.outputDante[31].vuValue, -43);
    // Cells hold the whole decibels times 100, not the raw level: -12000 is limited to -85 and
    // stored as -8500, and -1250 becomes -12 and then -1200.
    EXPECT_EQ(prop_meterStreams[0].cells[43], -8500);
    EXPECT_EQ(prop_meterStreams[0].cells[45], 0);
    EXPECT_EQ(prop_meterStreams[0].cells[56], -1200);
    // Output 31 follows the 32 Dante inputs of stream 1, so its cell is 32 + 31 = 63.
    EXPECT_EQ(prop_meterStreams[1].cells[63], -4300);
}
#else
TEST_F(Meters, MeterPassSetsVuValuesAndCellsFromTheLevelWords) {
    setLevel(sharc::inputLevelOffset(0), -9000);                    // INPUT_LINE 0
    setLevel(sharc::inputLevelOffset(88), -1250);                   // the generator
    setLevel(sharc::zoneFieldOffset(3, sharc::zone::kLevel), -199); // ZONE 3
    // The largest possible level must end at the upper limit; if it wrapped to a negative number,
    // the last check of this test would fail.
    setLevel(sharc::outputLevelOffset(81), INT32_MAX);              // OUTPUT_OS 1
    // The Dante outputs begin at output word 16, so channel 63 is word 79.
    setLevel(sharc::outputLevelOffset(16 + 63), -4321);             // OUTPUT_DANTE 63
    prop_publishStats_t stats;
    prop_publishWork(&stats);
    EXPECT_EQ(stats.vuSets, 197u);
    const prop_settings_t &s = properties_settingsStore;
    EXPECT_EQ(s.inputLine[0].vuValue, -85);
    EXPECT_EQ(s.inputGenerator.vuValue, -12);
    EXPECT_EQ(s.zone[3].vuValue, -1);
    EXPECT_EQ(s.outputDante[63].vuValue, -43);
    EXPECT_EQ(prop_meterStreams[0].cells[32], -8500);
    // The level -199 becomes -1 dB and then -100, so the cell shows the rounded value and not the
    // original one.
    EXPECT_EQ(prop_meterStreams[0].cells[3], -100);
    EXPECT_EQ(prop_meterStreams[2].cells[63], -4300);
    EXPECT_EQ(prop_meterStreams[3].cells[4], -1200);
    EXPECT_GE(s.outputOs[1].vuValue, 0) << "the limit clamps, nothing wraps";
}

#endif

TEST_F(Meters, SubscribersTakeOneSlotEachAndTheEleventhIsRefused) {
    cmd_record_t answer{};
    ASSERT_EQ(subscribe(vu(eCmd_channelType_ZONE, 5), 1, 0x11, &answer), 0u);
    // Answer: stream 0 as one raw byte, cell 5, the stream's multicast group.
    const std::vector<uint8_t> expected = {0, 1, 0, 1, 0, 0, 2, 0, 1, 5, 0, 3, 0, 4, 0xEF, 0xC8, 0x01, 0x19};
    EXPECT_EQ(std::vector<uint8_t>(answer.paramList, answer.paramList + answer.paramListLen), expected);
    // The same property with the same return path again, which must renew the existing slot
    // instead of taking a second one.
    ASSERT_EQ(subscribe(vu(eCmd_channelType_ZONE, 5), 1, 0x11), 0u);
    unsigned active = 0;
    for (const prop_meterSlot_t &slot : prop_meterStreams[0].slots)
        active += slot.active;
    EXPECT_EQ(active, 1u) << "the same return path refreshes its slot";
    for (uint8_t p = 2; p <= 10; ++p)
        ASSERT_EQ(subscribe(vu(eCmd_channelType_ZONE, 1), 1, p), 0u);
    // Path 0x11 and the paths 2 to 10 fill the ten IPC slots, so this new path is the eleventh and
    // is refused with 1.
    EXPECT_EQ(subscribe(vu(eCmd_channelType_ZONE, 1), 1, 0x77), 1u);
    EXPECT_EQ(subscribe(vu(eCmd_channelType_ZONE, 1), 0, 0x77), 0u) << "the multicast slot is apart";
    // Cell 5 is the highest one asked for, so cells 0 to 5 are in use. The later requests for cell
    // 1 do not lower the count.
    EXPECT_EQ(prop_meterStreams[0].cellsInUse, 6u);
}

TEST_F(Meters, SubscriberRequestsOutsideTheTableAreRefused) {
    EXPECT_EQ(subscribe(vu(eCmd_channelType_ZONE, 40), 1, 1), 1u);
    // Here the zone exists but the member type is missing, so the address is not that of a VU
    // property.
    EXPECT_EQ(subscribe(uint32_t(eCmd_channelType_ZONE) << 24 | 5, 1, 1), 1u);
    EXPECT_EQ(subscribe(vu(eCmd_channelType_ZONE, 5), -1, 1), 0u) << "no field 1: multicast";
    // Leaving the field out must do more than succeed: it has to take the multicast slot.
    EXPECT_TRUE(prop_meterStreams[0].slots[PROP_METER_MULTICAST_SLOT].active);
    // A parameter head that claims more than the list holds.
    cmd_record_t bad{};
    bad.address = vu(eCmd_channelType_ZONE, 5);
    bad.code = eCmd_code_SUBSCRIBER;
    const uint8_t list[] = {0, 1, 0, 9, 1};
    std::memcpy(bad.paramList, list, sizeof list);
    bad.paramListLen = sizeof list;
    cmd_sendData_t sd{};
    EXPECT_EQ(prop_addSubscriber(&sd, &bad, &properties_settingsStore), 0x10000u);
    // Without a settings store the result is the same error code as for the malformed list.
    EXPECT_EQ(prop_addSubscriber(&sd, &bad, nullptr), 0x10000u);
    cmd_record_t noReturnPath{};
    noReturnPath.address = vu(eCmd_channelType_ZONE, 5);
    cmd_listAddU8(noReturnPath.paramList, &noReturnPath.paramListLen, 1, 1);
    // The send data carries no request, so an IPC subscriber has no return path to be remembered
    // by; that is 1024, not the 1 of an unknown address.
    EXPECT_EQ(prop_addSubscriber(&sd, &noReturnPath, &properties_settingsStore), 1024u);
}

TEST_F(Meters, SubscriptionSettingsGetTheirStreamsGroup) {
    // The destination given here is deliberately not the stream's group, so the test can tell that
    // the setter replaced it.
    prop_subscriptionSettings_t value{1, 0x01020304, 300, 10};
    cmd_record_t record{};
    cmd_recordInit(&record, 2, eCmd_code_SUBSCRIPTION_SETTINGS);
    const prop::ValueType *vt = prop::findValueType(properties_model(), eCmd_code_SUBSCRIPTION_SETTINGS);
    ASSERT_NE(vt, nullptr);
    ASSERT_EQ(properties_writeValue(&record, *vt, &value), 0u);
    cmd_sendData_t sd{};
    cmd_msgBegin(&sd, &properties_settingsStore);
    EXPECT_EQ(properties_handleSetRequest(&record, &properties_settingsStore, 0, 49, &sd), 0u);
    properties_sendDataEnd(&sd);
    const prop_subscriptionSettings_t &stored = properties_settingsStore.device.subscriptionSettings[2];
    // Stream 2 raises the second byte from 0xC8 to 0xCA, and 0x0119 comes from the device's own
    // address.
    EXPECT_EQ(stored.destinationIp, 0xEFCA0119u) << "239.202.1.25";
    EXPECT_EQ(stored.interval, 300);
    // A deadline other than 0 shows that the change was scheduled for saving.
    EXPECT_NE(settings_saveDeadline(), 0u);

    prop_subscriptionSettings_t direct = value;
    prop_subscriptionSettings_t slot{};
    // Stream 4 is the first one past the end.
    EXPECT_EQ(prop_setSubscriptionSettings(4, &slot, &direct), 1u);
    EXPECT_EQ(slot.interval, 0) << "a stream above 3 stores nothing";

    properties_settingsStore.device.ip.address = 0x0A000207; // 10.0.2.7
    EXPECT_EQ(prop_notifySubscriptionSettings(), 0u);
    EXPECT_EQ(properties_settingsStore.device.subscriptionSettings[0].destinationIp, 0xEFC80207u);
    EXPECT_EQ(properties_settingsStore.device.subscriptionSettings[3].destinationIp, 0xEFCB0207u);
}

TEST_F(Meters, AStreamOfInterval500GoesOutEvery600Ms) {
    // 500 is not a multiple of the 200 ms between working passes. The keep-alive of 100 s outlasts
    // the test, so a single subscription is enough.
    properties_settingsStore.device.subscriptionSettings[0].interval = 500;
    properties_settingsStore.device.subscriptionSettings[0].keepAlive = 100;
    ASSERT_EQ(subscribe(vu(eCmd_channelType_ZONE, 0), 0, 0), 0u);
    // The thread works on every second 100 ms pass.
    for (int pass = 1; pass <= 30; ++pass) {
        g_now += 100;
        if (pass % 2 == 0)
            prop_publishWork();
    }
    std::vector<uint64_t> stream0;
    for (const Datagram &d : g_datagrams)
        if (d.group == 0xEFC80119)
            stream0.push_back(d.at);
    // Sends fall at 200, 800, 1400, 2000 and 2600 ms after the start. The next would be at 3200,
    // after the 3000 ms the loop covers.
    ASSERT_EQ(stream0.size(), 5u);
    for (size_t i = 1; i < stream0.size(); ++i)
        EXPECT_EQ(stream0[i] - stream0[i - 1], 600u);
    for (const Datagram &d : g_datagrams)
        EXPECT_EQ(d.port, 8713);
}

TEST_F(Meters, SubscribersExpireAfterTheirKeepAlive) {
    // Interval 200 ms, keep-alive 5 s: one renews every 4 s, one stops.
    properties_settingsStore.device.subscriptionSettings[0].keepAlive = 5;
    ASSERT_EQ(subscribe(vu(eCmd_channelType_ZONE, 0), 1, 0xA1), 0u);
    ASSERT_EQ(subscribe(vu(eCmd_channelType_ZONE, 0), 1, 0xB2), 0u);
    // Both subscriptions were made at this moment, so the second one's age is simply the time
    // passed since then.
    const uint64_t start = g_now;
    for (int pass = 1; pass <= 150; ++pass) {
        g_now += 200;
        // Renewal comes before the publishing pass, and 4 s is below the 5 s limit, so the first
        // subscriber never expires.
        if ((g_now - start) % 4000 == 0)
            ASSERT_EQ(subscribe(vu(eCmd_channelType_ZONE, 0), 1, 0xA1), 0u);
        prop_publishWork();
        // Slot 1 belongs to path 0xB2, the second to subscribe. It must still be there at 4800 ms
        // and be gone at 5000 ms, because reaching the limit counts as expired.
        const bool second = prop_meterStreams[0].slots[1].active != 0;
        if (g_now - start < 5000)
            EXPECT_TRUE(second) << g_now - start;
        else
            EXPECT_FALSE(second) << g_now - start;
    }
    EXPECT_TRUE(prop_meterStreams[0].slots[0].active);
}

TEST_F(Meters, IpcSubscribersGetTheStreamWithTheirReturnPathOnlyWhileRunning) {
    ASSERT_EQ(subscribe(vu(eCmd_channelType_ZONE, 1), 1, 0xA1), 0u);
    ASSERT_EQ(subscribe(vu(eCmd_channelType_ZONE, 0), 1, 0xB2), 0u);
    prop_publishWork();
    EXPECT_TRUE(g_ipc.empty()) << "nothing goes out before the application runs";
    App_Hdlr.app_running = true;
    // The pass before the application ran has already used up the stream's turn, so the clock must
    // move by the full interval of 200 ms before it is due again.
    g_now += 200;
    prop_publishWork();
    ASSERT_EQ(g_ipc.size(), 2u);
    // The destination words 0 and 0x00010000 with the lowest byte first.
    const std::vector<uint8_t> destination = {0, 0, 0, 0, 0, 0, 1, 0};
    for (size_t i = 0; i < 2; ++i) {
        const std::vector<uint8_t> &h = g_ipc[i].header;
        EXPECT_EQ(std::vector<uint8_t>(h.begin() + 8, h.begin() + 16), destination);
        // Sends follow the order of the slots, so the first subscriber's path comes first. Each
        // fills the 64 bytes from offset 64 to the end of the header.
        EXPECT_EQ(std::vector<uint8_t>(h.begin() + 64, h.end()), std::vector<uint8_t>(64, i == 0 ? 0xA1 : 0xB2));
        EXPECT_EQ(std::vector<uint8_t>(h.begin(), h.begin() + 8), std::vector<uint8_t>(8, 0));
        EXPECT_EQ(g_ipc[i].msg.srcType, 0x1160401u);
        EXPECT_EQ(g_ipc[i].msg.srcIndex, 3u);
        EXPECT_EQ(g_ipc[i].msg.flags, 0xC000u);
    }
}

TEST_F(Meters, DatagramsAreTheStreamMessageByteForByte) {
    // Subscribing to cell 2 puts cells 0 to 2 in use, so three values are sent, including the
    // untouched zone 1 as 0.
    ASSERT_EQ(subscribe(vu(eCmd_channelType_ZONE, 2), 0, 0), 0u);
    setLevel(sharc::zoneFieldOffset(0, sharc::zone::kLevel), -100);
    setLevel(sharc::zoneFieldOffset(2, sharc::zone::kLevel), -9000);
    prop_publishWork();
    ASSERT_EQ(g_datagrams.size(), 1u);
    std::vector<uint8_t> expected = {2, 0, 0,    0, 0, 0, 0, 0, 0,    0,    0x01, 0x16, 0x04, 0x01, 0, 3,
                                     0, 0, 0xC0, 0, 0, 0, 0, 0, 0x27, 0x16, 0,    16,   0,    1,    0, 12};
    // The level -9000 is limited to -85 dB and therefore appears as -8500, while -100 passes
    // unchanged.
    for (int32_t v : {-100, 0, -8500})
        for (uint8_t b : be32(uint32_t(v)))
            expected.push_back(b);
    EXPECT_EQ(g_datagrams[0].bytes, expected);
    EXPECT_EQ(g_datagrams[0].bytes.size(), 20u + 12u + 4u * 3u);
    EXPECT_EQ(g_datagrams[0].group, 0xEFC80119u);

    // No cell in use: an empty array.
    prop_resetMeterStreams();
    // The slot is filled in by hand because a subscription would also put a cell in use, and this
    // case needs none.
    prop_meterStreams[3].slots[PROP_METER_MULTICAST_SLOT] = {uint32_t(g_now), 1};
    g_datagrams.clear();
    // Makes the stream due while staying well within its keep-alive of 10 s.
    g_now += 1000;
    prop_publishWork();
    ASSERT_EQ(g_datagrams.size(), 1u);
    // The same 20 and 12 bytes as above, with no cells after them.
    EXPECT_EQ(g_datagrams[0].bytes.size(), 32u);
    EXPECT_EQ(std::vector<uint8_t>(g_datagrams[0].bytes.begin() + 26, g_datagrams[0].bytes.end()),
              (std::vector<uint8_t>{0, 4, 0, 1, 0, 0}));
}

} // namespace
