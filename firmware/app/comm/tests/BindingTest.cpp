// The IPC binding with the request processor and the Vorn F property model:
// what leaves for each request, in which order and to whom. Callbacks only
// store (no hardware); a recording transport stands in for the IPC client.
#include "app/app_context.hpp"
#include "app/app_host.hpp"
#include "app/callbacks.hpp"
#include "app/ipc_comm.hpp"
#include "app/live.hpp"
#include "app/settings_state.hpp"
#include "properties/Accessors.hpp"
#include "properties/Defaults.hpp"
#include "properties/FieldWalk.hpp"
#include "properties/PropertyStore.hpp"
#include "properties/VornF.hpp"
#include "properties/set/Callbacks.hpp"
#include "simtest/LogCapture.hpp"

#include <command/cmd_helpers.hpp>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

constexpr uint32_t kVornF = 0x1160401;
constexpr uint32_t kClient = 0x21000;
constexpr uint32_t kPlayer = 0x401301;
// An address is the device type above a 16-bit index, here type 0x1160401 and index 1, giving
// 0x11604010001.
constexpr IpcAddress kOwn = (IpcAddress(kVornF) << 16) | 1;
// Shifted down by 16 and cut to 32 bits, this address gives device type 0, so it can never pass as
// the voice file player.
constexpr IpcAddress kComm = 0x0001000000000000ULL;

// Keeps a full copy of each message, because the binding frees its own as soon as send returns.
class RecordingTransport : public IpcTransport {
public:
    int send(const ipc_msg_t &msg) override {
        sent.push_back(msg);
        return 0;
    }
    IpcAddress ownAddress() const override { return kOwn; }
    std::vector<ipc_msg_t> sent;
};

struct Record {
    prop_address_t address;
    uint16_t code;
    std::vector<uint8_t> list;
};

// A received binary request.
ipc_msg_t request(uint8_t kind, const std::vector<Record> &records, uint16_t level = 10, uint32_t srcType = kClient,
                  IpcAddress source = kComm, uint32_t dstType = kVornF) {
    ipc_msg_t msg{};
    msg.type = eIpcMsg_data;
    msg.source = source;
    msg.destination = kOwn;
    // Distinct non-zero bytes, so that an echoed context can be told from the zeroed one of a
    // broadcast.
    for (size_t i = 0; i < sizeof msg.context; ++i)
        msg.context[i] = uint8_t(0xC0 + i);
    uint8_t *p = msg.payload;
    // The header takes 16 bytes, big-endian: destination type at 0 and index at 4, source type at
    // 6 and index at 10, access level at 12, flags at 14.
    cmd_putBe32(p, dstType);
    cmd_putBe16(p + 4, 0);
    cmd_putBe32(p + 6, srcType);
    // The source index 7 has to come back as the destination index of the answer.
    cmd_putBe16(p + 10, 7);
    cmd_putBe16(p + 12, level);
    cmd_putBe16(p + 14, cmd_msgFlags(kind, 0x123));
    size_t len = 16;
    // Each record is 8 bytes of address, code and list length, followed by the list; a volume
    // record with its 6-byte list takes 14.
    for (const Record &r : records) {
        cmd_putBe32(p + len, r.address);
        cmd_putBe16(p + len + 4, r.code);
        cmd_putBe16(p + len + 6, uint16_t(r.list.size()));
        // An empty vector may return a null data pointer, which memcpy must not be given even for
        // zero bytes.
        if (!r.list.empty())
            std::memcpy(p + len + 8, r.list.data(), r.list.size());
        len += 8 + r.list.size();
    }
    msg.length = uint32_t(len);
    return msg;
}

// A sent message, decoded.
struct Sent {
    ipc_msg_t ipc;
    cmd_msg_t header{};
    uint8_t kind = 0;
    std::vector<Record> records;
};

