// The engine on a small model of its own (TestModel.hpp): walk, lookup, GET,
// SET, setter, links, defaults and the send context. No model of a product
// takes part.
#include "properties/DefaultWalk.hpp"
#include "properties/FieldWalk.hpp"
#include "properties/GetDispatch.hpp"
#include "properties/LinkIndex.hpp"
#include "properties/LinkStep.hpp"
#include "properties/PropertyModel.hpp"
#include "properties/SendContext.hpp"
#include "properties/SetDispatch.hpp"
#include "properties/Setter.hpp"

#include <command/cmd_helpers.hpp>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <vector>

#include "TestModel.hpp"

namespace {

// ---- the walk and the lookup ----

TEST(EngineModel, TheWalkVisitsEveryPropertyOnceInWalkOrder) {
    std::vector<std::pair<uint16_t, prop_address_t>> seen;
    prop::forEachProperty(kModel, [&](uint16_t code, prop_address_t address, const prop::Home &, const prop::Group &) {
        seen.emplace_back(code, address);
    });
    // For each code the channel is the outer loop and the member index the inner one: kLevels
    // gives indexes 0, 1, 2 of channel 0 before index 0 of channel 1. The comparison covers order
    // as well as content, so a repeated, missing or swapped visit makes the vectors differ.
    const std::vector<std::pair<uint16_t, prop_address_t>> expected = {
        {kName, prop_addressMake(kDeviceGroup, 0, 0, 0)},
        {kVolume, at(kMemberVolume, 0, 0)},
        {kVolume, at(kMemberVolume, 0, 1)},
        {kMute, at(kMemberVolume, 0, 0)},
        {kMute, at(kMemberVolume, 0, 1)},
        {kLevels, at(kMemberLevels, 0, 0)},
        {kLevels, at(kMemberLevels, 1, 0)},
        {kLevels, at(kMemberLevels, 2, 0)},
        {kLevels, at(kMemberLevels, 0, 1)},
        {kLevels, at(kMemberLevels, 1, 1)},
        {kLevels, at(kMemberLevels, 2, 1)},
        {kLink, at(kMemberVolume, 0, 0)},
        {kLink, at(kMemberVolume, 0, 1)},
    };
    EXPECT_EQ(seen, expected);
}

TEST(EngineModel, LocateFindsEveryPlaceAndRefusesWhatIsNotThere) {
    // The store is only a base for addresses here. Each expected place is a byte offset from its
    // start, so its zeroed content plays no part.
    Store store{};
    struct Case {
        uint16_t code;
        prop_address_t address;
        std::ptrdiff_t offset; // -1: no such property
    };
    // In at() the second argument is the member index and the third the channel, so
    // at(kMemberLevels, 2, 1) must land on channels[1].levels[2]. The refused rows change one part
    // of the address or the code at a time, so each shows a separate reason for refusal.
    const Case cases[] = {
        {kName, prop_addressMake(kDeviceGroup, 9, 9, 9), offsetof(Store, device.name)}, // whole record
        {kVolume, at(kMemberVolume, 0, 1), offsetof(Store, channels[1].volume)},
        {kMute, at(77, 0, 0), offsetof(Store, channels[0].mute)}, // any member
        {kLevels, at(kMemberLevels, 2, 1), offsetof(Store, channels[1].levels[2])},
        {kVolume, at(kMemberVolume, 0, 2), -1},                     // channel beyond the group
        {kVolume, at(kMemberLevels, 0, 0), -1},                     // wrong member
        {kLevels, at(kMemberLevels, 3, 0), -1},                     // member index beyond its count
        {kVolume, prop_addressMake(0x44, kMemberVolume, 0, 0), -1}, // group the model lacks
        {4242, at(kMemberVolume, 0, 0), -1},                        // code the model lacks
    };
    for (const Case &c : cases) {
        // Starts as null for each case, so that a refused lookup can be seen to leave the caller's
        // pointer alone.
        void *out = nullptr;
        const uint32_t r = prop::locate(kModel, c.code, c.address, &store, &out);
        if (c.offset < 0) {
            EXPECT_EQ(r, 1u) << c.code << " at " << std::hex << c.address;
            EXPECT_EQ(out, nullptr);
        } else {
            // Stops the test on failure, because the subtraction below means nothing when no place
            // was found.
            ASSERT_EQ(r, 0u) << c.code << " at " << std::hex << c.address;
            EXPECT_EQ(static_cast<uint8_t *>(out) - reinterpret_cast<uint8_t *>(&store), c.offset);
        }
    }
}

// A GET of a stored value is locate and the field walk's answer; a SET is the
// request read over the stored value, then checked or clamped.
TEST(EngineModel, GetAndSetOfAStoredListGoThroughTheFieldWalk) {
    Store store{};
    // The count is 2, so the two zeros behind the values are unused room in the list and must not
    // show up in the answer.
    store.channels[1].levels[2] = {{-100, -200, 0, 0}, 2};
    const prop_address_t address = at(kMemberLevels, 2, 1);
    const prop::ValueType *vt = prop::findValueType(kModel, kLevels);
    ASSERT_NE(vt, nullptr);
    void *stored = nullptr;
    ASSERT_EQ(prop::locate(kModel, kLevels, address, &store, &stored), 0u);

    cmd_record_t answer{};
    ASSERT_EQ(prop::writeAnswer(*vt, &answer, address, stored), 0u);
    // The head ends in a big-endian length: 0, 4 for two values of two bytes. The values follow
    // with the high byte first, -100 as FF 9C and -200 as FF 38.
    const uint8_t expected[] = {0, 1, 0, 4, 0xFF, 0x9C, 0xFF, 0x38};
    ASSERT_EQ(answer.paramListLen, sizeof expected);
    EXPECT_EQ(std::memcmp(answer.paramList, expected, sizeof expected), 0);

    // Works on a copy, as the request is read over the stored value and then checked, while the
    // store itself stays as it was.
    Levels value = *static_cast<Levels *>(stored);
    constexpr cmd_limitNumber_t kLevel = cmd_limitRangeSigned(-9000, 0, 100);
    // One limit for the list: -9000 to 0 in steps of 100. The entry holds a pointer to kLevel, so
    // kLevel has to live as long as the limits are used.
    const prop::FieldLimit limits[] = {{prop::LimitKind::Number, &kLevel, nullptr, {4, 1}, prop::kNoFallback}};
    cmd_record_t request{};
    const uint8_t params[] = {0, 1, 0, 6, 0xFF, 0x38, 0x00, 0x64, 0xFE, 0x0C}; // -200, +100, -500
    std::memcpy(request.paramList, params, sizeof params);
    request.paramListLen = sizeof params;
    // The length 6 gives three values of two bytes, so the count grows from the stored 2 to 3.
    // Reading does not judge the values: +100 is taken in here and refused by the check that
    // follows.
    ASSERT_EQ(prop::readFields(*vt, &request, &value), 0u);
    EXPECT_EQ(value.count, 3);
    EXPECT_EQ(prop::checkFields(*vt, {limits, 1}, &value), uint32_t(eErr_flag_invalid)) << "+100 is above 0";
    // Only +100 lies outside the range and becomes 0, the upper end. A clamped value must then
    // pass the very check that refused it.
    prop::clampFields(*vt, {limits, 1}, address, &value);
    EXPECT_EQ(value.values[1], 0);
    EXPECT_EQ(prop::checkFields(*vt, {limits, 1}, &value), 0u);
}

// ---- the common setter ----

// The hardware step of VOLUME: stores and counts; the link step counts.
int g_applied = 0, g_linked = 0;
// In Callback mode the store is left to this function. Without the copy the volume would keep its
// old -1000 although the setter reports success. The 2 is the size of the int16_t volume.
uint32_t applyVolume(prop_address_t, void *stored, void *value, cmd_sendData_t *) {
    ++g_applied;
    std::memcpy(stored, value, 2);
    return 0;
}
// Reaches no partner and cannot fail, so the count alone tells whether the setter got as far as
// the link step.
uint32_t linkVolume(prop_address_t, const void *, void *, uint32_t, cmd_sendData_t *) {
    ++g_linked;
    return 0;
}
const prop::SetType kVolumeSet{
    kVolume, applyVolume, prop::StoreMode::Callback, linkVolume, 0, nullptr, nullptr, nullptr, nullptr, nullptr};
// There is no hardware step and no link, so the setter copies the value and marks it itself. With
// kOwnAccess the caller's level is held against the property's own: 40 may set a mute, 39 gets
// eErr_flag_access.
const prop::SetType kMuteSet{
    kMute, nullptr, prop::StoreMode::CopyMark, nullptr, prop::kOwnAccess, nullptr, nullptr, nullptr, nullptr, nullptr};

TEST(EngineModel, TheCommonSetterChecksOrClampsThenAppliesLinksAndAnswersAChange) {
    struct Case {
        const char *what;
        const prop::SetType *type;
        int32_t value;
        uint32_t clamp;
        uint32_t level;
        uint32_t result;
        int32_t stored;
        int applied, linked, marks, answers;
    };
    // Each case starts from volume -1000 and mute 0. With a step of 100, -550 is refused without
    // clamping and nothing is applied, linked or sent. With clamping, 300 becomes 0, which differs
    // from -1000 and so counts as a change. A refused value leaves the stored one as it was.
    const Case cases[] = {
        {"a new volume", &kVolumeSet, -500, 0, 10, 0, -500, 1, 1, 0, 1},
        {"the same volume", &kVolumeSet, -1000, 0, 10, 0, -1000, 0, 0, 0, 0},
        {"a volume off its step", &kVolumeSet, -550, 0, 10, eErr_flag_invalid, -1000, 0, 0, 0, 0},
        {"a volume clamped", &kVolumeSet, 300, 1, 10, 0, 0, 1, 1, 0, 1},
        {"a mute copied and marked", &kMuteSet, 1, 0, 40, 0, 1, 0, 0, 1, 1},
        {"a mute below its level", &kMuteSet, 1, 0, 39, eErr_flag_access, 0, 0, 0, 0, 0},
        {"a mute that is no flag", &kMuteSet, 2, 0, 40, eErr_flag_invalid, 0, 0, 0, 0, 0},
    };
    RecordingLink link;
    prop::setHostLink(&link);
    for (const Case &c : cases) {
        // A new store and zeroed counters for each case, since the expected numbers are those of a
        // single call and the change test depends on what was stored before.
        Store store{};
        store.channels[1].volume = -1000;
        g_applied = g_linked = g_marks = 0;
        link.sent.clear();
        cmd_sendData_t sd{};
        // Without this flag appended updates are accepted but never leave, and the answer counts
        // would all be 0.
        sd.updData.cfg.withUpdate = true;
        const prop::Source source{1, 1};
        ASSERT_EQ(prop::msgBegin(&sd, &source), 0u);
        cmd_record_t record{};
        record.address = at(kMemberVolume, 0, 1);
        record.code = c.type->code;
        prop::Work work; // zeroed: the change test compares whole records
        void *stored = nullptr;
        ASSERT_EQ(prop::locate(kModel, c.type->code, record.address, &store, &stored), 0u);
        std::memcpy(work.bytes, stored, c.type->code == kVolume ? 2 : 1);
        if (c.type->code == kVolume) {
            // The setter takes the value in the machine's own layout, as it lies in the store, and
            // not in the big-endian form of a request. Hence an int16_t is copied in whole.
            const int16_t v = int16_t(c.value);
            std::memcpy(work.bytes, &v, 2);
        } else {
            work.bytes[0] = uint8_t(c.value);
        }
        // The store is handed over next to the record because the setter finds the stored value by
        // the record's code and address. The level decides on access, and the last argument
        // chooses between clamping and refusing.
        EXPECT_EQ(prop::setValue(kSetModel, *c.type, work.bytes, &store, &record, c.level, &sd, c.clamp), c.result)
            << c.what;
        // Closes the level opened by msgBegin. It has to come before the messages are counted,
        // since an update waits in the context until the outermost level ends.
        properties_sendDataEnd(&sd);
        const int32_t now = c.type->code == kVolume ? store.channels[1].volume : store.channels[1].mute;
        EXPECT_EQ(now, c.stored) << c.what;
        EXPECT_EQ(g_applied, c.applied) << c.what;
        EXPECT_EQ(g_linked, c.linked) << c.what;
        EXPECT_EQ(g_marks, c.marks) << c.what;
        EXPECT_EQ(link.sent.size(), size_t(c.answers)) << c.what;
    }
    prop::setHostLink(nullptr);
}

// The two answer rules when the link step after a stored change fails: the
// device keeps the owner's update back; a model that announces every applied
// change announces it (each at once through its hook), and the partner's
// failure stays the result either way. An unchanged value that is applied
// (applyAlways) is announced only under the second rule.
uint32_t failingLink(prop_address_t, const void *, void *, uint32_t, cmd_sendData_t *) {
    return eErr_flag_failed;
}
int g_announced = 0;
uint32_t countAnnounce(cmd_record_t *, cmd_sendData_t *) {
    ++g_announced;
    return 0;
}

TEST(EngineModel, AnswerRulesOfAFailedLinkStepAndOfAnUnchangedValue) {
    // Same as kVolumeSet except for the link step. applyVolume has stored the value by the time
    // failingLink runs, so the call returns eErr_flag_failed and the store still holds -500.
    const prop::SetType failing{
        kVolume, applyVolume, prop::StoreMode::Callback, failingLink, 0, nullptr, nullptr, nullptr, nullptr, nullptr};
    // The hook countAnnounce takes the place of the common update and appends nothing to the
    // context. That is why these cases expect 0 sent messages even where a change is announced.
    const prop::SetModel everyApplied{&kModel, testLimits, testAccess, testMark, countAnnounce, true};
    struct Case {
        const char *what;
        const prop::SetModel *model;
        const prop::SetType *type;
        int16_t value;
        uint32_t applyAlways;
        uint32_t result;
        int sent, announced;
    };
    // The last two rows differ only in applyAlways: an unchanged -1000 is announced when it is
    // applied again and stays silent when it is not. The device model sends nothing in either of
    // its rows, once for the failed link and once for the missing change.
    const Case cases[] = {
        {"device: failed link, no update", &kSetModel, &failing, -500, 0, eErr_flag_failed, 0, 0},
        {"every applied: failed link, announced", &everyApplied, &failing, -500, 0, eErr_flag_failed, 0, 1},
        {"device: unchanged and applied, no update", &kSetModel, &kVolumeSet, -1000, 1, 0, 0, 0},
        {"every applied: unchanged and applied, announced", &everyApplied, &kVolumeSet, -1000, 1, 0, 0, 1},
        {"every applied: unchanged, not applied, silent", &everyApplied, &kVolumeSet, -1000, 0, 0, 0, 0},
    };
    RecordingLink link;
    prop::setHostLink(&link);
    for (const Case &c : cases) {
        Store store{};
        store.channels[1].volume = -1000;
        g_announced = g_applied = 0;
        link.sent.clear();
        cmd_sendData_t sd{};
        sd.updData.cfg.withUpdate = true;
        sd.updData.cfg.applyAlways = c.applyAlways;
        const prop::Source source{1, 1};
        ASSERT_EQ(prop::msgBegin(&sd, &source), 0u);
        cmd_record_t record{};
        record.address = at(kMemberVolume, 0, 1);
        record.code = kVolume;
        prop::Work work;
        std::memcpy(work.bytes, &c.value, 2);
        EXPECT_EQ(prop::setValue(*c.model, *c.type, work.bytes, &store, &record, 10, &sd, 0), c.result) << c.what;
        properties_sendDataEnd(&sd);
        // Holds for each case, the failed links included: a link failure does not roll back what
        // the hardware step stored.
        EXPECT_EQ(store.channels[1].volume, c.value) << c.what;
        EXPECT_EQ(g_announced, c.announced) << c.what;
        EXPECT_EQ(link.sent.size(), size_t(c.sent)) << c.what;
    }
    prop::setHostLink(nullptr);
}

// ---- links ----

TEST(EngineModel, TheLinkIndexFindsTheRowAValueTravelsWith) {
    // Each row lists the values of one channel that travel together, followed by their count and
    // the LINK address that owns the row. Both rows keep the same order of properties, which lets
    // a position found in one row be used in the other.
    const prop::FixedLinkRow<2> rows[] = {
        {{{at(kMemberVolume, 0, 0), kVolume}, {at(kMemberVolume, 0, 0), kMute}}, 2, at(kMemberVolume, 0, 0)},
        {{{at(kMemberVolume, 0, 1), kVolume}, {at(kMemberVolume, 0, 1), kMute}}, 2, at(kMemberVolume, 0, 1)},
    };
    // The index keeps referring to these rows instead of copying them, so they must outlive it.
    const prop::LinkIndex index(rows, 2);
    prop_linkPos_t pos{};
    // MUTE of channel 1 is the second entry of the second row, hence row 1 and entry 1. The same
    // address with kLevels matches nothing, as address and code must both agree.
    ASSERT_TRUE(index.findEntry(at(kMemberVolume, 0, 1), kMute, &pos));
    EXPECT_EQ(pos.row, 1);
    EXPECT_EQ(pos.entry, 1);
    EXPECT_FALSE(index.findEntry(at(kMemberVolume, 0, 1), kLevels, &pos));
    EXPECT_EQ(index.ownerRow(at(kMemberVolume, 5, 0)), 0) << "the member index of a LINK address is not looked at";
    // The member does count when looking for an owner: a LINK belongs to kMemberVolume, so the
    // levels member of the same channel owns no row and gives -1.
    EXPECT_EQ(index.ownerRow(at(kMemberLevels, 0, 0)), -1);
    const prop::LinkRow *owned = index.findOwner(at(kMemberVolume, 0, 1));
    ASSERT_NE(owned, nullptr);
    EXPECT_EQ(owned->entries, rows[1].entries) << "the index reads the model's own rows";
    // The partner's row names the same property at the same position.
    EXPECT_EQ(index.row(1).entries[pos.entry].code, kMute);
}

// ---- the send context ----

class SendContextTest : public ::testing::Test {
protected:
    void SetUp() override { prop::setHostLink(&link); }
    // The host link is a global pointer and the fixture owns the object behind it. It is cleared
    // here so that it does not point at a destroyed link after the test.
    void TearDown() override { prop::setHostLink(nullptr); }

