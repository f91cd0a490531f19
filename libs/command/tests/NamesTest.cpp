// Name tables: every entry round-trips, and the edge cases of the lookups.

#include <command/cmdstr.hpp>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using Entries = std::vector<std::pair<std::string, uint32_t>>;

// #name turns the row's name into text, so the expected string and the expected number come from
// the same table row.
#define NAME_ENTRY(name, value) {#name, static_cast<uint32_t>(value)},
const Entries kCodes = {CMD_CODE_TABLE(NAME_ENTRY)};
const Entries kChannels = {CMD_CHANNEL_TYPE_TABLE(NAME_ENTRY)};
const Entries kMembers = {CMD_MEMBER_TYPE_TABLE(NAME_ENTRY)};
const Entries kDevices = {CMD_DEVICE_TYPE_TABLE(NAME_ENTRY)};
#undef NAME_ENTRY

// The counts are written as plain numbers because the lists above are built from the tables
// themselves: a row lost from a table would also vanish from the round-trip loops, and those would
// still pass.
TEST(NamesTest, TablesHaveTheirFullSize) {
    EXPECT_EQ(kCodes.size(), 160u);
    EXPECT_EQ(kChannels.size(), 67u);
    EXPECT_EQ(kMembers.size(), 32u);
    EXPECT_EQ(kDevices.size(), 92u);
}

// Goes from value to name and back for each row. This holds only while no two rows of a table
// share a value, since a shared value could give back just one of the two names.
TEST(NamesTest, EveryEntryRoundTrips) {
    for (const auto &[name, value] : kCodes) {
        EXPECT_EQ(cmdstr_commandName(value), name);
        uint16_t code = 0;
        ASSERT_TRUE(cmdstr_commandFromText(name, &code)) << name;
        EXPECT_EQ(code, value);
    }
    for (const auto &[name, value] : kChannels) {
        EXPECT_EQ(cmdstr_categoryName(value), name);
        // This lookup returns the value itself and reports success through found, unlike the
        // others, which return a bool and write the value.
        uint32_t found = 0;
        EXPECT_EQ(cmdstr_categoryFromText(name, &found), value) << name;
        EXPECT_EQ(found, 1u) << name;
    }
    for (const auto &[name, value] : kMembers) {
        EXPECT_EQ(cmdstr_memberName(value), name);
        EXPECT_EQ(cmdstr_kindName(value), name);
        uint8_t member = 0;
        ASSERT_TRUE(cmdstr_memberFromText(name, &member)) << name;
        EXPECT_EQ(member, value);
    }
    for (const auto &[name, value] : kDevices) {
        EXPECT_EQ(cmdstr_deviceName(value), name);
        // Starts at 1 because 0 is a real device value (named ALL): with a start of 0, a lookup
        // that forgot to write its result would go unnoticed there.
        uint32_t type = 1;
        ASSERT_TRUE(cmdstr_deviceTypeFromText(name, &type)) << name;
        EXPECT_EQ(type, value);
    }
    // The array index is the kind's number, so the order matters: GET_REQ is 0 and SET_ACK is 7.
    const char *kinds[] = {"GET_REQ", "GET_NAK", "GET_RSP", "SET_FRC", "SET_REQ", "SET_NAK", "SET_UPD", "SET_ACK"};
    for (uint8_t k = 0; k < 8; ++k) {
        EXPECT_STREQ(cmdstr_msgKindName(k), kinds[k]);
        uint8_t kind = 99;
        ASSERT_TRUE(cmdstr_msgKindFromText(kinds[k], &kind));
        EXPECT_EQ(kind, k);
    }
}

