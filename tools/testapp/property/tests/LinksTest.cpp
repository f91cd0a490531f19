// Stereo-pair links of the test model: the link table against its rule, the
// LINK SET (limits, mirror, copy of the block) and the propagation of a
// changed value to the partner, with the recording hardware-apply table.
#include "testapp/tprop_links.hpp"
#include "testapp/tprop_model.hpp"
#include "testapp/tprop_set.hpp"
#include "testapp/tprop_setAt.hpp"
#include "testapp/tprop_tables.hpp"
#include "testapp/tset_defaults.hpp"

#include "RecordingHardware.hpp"
#include <properties/testing/ParamList.hpp>

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace {

using prop::testing::Params;
using tproptest::CallRecorder;

// Tests stereo links from the static table up to live changes. The LinkTable tests compare the
// table's rows with expected slot counts and its index with a plain scan. The Links tests send
// LINK requests through the dispatcher or change values through the set-at calls, then look at
// three places: the store, the list of announced updates and the CallRecorder's hardware calls.
// The recorder is shared static state, so link() clears it and the updates once a pair is linked,
// and later counts cover just the change under test. Partners are the channels ch and ch ^ 1.
constexpr uint8_t kLine = eCmd_channelType_INPUT_LINE;
constexpr uint8_t kDante = eCmd_channelType_INPUT_DANTE;
constexpr uint8_t kZone = eCmd_channelType_ZONE;

// The channel ends up in the lowest byte, which the masks 0xFFFFFF00 and 0xFF further down rely
// on.
constexpr uint32_t A(uint8_t g, uint8_t m, uint8_t mi, uint8_t ch) {
    return prop_addressMake(g, m, mi, ch);
}

TEST(LinkTable, RowsSlotsAndTemplatesFollowTheRule) {
    std::size_t slots = 0;
    std::map<std::pair<uint8_t, uint8_t>, std::set<uint32_t>> countsByGroupMember;
    std::set<std::pair<uint32_t, uint16_t>> pairs;
    for (const tprop_linkRow_t &row : tprop_linkTable) {
        slots += row.count;
        // Collects the different slot counts seen per group and member. A set with one element
        // later proves that the rows of that kind agree on their size.
        countsByGroupMember[{prop_addressGroup(row.owner), prop_addressMember(row.owner)}].insert(row.count);
        for (uint32_t s = 0; s < row.count; ++s) {
            // A row stays on its owner's channel; the other channel has a row of its own.
            EXPECT_EQ(prop_addressChannel(row.entries[s].address), prop_addressChannel(row.owner));
            // No address and code pair may stand in two rows, or a changed value would belong to
            // two links at once.
            EXPECT_TRUE(pairs.insert({row.entries[s].address, row.entries[s].code}).second) << "pair held twice";
        }
        // Slots past the count must carry code 0.
        for (uint32_t s = row.count; s < TPROP_LINK_SLOTS; ++s)
            EXPECT_EQ(row.entries[s].code, 0);
        // Slot i of the partner's row is the same property on the other channel.
        const prop::LinkRow *partner = tprop_linkIndex().findOwner(prop::stereoPartner(row.owner));
        // Fatal, because the lines below read through the pointer.
        ASSERT_NE(partner, nullptr);
        ASSERT_EQ(partner->count, row.count);
        for (uint32_t s = 0; s < row.count; ++s) {
            EXPECT_EQ(partner->entries[s].code, row.entries[s].code);
            // Equal apart from the channel byte. This is what lets a slot number found in one row
            // be used in the partner's row.
            EXPECT_EQ(partner->entries[s].address & 0xFFFFFF00u, row.entries[s].address & 0xFFFFFF00u);
        }
    }
    // The settings file walk in ModelTest.cpp counts the same 1158 LINK records: one row per link
    // record.
    EXPECT_EQ(tprop_linkTable.size(), 1158u);
    EXPECT_EQ(slots, 5946u);

    struct Template {
        uint8_t group, member;
        uint32_t count;
    };
    const Template templates[] = {
        {kLine, 10, 3},  {kDante, 10, 2}, {eCmd_channelType_OUTPUT_LINE, 10, 1},
        {kLine, 20, 3},  {kLine, 21, 9},  {eCmd_channelType_OUTPUT_DANTE, 22, 14},
        {kLine, 23, 24}, {kLine, 12, 2},  {kZone, 12, 2},
        {kLine, 25, 1},  {kLine, 43, 1},  {kZone, 32, 10},
        {kZone, 37, 1},  {kZone, 35, 1},  {kZone, 34, 1},
        {kZone, 38, 4},  {kZone, 39, 1},  {kZone, 21, 9},
    };
    // The subscript creates an empty set for a group and member without rows, so a missing
    // template fails the comparison instead of passing unnoticed.
    for (const Template &t : templates)
        EXPECT_EQ(countsByGroupMember[std::make_pair(t.group, t.member)], std::set<uint32_t>({t.count}))
            << int(t.group) << "/" << int(t.member);
    // The first and the last row, in the table's order.
    EXPECT_EQ(tprop_linkTable.front().owner, A(kLine, 10, 0, 0));
    // The member 10 link of a line input starts with an entry at member 11, the address of its
    // pre-gain.
    EXPECT_EQ(tprop_linkTable.front().entries[0].address, A(kLine, 11, 0, 0));
    EXPECT_EQ(tprop_linkTable.back().owner, A(eCmd_channelType_OUTPUT_OS, 25, 0, 1));
}

TEST(LinkTable, IndexFindsTheFirstMatchOfTheScan) {
    for (const tprop_linkRow_t &row : tprop_linkTable)
        for (uint32_t s = 0; s < row.count; ++s) {
            // Both lookups must agree on the row and on the entry within it, not just on whether
            // there is a match.
            prop_linkPos_t byIndex{}, byScan{};
            ASSERT_TRUE(tprop_linkIndex().findEntry(row.entries[s].address, row.entries[s].code, &byIndex));
            ASSERT_TRUE(tprop_findLinkScan(row.entries[s].address, row.entries[s].code, &byScan));
            EXPECT_EQ(byIndex.row, byScan.row);
            EXPECT_EQ(byIndex.entry, byScan.entry);
        }
    prop_linkPos_t pos{};
    // Channel 0 does have a member 12 row, but ANTI_PHASE is not among its entries, so the code
    // must take part in the match.
    EXPECT_FALSE(tprop_linkIndex().findEntry(A(kLine, 12, 0, 0), eCmd_code_ANTI_PHASE, &pos));
    EXPECT_FALSE(tprop_findLinkScan(A(kLine, 12, 0, 0), eCmd_code_ANTI_PHASE, &pos));
}

struct Links : tproptest::RecordingModel {
    tprop_ownAddress_t own{1, TPROP_DEVICE_TYPE};

    // Sends a LINK SET the way a client's request would arrive, with the switch as parameter 1 and
    // the partner's address as parameter 2. The dispatcher's status is handed back unchecked so
    // that refusals can be tested as well. The defaults, level 40 and flags 0x8000, are enough for
    // an accepted request.
    uint32_t setLink(uint32_t owner, uint8_t on, uint32_t partner, uint16_t level = 40, uint16_t flags = 0x8000) {
        tcmd_record_t r{};
        r.address = owner;
        r.code = eCmd_code_LINK;
        const Params p = Params().u8(1, on).u32(2, partner);
        std::memcpy(r.paramList, p.bytes.data(), p.bytes.size());
        // The list is copied into a fixed array inside the record, so its used length has to be
        // given separately.
        r.paramListLen = uint16_t(p.bytes.size());
        return tprop_dispatchRequest(&r, &own, store.get(), flags, level, 1, nullptr);
    }
    // Links ch with its partner, for example 6 with 7 or 3 with 2, and then forgets the calls and
    // updates this caused. A failed assertion leaves this helper only; the calling test goes on.
    void link(uint8_t group, uint8_t member, uint8_t ch) {
        ASSERT_EQ(setLink(A(group, member, 0, ch), 1, A(group, member, 0, uint8_t(ch ^ 1))), 0u);
        CallRecorder::reset();
        updates.clear();
    }
    // Returns a reference into the store, so it shows the record as it stands after the latest
    // request.
    const tprop_link_t &linkOf(uint32_t address) {
        tprop_link_t *p = nullptr;
        EXPECT_EQ(tprop_linkRecordPtr(address, store.get(), &p), 0u);
        return *p;
    }
};

TEST_F(Links, LinkSetRefusesAnythingButThePartner) {
    // A byte copy of the whole store: a refused request may not leave even a half-written link
    // behind.
    const std::vector<uint8_t> before(reinterpret_cast<uint8_t *>(store.get()),
                                      reinterpret_cast<uint8_t *>(store.get()) + sizeof *store);
    // The partner of 4 is 5, so 6 is refused.
    EXPECT_EQ(setLink(A(kLine, 10, 0, 4), 1, A(kLine, 10, 0, 6)), 16u);
    // The switch takes 0 or 1 only.
    EXPECT_EQ(setLink(A(kLine, 10, 0, 4), 2, A(kLine, 10, 0, 5)), 16u);
    // One level below the default 40 of the accepted requests, and answered with its own status.
    EXPECT_EQ(setLink(A(kLine, 10, 0, 4), 1, A(kLine, 10, 0, 5), 39), 128u);
    EXPECT_EQ(setLink(A(kZone, 10, 0, 4), 1, A(kZone, 10, 0, 5)), 1u); // no such link key
    EXPECT_EQ(std::memcmp(before.data(), store.get(), before.size()), 0);
    EXPECT_TRUE(updates.empty());
}

TEST_F(Links, SwitchingOnMirrorsAndCopiesTheOwnersBlock) {
    // The owner is the odd channel here, so the copy must run from the channel named in the
    // request to its partner, not from the lower channel to the higher.
    store->inputLine[5].gain = 1200;
    store->inputLine[5].preGain = 3400;
    store->inputLine[5].volume = -2000; // another block: stays
    EXPECT_EQ(setLink(A(kLine, 10, 0, 5), 1, A(kLine, 10, 0, 4)), 0u);
    EXPECT_EQ(linkOf(A(kLine, 10, 0, 5)).enabled, 1);
    EXPECT_EQ(linkOf(A(kLine, 10, 0, 5)).address[0], A(kLine, 10, 0, 4));
    EXPECT_EQ(linkOf(A(kLine, 10, 0, 4)).enabled, 1);
    EXPECT_EQ(linkOf(A(kLine, 10, 0, 4)).address[0], A(kLine, 10, 0, 5));
    EXPECT_EQ(linkOf(A(kLine, 10, 0, 4)).count, 1);
    EXPECT_EQ(store->inputLine[4].gain, 1200);
    EXPECT_EQ(store->inputLine[4].preGain, 3400);
    EXPECT_NE(store->inputLine[4].volume, -2000);
    // The AGC_NG value was not touched by the test, yet it belongs to the linked block and is
    // applied for the partner too.
    EXPECT_TRUE(CallRecorder::called(eCmd_code_AGC_NG, A(kLine, 10, 0, 4)));
    // The partner's mirror first, the owner's answer last; one mirror only.
    ASSERT_GE(updates.size(), 2u);
    EXPECT_EQ(updates.front(), std::make_pair(A(kLine, 10, 0, 4), uint16_t(eCmd_code_LINK)));
    EXPECT_EQ(updates.back(), std::make_pair(A(kLine, 10, 0, 5), uint16_t(eCmd_code_LINK)));
    // One LINK call per channel: the mirrored record does not mirror back.
    EXPECT_EQ(CallRecorder::count(eCmd_code_LINK), 2);

    // Off switches the partner off and copies nothing.
    CallRecorder::reset();
    // Written straight into the store, so nothing propagates. Had switching off copied the block,
    // channel 4 would change from 1200 to 600.
    store->inputLine[5].gain = 600;
    EXPECT_EQ(setLink(A(kLine, 10, 0, 5), 0, A(kLine, 10, 0, 4)), 0u);
    EXPECT_EQ(linkOf(A(kLine, 10, 0, 4)).enabled, 0);
    EXPECT_EQ(store->inputLine[4].gain, 1200);
    EXPECT_EQ(CallRecorder::count(eCmd_code_GAIN), 0);
}

TEST_F(Links, ThePartnersLinkBackIsAnnouncedOutsideTheRequest) {
    store->inputLine[5].gain = 1200;
    // A request of sequence 0x123: the owner answers with it; the partner's
    // link-back and the values copied to it are set-at changes (sequence 0).
    EXPECT_EQ(setLink(A(kLine, 10, 0, 5), 1, A(kLine, 10, 0, 4), 40, 0x8000 | 0x123), 0u);
    // The two lists run in parallel: updateFlags[i] belongs to updates[i].
    ASSERT_EQ(updates.size(), updateFlags.size());
    // The link back, at least one copied value and the owner's answer.
    ASSERT_GE(updates.size(), 3u);
    EXPECT_EQ(updates.front(), std::make_pair(A(kLine, 10, 0, 4), uint16_t(eCmd_code_LINK)));
    // Stops before the last update, which is the owner's and is checked after the loop.
    for (size_t i = 0; i + 1 < updates.size(); ++i) {
        EXPECT_EQ(updates[i].first & 0xFFu, 4u) << "update " << i << " is not the partner's";
        // The low 12 bits hold the sequence; 0x8000 lies outside them.
        EXPECT_EQ(updateFlags[i] & 0x0FFF, 0) << "update " << i << " of code " << updates[i].second;
    }
    EXPECT_EQ(updates.back(), std::make_pair(A(kLine, 10, 0, 5), uint16_t(eCmd_code_LINK)));
    EXPECT_EQ(updateFlags.back() & 0x0FFF, 0x123);
}

TEST_F(Links, ForcedVolumeReachesThePartnerOnceEachWay) {
    link(kLine, 12, 0);
    tcmd_record_t r{};
    r.address = A(kLine, 12, 0, 0);
    r.code = eCmd_code_VOLUME;
    const Params p = Params().u16(1, uint16_t(int16_t(-1550)));
    std::memcpy(r.paramList, p.bytes.data(), p.bytes.size());
    r.paramListLen = uint16_t(p.bytes.size());
    EXPECT_EQ(tprop_dispatchRequest(&r, &own, store.get(), 0x6000, 40, 1, nullptr), 0u);
    // -1550 is stored as -1600 on both channels: the partner receives the value as the owner
    // stored it, not as the request gave it.
    EXPECT_EQ(store->inputLine[0].volume, -1600);
    EXPECT_EQ(store->inputLine[1].volume, -1600);
    EXPECT_EQ(CallRecorder::count(eCmd_code_VOLUME), 2);

    CallRecorder::reset();
    // Now the other way, from channel 1 to channel 0.
    const int16_t v = -3000;
    EXPECT_EQ(tprop_setVolumeAt(A(kLine, 12, 0, 1), &v, store.get(), 40, 1, nullptr), 0u);
    EXPECT_EQ(store->inputLine[0].volume, -3000);
    EXPECT_EQ(CallRecorder::count(eCmd_code_VOLUME), 2);

    // A propagation that runs stops every other: the set-at wrappers it calls
    // do not propagate again (two calls above, not three).
    uint16_t slot = 0;
    tprop_link_t *record = nullptr;
    EXPECT_EQ(tprop_findLink(A(kLine, 12, 0, 0), eCmd_code_VOLUME, store.get(), &slot, &record), 0u);
    EXPECT_EQ(slot, 0);
    // 32 stands for both ways of having no active link: here the code is in no entry, and in the
    // next lookup the entry exists but the pair 2 and 3 was never switched on.
    EXPECT_EQ(tprop_findLink(A(kLine, 12, 0, 0), eCmd_code_ANTI_PHASE, store.get(), &slot, &record), 32u);
    EXPECT_EQ(tprop_findLink(A(kLine, 12, 0, 2), eCmd_code_VOLUME, store.get(), &slot, &record), 32u);
}

TEST_F(Links, OnlyTheOwnLinkAndTheLinkedBlockMove) {
    // Channel 3's VOLUME link is on (switched on from 3), then channel 2's own
    // record switched off by hand: a change on 2 stays on 2.
    link(kLine, 12, 3);
    // Set directly, so channel 3's record stays on. The changed channel's own record decides
    // whether its value moves.
    store->inputLine[2].volumeLink.enabled = 0;
    const int16_t v = -2500;
    EXPECT_EQ(tprop_setVolumeAt(A(kLine, 12, 0, 2), &v, store.get(), 40, 1, nullptr), 0u);
    EXPECT_NE(store->inputLine[3].volume, -2500);

    // Only the member-20 filter block is linked.
    link(kLine, 20, 6);
    const uint8_t off = 0;
    // Starting from the stored value and flipping one field makes sure that the set brings a real
    // change.
    tcmd_filter_t band = store->inputLine[6].filter[1];
    band.f1 = band.f1 ? 0 : 1;
    tcmd_filter_t wave = store->inputLine[6].waveTune[0];
    wave.f1 = wave.f1 ? 0 : 1;
    EXPECT_EQ(tprop_setEnableAt(A(kLine, 20, 0, 6), &off, store.get(), 40, 1, nullptr), 0u);
    EXPECT_EQ(tprop_setFilterAt(A(kLine, 20, 1, 6), &band, store.get(), 40, 1, nullptr), 0u);
    EXPECT_EQ(tprop_setFilterAt(A(kLine, 21, 0, 6), &wave, store.get(), 40, 1, nullptr), 0u);
    const int16_t g = 500;
    // Of these four changes on channel 6, the enable and the band belong to the member 20 link;
    // the wave tune filter and the gain belong to links that are still off.
    EXPECT_EQ(tprop_setGainAt(A(kLine, 10, 0, 6), &g, store.get(), 40, 1, nullptr), 0u);
    EXPECT_EQ(store->inputLine[7].filterEnable, 0);
    EXPECT_EQ(std::memcmp(&store->inputLine[7].filter[1], &band, sizeof band), 0);
    EXPECT_NE(store->inputLine[7].waveTune[0].f1, wave.f1);
    EXPECT_NE(store->inputLine[7].gain, 500);
}

TEST_F(Links, GainBlockOfLineAndDanteInputs) {
    struct Case {
        uint8_t group;
        // Whether a GAIN at member 11 reaches the partner. Line inputs have that address and a
        // third slot for it in their member 10 row; Dante rows have two slots.
        bool preGainMoves;
    };
    for (const Case c : {Case{kLine, true}, Case{kDante, false}}) {
        link(c.group, 10, 0);
        const int16_t gain = 1500, pre = 3400;
        EXPECT_EQ(tprop_setGainAt(A(c.group, 10, 0, 0), &gain, store.get(), 40, 1, nullptr), 0u);
        EXPECT_TRUE(CallRecorder::called(eCmd_code_GAIN, A(c.group, 10, 0, 1)));
        CallRecorder::reset();
        // The status is only printed on failure, since a Dante input has no GAIN at member 11 and
        // the call cannot be expected to succeed for both cases.
        const uint32_t r = tprop_setGainAt(A(c.group, 11, 0, 0), &pre, store.get(), 40, 1, nullptr);
        EXPECT_EQ(CallRecorder::called(eCmd_code_GAIN, A(c.group, 11, 0, 1)), c.preGainMoves) << int(c.group) << r;
        tcmd_agcNg_t agc{};
        tcmd_agcNg_t *stored = nullptr;
        ASSERT_EQ(tprop_agcNgPtr(A(c.group, 10, 0, 0), store.get(), &stored), 0u);
        // Works on a copy, so that the store still holds the old value when the set call compares
        // or replaces it.
        agc = *stored;
        agc.f1 = agc.f1 ? 0 : 1;
        CallRecorder::reset();
        EXPECT_EQ(tprop_setAgcNgAt(A(c.group, 10, 0, 0), &agc, store.get(), 40, 1, nullptr), 0u);
        EXPECT_TRUE(CallRecorder::called(eCmd_code_AGC_NG, A(c.group, 10, 0, 1)));
    }
}

TEST_F(Links, AFailingPartnerIsReturnedWhileTheOwnerIsAnnounced) {
    link(kZone, 12, 8);
    // Makes the hardware call for the partner, channel 9, fail with 1024.
    CallRecorder::failAt[A(kZone, 12, 0, 9)] = 1024;
    const int16_t v = -1000;
    EXPECT_EQ(tprop_setVolumeAt(A(kZone, 12, 0, 8), &v, store.get(), 40, 1, nullptr), 1024u);
    // The owner's change is not rolled back. The partner keeps its old value and is not announced,
    // so the single update is the owner's.
    EXPECT_EQ(store->zone[8].volume, -1000);
    EXPECT_NE(store->zone[9].volume, -1000);
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(updates[0], std::make_pair(A(kZone, 12, 0, 8), uint16_t(eCmd_code_VOLUME)));
}

TEST(LinkRecords, AcceptedLinkKeys) {
    auto store = std::make_unique<tprop_store_t>();
    tprop_link_t *p = nullptr;
    EXPECT_EQ(tprop_linkRecordPtr(A(kZone, 39, 0, 31), store.get(), &p), 0u);
    EXPECT_NE(p, nullptr);
    // Starts from a valid pointer to show that a refusal leaves the out pointer as it was.
    tprop_link_t *q = p;
    EXPECT_EQ(tprop_linkRecordPtr(A(kZone, 10, 0, 31), store.get(), &q), 1u);
    EXPECT_EQ(q, p);
    const cmd_limitLink_t *limit = nullptr;
    EXPECT_EQ(tprop_limitsGroup20(31, 39, &limit), 0u);
    EXPECT_EQ(tprop_limitsGroup48(63, 43, &limit), 0u);
    // Group 0x48 has channels 0 to 63. The limit lookup refuses channel 64 with 16, where the
    // record lookup above answers 1.
    EXPECT_EQ(tprop_limitsGroup48(64, 43, &limit), 16u);
    const tprop_link_t *def = nullptr;
    ASSERT_EQ(tprop_defaultLinkOf(A(kDante, 23, 5, 63), &def), 0u);
    EXPECT_EQ(def->enabled, 0);
    // The default names the stereo partner, 62 for 63, but stays off. The member index 5 of the
    // question does not appear in the partner's address, which has 0.
    EXPECT_EQ(def->address[0], A(kDante, 23, 0, 62));
    EXPECT_EQ(def->count, 1);
}

} // namespace