    // One update entry of `paramBytes` parameter bytes (8 bytes of head on the wire).
    uint32_t append(cmd_sendData_t &sd, uint16_t paramBytes) {
        // The parameter bytes stay zero, since these tests look at sizes. An entry takes 8 +
        // paramBytes of the list, so 4 bytes count as 12.
        cmd_record_t r{};
        r.address = at(kMemberVolume, 0, 0);
        r.code = kVolume;
        r.paramListLen = paramBytes;
        return properties_sendDataAppend(&sd, &r);
    }
    RecordingLink link;
    const prop::Source source{0x12345678, 7};
};

TEST_F(SendContextTest, TheMessageLeavesWhenTheOutermostLevelCloses) {
    // Two levels are opened and two closed. The first end only steps back to the outer level, so
    // the entry is still waiting; the second end sends it with the source given to the first
    // msgBegin.
    cmd_sendData_t sd{};
    sd.updData.cfg.withUpdate = true;
    ASSERT_EQ(prop::msgBegin(&sd, &source), 0u);
    ASSERT_EQ(prop::msgBegin(&sd, nullptr), 0u) << "inner levels need no source";
    EXPECT_EQ(append(sd, 4), 0u);
    properties_sendDataEnd(&sd);
    EXPECT_TRUE(link.sent.empty());
    properties_sendDataEnd(&sd);
    ASSERT_EQ(link.sent.size(), 1u);
    EXPECT_EQ(link.sent[0].srcType, 0x12345678u);
    EXPECT_EQ(link.sent[0].srcIndex, 7);
    EXPECT_EQ(link.sent[0].dstType, 0u);
    // One entry: 8 bytes of head and 4 parameter bytes.
    EXPECT_EQ(link.sent[0].cmdListLen, 12u);

    // An empty message is not sent; a first level without a source is refused.
    cmd_sendData_t empty{};
    empty.updData.cfg.withUpdate = true;
    ASSERT_EQ(prop::msgBegin(&empty, &source), 0u);
    properties_sendDataEnd(&empty);
    EXPECT_EQ(link.sent.size(), 1u);
    // The refused begin opens no level. The append that follows therefore meets a closed context
    // and returns 256 as well.
    EXPECT_EQ(prop::msgBegin(&empty, nullptr), 256u);
    EXPECT_EQ(append(empty, 4), 256u) << "no level open";
}

TEST_F(SendContextTest, AnEntryThatWouldPassThe1384ByteListSendsThePendingMessageFirst) {
    struct Case {
        uint32_t reserve;
        uint16_t first;  // parameter bytes of the first entry
        uint16_t second; // of the second
        size_t sentBeforeEnd;
    };
    const Case cases[] = {
        {0, 1000, 368, 0}, // 1008 + 376 = 1384 fits exactly
        {0, 1000, 369, 1}, // 1385 does not
        {4, 1000, 364, 0}, // 1380 fits beside a 4-byte reserve
        {4, 1000, 365, 1}, // 1381 does not
    };
    for (const Case &c : cases) {
        link.sent.clear();
        cmd_sendData_t sd{};
        sd.updData.cfg.withUpdate = true;
        // The reserve is taken off the 1384 bytes a list may hold, so with 4 reserved the last
        // total that fits is 1380.
        sd.updData.cfg.reserve = c.reserve;
        ASSERT_EQ(prop::msgBegin(&sd, &source), 0u);
        ASSERT_EQ(append(sd, c.first), 0u);
        // When the two entries do not fit together, this call sends the first one and keeps the
        // second for the end. With 1000 and 369 parameter bytes that gives one message of 1008
        // bytes now and one of 377 later.
        ASSERT_EQ(append(sd, c.second), 0u);
        EXPECT_EQ(link.sent.size(), c.sentBeforeEnd) << c.reserve << "/" << c.second;
        properties_sendDataEnd(&sd);
        ASSERT_EQ(link.sent.size(), c.sentBeforeEnd + 1);
        uint32_t total = 0;
        for (const cmd_msg_t &m : link.sent) {
            EXPECT_LE(m.cmdListLen, 1384u - c.reserve);
            total += m.cmdListLen;
        }
        // No entry may be lost or sent twice when the list is split. The 16 is the two heads of 8
        // bytes: 1000 + 369 + 16 = 1385 over both messages.
        EXPECT_EQ(total, uint32_t(c.first + c.second + 16));
    }
}

TEST_F(SendContextTest, BeforeStartUpAndWithoutUpdatesNothingLeaves) {
    // The caller sees no error while the host is not running: append and end work as usual and the
    // message is dropped.
    link.running = false;
    cmd_sendData_t sd{};
    sd.updData.cfg.withUpdate = true;
    ASSERT_EQ(prop::msgBegin(&sd, &source), 0u);
    EXPECT_EQ(append(sd, 4), 0u);
    properties_sendDataEnd(&sd);
    EXPECT_TRUE(link.sent.empty());
    EXPECT_EQ(sd.updData.msg.cmdListLen, 0u) << "the dropped entries do not stay behind";

    link.running = true;
    // Here the host runs but withUpdate stays false. Append still reports success, so a setter
    // need not know whether updates are wanted.
    cmd_sendData_t quiet{};
    ASSERT_EQ(prop::msgBegin(&quiet, &source), 0u);
    EXPECT_EQ(append(quiet, 4), 0u);
    properties_sendDataEnd(&quiet);
    EXPECT_TRUE(link.sent.empty());
}

} // namespace