// Reverses the layout that request builds: the header first, then records from byte 16 for as long
// as 8 bytes for a record head remain.
Sent decode(const ipc_msg_t &msg) {
    Sent s{msg};
    cmd_msgHeaderFromWire(&s.header, msg.payload);
    s.kind = cmd_msgKind(s.header.flags);
    for (size_t pos = 16; pos + 8 <= msg.length;) {
        Record r{cmd_getBe32(msg.payload + pos), cmd_getBe16(msg.payload + pos + 4), {}};
        const uint16_t n = cmd_getBe16(msg.payload + pos + 6);
        r.list.assign(msg.payload + pos + 8, msg.payload + pos + 8 + n);
        s.records.push_back(r);
        pos += 8 + n;
    }
    return s;
}

// The first count addresses of a code, of one group when group is not 0.
std::vector<prop_address_t> addressesOf(uint16_t code, size_t count, uint8_t group = 0) {
    std::vector<prop_address_t> out;
    // The walk cannot be stopped early, so the size test makes it pass over the remaining
    // properties once enough are found. Fewer than count come back if the model has fewer, hence
    // the at() calls and size checks in the tests.
    prop::forEachProperty(properties_modelF, [&](uint16_t c, prop_address_t a, const auto &, const auto &) {
        if (c == code && out.size() < count && (group == 0 || a >> 24 == group))
            out.push_back(a);
    });
    return out;
}

constexpr uint8_t kZone = 0x20;

class Binding : public ::testing::Test {
protected:
    // The callbacks and the host are in place before the defaults are stored. The valid and
    // running flags come last, once the store is filled, as the binding ignores messages until the
    // application runs.
    void SetUp() override {
        settings_stateInit();
        prop_installCallbacks();
        prop_installLiveCallbacks();
        properties_setHost(&app_host());
        ASSERT_EQ(settings_setDefault(), 0u);
        prop_hwApply = false; // callbacks only store
        settings_state = eSettings_valid;
        App_Hdlr.app_running = true;
        ipccomm_setTransport(&transport);
    }
    void TearDown() override {
        // The transport is a member of the fixture, so the binding must let go of it before the
        // fixture is destroyed.
        ipccomm_setTransport(nullptr);
        App_Hdlr.app_running = false;
        properties_setHost(nullptr);
    }
    std::vector<Sent> sent() {
        std::vector<Sent> out;
        for (const ipc_msg_t &m : transport.sent)
            out.push_back(decode(m));
        return out;
    }
    // A failed lookup is reported as a test failure and yields 0, so that no null pointer is read.
    int16_t storedVolume(prop_address_t a) {
        void *p = nullptr;
        EXPECT_EQ(properties_getStructByCode(eCmd_code_VOLUME, a, &properties_settingsStore, &p), 0u);
        return p != nullptr ? *static_cast<int16_t *>(p) : 0;
    }
    // One parameter: number 1, length 2, then the value with its high byte first. For -1200, which
    // is 0xFB50, the list is 0, 1, 0, 2, 0xFB, 0x50.
    static std::vector<uint8_t> volumeList(int16_t value) {
        return {0, 1, 0, 2, uint8_t(uint16_t(value) >> 8), uint8_t(value)};
    }

    RecordingTransport transport;
    simtest::LogCapture log;
};

