// DEFAULT of one property and of all, and the volume ranges: the pass walks
// every property once in the description's order (range records first, LINK
// last), and a range switched on moves the volume into it or leaves the old
// range in place.
#include "testapp/tprop_links.hpp"
#include "testapp/tprop_model.hpp"
#include "testapp/tprop_set.hpp"
#include "testapp/tprop_setAt.hpp"
#include "testapp/tprop_tables.hpp"
#include "testapp/tset_defaults.hpp"

#include "RecordingHardware.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

using tproptest::CallRecorder;

constexpr uint32_t A(uint8_t g, uint8_t m, uint8_t mi, uint8_t ch) {
    return prop_addressMake(g, m, mi, ch);
}

// Adds nothing to the recording fixture, whose store and list of updates the tests use directly;
// the name just groups them.
struct Defaults : tproptest::RecordingModel {};

// The recorder logs hardware writes in order, so the walk's order can be read from it. 8397 counts
// one write per property, and the mirrored LINK writes add one more per link row.
TEST_F(Defaults, PassWalksEveryPropertyRangesFirstLinksLast) {
    ASSERT_EQ(tprop_setAllDefaults(store.get(), 0xFFFFFFFFu, 0, nullptr), 0u);
    const auto &calls = CallRecorder::calls;
    // Every LINK reset mirrors onto its partner: two LINK writes per link key.
    ASSERT_EQ(calls.size(), 8397u + TPROP_LINK_ROWS);
    // The range records hold addresses 0 to 118 and must be the first 119 calls, in index order.
    for (std::size_t i = 0; i < 119; ++i) {
        EXPECT_EQ(calls[i].code, eCmd_code_LIMITS_RANGE_SIGNED);
        EXPECT_EQ(calls[i].address, i);
    }
    // Two writes per row put the LINK block at the very end; the loop below shows that no LINK
    // write comes before it.
    const std::size_t firstLink = calls.size() - 2 * TPROP_LINK_ROWS;
    for (std::size_t i = 119; i < firstLink; ++i)
        ASSERT_NE(calls[i].code, eCmd_code_LINK) << i;
    // Within the block the writes come in pairs: the row's owner at the even offset, its stereo
    // partner at the odd one.
    for (std::size_t r = 0; r < TPROP_LINK_ROWS; ++r) {
        ASSERT_EQ(calls[firstLink + 2 * r].code, eCmd_code_LINK);
        EXPECT_EQ(calls[firstLink + 2 * r].address, tprop_linkTable[r].owner) << r;
        EXPECT_EQ(calls[firstLink + 2 * r + 1].address, prop::stereoPartner(tprop_linkTable[r].owner)) << r;
    }
    EXPECT_TRUE(updates.empty()); // answer 0: nothing announced
}

TEST_F(Defaults, PassCarriesDefaultsAcrossLinksStillOnThenSwitchesThemOff) {
    // The two zones name each other, so while the links are on a volume reset in one also reaches
    // the other. The links are reset last, and the image must then match freshly filled defaults
    // byte for byte.
    store->zone[0].volumeLink = {1, {A(0x20, 12, 0, 1)}, 1};
    store->zone[1].volumeLink = {1, {A(0x20, 12, 0, 0)}, 1};
    store->zone[0].volume = -3000;
    store->zone[1].volume = -2000;
    const auto fresh = std::make_unique<tprop_store_t>();
    ASSERT_EQ(tprop_fillDefaults(fresh.get()), 0u);
    ASSERT_EQ(tprop_setAllDefaults(store.get(), 50, 1, nullptr), 0u);
    EXPECT_EQ(std::memcmp(fresh.get(), store.get(), sizeof *store), 0);
    EXPECT_FALSE(updates.empty());
}

TEST_F(Defaults, OneDefault) {
    struct Case {
        const char *what;
        uint16_t code;
        uint32_t address;
        uint32_t result;
    };
    // The first three are refused with 16: a code with no default, an address without that
    // property, and a channel that is not a link key.
    const Case cases[] = {
        {"TIME has none", eCmd_code_TIME, 0, 16},
        {"no output volume", eCmd_code_VOLUME, A(0x64, 12, 0, 0), 16},
        {"not a link key", eCmd_code_LINK, A(0x4A, 11, 0, 1), 16},
        {"zone volume", eCmd_code_VOLUME, A(0x20, 12, 0, 3), 0},
        {"link key", eCmd_code_LINK, A(0x4A, 10, 0, 1), 0},
    };
    // Both inputs are linked to each other, but the table resets the link of channel 1 alone;
    // channel 0 must be switched off by the mirroring.
    store->inputOs[1].gainLink = {1, {A(0x4A, 10, 0, 0)}, 1};
    store->inputOs[0].gainLink = {1, {A(0x4A, 10, 0, 1)}, 1};
    store->zone[3].volume = -100;
    for (const Case &c : cases)
        EXPECT_EQ(tprop_setDefault(c.code, c.address, store.get(), 50, 0, nullptr), c.result) << c.what;
    // Off, still naming its partner, count 1 (field by field: the struct has padding).
    EXPECT_EQ(store->inputOs[1].gainLink.enabled, 0);
    EXPECT_EQ(store->inputOs[1].gainLink.address[0], A(0x4A, 10, 0, 0));
    EXPECT_EQ(store->inputOs[1].gainLink.count, 1);
    EXPECT_EQ(store->inputOs[0].gainLink.enabled, 0);
    // The expected volume is taken from the defaults table, so the test holds when the table's
    // value changes.
    const int16_t *volume = nullptr;
    ASSERT_EQ(tset_defaultVolume(A(0x20, 12, 0, 3), &volume), 0u);
    EXPECT_EQ(store->zone[3].volume, *volume);
}