namespace {

// ---- the link step on the test model: the two channels form a stereo pair ----

const prop::FixedLinkRow<1> kPairRows[] = {
    {{{at(kMemberVolume, 0, 0), kVolume}}, 1, at(kMemberVolume, 0, 0)},
    {{{at(kMemberVolume, 0, 1), kVolume}}, 1, at(kMemberVolume, 0, 1)},
};
// Indexed by the channel of the owner: channel 0 names the volume of channel 1 and the other way
// round.
const uint32_t kPartnerOf[] = {at(kMemberVolume, 0, 1), at(kMemberVolume, 0, 0)};

// Built on the first call and kept from then on. kPairRows must stay in place just as long,
// because the index reads it directly.
const prop::LinkIndex &pairIndex() {
    static const prop::LinkIndex index(kPairRows, 2);
    return index;
}
// The channel is tested before it is used as an index, since both the store and kPartnerOf have
// two places. The partner list handed out is a pointer into kPartnerOf, which remains valid after
// the return.
bool pairState(uint32_t owner, void *store, prop::LinkState *out) {
    const uint8_t channel = prop_addressChannel(owner);
    if (channel > 1)
        return false;
    *out = {static_cast<Store *>(store)->channels[channel].linkEnabled != 0, &kPartnerOf[channel], 1};
    return true;
}
// Declared ahead because the calls form a ring: the link step reaches setOnPartner through
// kPairModel, and setOnPartner names the link step in its own set type.
uint32_t linkedVolume(prop_address_t address, const void *value, void *store, uint32_t level, cmd_sendData_t *sd);
// Gives the partner a full SET with clamping on, so a copied 300 is stored as 0 and not refused.
// As the type carries linkedVolume, the partner's link step runs too, and it is up to
// copyToPartners not to send the value back.
uint32_t setOnPartner(uint16_t, prop_address_t address, void *value, void *store, uint32_t level, cmd_sendData_t *sd) {
    const prop::SetType volume{
        kVolume, nullptr, prop::StoreMode::CopyNoMark, linkedVolume, 0, nullptr, nullptr, nullptr, nullptr, nullptr};
    cmd_record_t record{};
    record.address = address;
    record.code = kVolume;
    return prop::setValue(kSetModel, volume, value, store, &record, level, sd, 1);
}
const prop::LinkModel kPairModel{pairIndex, pairState, setOnPartner};
int g_linkSteps = 0;
// The counter makes the recursion visible. The 2 passed on is the size of a volume in bytes.
uint32_t linkedVolume(prop_address_t address, const void *value, void *store, uint32_t level, cmd_sendData_t *sd) {
    ++g_linkSteps;
    return prop::copyToPartners(kPairModel, kVolume, 2, address, value, store, level, sd);
}

TEST(EngineModel, AnEnabledLinkCopiesAChangeToThePartnerOnceClamped) {
    struct Case {
        bool enabled;
        int16_t value;
        int16_t partner; // the partner's volume afterwards
    };
    // Both channels start at -4000. With the link off, the partner keeps that value.
    const Case cases[] = {
        {true, -2000, -2000}, {false, -2000, -4000}, {true, 300, 0}, // the partner takes it clamped into its range
    };
    for (const Case &c : cases) {
        Store store{};
        store.channels[0].volume = -4000;
        store.channels[1].volume = -4000;
        store.channels[0].linkEnabled = store.channels[1].linkEnabled = c.enabled;
        g_linkSteps = 0;
        prop::Work work;
        std::memcpy(work.bytes, &c.value, 2);
        // Calls the link step directly, without the setter around it and without a send context,
        // so what changes in the store comes from the copy alone.
        EXPECT_EQ(linkedVolume(at(kMemberVolume, 0, 0), work.bytes, &store, 10, nullptr), 0u);
        EXPECT_EQ(store.channels[1].volume, c.partner) << c.enabled << " " << c.value;
        // The partner's own link step ran and did not echo back.
        EXPECT_EQ(g_linkSteps, c.enabled ? 2 : 1);
        EXPECT_EQ(store.channels[0].volume, -4000) << "the step copies, the setter stores";
    }
}

} // namespace