// Even a SET that changes nothing produces both messages, so clients cannot take an update as
// proof of a new value.
TEST_F(Binding, SetOfTheStoredValueIsAcknowledgedAndAnnounced) {
    const prop_address_t volume = addressesOf(eCmd_code_VOLUME, 1).at(0);
    const int16_t value = storedVolume(volume);
    const ipc_msg_t req = request(eCmd_msgKind_SET_REQ, {{volume, eCmd_code_VOLUME, volumeList(value)}});
    ipccomm_onMessage(req);

    const auto out = sent();
    ASSERT_EQ(out.size(), 2u);
    // The update first, to everybody, with no context.
    EXPECT_EQ(out[0].kind, eCmd_msgKind_SET_UPD);
    EXPECT_EQ(out[0].ipc.destination, 0u);
    EXPECT_EQ(out[0].header.dstType, 0u);
    EXPECT_EQ(out[0].ipc.context[0], 0);
    ASSERT_EQ(out[0].records.size(), 1u);
    EXPECT_EQ(out[0].records[0].address, volume);
    // Then the acknowledgement to the requester, with its context and number.
    EXPECT_EQ(out[1].kind, eCmd_msgKind_SET_ACK);
    EXPECT_EQ(out[1].ipc.destination, kComm);
    EXPECT_EQ(out[1].ipc.source, kOwn);
    EXPECT_EQ(0, std::memcmp(out[1].ipc.context, req.context, sizeof req.context));
    EXPECT_EQ(out[1].header.dstType, kClient);
    EXPECT_EQ(out[1].header.dstIndex, 7);
    EXPECT_EQ(cmd_msgNumber(out[1].header.flags), 0x123);
    ASSERT_EQ(out[1].records.size(), 1u);
    EXPECT_EQ(out[1].records[0].address, volume);
    // The acknowledgement names the property but does not repeat its value.
    EXPECT_TRUE(out[1].records[0].list.empty());
}

TEST_F(Binding, ChangedValueIsStoredUpdateAckThenNak) {
    const auto volumes = addressesOf(eCmd_code_VOLUME, 1, kZone);
    // The second address is not in the model. Its failure must not undo the first record, so one
    // request leads to an update, an acknowledgement and a refusal.
    ipccomm_onMessage(request(eCmd_msgKind_SET_REQ, {{volumes[0], eCmd_code_VOLUME, volumeList(-1200)},
                                                     {0x7F7F0000, eCmd_code_VOLUME, volumeList(0)}}));
    EXPECT_EQ(storedVolume(volumes[0]), -1200);
    const auto out = sent();
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0].kind, eCmd_msgKind_SET_UPD);
    EXPECT_EQ(out[1].kind, eCmd_msgKind_SET_ACK);
    EXPECT_EQ(out[2].kind, eCmd_msgKind_SET_NAK);
    ASSERT_EQ(out[2].records.size(), 1u);
    // Parameter 1 carries the status in 16 bits: 0x0194 is 404.
    EXPECT_EQ(out[2].records[0].list, (std::vector<uint8_t>{0, 1, 0, 2, 0x01, 0x94}));
}

// Each failure's status: 16 bits, its low byte the single "status byte"
// other services read.
TEST_F(Binding, StatusOfEveryResult) {
    struct Row {
        uint32_t result;
        uint16_t status;
        uint8_t lowByte;
    };
    // The low byte is the status less 256, as with 404 - 256 = 148 and 460 - 256 = 204.
    const Row rows[] = {{1, 404, 148},       {2, 501, 245},    {16, 416, 160},   {128, 401, 145},
                        {0x10000, 460, 204}, {8320, 400, 144}, {1024, 400, 144}, {512, 400, 144}};
    for (const Row &row : rows) {
        EXPECT_EQ(cmd_resultStatus(row.result), row.status) << row.result;
        EXPECT_EQ(uint8_t(row.status), row.lowByte);
        // Holds because every status in the table lies between 256 and 511.
        EXPECT_EQ(row.status >> 8, 1);
    }
    // Level 50 from outside is refused per record, without touching the store.
    const prop_address_t volume = addressesOf(eCmd_code_VOLUME, 1, kZone).at(0);
    const int16_t before = storedVolume(volume);
    ipccomm_onMessage(request(eCmd_msgKind_SET_REQ, {{volume, eCmd_code_VOLUME, volumeList(-600)}}, 50));
    EXPECT_EQ(storedVolume(volume), before);
    const auto out = sent();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].kind, eCmd_msgKind_SET_NAK);
    // 0x0191 is 401, the status for a refused access level.
    EXPECT_EQ(out[0].records.at(0).list, (std::vector<uint8_t>{0, 1, 0, 2, 0x01, 0x91}));
    EXPECT_TRUE(log.contains("access level internal set on message coming from outside the device"));
}

