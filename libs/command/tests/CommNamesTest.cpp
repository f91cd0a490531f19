// The communication service's build of the name tables lacks a few names.

#include <command/cmdstr.hpp>

#include <gtest/gtest.h>

namespace {

// Looks up names that this build's tables leave out, in both directions and through the text
// parser. A missing name gives a failed lookup, UNKNOWN or 255, while neighbouring names still
// resolve.
TEST(CommNamesTest, VariantLacksItsNamesInBothDirections) {
    for (const char *name : {"AEC_MODE", "FINGRLINK_SETTINGS", "EVENT_LIST"}) {
        uint16_t code = 0;
        EXPECT_FALSE(cmdstr_commandFromText(name, &code)) << name;
    }
    EXPECT_STREQ(cmdstr_commandName(eCmd_code_AEC_MODE), "UNKNOWN");
    // Starting at 1 proves that a failed lookup clears the flag itself.
    uint32_t found = 1;
    EXPECT_EQ(cmdstr_categoryFromText("SNAPSHOTS", &found), 255);
    EXPECT_EQ(found, 0u);

    // Everything else is there.
    uint16_t code = 0;
    EXPECT_TRUE(cmdstr_commandFromText("AEC", &code));
    EXPECT_EQ(code, eCmd_code_AEC);
    EXPECT_EQ(cmdstr_categoryFromText("SERVICES", &found), 10);
    EXPECT_EQ(found, 1u);
}

TEST(CommNamesTest, TextWithAnAbsentCommandIsNotASingleCommand) {
    cmdstr_msg_t msg;
    const std::string line = "#|VORN_F|CLIENT|GET_REQ^ZONE>1^AEC_MODE||U|\r\n";
    cmdstr_parseGenerated(&msg, line.data(), line.size());
    // Only the single type is ruled out; the test leaves open which other type the parser picks.
    EXPECT_NE(msg.type, static_cast<uint32_t>(eCmdStr_type_single));
}

} // namespace
