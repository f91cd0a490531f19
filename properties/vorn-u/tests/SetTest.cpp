// The SET path of Vorn U: limits, access levels, the range-limit entries,
// the defaults as changes, the GET answers and the links.
#include "SetFixture.hpp"

#include "ListReader.hpp"
#include "properties/AccessLevel.hpp"
#include "properties/GetRequest.hpp"
#include "properties/GroupSelector.hpp"
#include "properties/SettingsFile.hpp"
#include "properties/set/LinkTable.hpp"

#include <set>

namespace {

// The prefix is pasted on at compile time, so a name the protocol lacks does not compile.
#define G(name) uint8_t(eCmd_channelType_##name)
#define M(name) uint8_t(eCmd_memberType_##name)
#define C(name) uint16_t(eCmd_code_##name)

std::vector<uint8_t> be(int64_t v, int width) {
    std::vector<uint8_t> out;
    // Most significant byte first. The cast to unsigned comes before the shift so that negative
    // numbers go out in two's complement: be(-100, 2) shifts by 8, then by 0, and yields FF 9C.
    for (int s = (width - 1) * 8; s >= 0; s -= 8)
        out.push_back(uint8_t(uint64_t(v) >> s));
    return out;
}

int64_t fromBe(const uint8_t *p, int width, bool isSigned) {
    uint64_t v = 0;
    for (int i = 0; i < width; ++i)
        v = (v << 8) | p[i];
    // Sign extension by hand: FF 9C reads as 65436, its top bit is set, and 65436 - 65536 gives
    // -100. The shift by width * 8 needs a width below 8; the table uses 1, 2 and 4.
    if (isSigned && (v >> (width * 8 - 1)) & 1)
        return int64_t(v) - (int64_t(1) << (width * 8));
    return int64_t(v);
}

// One ranged field: code and address, its tag and wire width, and the range.
struct RangeRow {
    uint16_t code;
    prop_address_t address;
    uint8_t tag;
    int width;
    bool isSigned;
    // Both ends are inclusive. Legal values lie on a grid of step counted from min, so a DELAY
    // from 6 with step 2 takes 6, 8, 10 and so on up to 10000.
    int64_t min, max, step;
};

// One code can have several ranges, chosen by the address: GAIN runs from -3500 to 3500 on the
// GAIN member of a Dante input, but from -9000 to 1300 on that of a line output.
const RangeRow kRanges[] = {
    {C(VU_VALUE), prop_addressMake(G(INPUT_LINE), M(VU), 0, 0), 1, 1, true, -85, 13, 1},
    {C(SUBSCRIPTION_SETTINGS), prop_addressMakeIndexed(0, 0, 2), 3, 4, true, 100, 20000, 100},
    {C(SUBSCRIPTION_SETTINGS), prop_addressMakeIndexed(0, 0, 2), 4, 4, true, 10, 60000, 1},
    {C(GENERATOR), prop_addressMake(G(INPUT_GENERATOR), 0, 0, 0), 2, 2, false, 20, 20000, 1},
    {C(GENERATOR), prop_addressMake(G(INPUT_GENERATOR), 0, 0, 0), 3, 1, false, 1, 255, 1},
    {C(TRIGGER_LEVEL), prop_addressMake(G(INPUT_DANTE), M(VU), 0, 31), 1, 2, true, -9000, 0, 100},
    {C(DELAY), prop_addressMake(G(INPUT_OS), M(DELAY), 0, 1), 2, 4, false, 6, 10000, 2},
    {C(DELAY), prop_addressMake(G(OUTPUT_LINE), M(DELAY), 0, 7), 2, 4, false, 6, 10000, 2},
    {C(ANTI_FEEDBACK_PROPERTIES), prop_addressMake(G(INPUT_LINE), M(ANTI_FEEDBACK), 11, 0), 1, 2, false, 0, 20000, 1},
    {C(ANTI_FEEDBACK_PROPERTIES), prop_addressMake(G(INPUT_LINE), M(ANTI_FEEDBACK), 11, 0), 2, 2, true, -2400, 0, 10},
    {C(FILTER), prop_addressMake(G(ZONE), M(WAVE_TUNE), 6, 0), 3, 2, false, 20, 20000, 1},
    {C(FILTER), prop_addressMake(G(ZONE), M(WAVE_TUNE), 6, 0), 4, 2, false, 20, 20000, 1},
    {C(FILTER), prop_addressMake(G(OUTPUT_DANTE), M(WAVE_PRESET), 11, 0), 5, 2, true, 1, 1500, 1},
    {C(FILTER), prop_addressMake(G(OUTPUT_DANTE), M(WAVE_PRESET), 11, 0), 7, 2, true, -1500, 1500, 10},
    {C(LIMITER), prop_addressMake(G(OUTPUT_OS), M(COMPRESSOR), 0, 0), 2, 2, true, -6000, 1200, 50},
    {C(LIMITER), prop_addressMake(G(OUTPUT_OS), M(COMPRESSOR), 0, 0), 4, 4, true, 100, 500000, 100},
    {C(PAGING_VOLUME), prop_addressMake(G(ZONE), M(PAGING), 0, 5), 1, 2, true, -9000, 0, 100},
    {C(COMPRESSOR), prop_addressMake(G(ZONE), M(COMPRESSOR), 0, 5), 2, 2, true, -6000, 600, 50},
    {C(COMPRESSOR), prop_addressMake(G(ZONE), M(COMPRESSOR), 0, 5), 3, 2, true, 100, 2000, 10},
    {C(COMPRESSOR), prop_addressMake(G(ZONE), M(COMPRESSOR), 0, 5), 4, 2, true, 0, 200, 5},
    {C(COMPRESSOR), prop_addressMake(G(ZONE), M(COMPRESSOR), 0, 5), 7, 2, true, 0, 1500, 50},
    {C(AGC_NG), prop_addressMake(G(INPUT_LINE), M(GAIN), 0, 4), 3, 2, true, -2000, 600, 100},
    {C(AGC_NG), prop_addressMake(G(INPUT_LINE), M(GAIN), 0, 4), 6, 4, true, 100, 60000, 100},
    {C(AGC_NG), prop_addressMake(G(INPUT_LINE), M(GAIN), 0, 4), 10, 2, true, -6000, -2000, 50},
    {C(AGC_NG), prop_addressMake(G(INPUT_LINE), M(GAIN), 0, 4), 11, 4, true, 100, 5000, 100},
    {C(AGC_NG), prop_addressMake(G(INPUT_LINE), M(GAIN), 0, 4), 13, 2, true, 50, 10000, 50},
    {C(VOLUME), prop_addressMake(G(ZONE), M(VOLUME), 0, 31), 1, 2, true, -9000, 0, 100},
    {C(GAIN), prop_addressMake(G(INPUT_DANTE), M(GAIN), 0, 0), 1, 2, true, -3500, 3500, 50},
    {C(GAIN), prop_addressMake(G(OUTPUT_LINE), M(GAIN), 0, 0), 1, 2, true, -9000, 1300, 50},
    {C(GAIN), prop_addressMake(G(OUTPUT_LINE), M(WAVE_PRESET), 0, 0), 1, 2, true, -1000, 1000, 10},
    {C(GAIN), prop_addressMake(G(INPUT_GENERATOR), M(WAVE_TUNE), 0, 0), 1, 2, true, -1000, 1000, 10},
    {C(ROUTE), prop_addressMake(G(ZONE), M(MIXER), 0, 0), 1, 1, true, -1, 24, 1},
    {C(GPO_TRIGGER2), prop_addressMake(G(GPO), M(GPO_TRIGGER), 0, 11), 1, 4, true, 10, 30000, 10},
    {C(GPO_TYPE), prop_addressMake(G(GPO), M(GPO_CONTACT), 0, 11), 2, 4, false, 1000, 3000000, 1000},
    {C(TRIGGER_VOLTAGE), prop_addressMake(G(GPI), M(GPI), 0, 11), 2, 2, true, 0, 28000, 1},
    {C(TRIGGER_VOLTAGE), prop_addressMake(G(GPI), M(GPI), 0, 11), 4, 2, true, 1, 20000, 1},
    {C(LOAD), prop_addressMake(G(DEVICE), M(LOAD), 0, 2), 1, 1, true, 0, 100, 1},
    {C(ADDRESS), 0, 1, 2, false, 1, 65535, 1},
    {C(LIMITS_RANGE_SIGNED), prop_addressMakeIndexed(0, 0, 50), 2, 4, true, -9000, 0, 100},
};

// The field of the stored value that a tag names, read back through GET.
int64_t storedField(prop_settings_t *store, const RangeRow &row) {
    cmd_record_t record{};
    record.address = row.address;
    record.code = row.code;
    cmd_sendData_t sd{};
    EXPECT_EQ(properties_handleGetRequest(&sd, &record, store), 0u);
    for (const Param &p : readParams(record))
        if (p.tag == row.tag)
            return fromBe(p.data.data(), row.width, row.isSigned);
    // ASSERT macros need a void function, hence the plain failure and the dummy 0. The test has
    // failed by then, even if 0 is what the caller expects.
    ADD_FAILURE() << "tag " << int(row.tag) << " missing";
    return 0;
}

// Tells whether a number survives its wire width. ADDRESS ends at 65535; 65536 would be cut to 0
// in two bytes, land below the minimum and be forced to 1 instead of 65535. Probes next to such
// bounds are skipped.
bool fits(const RangeRow &row, int64_t v) {
    const int bits = row.width * 8;
    return row.isSigned ? (v >= -(int64_t(1) << (bits - 1)) && v < (int64_t(1) << (bits - 1)))
                        : (v >= 0 && v < (int64_t(1) << bits));
}

// Results these tests rely on: 0 for a request that went through, 16 for a refused value, 1 for a
// code or address that does not exist, 128 for too low an access level. With clamp set, a bad
// value is forced to a legal one.
class SetU : public SetTest {
protected:
    // Sends one field alone. The level defaults to 50 because the table has codes that need it,
    // such as VU_VALUE and ANTI_FEEDBACK_PROPERTIES.
    uint32_t setField(const RangeRow &row, int64_t v, uint32_t clamp, uint32_t level = 50) {
        Params p;
        p.raw(0, row.tag, be(v, row.width));
        return set(row.address, row.code, p, clamp, level);
    }
};

TEST_F(SetU, RangedFieldsAcceptTheirBoundsAndRefuseOrForceTheRest) {
    for (const RangeRow &row : kRanges) {
        SCOPED_TRACE("code " + std::to_string(row.code) + " tag " + std::to_string(row.tag));
        // The order matters: min first, max second, so that max is stored when the refusals begin.
        // A refused request that stored something after all would then show.
        EXPECT_EQ(setField(row, row.min, 0), 0u);
        EXPECT_EQ(storedField(store.get(), row), row.min);
        EXPECT_EQ(setField(row, row.max, 0), 0u);
        EXPECT_EQ(storedField(store.get(), row), row.max);
        if (fits(row, row.min - row.step)) {
            EXPECT_EQ(setField(row, row.min - row.step, 0), 16u);
            EXPECT_EQ(storedField(store.get(), row), row.max);
        }
        if (fits(row, row.max + row.step)) {
            EXPECT_EQ(setField(row, row.max + row.step, 0), 16u);
        }
        if (row.step > 1) {
            // One above a grid point. For DELAY this is 6 + 2 + 1 = 9, refused without clamp and
            // forced to 8 with it. Step 1 has no value between grid points and skips the block.
            EXPECT_EQ(setField(row, row.min + row.step + 1, 0), 16u);
            EXPECT_EQ(storedField(store.get(), row), row.max);
            EXPECT_EQ(setField(row, row.min + row.step + 1, 1), 0u);
            EXPECT_EQ(storedField(store.get(), row), row.min + row.step);
        }
        // Forcing changes the store, so it follows the refusals. By now max or min + step is
        // stored, so an ignored request cannot pass for one forced to min.
        if (fits(row, row.min - row.step)) {
            EXPECT_EQ(setField(row, row.min - row.step, 1), 0u);
            EXPECT_EQ(storedField(store.get(), row), row.min);
        }
        if (fits(row, row.max + row.step)) {
            EXPECT_EQ(setField(row, row.max + row.step, 1), 0u);
            EXPECT_EQ(storedField(store.get(), row), row.max);
        }
    }
}

TEST_F(SetU, SelectionsForceToTheNearestFirstOption) {
    const prop_address_t pre = prop_addressMake(G(INPUT_LINE), M(PRE_GAIN), 0, 3);
    struct Row {
        int16_t sent;
        uint32_t clamp;
        uint32_t result;
        int16_t stored;
    };
    // The rows build on each other. 2000 is 2000 away from 0 but 1400 from 3400, so it goes to
    // 3400; 1700 is equally far from both and 0, the earlier option, wins. The last row is refused
    // and must find the 4000 of the row before still stored.
    const Row rows[] = {
        {2000, 1, 0, 3400}, {1700, 1, 0, 0}, {-700, 1, 0, -600}, {4000, 0, 0, 4000}, {2000, 0, 16, 4000}};
    for (const Row &r : rows) {
        EXPECT_EQ(set(pre, C(GAIN), Params().u16(1, r.sent), r.clamp), r.result) << r.sent;
        EXPECT_EQ(value<int16_t>(C(GAIN), pre), r.stored) << r.sent;
    }
    // The pre-gain exists on line inputs only.
    EXPECT_EQ(set(prop_addressMake(G(INPUT_DANTE), M(PRE_GAIN), 0, 0), C(GAIN), Params().u16(1, 0)), 1u);

    const prop_address_t gen = prop_addressMake(G(INPUT_GENERATOR), 0, 0, 0);
    // The mode is a selection too: 7 is forced to 2, and 3 is refused when clamp is off.
    EXPECT_EQ(set(gen, C(GENERATOR), Params().u8(1, 7), 1), 0u);
    EXPECT_EQ(value<prop_generator_t>(C(GENERATOR), gen).mode, 2);
    EXPECT_EQ(set(gen, C(GENERATOR), Params().u8(1, 3), 0), 16u);
}

TEST_F(SetU, SourceSelectionsNameOnlyChannelsOfVornU) {
    const prop_address_t zone3 = prop_addressMake(G(ZONE), M(SOURCE_MAP), 0, 3);
    const uint32_t zone4 = prop_addressMake(G(ZONE), 0, 0, 4);
    // Three wrong sources: the zone itself, a group Vorn U lacks, and Dante channel 32, one past
    // the last. SOURCEMAP on a zone needs level 40; with less, the level and not the source would
    // be what fails.
    EXPECT_EQ(set(zone3, C(SOURCEMAP), Params().arr32(1, {prop_addressMake(G(ZONE), 0, 0, 3)}), 0, 40), 16u);
    EXPECT_EQ(set(zone3, C(SOURCEMAP), Params().arr32(1, {prop_addressMake(G(INPUT_FLEX), 0, 0, 0)}), 0, 40), 16u);
    EXPECT_EQ(set(zone3, C(SOURCEMAP), Params().arr32(1, {prop_addressMake(G(INPUT_DANTE), 0, 0, 32)}), 0, 40), 16u);
    EXPECT_EQ(set(zone3, C(SOURCEMAP),
                  Params().arr32(
                      1, {zone4, prop_addressMake(G(ZONEMONO), 0, 0, 15), prop_addressMake(G(INPUT_LINE), 0, 0, 11)}),
                  0, 40),
              0u);
    EXPECT_EQ(value<prop_sourcemap_t>(C(SOURCEMAP), zone3).count, 3);
    cmd_record_t get{};
    get.address = zone3;
    get.code = C(SOURCEMAP);
    cmd_sendData_t sd{};
    ASSERT_EQ(properties_handleGetRequest(&sd, &get, store.get()), 0u);
    const auto params = readParams(get);
    ASSERT_EQ(params.size(), 1u);
    EXPECT_EQ(params[0].data.size(), 12u);
    EXPECT_EQ(params[0].be(0, 4), zone4);

    const prop_address_t out = prop_addressMake(G(OUTPUT_LINE), M(SOURCE_MAP), 0, 0);
    // A line output takes a single source, where the zone above took three, and level 10 is enough
    // for it.
    EXPECT_EQ(set(out, C(SOURCEMAP), Params().arr32(1, {zone4}), 0, 10), 0u);
    EXPECT_EQ(set(out, C(SOURCEMAP), Params().arr32(1, {zone4, zone4}), 0, 10), 16u);

    // Priority triggers are GPIs or inputs; signalling outputs are GPOs.
    const prop_address_t prio = prop_addressMake(G(ZONE), M(ARRAY), 3, 0);
    // Channel 11 is the last GPI and the last GPO, so GPO 12 is refused. Tag 2 takes the trigger
    // and tag 7 the signalling output, each with its own permitted groups.
    EXPECT_EQ(set(prio, C(PRIORITY), Params().u32(2, prop_addressMake(G(GPI), 0, 0, 11))), 0u);
    EXPECT_EQ(set(prio, C(PRIORITY), Params().u32(2, prop_addressMake(G(GPIO), 0, 0, 0))), 16u);
    EXPECT_EQ(set(prio, C(PRIORITY), Params().u32(7, prop_addressMake(G(GPO), 0, 0, 11))), 0u);
    EXPECT_EQ(set(prio, C(PRIORITY), Params().u32(7, prop_addressMake(G(GPO), 0, 0, 12))), 16u);
}

TEST_F(SetU, AccessLevels) {
    struct Row {
        uint16_t code;
        prop_address_t address;
        uint32_t level;
    };
    // For some codes the address decides the level: MIXER on a zone needs 10 for member MIXER and
    // 40 for SCENE, while member VOLUME yields 0xFFFF. That value lies above all levels the tests
    // use and marks what cannot be reached.
    const Row rows[] = {
        {C(VERSION), 0, 50},
        {C(VU_VALUE), 0, 50},
        {C(ANTI_FEEDBACK_PROPERTIES), 0, 50},
        {C(LINK), 0, 40},
        {C(LIMITER), 0, 40},
        {C(LIMITS_RANGE_SIGNED), 0, 40},
        {C(GAIN), 0, 10},
        {C(PHANTOM), 0, 10},
        {C(APPLY_SNAPSHOT), 0, 10},
        {C(DEFAULT), 0xFFFFFFFFu, 40},
        {C(DEFAULT), 0x20000000u, 0},
        {C(MIXER), prop_addressMake(G(ZONE), M(MIXER), 0, 0), 10},
        {C(MIXER), prop_addressMake(G(ZONE), M(SCENE), 0, 0), 40},
        {C(MIXER), prop_addressMake(G(ZONE), M(VOLUME), 0, 0), 0xFFFF},
        {C(SOURCEMAP), prop_addressMake(G(ZONE), 0, 0, 0), 40},
        {C(SOURCEMAP), prop_addressMake(G(OUTPUT_OS), 0, 0, 0), 10},
        {C(SOURCEMAP), prop_addressMake(G(OUTPUT_FLEX), 0, 0, 0), 0xFFFF},
        {C(GPIO_DIRECTION), 0, 0xFFFF},
        {C(GPO_TRIGGER), 0, 0xFFFF},
        {C(AEC), 0, 0xFFFF},
        {C(AEC_MODE), 0, 0xFFFF},
    };
    for (const Row &r : rows)
        EXPECT_EQ(properties_getAccessLevel(cmd_code_e(r.code), r.address), r.level) << r.code;

    const prop_address_t in = prop_addressMake(G(INPUT_LINE), M(GAIN), 0, 0);
    // A level equal to the required one is enough: GAIN needs 10 and gets it. LIMITER needs 40, so
    // 10 is answered with 128. Codes Vorn U lacks answer 1 instead, although their level is
    // 0xFFFF.
    EXPECT_EQ(set(in, C(GAIN), Params().u16(1, 100), 0, 10), 0u);
    EXPECT_EQ(set(prop_addressMake(G(OUTPUT_LINE), M(COMPRESSOR), 0, 0), C(LIMITER), Params().u8(1, 1), 0, 10), 128u);
    EXPECT_EQ(set(prop_addressMake(G(ZONEMONO), 0, 0, 0), C(AEC), Params().u32(1, 0)), 1u);
    EXPECT_EQ(set(prop_addressMake(G(GPI), 0, 0, 0), C(GPIO_DIRECTION), Params().u8(1, 1)), 1u);
}

TEST_F(SetU, AddressKeepsTheDeviceTypeBelowTheInternalLevel) {
    // At level 40 the device type in the request is dropped silently: the answer is 0 and the
    // index is stored. At level 50 it is looked at, and another type is refused or, with clamp,
    // forced back to VORN_U.
    EXPECT_EQ(set(0, C(ADDRESS), Params().u16(1, 7).u32(2, eCmd_deviceType_VORN_F), 0, 40), 0u);
    const auto address = value<prop_cmdAddress_t>(C(ADDRESS), 0);
    EXPECT_EQ(address.index, 7);
    EXPECT_EQ(address.deviceType, uint32_t(eCmd_deviceType_VORN_U));
    EXPECT_EQ(set(0, C(ADDRESS), Params().u32(2, eCmd_deviceType_VORN_F), 0, 50), 16u);
    EXPECT_EQ(set(0, C(ADDRESS), Params().u32(2, eCmd_deviceType_VORN_F), 1, 50), 0u);
    EXPECT_EQ(value<prop_cmdAddress_t>(C(ADDRESS), 0).deviceType, uint32_t(eCmd_deviceType_VORN_U));
}

TEST_F(SetU, TimeServerTakesOnlyAddressesAndHostNames) {
    EXPECT_EQ(set(0, C(TIMESERVER), Params().str(2, "ntp.example.org")), 0u);
    EXPECT_EQ(set(0, C(TIMESERVER), Params().str(2, "10.0.0.1")), 0u);
    // Tag 2 is the server: a semicolon or a leading hyphen is refused. Tag 3 is a time zone and
    // needs a known name. The last check shows that neither the refusals nor the time zone touched
    // the server stored before.
    EXPECT_EQ(set(0, C(TIMESERVER), Params().str(2, "ntp;reboot")), 16u);
    EXPECT_EQ(set(0, C(TIMESERVER), Params().str(2, "-x")), 16u);
    EXPECT_EQ(set(0, C(TIMESERVER), Params().str(3, "Europe/Paris")), 0u);
    EXPECT_EQ(set(0, C(TIMESERVER), Params().str(3, "Mars/Olympus")), 16u);
    EXPECT_STREQ(value<prop_timeserver_t>(C(TIMESERVER), 0).server, "10.0.0.1");
}

// ---- range-limit entries ----

prop_address_t rangeEntry(uint16_t n) {
    return prop_addressMakeIndexed(0, 0, n);
}

TEST_F(SetU, RangeEntryRestrictsAndMovesItsZone) {
    // Read bytewise: group 0x20, member 0x0C, member index 0, channel 0. The channel sits in the
    // lowest byte.
    const prop_address_t zone0 = 0x200C0000u;
    ASSERT_EQ(set(zone0, C(VOLUME), Params().u16(1, -1000)), 0u);
    // Enabling the entry moves the zone into the new range.
    ASSERT_EQ(
        set(rangeEntry(87), C(LIMITS_RANGE_SIGNED), Params().u8(1, 1).u32(2, uint32_t(-2000)).u32(3, uint32_t(-6000))),
        0u);
    // Tag 2 is the upper bound and tag 3 the lower. The stored -1000 lies above -2000, so
    // switching the entry on also writes the zone's volume.
    EXPECT_EQ(value<int16_t>(C(VOLUME), zone0), -2000);
    // Both values lie within the -9000 to 0 of VOLUME itself, so only the entry can refuse them:
    // -1000 is above its -2000, -7000 below its -6000.
    EXPECT_EQ(set(zone0, C(VOLUME), Params().u16(1, -1000)), 16u);
    EXPECT_EQ(set(zone0, C(VOLUME), Params().u16(1, -7000)), 16u);
    EXPECT_EQ(set(zone0, C(VOLUME), Params().u16(1, -1000), 1), 0u);
    EXPECT_EQ(value<int16_t>(C(VOLUME), zone0), -2000);
    // The same channel under another member byte or member index meets the same entry.
    for (prop_address_t alias : {0x20000000u, 0x200C0500u, 0x20FFFF00u}) {
        // The entry has to be found by group and channel alone. Looked up by the full address,
        // these three would miss it and 0 would be stored.
        EXPECT_EQ(set(alias, C(VOLUME), Params().u16(1, 0)), 16u) << std::hex << alias;
        EXPECT_EQ(set(alias, C(VOLUME), Params().u16(1, 0), 1), 0u) << std::hex << alias;
        EXPECT_EQ(value<int16_t>(C(VOLUME), zone0), -2000);
    }
    // Other zones are free; a disabled entry restricts nothing.
    EXPECT_EQ(set(0x200C0001u, C(VOLUME), Params().u16(1, 0)), 0u);
    ASSERT_EQ(set(rangeEntry(87), C(LIMITS_RANGE_SIGNED), Params().u8(1, 0)), 0u);
    EXPECT_EQ(set(zone0, C(VOLUME), Params().u16(1, 0)), 0u);
}

TEST_F(SetU, RangeEntriesOfMissingChannelsRestrictNothing) {
    // 12-19 and 52-83 keep the shared layout but name no Vorn U channel.
    for (uint16_t n : {12, 19, 52, 83}) {
        // The first and last number of each gap. Such an entry can be written and enabled, but
        // must not land on a neighbour; the two volumes below check this on the channels of
        // entries 51 and 11.
        EXPECT_EQ(set(rangeEntry(n), C(LIMITS_RANGE_SIGNED),
                      Params().u8(1, 1).u32(2, uint32_t(-5000)).u32(3, uint32_t(-6000))),
                  0u)
            << n;
    }
    EXPECT_EQ(set(prop_addressMake(G(INPUT_DANTE), M(VOLUME), 0, 31), C(VOLUME), Params().u16(1, 0)), 0u);
    EXPECT_EQ(set(prop_addressMake(G(INPUT_LINE), M(VOLUME), 0, 11), C(VOLUME), Params().u16(1, 0)), 0u);
    // Entry 51 is the last Dante input, 11 the last line input.
    EXPECT_EQ(
        set(rangeEntry(51), C(LIMITS_RANGE_SIGNED), Params().u8(1, 1).u32(2, uint32_t(-5000)).u32(3, uint32_t(-6000))),
        0u);
    // The volume was set to 0 just above, so -5000 can only come from entry 51.
    EXPECT_EQ(value<int16_t>(C(VOLUME), prop_addressMake(G(INPUT_DANTE), M(VOLUME), 0, 31)), -5000);
    EXPECT_EQ(set(rangeEntry(119), C(LIMITS_RANGE_SIGNED), Params().u8(1, 0)), 1u);
}

// ---- bad input ----

TEST_F(SetU, OutOfRangeAddressesChangeNothing) {
    // Every code the store holds and the lacking ones, in every group, at
    // channel and member index 255 and at one past the last channel.
    std::vector<uint16_t> codes = {C(GPIO_DIRECTION), C(AEC), C(AEC_MODE), C(DEFAULT), 0xFFFF};
    for (uint16_t t = 0; t < properties_modelU.typeCount; ++t)
        codes.push_back(properties_modelU.types[t].code);
    // Taken once before and once after all requests, so a stray write to a saved value by any of
    // them makes the two images differ.
    const std::vector<uint8_t> before = properties_settingsImage(store.get());
    for (uint16_t code : codes) {
        // The counter is wider than a byte because a uint8_t would never reach 256. Group 255 also
        // produces 0xFFFFFFFF, the address of the full reset; with DEFAULT it must fail like the
        // rest, since tag 1 holds no valid code.
        for (uint32_t group = 0; group < 256; ++group) {
            for (prop_address_t address :
                 {prop_addressMake(uint8_t(group), 0xFF, 0xFF, 0xFF), prop_addressMake(uint8_t(group), 0, 0, 0xFF)}) {
                // A parameter without its NUL and an array longer than any capacity.
                Params p;
                p.raw(0, 1, std::vector<uint8_t>(40, 'x')).arr32(2, std::vector<uint32_t>(120, 0x44000000u));
                // Clamp is on for odd groups, so forcing is tried as well and must not turn a
                // missing address into a valid one. Level 50 keeps a low access level from being
                // the cause of the failure.
                const uint32_t result = set(address, code, p, group & 1, 50);
                EXPECT_NE(result, 0u) << code << " at " << std::hex << address;
            }
        }
    }
    EXPECT_EQ(properties_settingsImage(store.get()), before);
}

// ---- GET ----

TEST_F(SetU, GetAnswersOfSpecialCodes) {
    struct Row {
        uint16_t code;
        prop_address_t address;
        uint32_t result;
    };
    // Refusals differ by cause: 128 for PINCODE, 32 for SERVICE_DISCOVERY, 1 for what Vorn U does
    // not have. The FILTER rows mark an edge: WAVE_PRESET on a line output ends at member index
    // 11, so 12 is one too many.
    const Row rows[] = {
        {C(PINCODE), 0, 128},
        {C(SERVICE_DISCOVERY), 0, 32},
        {C(AEC), prop_addressMake(G(ZONEMONO), 0, 0, 0), 1},
        {C(GPIO_DIRECTION), prop_addressMake(G(GPI), 0, 0, 0), 1},
        {C(FILTER), prop_addressMake(G(OUTPUT_LINE), M(WAVE_PRESET), 11, 7), 0},
        {C(FILTER), prop_addressMake(G(OUTPUT_LINE), M(WAVE_PRESET), 12, 7), 1},
        {C(NAME), prop_addressMake(G(INPUT_FLEX), 0, 0, 0), 1},
    };
    for (const Row &r : rows) {
        cmd_record_t record{};
        record.address = r.address;
        record.code = r.code;
        cmd_sendData_t sd{};
        EXPECT_EQ(properties_handleGetRequest(&sd, &record, store.get()), r.result) << r.code;
        if (r.result != 0) {
            // A refused GET must not leave a half-written parameter list in the record.
            EXPECT_EQ(record.paramListLen, 0) << r.code;
        }
    }
}

// ---- builders and defaults ----

TEST_F(SetU, NestedBuildersSendOneMessage) {
    cmd_sendData_t sd = newSendData();
    // Opens the outer level. Both builders run inside it on the same context, so nothing may leave
    // before properties_sendDataEnd closes it; a builder that sent on its own would split the
    // message in two.
    cmd_msgBegin(&sd, store.get());
    int16_t gain = 5000; // above the limit: clamped to 3500
    EXPECT_EQ(cmd_setGain(prop_addressMake(G(INPUT_LINE), M(GAIN), 0, 0), &gain, store.get(), 10, &sd, 1), 0u);
    int16_t volume = -3000;
    EXPECT_EQ(cmd_setVolume(prop_addressMake(G(ZONE), M(VOLUME), 0, 0), &volume, store.get(), 10, &sd, 0), 0u);
    EXPECT_TRUE(host.sent.empty());
    properties_sendDataEnd(&sd);
    ASSERT_EQ(host.sent.size(), 1u);
    EXPECT_EQ(updatesFor(C(GAIN), prop_addressMake(G(INPUT_LINE), M(GAIN), 0, 0)), 1);
    EXPECT_EQ(updatesFor(C(VOLUME), prop_addressMake(G(ZONE), M(VOLUME), 0, 0)), 1);
    EXPECT_EQ(value<int16_t>(C(GAIN), prop_addressMake(G(INPUT_LINE), M(GAIN), 0, 0)), 3500);
}

TEST_F(SetU, FullResetAtUserLevelReturnsZeroAndRestoresTheFactoryState) {
    // Move a value of every level off its default first.
    ASSERT_EQ(set(prop_addressMake(G(ZONE), M(SETTINGS), 0, 2), C(ENABLE), Params().u8(1, 0)), 0u);
    ASSERT_EQ(set(prop_addressMake(G(INPUT_DANTE), M(SETTINGS), 0, 2), C(ENABLE), Params().u8(1, 1)), 0u);
    ASSERT_EQ(set(prop_addressMake(G(OUTPUT_LINE), M(SOURCE_MAP), 0, 3), C(SOURCEMAP),
                  Params().arr32(1, {prop_addressMake(G(ZONE), 0, 0, 9)})),
              0u);
    ASSERT_EQ(set(0, C(NAME), Params().str(1, "Lobby")), 0u);
    clearTraces();

    // Address 0xFFFFFFFF with code 0xFFFF means everything. AccessLevels expects 40 for this
    // address, yet level 10 is answered with 0 here: the reset covers what the level may change
    // and passes over the rest without failing.
    EXPECT_EQ(set(0xFFFFFFFFu, C(DEFAULT), Params().u16(1, 0xFFFF), 0, 10), 0u);
    for (uint8_t z = 0; z < 32; ++z) {
        EXPECT_EQ(value<uint8_t>(C(ENABLE), prop_addressMake(G(ZONE), M(SETTINGS), 0, z)), z < 8 ? 1 : 0) << int(z);
        const auto map = value<prop_sourcemap_t>(C(SOURCEMAP), prop_addressMake(G(ZONE), M(SOURCE_MAP), 0, z));
        // The first 8 of 32 zones are on and fed from all 12 line inputs in order. The source
        // lists of the other zones are not checked.
        if (z < 8) {
            ASSERT_EQ(map.count, 12);
            for (uint8_t i = 0; i < 12; ++i)
                EXPECT_EQ(map.sources[i], prop_addressMake(G(INPUT_LINE), 0, 0, i));
        }
    }
    for (const auto &[group, count, on] : std::vector<std::tuple<uint8_t, uint8_t, uint8_t>>{{G(INPUT_LINE), 12, 1},
                                                                                             {G(INPUT_OS), 2, 1},
                                                                                             {G(OUTPUT_LINE), 8, 1},
                                                                                             {G(INPUT_DANTE), 32, 0},
                                                                                             {G(INPUT_GENERATOR), 1, 0},
                                                                                             {G(OUTPUT_DANTE), 32, 0},
                                                                                             {G(OUTPUT_OS), 2, 0}})
        for (uint8_t ch = 0; ch < count; ++ch)
            EXPECT_EQ(value<uint8_t>(C(ENABLE), prop_addressMake(group, M(SETTINGS), 0, ch)), on) << int(group);
    // Set above with member SOURCE_MAP and read here with member 0; both name the same stored
    // list.
    EXPECT_EQ(value<prop_sourcemap_t>(C(SOURCEMAP), prop_addressMake(G(OUTPUT_LINE), 0, 0, 3)).sources[0],
              prop_addressMake(G(ZONE), 0, 0, 3));
    // The device name needs level 40: left as it was.
    EXPECT_STREQ(value<prop_name_t>(C(NAME), 0).name, "Lobby");

    // A reset with the internal level brings the rest back; every link stays
    // disabled and points at its partner.
    EXPECT_EQ(set(0xFFFFFFFFu, C(DEFAULT), Params().u16(1, 0xFFFF), 0, 50), 0u);
    EXPECT_STREQ(value<prop_name_t>(C(NAME), 0).name, "VORN-U");
    for (const prop_linkRow_t &row : prop_linkTable) {
        const auto link = value<prop_link_t>(C(LINK), row.owner);
        EXPECT_EQ(link.enabled, 0);
        ASSERT_EQ(link.count, 1);
        EXPECT_EQ(link.addresses[0], row.owner ^ 1u);
    }
}

TEST_F(SetU, DefaultOfOneProperty) {
    const prop_address_t band = prop_addressMake(G(OUTPUT_DANTE), M(WAVE_PRESET), 9, 5);
    ASSERT_EQ(set(band, C(FILTER), Params().u8(1, 1).u8(2, 4)), 0u);
    // The address picks the object and tag 1 the property to reset. Band 9 of channel 5 had been
    // switched on with type 4 and goes back to off, type 1.
    EXPECT_EQ(set(band, C(DEFAULT), Params().u16(1, C(FILTER)), 0, 10), 0u);
    const auto f = value<prop_filter_t>(C(FILTER), band);
    EXPECT_EQ(f.enabled, 0);
    EXPECT_EQ(f.type, 1);
    EXPECT_EQ(f.frequency1, 6300);
    EXPECT_EQ(f.frequency2, 6400);
    // Here the code is a parameter, so one Vorn U lacks is a bad value, 16, and not the 1 that a
    // request to that code itself gets. VOLUME exists, but not on a GPI, with the same result.
    EXPECT_EQ(set(band, C(DEFAULT), Params().u16(1, C(AEC)), 0, 50), 16u);
    EXPECT_EQ(set(prop_addressMake(G(GPI), 0, 0, 0), C(DEFAULT), Params().u16(1, C(VOLUME)), 0, 50), 16u);
}

TEST_F(SetU, GroupSelectors) {
    // One list serves all calls, so each call must start it anew: the counts go 32, 12, 3, 32 and
    // would add up otherwise. ALL_OS_IN holds the generator and the two OS inputs. A refused name
    // leaves the list empty.
    prop_addressList_t list{};
    EXPECT_EQ(properties_groupSelector("ALL_ZONES", &list), 0u);
    EXPECT_EQ(list.count, 32);
    EXPECT_EQ(list.addresses[31], prop_addressMake(G(ZONE), M(VOLUME), 0, 31));
    EXPECT_EQ(properties_groupSelector("ALL_ANALOG_IN", &list), 0u);
    EXPECT_EQ(list.count, 12);
    EXPECT_EQ(properties_groupSelector("ALL_OS_IN", &list), 0u);
    ASSERT_EQ(list.count, 3);
    EXPECT_EQ(list.addresses[0], prop_addressMake(G(INPUT_GENERATOR), M(VOLUME), 0, 0));
    EXPECT_EQ(list.addresses[2], prop_addressMake(G(INPUT_OS), M(VOLUME), 0, 1));
    EXPECT_EQ(properties_groupSelector("ALL_DANTE_IN", &list), 0u);
    EXPECT_EQ(list.count, 32);
    EXPECT_EQ(properties_groupSelector("ALL_FLEX_IN", &list), 16u);
    EXPECT_EQ(list.count, 0);
}

// ---- links ----

TEST_F(SetU, LinkTableHas742SymmetricRows) {
    ASSERT_EQ(prop_linkTable.size(), 742u);
    std::set<prop_address_t> owners;
    for (const prop_linkRow_t &row : prop_linkTable) {
        // Owners are unique and each has a partner one bit away, so the 742 rows form 371 pairs.
        // The entries mirror each other in order, with the same code and the lowest address bit
        // flipped, so a copy works the same from either side.
        EXPECT_TRUE(owners.insert(row.owner).second);
        const prop_linkRow_t *partner = prop_linkFindOwner(row.owner ^ 1u);
        ASSERT_NE(partner, nullptr) << std::hex << row.owner;
        ASSERT_EQ(partner->count, row.count);
        for (uint8_t i = 0; i < row.count; ++i) {
            EXPECT_EQ(partner->entries[i].code, row.entries[i].code);
            EXPECT_EQ(partner->entries[i].address, row.entries[i].address ^ 1u);
        }
    }
    const prop_linkRow_t *gain2 = prop_linkFindOwner(prop_addressMake(G(INPUT_LINE), M(GAIN), 0, 2));
    ASSERT_NE(gain2, nullptr);
    // Line inputs have one entry more than Dante inputs. The pre-gain, which exists on line inputs
    // only, comes first.
    ASSERT_EQ(gain2->count, 3);
    EXPECT_EQ(gain2->entries[0].address, prop_addressMake(G(INPUT_LINE), M(PRE_GAIN), 0, 2));
    const prop_linkRow_t *dgain = prop_linkFindOwner(prop_addressMake(G(INPUT_DANTE), M(GAIN), 0, 2));
    ASSERT_NE(dgain, nullptr);
    EXPECT_EQ(dgain->count, 2);
}

TEST_F(SetU, LinkOfLineInputs2And3) {
    const prop_address_t link2 = prop_addressMake(G(INPUT_LINE), M(GAIN), 0, 2);
    // 2 | 3 is 3, so the or turns channel 2 into its partner; pre2 and gain2 are used the same way
    // below.
    const prop_address_t link3 = link2 | 3u;
    const prop_address_t link1 = prop_addressMake(G(INPUT_LINE), M(GAIN), 0, 1);
    // Channel 1 pairs with 0, not with 2. A wrong partner and an empty list are both refused even
    // though the link stays off, while clamp puts the one possible partner in place.
    EXPECT_EQ(set(link2, C(LINK), Params().u8(1, 0).arr32(2, {link1}), 0, 40), 16u);
    EXPECT_EQ(set(link2, C(LINK), Params().u8(1, 0).arr32(2, {}), 0, 40), 16u);
    EXPECT_EQ(set(link2, C(LINK), Params().u8(1, 0).arr32(2, {link1}), 1, 40), 0u);
    EXPECT_EQ(value<prop_link_t>(C(LINK), link2).addresses[0], link3);

    // Channel 2 off its defaults, then linked.
    const prop_address_t pre2 = prop_addressMake(G(INPUT_LINE), M(PRE_GAIN), 0, 2);
    const prop_address_t gain2 = prop_addressMake(G(INPUT_LINE), M(GAIN), 0, 2);
    ASSERT_EQ(set(pre2, C(GAIN), Params().u16(1, 3400)), 0u);
    ASSERT_EQ(set(gain2, C(GAIN), Params().u16(1, 1200)), 0u);
    ASSERT_EQ(set(gain2, C(AGC_NG), Params().u8(1, 1).u16(3, 500)), 0u);
    // Linking copies from the channel the request names: 2 is the source and 3 takes over its
    // pre-gain, gain and AGC. The link record of 3 is switched on too and points back to 2.
    ASSERT_EQ(set(link2, C(LINK), Params().u8(1, 1).arr32(2, {link3}), 0, 40), 0u);
    const auto partner = value<prop_link_t>(C(LINK), link3);
    EXPECT_EQ(partner.enabled, 1);
    EXPECT_EQ(partner.addresses[0], link2);
    EXPECT_EQ(value<int16_t>(C(GAIN), pre2 | 3u), 3400);
    EXPECT_EQ(value<int16_t>(C(GAIN), gain2 | 3u), 1200);
    const auto agc3 = value<prop_agcNg_t>(C(AGC_NG), gain2 | 3u);
    EXPECT_EQ(agc3.agcEnabled, 1);
    EXPECT_EQ(agc3.agcTarget, 500);

    // A change on 3 reaches 2 and stops there.
    clearTraces();
    ASSERT_EQ(set(gain2 | 3u, C(GAIN), Params().u16(1, -500)), 0u);
    EXPECT_EQ(value<int16_t>(C(GAIN), gain2), -500);
    // One callback for channel 3 and one for 2. A copy that set off the link again would add
    // further calls.
    EXPECT_EQ(Recorder::count(C(GAIN)), 2);
    // Other channels are untouched.
    EXPECT_EQ(value<int16_t>(C(GAIN), prop_addressMake(G(INPUT_LINE), M(GAIN), 0, 1)), 0);

    // Disabling on one side disables the other and copies nothing.
    clearTraces();
    // Sent to 3 although the link was made on 2. Both flags drop but the values stay, so no GAIN
    // callback runs, and the 300 set on 2 afterwards leaves 3 at -500.
    ASSERT_EQ(set(link3, C(LINK), Params().u8(1, 0)), 0u);
    EXPECT_EQ(value<prop_link_t>(C(LINK), link2).enabled, 0);
    EXPECT_EQ(Recorder::count(C(GAIN)), 0);
    ASSERT_EQ(set(gain2, C(GAIN), Params().u16(1, 300)), 0u);
    EXPECT_EQ(value<int16_t>(C(GAIN), gain2 | 3u), -500);
}

TEST_F(SetU, LinkListOfTwoAddressesYieldsItsFirst) {
    const prop_address_t link6 = prop_addressMake(G(OUTPUT_LINE), M(FILTER), 0, 6);
    const prop_address_t link7 = link6 | 7u;
    const prop_address_t other = prop_addressMake(G(OUTPUT_LINE), M(FILTER), 0, 5);
    struct Row {
        std::vector<uint32_t> sent;
        uint32_t clamp;
        uint32_t result;
    };
    const Row rows[] = {
        {{link7, other}, 0, 0},  // the partner first: the second address is dropped
        {{other, link7}, 0, 16}, // another block first: refused
        {{other, link7}, 1, 0},  // forced to the partner alone
        {{link7, link7}, 0, 0},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(::testing::Message() << std::hex << r.sent[0] << " clamp " << r.clamp);
        // Start from a link that differs in its enabled flag only.
        ASSERT_EQ(set(link6, C(LINK), Params().u8(1, 0).arr32(2, {link7}), 0, 40), 0u);
        // The flag goes from 0 to 1 in the same request, which makes it the sign of success. In
        // the refused row it must stay 0, so nothing may be stored before the address check has
        // passed.
        EXPECT_EQ(set(link6, C(LINK), Params().u8(1, 1).arr32(2, r.sent), r.clamp, 40), r.result);
        const auto stored = value<prop_link_t>(C(LINK), link6);
        EXPECT_EQ(stored.count, 1);
        EXPECT_EQ(stored.addresses[0], link7);
        EXPECT_EQ(stored.enabled, r.result == 0 ? 1 : 0);
        // The partner mirrors what was stored.
        const auto partner = value<prop_link_t>(C(LINK), link7);
        EXPECT_EQ(partner.count, 1);
        EXPECT_EQ(partner.addresses[0], link6);
        EXPECT_EQ(partner.enabled, stored.enabled);
    }
}

TEST_F(SetU, LinkRepeatedWithDirtyPaddingIsUnchanged) {
    const prop_address_t link = prop_addressMake(G(ZONE), M(VOLUME), 0, 4);
    auto *stored = at<prop_link_t>(C(LINK), link);
    ASSERT_NE(stored, nullptr);
    // Garbage in the padding of the stored value must not count as a change.
    auto *bytes = reinterpret_cast<uint8_t *>(stored);
    bytes[1] = 0xA5;
    bytes[2] = 0x5A;
    clearTraces();
    ASSERT_EQ(set(link, C(LINK), Params().u8(1, 0).arr32(2, {link ^ 1u})), 0u);
    EXPECT_EQ(Recorder::count(C(LINK)), 0);
    EXPECT_EQ(updatesFor(C(LINK), link), 1); // the requested property is answered
}

// ---- settings file ----

TEST_F(SetU, SaveRestoreSaveIsByteIdenticalWithLinks) {
    // Values off their defaults and every link enabled; VERSION carries the
    // running build, as after any start.
    ASSERT_EQ(set(0, C(VERSION), Params().u16(3, 1), 0, 50), 0u);
    ASSERT_EQ(set(prop_addressMake(G(ZONE), M(VOLUME), 0, 6), C(VOLUME), Params().u16(1, -2500)), 0u);
    ASSERT_EQ(set(prop_addressMake(G(OUTPUT_DANTE), M(WAVE_PRESET), 3, 9), C(FILTER), Params().u8(1, 1)), 0u);
    ASSERT_EQ(set(0, C(NAME), Params().str(1, "Hall").str(2, "H")), 0u);
    ASSERT_EQ(set(rangeEntry(90), C(LIMITS_RANGE_SIGNED), Params().u8(1, 1).u32(2, uint32_t(-3000))), 0u);
    for (const prop_linkRow_t &row : prop_linkTable) {
        // Enabling an even owner enables its odd partner too, so 371 requests cover all 742 rows.
        if ((row.owner & 1u) == 0) {
            ASSERT_EQ(set(row.owner, C(LINK), Params().u8(1, 1)), 0u) << std::hex << row.owner;
        }
    }
    const std::vector<uint8_t> first = properties_settingsImage(store.get());

    auto restored = std::make_unique<prop_settings_t>();
    // make_unique leaves the struct zeroed, which is not the factory state, so the defaults are
    // filled in before the replay.
    properties_fillDefaults(restored.get());
    cmd_sendData_t sd = newSendData(1);
    // With the links on, replayed records can set off copies to the partner channel. The
    // comparison below shows that the outcome is still the saved state.
    EXPECT_EQ(properties_replaySettings(first.data(), first.size(), restored.get(), &sd), 0u);
    const std::vector<uint8_t> second = properties_settingsImage(restored.get());
    EXPECT_EQ(second.size(), first.size());
    {
        const uint8_t *a = first.data();
        const uint8_t *b = second.data();
        uint32_t ra = uint32_t(first.size()), rb = uint32_t(second.size());
        cmd_record_t x{}, y{};
        // Walks both images record by record so that a difference is reported with its code and
        // address. The loop ends with the shorter image, which is why the sizes are compared
        // beforehand. The lengths are compared before memcmp reads that many bytes.
        while (cmd_readRecord(&a, &ra, &x) == 0 && cmd_readRecord(&b, &rb, &y) == 0) {
            ASSERT_TRUE(x.address == y.address && x.code == y.code && x.paramListLen == y.paramListLen &&
                        std::memcmp(x.paramList, y.paramList, x.paramListLen) == 0)
                << "first difference: code " << x.code << " at " << std::hex << x.address;
        }
    }
    // Zone 7 is an odd owner and got no LINK request itself; it was switched on through zone 6.
    EXPECT_EQ(value<prop_link_t>(C(LINK), prop_addressMake(G(ZONE), M(VOLUME), 0, 7)).enabled, 1);

    // A cut file replays the records before the cut and reports the tail.
    auto cut = std::make_unique<prop_settings_t>();
    properties_fillDefaults(cut.get());
    cmd_sendData_t sd2 = newSendData(1);
    // A record head takes 8 bytes: 4 for the address, 2 for the code, 2 for the list length. The
    // cut after 8 + 6 + 3 = 17 bytes ends in 3 bytes, too few for another head, and this tail
    // alone makes the replay answer 16.
    EXPECT_EQ(properties_replaySettings(first.data(), 8 + 6 + 3, cut.get(), &sd2), 16u);
}

} // namespace