TEST_F(Defaults, BelowEveryLevelNothingChangesAndTheAccessBitIsDropped) {
    store->zone[2].volume = -700;
    const auto before = std::make_unique<tprop_store_t>(*store);
    // Level 0 is too low for the properties' access levels. Just bit 128 is tested in the result,
    // and answer 1 is passed so that an unwanted change would appear in the updates.
    EXPECT_EQ(tprop_setAllDefaults(store.get(), 0, 1, nullptr) & 128u, 0u);
    EXPECT_EQ(std::memcmp(before.get(), store.get(), sizeof *store), 0);
    EXPECT_TRUE(updates.empty());
}

TEST_F(Defaults, RangeSwitchedOnMovesTheVolumeOrStaysAsItWas) {
    struct Case {
        const char *what;
        uint32_t index;
        tcmd_limitsRangeSigned_t range;
        int16_t volume; // the channel's before
        uint32_t result;
        int16_t after;
    };
    // A range reads as switch, maximum, minimum, then a fourth value. With {1, -1000, -3000, 100}
    // a volume of -4500 rises to -3000; with {1, -4000, -9000, 100} a volume of -2000 drops to
    // -4000. Index 87 belongs to zone 0, and 119 is one past the last record, 118.
    const Case cases[] = {
        {"off: nothing moves", 87, {0, -1000, -3000, 100}, -4500, 0, -4500},
        {"below the minimum", 87, {1, -1000, -3000, 100}, -4500, 0, -3000},
        {"above the maximum", 87, {1, -4000, -9000, 100}, -2000, 0, -4000},
        {"minimum above maximum", 87, {1, -3000, -1000, 100}, -2000, 16, -2000},
        {"no such record", 119, {1, 0, -9000, 100}, -2000, 1, -2000},
        {"a line input the model lacks", 9, {1, 0, -9000, 100}, -2000, 1, -2000},
    };
    for (const Case &c : cases) {
        // gtest runs SetUp once per test, so it is called by hand for each case, and the updates
        // are cleared so that a case counts its own.
        SetUp();
        updates.clear();
        store->zone[0].volume = c.volume;
        const tcmd_limitsRangeSigned_t kept = store->limitsRange[87];
        EXPECT_EQ(tprop_applyRangeLimits(c.index, store.get(), &c.range, 50, 1, nullptr), c.result) << c.what;
        EXPECT_EQ(store->zone[0].volume, c.after) << c.what;
        // This call moves the volume but does not store the range; storing is left to the SET path
        // tested below.
        EXPECT_EQ(std::memcmp(&store->limitsRange[87], &kept, sizeof kept), 0) << c.what;
        EXPECT_EQ(updates.size(), c.after != c.volume ? 1u : 0u) << c.what;
    }
}

TEST_F(Defaults, RefusedRangeRequestLeavesTheImageAsItWas) {
    // Through the SET path: the refused range neither stays nor is announced.
    store->zone[0].volume = -2000;
    // A full copy of the image catches any side effect of the refusal, in the range record, the
    // volume or elsewhere.
    const auto before = std::make_unique<tprop_store_t>(*store);
    const tcmd_limitsRangeSigned_t bad{1, -3000, -1000, 100};
    EXPECT_EQ(tprop_setLimitsRangeSignedAt(87, &bad, store.get(), 50, 1, nullptr), 16u);
    EXPECT_EQ(std::memcmp(before.get(), store.get(), sizeof *store), 0);
    EXPECT_TRUE(updates.empty());

    // A good one moves the volume, then is stored, the partner following a linked block.
    store->zone[0].volumeLink = {1, {A(0x20, 12, 0, 1)}, 1};
    store->zone[1].volumeLink = {1, {A(0x20, 12, 0, 0)}, 1};
    // The volume of -2000 lies above the new maximum, so it is lowered to -2500, and the link
    // carries that to zone 1.
    const tcmd_limitsRangeSigned_t good{1, -2500, -5000, 100};
    EXPECT_EQ(tprop_setLimitsRangeSignedAt(87, &good, store.get(), 50, 1, nullptr), 0u);
    EXPECT_EQ(store->zone[0].volume, -2500);
    EXPECT_EQ(store->zone[1].volume, -2500);
    EXPECT_EQ(std::memcmp(&store->limitsRange[87], &good, sizeof good), 0);
}

} // namespace
