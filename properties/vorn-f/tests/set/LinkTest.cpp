// Links between the channels of a stereo pair: the table, the limits and
// defaults, the LINK worker and the copies to the partner channel.

#include "SetFixture.hpp"

#include "ListReader.hpp"

#include "properties/set/LinkTable.hpp"

#include <map>
#include <set>

namespace {

// Checks how a value set on one channel reaches its stereo partner. The table tests verify
// prop_linkTable and its index, where each row names an owner and the properties its link carries;
// the limit tests verify that a link may name just the partner channel. The LinkTest cases then
// send SET requests through the fixture and count callbacks, updates and stored values on both
// channels. Most cases enable a link first and call clearTraces, so that the counts cover the step
// under test alone.
constexpr uint8_t ZONE = 0x20, IN_LINE = 0x44, IN_DANTE = 0x48, IN_GEN = 0x4D, OUT_DANTE = 0x68;
constexpr uint8_t M_GAIN = 10, M_PRE_GAIN = 11, M_VOLUME = 12, M_MIXER = 32, M_SCENE = 33, M_VU = 43, M_COMPRESSOR = 39;

// Each address and code pair may appear in one row only, so a changed value has a single link to
// consult. The per-code counts below add up to the 4060 entries.
TEST(LinkTable, HoldsTheStatedRowsAndEntries) {
    EXPECT_EQ(prop_linkTable.size(), 1158u);
    std::map<uint16_t, int> byCode;
    std::set<std::pair<uint32_t, uint16_t>> pairs;
    std::set<uint32_t> owners;
    size_t entries = 0;
    for (const prop_linkRow_t &row : prop_linkTable) {
        // These are ASSERTs because the count bounds the loop below; a count above 14 would read
        // past the entries of the row.
        ASSERT_GE(row.count, 1u);
        ASSERT_LE(row.count, 14u);
        EXPECT_TRUE(owners.insert(row.owner).second);
        for (uint32_t k = 0; k < row.count; ++k) {
            const prop_linkEntry_t &e = row.entries[k];
            EXPECT_EQ(prop_addressChannel(e.address), prop_addressChannel(row.owner));
            EXPECT_EQ(prop_addressGroup(e.address), prop_addressGroup(row.owner));
            EXPECT_TRUE(pairs.insert({e.address, e.code}).second) << std::hex << e.address << " " << e.code;
            ++byCode[e.code];
            ++entries;
        }
        // Slots behind the count must stay zero, so leftovers cannot be mistaken for entries.
        for (uint32_t k = row.count; k < 14; ++k) {
            EXPECT_EQ(row.entries[k].address, 0u);
            EXPECT_EQ(row.entries[k].code, 0u);
        }
    }
    EXPECT_EQ(entries, 4060u);
    const std::map<uint16_t, int> expected = {{4001, 392},  {5000, 288}, {5001, 32}, {6000, 376}, {6001, 114},
                                              {6002, 114},  {6005, 82},  {6006, 32}, {6007, 32},  {6008, 82},
                                              {6200, 2110}, {6400, 164}, {6600, 82}, {6601, 32},  {6602, 128}};
    EXPECT_EQ(byCode, expected);

    const prop_linkRow_t &first = prop_linkTable[0];
    // An address packs group, member, member index and channel into one byte each: 0x440A0000 is
    // group 0x44, member 10, index 0, channel 0.
    EXPECT_EQ(first.owner, 0x440A0000u);
    ASSERT_EQ(first.count, 3u);
    EXPECT_EQ(first.entries[0].address, 0x440B0000u);
    EXPECT_EQ(first.entries[0].code, 6000);
    EXPECT_EQ(first.entries[1].address, 0x440A0000u);
    EXPECT_EQ(first.entries[2].code, 6005);
}

// Looks up each row and entry through the index and expects the position a plain scan gives, so a
// table change that leaves the index behind shows up here.
TEST(LinkTable, IndexAgreesWithAScan) {
    for (size_t r = 0; r < prop_linkTable.size(); ++r) {
        const prop_linkRow_t &row = prop_linkTable[r];
        // OR with 0x0300 puts 3 into the member index byte, and the owner must still be found.
        EXPECT_EQ(prop_linkOwnerRow(row.owner | 0x0300), int32_t(r)) << "member index is ignored";
        for (uint32_t k = 0; k < row.count; ++k) {
            prop_linkPos_t pos{};
            ASSERT_TRUE(prop_linkFindEntry(row.entries[k].address, row.entries[k].code, &pos));
            EXPECT_EQ(pos.row, r);
            EXPECT_EQ(pos.entry, k);
        }
    }
    prop_linkPos_t pos{};
    EXPECT_FALSE(prop_linkFindEntry(0x44000000, 8100, &pos)); // PHANTOM travels with no link
    EXPECT_EQ(prop_linkFindOwner(prop_addressMake(IN_GEN, M_GAIN, 0, 0)), nullptr);
}

// The partner is the other channel of an even and odd pair: zone 4 goes with 5 and input 63 with
// 62. Channel 64, or a member that owns no link, gives 16.
TEST(LinkLimits, LookupsAndDefaults) {
    const cmd_limitLink_t *limit = nullptr;
    ASSERT_EQ(properties_getLinkLimitsZone(4, M_MIXER, &limit), 0u);
    EXPECT_EQ(static_cast<const uint32_t *>(limit->address.pOptions)[0], prop_addressMake(ZONE, M_MIXER, 0, 5));
    EXPECT_EQ(limit->address.max, 1u);
    EXPECT_EQ(limit->count.minCount, 1u);
    EXPECT_EQ(limit->count.maxCount, 1u);
    ASSERT_EQ(properties_getLinkLimitsInputDante(63, M_VU, &limit), 0u);
    EXPECT_EQ(static_cast<const uint32_t *>(limit->address.pOptions)[0], prop_addressMake(IN_DANTE, M_VU, 0, 62));
    EXPECT_EQ(properties_getLinkLimitsInputDante(64, M_GAIN, &limit), 16u);
    EXPECT_EQ(properties_getLinkLimitsZone(3, M_GAIN, &limit), 16u);

    const prop_link_t *link = nullptr;
    EXPECT_EQ(properties_getDefaultLink(prop_addressMake(IN_GEN, M_GAIN, 0, 0), &link), 16u);
    // Pre-gain is carried by the gain link and owns none itself, so it has no default link.
    EXPECT_EQ(properties_getDefaultLink(prop_addressMake(IN_LINE, M_PRE_GAIN, 0, 0), &link), 16u);
    // The member index 1 of the request is dropped: the default link names index 0 of channel 6,
    // the partner of channel 7.
    ASSERT_EQ(properties_getDefaultLink(prop_addressMake(IN_LINE, M_GAIN, 1, 7), &link), 0u);
    EXPECT_EQ(link->enabled, 0);
    EXPECT_EQ(link->count, 1);
    EXPECT_EQ(link->addresses[0], prop_addressMake(IN_LINE, M_GAIN, 0, 6));
    ASSERT_EQ(properties_getDefaultLink(prop_addressMake(OUT_DANTE, M_COMPRESSOR, 0, 1), &link), 0u);
    EXPECT_EQ(link->addresses[0], prop_addressMake(OUT_DANTE, M_COMPRESSOR, 0, 0));
}

class LinkTest : public SetTest {
protected:
    uint32_t setLink(uint8_t group, uint8_t member, uint8_t channel, uint8_t enabled, uint32_t clamp = 0) {
        const prop_address_t own = addr(group, member, 0, channel);
        // XOR with 1 flips the lowest bit, so 2 gives 3 and 3 gives 2.
        const prop_address_t partner = addr(group, member, 0, uint8_t(channel ^ 1));
        return set(own, 10005, Params().u8(1, enabled).arr32(2, {partner}), clamp, 40);
    }
};

TEST_F(LinkTest, EnablingMirrorsThePartnerAndPushesValues) {
    const prop_address_t gain0 = addr(IN_LINE, M_GAIN, 0, 0), gain1 = addr(IN_LINE, M_GAIN, 0, 1);
    // The two gains must differ before the link is enabled, otherwise the push to the partner
    // would leave nothing to see.
    ASSERT_EQ(set(gain0, 6000, Params().u16(1, -1000), 0, 10), 0u);
    EXPECT_EQ(store->inputLine[1].gain, 0) << "a disabled link copies nothing";
    clearTraces();

    ASSERT_EQ(setLink(IN_LINE, M_GAIN, 0, 1), 0u);
    EXPECT_EQ(store->inputLine[0].gainLink.enabled, 1);
    EXPECT_EQ(store->inputLine[1].gainLink.enabled, 1);
    EXPECT_EQ(store->inputLine[1].gainLink.addresses[0], gain0);
    EXPECT_EQ(Recorder::count(10005), 2) << "the partner's link is set once and does not bounce back";
    EXPECT_EQ(store->inputLine[1].gain, -1000);
    EXPECT_TRUE(Recorder::called(6000, gain1));
    EXPECT_EQ(updatesFor(10005, gain0), 1);
    EXPECT_EQ(updatesFor(10005, gain1), 1);
    EXPECT_EQ(updatesFor(6000, gain1), 1);
    // The partner's answer: tag 1 enabled, tag 2 one address naming this block.
    for (const cmd_record_t &r : updates()) {
        // These checks run just when the partner's update is found, which the count of 1 above
        // already guarantees.
        if (r.code == 10005 && r.address == gain1) {
            const std::vector<Param> params = readParams(r);
            ASSERT_EQ(params.size(), 2u);
            EXPECT_EQ(params[0].tag, 1);
            EXPECT_EQ(params[0].be(0, 1), 1u);
            EXPECT_EQ(params[1].tag, 2);
            ASSERT_EQ(params[1].data.size(), 4u);
            EXPECT_EQ(params[1].be(0, 4), gain0);
        }
    }
}

TEST_F(LinkTest, ValuesTravelWithAnEnabledLink) {
    ASSERT_EQ(setLink(IN_LINE, M_GAIN, 0, 1), 0u);
    clearTraces();
    const prop_address_t gain0 = addr(IN_LINE, M_GAIN, 0, 0), gain1 = addr(IN_LINE, M_GAIN, 0, 1);
    ASSERT_EQ(set(gain0, 6000, Params().u16(1, -500), 0, 10), 0u);
    EXPECT_EQ(store->inputLine[1].gain, -500);
    EXPECT_EQ(Recorder::count(6000), 2);
    EXPECT_EQ(updatesFor(6000, gain0), 1);
    EXPECT_EQ(updatesFor(6000, gain1), 1);

    // Pre-gain and AGC travel with the gain link; phantom power does not.
    ASSERT_EQ(set(addr(IN_LINE, M_PRE_GAIN, 0, 0), 6000, Params().u16(1, 4000), 0, 10), 0u);
    EXPECT_EQ(store->inputLine[1].preGain, 4000);
    ASSERT_EQ(set(gain0, 6005, Params().u8(1, 1), 0, 10), 0u);
    EXPECT_EQ(store->inputLine[1].agcNg.agcEnabled, 1);
    ASSERT_EQ(set(addr(IN_LINE, 0, 0, 0), 8100, Params().u8(1, 1), 0, 10), 0u);
    EXPECT_EQ(store->inputLine[1].phantom, 0);

    // Setting the partner copies back the other way, once.
    clearTraces();
    // Two calls are the requested channel and its partner. A third would mean that the copy had
    // been sent back.
    ASSERT_EQ(set(gain1, 6000, Params().u16(1, -1500), 0, 10), 0u);
    EXPECT_EQ(store->inputLine[0].gain, -1500);
    EXPECT_EQ(Recorder::count(6000), 2);
}

// A volume link carries mute too, and a mixer link carries the route and the scenes. For scenes
// the member index is kept: scene 7 of zone 5 lands in scene 7 of zone 4.
TEST_F(LinkTest, ZoneLinksCarryTheirCompanions) {
    ASSERT_EQ(setLink(ZONE, M_VOLUME, 2, 1), 0u);
    ASSERT_EQ(set(addr(ZONE, M_VOLUME, 0, 2), 6002, Params().u8(1, 1), 0, 10), 0u);
    EXPECT_EQ(store->zone[3].mute, 1);

    ASSERT_EQ(setLink(ZONE, M_MIXER, 5, 1), 0u);
    ASSERT_EQ(set(addr(ZONE, M_MIXER, 0, 5), 5001, Params().u8(1, 3), 0, 10), 0u);
    EXPECT_EQ(store->zone[4].route, 3);
    ASSERT_EQ(set(addr(ZONE, M_SCENE, 7, 5), 5000, Params().arr16(1, {-100}), 0, 40), 0u);
    EXPECT_EQ(store->zone[4].scenes[7].gains[0], -100);
}

TEST_F(LinkTest, PartnerClampsToItsOwnRange) {
    // The fields are enabled, max, min and step. Zone ranges start at record 87, so zone 1 uses
    // record 88.
    store->limitsRangeSigned[87 + 1] = {1, -2000, -9000, 100}; // zone index 1
    ASSERT_EQ(setLink(ZONE, M_VOLUME, 0, 1), 0u);
    // The request itself does not clamp, yet the copy does: 0 is stored for zone 0 and becomes
    // -2000 for zone 1, and the result is still 0.
    ASSERT_EQ(set(addr(ZONE, M_VOLUME, 0, 0), 6001, Params().u16(1, 0), 0, 10), 0u);
    EXPECT_EQ(store->zone[0].volume, 0);
    EXPECT_EQ(store->zone[1].volume, -2000);
}

TEST_F(LinkTest, LinkLimitsCheckedOrClamped) {
    const prop_address_t own = addr(IN_LINE, M_GAIN, 0, 0);
    const auto before = std::make_unique<prop_settings_t>(*store);
    // Tag 2 with no data is an array of zero addresses, which breaks the minimum count of 1.
    EXPECT_EQ(set(own, 10005, Params().raw(0, 2, {}).u8(1, 1), 0, 40), 16u); // count 0
    EXPECT_EQ(set(own, 10005, Params().arr32(2, {0x20000000}), 0, 40), 16u); // not the partner
    EXPECT_EQ(set(own, 10005, Params().u8(1, 1), 0, 39), 128u);
    EXPECT_EQ(std::memcmp(before.get(), store.get(), sizeof *store), 0);

    // Forced, the same lists are repaired: the count goes back to 1 and the foreign address is
    // replaced by the partner's.
    EXPECT_EQ(set(own, 10005, Params().raw(0, 2, {}).u8(1, 0), 1, 40), 0u);
    EXPECT_EQ(store->inputLine[0].gainLink.count, 1);
    EXPECT_EQ(set(own, 10005, Params().arr32(2, {0x20000000}), 1, 40), 0u);
    EXPECT_EQ(store->inputLine[0].gainLink.addresses[0], addr(IN_LINE, M_GAIN, 0, 1));
}

// Links are disabled by default, so this SET changes nothing. The requester gets its answer, but
// neither the callback nor the partner is involved.
TEST_F(LinkTest, RepeatingTheStoredLinkOnlyAnswers) {
    const prop_address_t own = addr(IN_DANTE, M_VU, 0, 9);
    EXPECT_EQ(setLink(IN_DANTE, M_VU, 9, 0), 0u);
    EXPECT_EQ(Recorder::count(10005), 0);
    EXPECT_EQ(updatesFor(10005, own), 1);
    EXPECT_EQ(updates().size(), 1u);
}

TEST_F(LinkTest, DisablingMirrorsButPushesNothing) {
    ASSERT_EQ(setLink(IN_LINE, M_VOLUME, 2, 1), 0u);
    // The direct write creates a difference that a push would reveal: channel 3 must keep 0 and
    // not take over -3000.
    store->inputLine[2].volume = -3000; // differs from the partner without a SET
    clearTraces();
    ASSERT_EQ(setLink(IN_LINE, M_VOLUME, 2, 0), 0u);
    EXPECT_EQ(store->inputLine[3].volumeLink.enabled, 0);
    EXPECT_EQ(Recorder::count(6001), 0);
    EXPECT_EQ(store->inputLine[3].volume, 0);
}

TEST_F(LinkTest, FailingPartnerIsReported) {
    ASSERT_EQ(setLink(IN_LINE, M_GAIN, 4, 1), 0u);
    // The failure is armed after the link is enabled, because the partner's mirrored link is
    // applied at this same address and would fail as well.
    Recorder::failAt[addr(IN_LINE, M_GAIN, 0, 5)] = 1024;
    clearTraces();
    const auto gain = addr(IN_LINE, M_GAIN, 0, 4);
    EXPECT_EQ(set(gain, 6000, Params().u16(1, -50), 0, 10), 1024u);
    EXPECT_EQ(store->inputLine[4].gain, -50) << "the own value is already stored";
    EXPECT_EQ(store->inputLine[5].gain, 0);
    EXPECT_EQ(updatesFor(6000, gain), 0);
}

} // namespace