TEST_F(Binding, GetAnswersAreCollectedUpTo1083Bytes) {
    // Asked for with empty lists, 110 records take 880 bytes and fit one request. With 6-byte
    // volume lists the answers need 110 x 14 = 1540 bytes, more than one message holds.
    const auto volumes = addressesOf(eCmd_code_VOLUME, 110);
    ASSERT_EQ(volumes.size(), 110u);
    std::vector<Record> records;
    for (prop_address_t a : volumes)
        records.push_back({a, eCmd_code_VOLUME, {}});
    const ipc_msg_t req = request(eCmd_msgKind_GET_REQ, records);
    ipccomm_onMessage(req);
    const auto out = sent();
    ASSERT_GE(out.size(), 2u);
    size_t entries = 0;
    for (const Sent &s : out) {
        EXPECT_EQ(s.kind, eCmd_msgKind_GET_RSP);
        // The bound is not 1083, because that limit governs appending only; one answer from the
        // processor may be longer by itself.
        EXPECT_LE(s.ipc.length - 16, 1380u); // the list less the reserve
        EXPECT_EQ(s.ipc.destination, kComm);
        EXPECT_EQ(0, std::memcmp(s.ipc.context, req.context, sizeof req.context));
        EXPECT_EQ(s.header.accessLevel, 0);
        entries += s.records.size();
    }
    // No record may be lost or sent twice where the answers are split.
    EXPECT_EQ(entries, 110u);
}

// Lists of one requester share a message while they stay within 1083 bytes.
TEST_F(Binding, CollectedListsStayWithin1083Bytes) {
    cmd_msg_t answer{};
    answer.flags = cmd_msgFlags(eCmd_msgKind_GET_RSP, 1);
    ipc_msg_t req{};
    struct Case {
        std::vector<uint32_t> lists;
        std::vector<uint32_t> messages;
    };
    // Each case pairs the queued list lengths with the expected message lengths. Four lists of 300
    // collect to 900; the fourth would make 1200, so it starts a second message.
    const Case cases[] = {{{400, 400}, {800}},  {{600, 600}, {600, 600}}, {{1300}, {1300}},
                          {{500, 583}, {1083}}, {{500, 584}, {500, 584}}, {{300, 300, 300, 300}, {900, 300}}};
    for (const Case &c : cases) {
        transport.sent.clear();
        for (uint32_t len : c.lists) {
            answer.cmdListLen = len;
            ipccomm_queueReply(&req, &answer);
        }
        // The last message of a case is still held back until this call, as no further answer
        // pushes it out.
        ipccomm_flushReply();
        std::vector<uint32_t> got;
        for (const ipc_msg_t &m : transport.sent)
            got.push_back(m.length - 16);
        EXPECT_EQ(got, c.messages) << c.lists.size();
    }
}

// Both answers have the same header, so only the differing request pointers keep them apart.
// Queueing the second sends the first, and the second waits for the flush.
TEST_F(Binding, AnswersOfTwoRequestersAreNotMerged) {
    cmd_msg_t answer{};
    answer.flags = cmd_msgFlags(eCmd_msgKind_GET_RSP, 1);
    answer.cmdListLen = 14;
    ipc_msg_t first{}, second{};
    first.source = 0x100;
    second.source = 0x200;
    ipccomm_queueReply(&first, &answer);
    ipccomm_queueReply(&second, &answer);
    ASSERT_EQ(transport.sent.size(), 1u);
    EXPECT_EQ(transport.sent[0].destination, 0x100u);
    ipccomm_flushReply();
    ASSERT_EQ(transport.sent.size(), 2u);
    EXPECT_EQ(transport.sent[1].destination, 0x200u);
}

