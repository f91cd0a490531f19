/*
 * Pins the access level required for command codes at given addresses, then checks the rule that
 * compares a caller's level with it. The first test runs once per row of a literal table, so a
 * changed level shows up as the failure of one row. The second takes its levels from the same
 * lookup instead of repeating numbers, so it also depends on the values the table expects.
 */
#include "properties/AccessLevel.hpp"

#include <command/cmdstr.hpp>

#include <gtest/gtest.h>

namespace {

// Pastes the short name onto the enum prefix, so a misspelt code fails to compile.
#define C(name) eCmd_code_##name

struct LevelCase {
    // Kept as a plain number so that a row can also hold a value with no name, such as 12345.
    uint16_t code;
    prop_address_t address;
    // 0xFFFF is what the table expects for codes, or addresses of a code, that have no level of
    // their own.
    uint32_t level;
};

class AccessLevels : public ::testing::TestWithParam<LevelCase> {};

TEST_P(AccessLevels, Table) {
    const LevelCase &c = GetParam();
    // The message names the code and prints the address in hex, since the row's index alone would
    // not tell which property failed.
    EXPECT_EQ(properties_getAccessLevel(static_cast<cmd_code_e>(c.code), c.address), c.level)
        << cmdstr_commandName(c.code) << " " << std::hex << c.address;
}

// Codes whose level depends on the address have several rows. SOURCEMAP expects 40 on a zone, 10
// on the four output groups and 0xFFFF on an input; MIXER expects 10 on member 0x20, 40 on member
// 0x21 and 0xFFFF on member 0. DEFAULT expects 40 at 0xFFFFFFFF alone, and 0 at 0xFFFFFFFE and
// 0x200C0000.
INSTANTIATE_TEST_SUITE_P(
    VornF, AccessLevels,
    ::testing::Values(LevelCase{C(VERSION), 0, 50}, LevelCase{C(MAC), 0, 50}, LevelCase{C(IP), 0, 40},
                      LevelCase{C(ADDRESS), 0, 40}, LevelCase{C(DEFAULT), 0xFFFFFFFF, 40},
                      LevelCase{C(DEFAULT), 0x200C0000, 0}, LevelCase{C(DEFAULT), 0xFFFFFFFE, 0},
                      LevelCase{C(NAME), 0x20000000, 40}, LevelCase{C(LOAD), 0x01000000, 50}, LevelCase{C(TIME), 0, 50},
                      LevelCase{C(TIMESERVER), 0, 40}, LevelCase{C(PINCODE), 0, 40},
                      LevelCase{C(UPDATE_REQUEST_DIRECT), 0, 40}, LevelCase{C(UPDATE_STATUS), 0, 50},
                      LevelCase{C(GPIO_DIRECTION), 0x06000000, 40}, LevelCase{C(GPI_VALUE), 0x06000000, 40},
                      LevelCase{C(TRIGGER_VOLTAGE), 0x06000000, 40}, LevelCase{C(GPO_TYPE), 0x06000000, 40},
                      LevelCase{C(GPO_TRIGGER2), 0x06000000, 40}, LevelCase{C(GPO_ENABLE), 0x06000000, 10},
                      LevelCase{C(ENABLE), 0x20020000, 10}, LevelCase{C(MIXER), 0x20200000, 10},
                      LevelCase{C(MIXER), 0x20210300, 40}, LevelCase{C(MIXER), 0x20000000, 0xFFFF},
                      LevelCase{C(ROUTE), 0x20200000, 10}, LevelCase{C(SOURCEMAP), 0x20240000, 40},
                      LevelCase{C(SOURCEMAP), 0x64240000, 10}, LevelCase{C(SOURCEMAP), 0x67240000, 10},
                      LevelCase{C(SOURCEMAP), 0x68240000, 10}, LevelCase{C(SOURCEMAP), 0x6A240000, 10},
                      LevelCase{C(SOURCEMAP), 0x44240000, 0xFFFF}, LevelCase{C(GAIN), 0x440A0000, 10},
                      LevelCase{C(VOLUME), 0x200C0000, 10}, LevelCase{C(MUTE), 0x200C0000, 10},
                      LevelCase{C(AGC_NG), 0x440A0000, 10}, LevelCase{C(COMPRESSOR), 0x20270000, 10},
                      LevelCase{C(PAGING_VOLUME), 0x20220000, 10}, LevelCase{C(LIMITER), 0x64270000, 40},
                      LevelCase{C(FILTER), 0x44140000, 10}, LevelCase{C(ANTI_FEEDBACK), 0x44170000, 40},
                      LevelCase{C(ANTI_FEEDBACK_PROPERTIES), 0x44170000, 50}, LevelCase{C(DELAY), 0x44190000, 10},
                      LevelCase{C(ANTI_PHASE), 0x64180000, 10}, LevelCase{C(TRIGGER_LEVEL), 0x442B0000, 10},
                      LevelCase{C(TALK_OVER), 0x20230000, 40}, LevelCase{C(PRIORITY), 0x20010000, 40},
                      LevelCase{C(ZONE_VOICE_FILE_SETTINGS), 0x20320000, 40}, LevelCase{C(AEC), 0xAE000000, 40},
                      LevelCase{C(AEC_MODE), 0xAE000000, 40}, LevelCase{C(PHANTOM), 0x44000000, 10},
                      LevelCase{C(GENERATOR), 0x4D000000, 40}, LevelCase{C(SUBSCRIPTION_SETTINGS), 0, 40},
                      LevelCase{C(VU_VALUE), 0x442B0000, 50}, LevelCase{C(LINK), 0x440A0000, 40},
                      LevelCase{C(PAGING), 0x20220000, 40}, LevelCase{C(PAGING_STATUS), 0x20220000, 50},
                      LevelCase{C(APPLY_SNAPSHOT), 0, 10}, LevelCase{C(LIMITS_RANGE_SIGNED), 5, 40},
                      // Everything else is static.
                      LevelCase{C(CONNECTION), 0, 0xFFFF}, LevelCase{C(DISCOVERY), 0, 0xFFFF},
                      LevelCase{C(SERVICE_DISCOVERY), 0, 0xFFFF}, LevelCase{C(SCREEN), 0, 0xFFFF},
                      LevelCase{C(REBOOT), 0, 0xFFFF}, LevelCase{C(GPO_TRIGGER), 0x06000000, 0xFFFF},
                      LevelCase{C(SUBSCRIBER), 0, 0xFFFF}, LevelCase{C(LIMITS_RANGE_UNSIGNED), 0, 0xFFFF},
                      LevelCase{C(TEST), 0, 0xFFFF}, LevelCase{C(ALL), 0, 0xFFFF}, LevelCase{12345, 0, 0xFFFF}));

// Tries callers just below and exactly at a required level, where a wrong comparison would show.
TEST(AccessRule, CallerNeedsAtLeastTheRequiredLevel) {
    const uint32_t link = properties_getAccessLevel(eCmd_code_LINK, 0x440A0000);
    const uint32_t vu = properties_getAccessLevel(eCmd_code_VU_VALUE, 0x442B0000);
    // SCREEN is expected at 0xFFFF, so even a caller with level 50 is refused below.
    const uint32_t version = properties_getAccessLevel(eCmd_code_SCREEN, 0);
    // LINK needs 40 and VU_VALUE 50, so level 49 passes the first and misses the second by one.
    EXPECT_TRUE(properties_accessAllowed(49, link));
    EXPECT_FALSE(properties_accessAllowed(49, vu));
    EXPECT_TRUE(properties_accessAllowed(50, vu));
    EXPECT_FALSE(properties_accessAllowed(50, version));
    // The same caller and code give opposite results here, because DEFAULT needs 0 at the first
    // address and 40 at the second.
    EXPECT_TRUE(properties_accessAllowed(10, properties_getAccessLevel(eCmd_code_DEFAULT, 0x200C0000)));
    EXPECT_FALSE(properties_accessAllowed(10, properties_getAccessLevel(eCmd_code_DEFAULT, 0xFFFFFFFF)));
}

} // namespace