namespace {

// ---- defaults over the walk table ----

uint32_t testFactory(uint16_t code, prop_address_t, void *out, uint32_t size) {
    // The size is the caller's, so the object chosen for a code must be at least that large. kZero
    // is a single byte and serves the codes not named below, which must therefore be one byte
    // wide.
    static const Device kDeviceDefault{"dev"};
    static const int16_t kVolumeDefault = -9000;
    static const uint8_t kZero = 0;
    static const Levels kLevelsDefault{{-100, -100, -100, -100}, 4};
    const void *from = code == kName     ? static_cast<const void *>(&kDeviceDefault)
                       : code == kVolume ? static_cast<const void *>(&kVolumeDefault)
                       : code == kLevels ? static_cast<const void *>(&kLevelsDefault)
                                         : static_cast<const void *>(&kZero);
    std::memcpy(out, from, size);
    return 0;
}
// One set type is built for whatever code the walk brings, with no hardware or link step.
// kOwnAccess leaves it to the setter to refuse a property the level may not change, and clamping
// is off because a default is expected to be valid as it is.
uint32_t testApply(uint16_t code, prop_address_t address, void *value, void *store, uint32_t level,
                   cmd_sendData_t *sd) {
    const prop::SetType type{
        code,    nullptr, prop::StoreMode::CopyMark, nullptr, prop::kOwnAccess, nullptr, nullptr, nullptr,
        nullptr, nullptr};
    cmd_record_t record{};
    record.address = address;
    record.code = code;
    return prop::setValue(kSetModel, type, value, store, &record, level, sd, 0);
}
// The walk opens its own level through this function, which is why the test calls no msgBegin.
// Every update of the walk then gathers under that level.
uint32_t testBegin(cmd_sendData_t *sd, void *) {
    const prop::Source source{1, 1};
    return prop::msgBegin(sd, &source);
}
const prop::DefaultModel kDefaultModel{&kModel, testBegin, testFactory, testApply};

TEST(EngineModel, TheDefaultWalkRestoresEveryPropertyItMayChangeAndIsIdempotent) {
    RecordingLink link;
    prop::setHostLink(&link);
    Store store{};
    store.channels[0].mute = 1;
    store.channels[1].mute = 1;
    cmd_sendData_t sd{};
    sd.updData.cfg.withUpdate = true;

    // Level 10 may not change MUTE (40): skipped without the access flag.
    EXPECT_EQ(prop::setAllDefaults(kDefaultModel, &store, 10, &sd), 0u);
    EXPECT_STREQ(store.device.name, "dev");
    EXPECT_EQ(store.channels[1].volume, -9000);
    EXPECT_EQ(store.channels[1].levels[2].count, 4);
    EXPECT_EQ(store.channels[0].mute, 1);
    // The walk has to close the level it opened, or its message would never leave and the next
    // walk would start nested.
    EXPECT_EQ(sd.updData.nesting, 0u);
    ASSERT_EQ(link.sent.size(), 1u) << "one message for the whole walk";
    // name, 2 volumes, 6 level lists changed; mute refused; links already 0.
    int entries = 0;
    const uint8_t *cursor = link.sent[0].cmdList;
    uint32_t remaining = link.sent[0].cmdListLen;
    cmd_record_t r{};
    // Each successful read moves the cursor on and lowers the remaining length, so the loop ends
    // when the list is used up.
    while (cmd_readRecord(&cursor, &remaining, &r) == 0)
        ++entries;
    // 1 name + 2 volumes + 3 level lists on each of 2 channels = 9.
    EXPECT_EQ(entries, 9);

    // Level 40 is enough for MUTE, so this walk changes the two mutes left at 1. Its message is
    // thrown away below to leave the third walk an empty record to prove itself on.
    EXPECT_EQ(prop::setAllDefaults(kDefaultModel, &store, 40, &sd), 0u);
    EXPECT_EQ(store.channels[0].mute, 0);
    link.sent.clear();
    EXPECT_EQ(prop::setAllDefaults(kDefaultModel, &store, 40, &sd), 0u);
    EXPECT_TRUE(link.sent.empty()) << "a store holding every default changes nothing";
    prop::setHostLink(nullptr);
}

} // namespace

