// The command tool's conversions, and the tool program itself.

#include "CmdTool.hpp"

#include <command/command.hpp>

#include <gtest/gtest.h>

namespace {

TEST(CmdToolTest, EncodesALineIntoMessageAndRecord) {
    cmdtool::Bytes out;
    std::string error;
    ASSERT_TRUE(cmdtool::encodeLine("#|VORN_F>1|CLIENT|SET_REQ^ZONE>4^ROUTE|1|U|\r\n", true, &out, &error)) << error;
    // Group ZONE, channel index 3, member 0: ROUTE value 1.
    EXPECT_EQ(cmdtool::toHex(out), "200000031389000500010001"
                                   "01");
    ASSERT_TRUE(cmdtool::encodeLine("#|VORN_F>1|CLIENT|SET_REQ^ZONE>4^ROUTE|1|U|\r\n", false, &out, &error));
    EXPECT_EQ(cmdtool::toHex(out).substr(0, 32), "011604010001000210000000000A8000");

    EXPECT_FALSE(cmdtool::encodeLine("#|VORN_F|CLIENT|SET_REQ^ZONE>4^ROUTE|x|U|\r\n", false, &out, &error));
    EXPECT_FALSE(error.empty());
}

TEST(CmdToolTest, DecodesBackToTheSameLine) {
    const std::string line = "#|VORN_F>1|CLIENT|SET_REQ^ZONE>1>VOLUME>1^VOLUME|-12.50|U|\r\n";
    cmdtool::Bytes bytes;
    std::string error, text;
    ASSERT_TRUE(cmdtool::encodeLine(line, false, &bytes, &error));
    ASSERT_TRUE(cmdtool::decodeToLines(bytes, false, &text, &error)) << error;
    const std::string body = "|VORN_F>1|CLIENT|SET_REQ^ZONE>1>VOLUME>1^VOLUME|-12.50|";
    char crc[9];
    std::snprintf(crc, sizeof(crc), "%08X", cmdstr_crc32(body.data(), body.size()));
    EXPECT_EQ(text, "#" + body + crc + "|\r\n");

    // MIXER values come back as element>gain items.
    ASSERT_TRUE(
        cmdtool::encodeLine("#|VORN_F|CLIENT|SET_REQ^ZONE>1>MIXER>1^MIXER|2>-3.5^5>1|U|\r\n", false, &bytes, &error));
    ASSERT_TRUE(cmdtool::decodeToLines(bytes, false, &text, &error));
    EXPECT_NE(text.find("|2>-3.50^5>1.00|"), std::string::npos) << text;

    // A run cut inside a record is an error, not a crash.
    bytes.pop_back();
    EXPECT_FALSE(cmdtool::decodeToLines(bytes, false, &text, &error));
    EXPECT_NE(error.find("malformed record at offset 16"), std::string::npos);
}

TEST(CmdToolTest, DumpsARunOfRecords) {
    cmdtool::Bytes run;
    ASSERT_TRUE(cmdtool::fromHex("20200003 1389 0005 00010001 01\n"
                                 "00000000 0007 000A 00010006 48616C6C 3100",
                                 &run));
    std::string out, error;
    ASSERT_TRUE(cmdtool::dump(run, false, &out, &error)) << error;
    EXPECT_EQ(out, "0x20200003 ZONE>4>MIXER>1 ROUTE(5001) len 5\n"
                   "  op 0 tag 1 len 1: 01\n"
                   "0x00000000 NONE>1 NAME(7) len 10\n"
                   "  op 0 tag 1 len 6: 48 61 6C 6C 31 00 \"Hall1\"\n");
    EXPECT_FALSE(cmdtool::fromHex("2", &run));
    EXPECT_FALSE(cmdtool::fromHex("zz", &run));
}

TEST(CmdToolTest, FramesALineWithItsCheck) {
    std::string out, error;
    ASSERT_TRUE(cmdtool::frameLine("|VORN_F|CLIENT|GET_REQ^ZONE>1^ROUTE||", "crc16", &out, &error));
    cmdstr_msg_t msg;
    cmdstr_parseGenerated(&msg, out.data(), out.size());
    EXPECT_EQ(msg.type, static_cast<uint32_t>(eCmdStr_type_single));
    ASSERT_TRUE(cmdtool::frameLine("VORN_F|CLIENT|GET_REQ^ZONE>1^ROUTE|1", "crc32", &out, &error));
    cmdstr_parseGenerated(&msg, out.data(), out.size());
    EXPECT_EQ(msg.type, static_cast<uint32_t>(eCmdStr_type_single));
    EXPECT_FALSE(cmdtool::frameLine("|a|b|c|d|", "md5", &out, &error));
}

} // namespace