TEST_F(Binding, NothingBeforeTheApplicationRuns) {
    // Overrides the fixture, which starts every test with the application running.
    App_Hdlr.app_running = false;
    const prop_address_t volume = addressesOf(eCmd_code_VOLUME, 1, kZone).at(0);
    const int16_t before = storedVolume(volume);
    ipccomm_onMessage(request(eCmd_msgKind_SET_REQ, {{volume, eCmd_code_VOLUME, volumeList(-700)}}));
    EXPECT_EQ(storedVolume(volume), before);
    EXPECT_TRUE(transport.sent.empty());
}

TEST_F(Binding, OversizedMessageIsRefused) {
    cmd_msg_t big{};
    // With the 16-byte header this makes 1401 bytes, which the size check must refuse before
    // anything reaches the transport.
    big.cmdListLen = 1385;
    EXPECT_EQ(ipccomm_send(&big, nullptr), 512u);
    EXPECT_TRUE(transport.sent.empty());
}

TEST_F(Binding, ShortAndMalformedInputIsDroppedQuietly) {
    ipc_msg_t msg = request(eCmd_msgKind_GET_REQ, {});
    // One byte less than the 16-byte header.
    msg.length = 15;
    ipccomm_onMessage(msg);
    EXPECT_TRUE(log.contains("bufLen >= eCmd_msgOffset_max"));
    // A record whose list runs past the message ends the walk.
    msg = request(eCmd_msgKind_GET_REQ, {{addressesOf(eCmd_code_VOLUME, 1).at(0), eCmd_code_VOLUME, {}}});
    // Overwrites the list length of the first record, at byte 6 of its head: it now claims 200
    // bytes although the message ends right after the head.
    cmd_putBe16(msg.payload + 16 + 6, 200);
    ipccomm_onMessage(msg);
    // A text line that is no command.
    ipc_msg_t text{};
    text.type = eIpcMsg_text;
    const char line[] = "#|garbage^^|||\r\n";
    // The terminator of the literal is not part of the message.
    std::memcpy(text.payload, line, sizeof line - 1);
    text.length = sizeof line - 1;
    ipccomm_onMessage(text);
    EXPECT_TRUE(transport.sent.empty());
}

// The voice file player's playback state is taken only from the player.
TEST_F(Binding, PlaybackStateOnlyFromTheVoiceFilePlayer) {
    // Parameter 4, 4 bytes long, with value 0: no file is playing. Parameters 1 to 3 are left out,
    // which the handler accepts.
    std::vector<uint8_t> list = {0, 4, 0, 4, 0, 0, 0, 0};
    const Record status{0, eCmd_code_VOICE_FILE_CURRENT_EVENT_STATUS, list};
    // Index 3 is arbitrary, as the check compares device types only.
    const IpcAddress player = (IpcAddress(kPlayer) << 16) | 3;
    struct Case {
        uint32_t srcType;
        IpcAddress source;
        bool taken;
    };
    // The message's source type and the IPC sender are varied separately; only the case in which
    // both name the player is taken.
    const Case cases[] = {
        {kClient, kComm, false}, {kPlayer, kComm, false}, {kClient, player, false}, {kPlayer, player, true}};
    for (const Case &c : cases) {
        log.clear();
        ipccomm_onMessage(request(eCmd_msgKind_SET_UPD, {status}, 0, c.srcType, c.source, 0));
        // The handler logs this line before it reads any parameter, so the log shows whether the
        // report got past the sender check.
        EXPECT_EQ(log.contains("commands_voiceFileCurrentEventStatus received"), c.taken) << c.srcType;
    }
    // Not before the settings are valid.
    settings_state = 0;
    // The accepted case above left the very line that must now be absent.
    log.clear();
    ipccomm_onMessage(request(eCmd_msgKind_SET_UPD, {status}, 0, kPlayer, player, 0));
    EXPECT_FALSE(log.contains("commands_voiceFileCurrentEventStatus received"));
}

} // namespace