namespace {

// ---- the GET dispatcher ----

uint32_t storedVolume(cmd_sendData_t *, cmd_record_t *record, void *store) {
    // Finds the stored volume by the record's address and writes the answer into the same record.
    // An address without a property, such as channel 2, comes back as kGetNoSuchProperty.
    return prop::getStored(kModel, kVolume, record, store);
}
uint32_t silent(cmd_sendData_t *, cmd_record_t *, void *) {
    return prop::kGetNoAnswer;
}
// A code is answered only through an entry here. MUTE exists in the model and the store, yet
// without an entry it is reported as no such property.
const prop::GetEntry kGetEntries[] = {{kVolume, storedVolume}, {kLink, silent}};

TEST(EngineModel, GetAnswersStoredValuesThroughTheTableOfItsModel) {
    Store store{};
    store.channels[1].volume = -1234;
    struct Case {
        uint16_t code;
        prop_address_t address;
        uint32_t result;
    };
    const Case cases[] = {
        {kVolume, at(kMemberVolume, 0, 1), 0},
        {kVolume, at(kMemberVolume, 0, 2), prop::kGetNoSuchProperty}, // no such channel
        {kMute, at(kMemberVolume, 0, 1), prop::kGetNoSuchProperty},   // no handler
        {kLink, at(kMemberVolume, 0, 1), prop::kGetNoAnswer},
    };
    for (const Case &c : cases) {
        cmd_record_t record{};
        record.address = c.address;
        record.code = c.code;
        // The 2 is the number of table entries and must follow the table. No send context is
        // needed, as neither handler uses it.
        EXPECT_EQ(prop::handleGet({kGetEntries, 2}, nullptr, &record, &store), c.result) << c.code;
        if (c.result == 0) {
            // Two bytes of value, high byte first: -1234 is FB 2E.
            const uint8_t expected[] = {0, 1, 0, 2, 0xFB, 0x2E};
            ASSERT_EQ(record.paramListLen, sizeof expected);
            EXPECT_EQ(std::memcmp(record.paramList, expected, sizeof expected), 0);
        }
    }
}

} // namespace