TEST(NamesTest, UnknownValuesAndTexts) {
    EXPECT_STREQ(cmdstr_commandName(12345), "UNKNOWN");
    EXPECT_STREQ(cmdstr_commandName(65535), "ALL");
    EXPECT_STREQ(cmdstr_memberName(151), "GPO_TRIGGER");
    EXPECT_STREQ(cmdstr_memberName(3), "UNKNOWN");
    EXPECT_STREQ(cmdstr_deviceName(0x1160401), "VORN_F");
    EXPECT_STREQ(cmdstr_deviceName(0), "ALL");
    EXPECT_STREQ(cmdstr_deviceName(0xFFFFFFFF), "UNKNOWN");
    EXPECT_STREQ(cmdstr_msgKindName(8), "UNKNOWN");
    EXPECT_STREQ(cmdstr_categoryName(255), "MAX");
    EXPECT_STREQ(cmdstr_categoryName(12), "UNKNOWN");

    // Starts at 7, neither 0 nor 1, so the lookup has to write found on success as well as on
    // failure.
    uint32_t found = 7;
    EXPECT_EQ(cmdstr_categoryFromText("INPUT_DANTE", &found), 72);
    EXPECT_EQ(found, 1u);
    EXPECT_EQ(cmdstr_categoryFromText("input_dante", &found), 255);
    EXPECT_EQ(found, 0u);
    // 255 is both the value of MAX and the result for an unknown text, so only found tells the two
    // apart.
    EXPECT_EQ(cmdstr_categoryFromText("MAX", &found), 255);
    EXPECT_EQ(found, 1u);
    EXPECT_EQ(cmdstr_categoryFromText("INPUT_DANT", &found), 255);
    EXPECT_EQ(found, 0u);

    uint16_t code = 1;
    EXPECT_FALSE(cmdstr_commandFromText("VOLUMEX", &code));
    EXPECT_FALSE(cmdstr_commandFromText("", &code));
    // Still the starting 1: a failed lookup leaves the output alone.
    EXPECT_EQ(code, 1);
}

TEST(NamesTest, KeyEvents) {
    const char *names[] = {"SHORT", "LONG", "PRESS", "RELEASE", "ROTARY_LEFT", "ROTARY_RIGHT", "CONFIRM"};
    for (uint32_t i = 0; i < 7; ++i) {
        EXPECT_STREQ(cmdstr_keyEventName(i), names[i]);
    }
    EXPECT_STREQ(cmdstr_keyEventName(7), "UNKNOWN");
}

TEST(NamesTest, GroupKeywordsExpandToTheirAddresses) {
    cmd_addressList_t list{};
    // The same list serves every call, so a successful call has to replace the content: the next
    // count is 16, not 3 + 16.
    ASSERT_EQ(cmdstr_groupFromKeyword(&list, "ALL_OS_IN"), 0u);
    ASSERT_EQ(list.count, 3u);
    EXPECT_EQ(list.addr[0], 0x4D0C0000u);
    EXPECT_EQ(list.addr[1], 0x4A0C0000u);
    EXPECT_EQ(list.addr[2], 0x4A0C0001u);

    ASSERT_EQ(cmdstr_groupFromKeyword(&list, "ALL_ANALOG_IN"), 0u);
    ASSERT_EQ(list.count, 16u);
    // The sixteen addresses form two runs: entry 7 ends the first at ...0007 and entry 8 starts
    // the second at ...0000.
    EXPECT_EQ(list.addr[7], 0x440C0007u);
    EXPECT_EQ(list.addr[8], 0x470C0000u);

    ASSERT_EQ(cmdstr_groupFromKeyword(&list, "ALL_DANTE_IN"), 0u);
    EXPECT_EQ(list.count, 64u);
    EXPECT_EQ(list.addr[63], 0x480C003Fu);

    ASSERT_EQ(cmdstr_groupFromKeyword(&list, "ALL_ZONES"), 0u);
    EXPECT_EQ(list.count, 32u);
    EXPECT_EQ(list.addr[31], 0x200C001Fu);

    // ALL_GPIO belongs to GPO_ENABLE only: refused, list unchanged.
    EXPECT_EQ(cmdstr_groupFromKeyword(&list, "ALL_GPIO"), 16u);
    EXPECT_EQ(list.count, 32u);
}

} // namespace