namespace {

// ---- the SET dispatcher ----

const prop::SetType kNameSet{
    kName, nullptr, prop::StoreMode::CopyMark, nullptr, prop::kDeviceOnly, nullptr, nullptr, nullptr, nullptr, nullptr};
// A null result means the code cannot be set through this dispatcher, which then answers
// eErr_flag_error, as the MUTE case shows.
const prop::SetType *testTypeFor(uint16_t code) {
    return code == kVolume ? &kVolumeSet : code == kName ? &kNameSet : nullptr;
}
int g_special = 0;
uint32_t countSpecial(cmd_record_t *, void *, uint32_t, uint32_t, cmd_sendData_t *) {
    ++g_special;
    return 0;
}
const prop::SpecialSet kSpecialSets[] = {{kLink, countSpecial}};
// The 1 is the length of kSpecialSets and has to grow with it.
const prop::SetDispatch kDispatch{&kSetModel, kSpecialSets, 1, testTypeFor};

TEST(EngineModel, TheSetDispatcherReadsARequestOverTheStoredValue) {
    struct Case {
        uint16_t code;
        prop_address_t address;
        std::vector<uint8_t> params;
        uint32_t clamp;
        uint32_t result;
        int16_t volume; // channel 1 afterwards
    };
    // F8 30 is -2000 and 00 64 is +100. An empty list leaves the value read from the store, so the
    // SET succeeds with -1000 unchanged. In the short list the length says 9 but one byte follows,
    // which is refused before anything is stored.
    const Case cases[] = {
        {kVolume, at(kMemberVolume, 0, 1), {0, 1, 0, 2, 0xF8, 0x30}, 0, 0, -2000},
        {kVolume, at(kMemberVolume, 0, 1), {}, 0, 0, -1000},                                       // nothing carried
        {kVolume, at(kMemberVolume, 0, 1), {0, 1, 0, 2, 0x00, 0x64}, 0, eErr_flag_invalid, -1000}, // +100
        {kVolume, at(kMemberVolume, 0, 1), {0, 1, 0, 2, 0x00, 0x64}, 1, 0, 0},                     // clamped
        {kVolume, at(kMemberVolume, 0, 1), {0, 1, 0, 9, 0xF8}, 0, eErr_flag_length, -1000},        // list cut short
        {kVolume, at(kMemberVolume, 0, 7), {0, 1, 0, 2, 0xF8, 0x30}, 0, 1, -1000},                 // no such channel
        {kName, at(kMemberVolume, 0, 1), {0, 1, 0, 2, 'x', 0}, 0, eErr_flag_error, -1000},         // device only
        {kMute, at(kMemberVolume, 0, 1), {0, 1, 0, 1, 1}, 0, eErr_flag_error, -1000},              // not set here
    };
    for (const Case &c : cases) {
        Store store{};
        store.channels[1].volume = -1000;
        cmd_record_t record{};
        record.address = c.address;
        record.code = c.code;
        // An empty vector may give a null data pointer, which memcpy must not receive even for a
        // length of 0.
        if (!c.params.empty())
            std::memcpy(record.paramList, c.params.data(), c.params.size());
        record.paramListLen = uint16_t(c.params.size());
        EXPECT_EQ(prop::handleSet(kDispatch, &record, &store, c.clamp, 10, nullptr), c.result)
            << c.code << " clamp " << c.clamp << " params " << c.params.size();
        // Checked for refused requests as well: whatever the reason, a SET that fails leaves the
        // volume at -1000.
        EXPECT_EQ(store.channels[1].volume, c.volume) << c.code;
    }

    Store store{};
    cmd_record_t record{};
    record.code = kLink;
    EXPECT_EQ(prop::handleSet(kDispatch, &record, &store, 0, 10, nullptr), 0u);
    EXPECT_EQ(g_special, 1) << "a special code goes to its own path";
    record.code = kVolume;
    // One more than the list can hold. Such a length must be refused before the parameters are
    // read, or the reader would run past the end of the record's list.
    record.paramListLen = eCmd_paramListMax + 1;
    EXPECT_EQ(prop::handleSet(kDispatch, &record, &store, 0, 10, nullptr), uint32_t(eErr_flag_length));
}

} // namespace
