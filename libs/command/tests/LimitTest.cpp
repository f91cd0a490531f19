// Limit checks (refusal texts) and clamps.

#include "LogCapture.hpp"

#include <command/cmd_limit.hpp>

#include <cstring>
#include <string>

namespace {

// Checks values against ranges, selections, booleans, array sizes and string lengths, then clamps
// values to the same limits. A check returns 0 or 16 and logs one line when it refuses; a clamp
// returns or writes the nearest allowed value. The fixture reads that log line and clears it, so
// each expectation sees the text of the call just before it. Tests that do not care about the text
// clear the lines themselves, or the next count of one would fail.
class LimitTest : public LogCaptureTest {
protected:
    // The one error line the last call logged, without "[E]: " and the newline.
    std::string onlyLine() {
        EXPECT_EQ(lines().size(), 1u);
        if (lines().empty()) {
            return {};
        }
        std::string l = lines().back();
        clearLines();
        EXPECT_EQ(l.rfind("[E]: ", 0), 0u) << l;
        // Drops five characters in front and one at the end: a captured line of 12 characters for
        // 5 < 20 leaves the 6 of the message.
        return l.substr(5, l.size() - 6);
    }
};

TEST_F(LimitTest, UnsignedRangeChecksInOrderAndClampsToTheStep) {
    const cmd_limitNumber_t limit = cmd_limitRangeUnsigned(0, 100, 10);
    EXPECT_EQ(cmd_limitCheckUnsigned(100, &limit), 0u);
    EXPECT_TRUE(lines().empty());
    EXPECT_EQ(cmd_limitCheckUnsigned(101, &limit), 16u);
    // 101 is not a multiple of 10 either; the maximum is tested before the step, so only that
    // reason is logged.
    EXPECT_EQ(onlyLine(), "invalid number: 101 > 100");
    EXPECT_EQ(cmd_limitCheckUnsigned(55, &limit), 16u);
    EXPECT_EQ(onlyLine(), "invalid number: 55 should be a multiple of 10");
    const cmd_limitNumber_t fromTwenty = cmd_limitRangeUnsigned(20, 100, 10);
    EXPECT_EQ(cmd_limitCheckUnsigned(5, &fromTwenty), 16u);
    // The minimum also comes before the step: 5 breaks both rules and is reported as too small.
    EXPECT_EQ(onlyLine(), "invalid number: 5 < 20");
    // The multiple counts from 0, not from the minimum.
    const cmd_limitNumber_t odd = cmd_limitRangeUnsigned(5, 100, 10);
    EXPECT_EQ(cmd_limitCheckUnsigned(15, &odd), 16u);
    clearLines();

    // An unsigned clamp rounds down to the step, so 55 becomes 50 although 60 is equally near. A
    // value under the minimum goes up to it, as 3 does to 20.
    EXPECT_EQ(cmd_limitClampUnsigned(55, &limit), 50u);
    EXPECT_EQ(cmd_limitClampUnsigned(101, &limit), 100u);
    EXPECT_EQ(cmd_limitClampUnsigned(3, &fromTwenty), 20u);
    EXPECT_TRUE(lines().empty());
}

TEST_F(LimitTest, SignedRangeUsesTheMagnitudeAndRoundsTowardsMinusInfinity) {
    const cmd_limitNumber_t limit = cmd_limitRangeSigned(-100, 100, 10);
    EXPECT_EQ(cmd_limitCheckSigned(-20, &limit), 0u);
    EXPECT_EQ(cmd_limitCheckSigned(-101, &limit), 16u);
    EXPECT_EQ(onlyLine(), "invalid number: -101 < -100");
    EXPECT_EQ(cmd_limitCheckSigned(-25, &limit), 16u);
    EXPECT_EQ(onlyLine(), "invalid number: -25 should be a multiple of 10");
    // Rounding goes to the lower multiple: -57 lies between -60 and -50 and becomes -60, not the
    // nearer-to-zero -50.
    EXPECT_EQ(cmd_limitClampSigned(-57, &limit), -60);
    EXPECT_EQ(cmd_limitClampSigned(-105, &limit), -100);
    EXPECT_EQ(cmd_limitClampSigned(999, &limit), 100);
    EXPECT_EQ(cmd_limitClampToRange(-1234, -1000, 1000, 100), -1000);
    // The step applies to values inside the range too: -950 goes down to -1000, and 951 goes down
    // to 900.
    EXPECT_EQ(cmd_limitClampToRange(-950, -1000, 1000, 100), -1000);
    EXPECT_EQ(cmd_limitClampToRange(951, -1000, 1000, 100), 900);
    // The whole 32-bit range with step 1 is safe at both ends.
    const cmd_limitNumber_t full = cmd_limitRangeSigned(INT32_MIN, INT32_MAX, 1);
    EXPECT_EQ(cmd_limitCheckSigned(INT32_MIN, &full), 0u);
    EXPECT_EQ(cmd_limitClampSigned(INT32_MIN, &full), INT32_MIN);
}

TEST_F(LimitTest, SelectionRefusalListsTheOptions) {
    static const uint32_t two[] = {3, 5};
    const cmd_limitNumber_t sel = cmd_limitSelectionUnsigned(two, 2);
    EXPECT_EQ(cmd_limitCheckUnsigned(5, &sel), 0u);
    EXPECT_EQ(cmd_limitCheckUnsigned(4, &sel), 16u);
    EXPECT_EQ(onlyLine(), "number 4 not valid, options:\n [ 3, 5 ]");
    // 4 is one away from both 3 and 5. Reordering the options would change the result.
    EXPECT_EQ(cmd_limitClampUnsigned(4, &sel), 3u); // tie: the earlier option
    EXPECT_EQ(cmd_limitClampUnsigned(5, &sel), 5u);

    static const int32_t widths[] = {1, 10, 100};
    const cmd_limitNumber_t w = cmd_limitSelectionSigned(widths, 3);
    EXPECT_EQ(cmd_limitCheckSigned(7, &w), 16u);
    EXPECT_EQ(onlyLine(), "number 7 not valid, options:\n[ 1, 10, 100 ]");

    // Eight to a line; each column right-aligned to its widest option.
    static const int32_t nine[] = {1, 2, 3, 4, 5, 6, 7, 8, -10};
    const cmd_limitNumber_t n9 = cmd_limitSelectionSigned(nine, 9);
    EXPECT_EQ(cmd_limitCheckSigned(0, &n9), 16u);
    // The first column holds 1 and -10, so 1 is padded to three characters; the other columns need
    // no padding.
    EXPECT_EQ(onlyLine(), "number 0 not valid, options:\n[   1, 2, 3, 4, 5, 6, 7, 8,\n  -10 ]");
    const cmd_limitNumber_t n8 = cmd_limitSelectionSigned(nine, 8);
    EXPECT_EQ(cmd_limitCheckSigned(0, &n8), 16u);
    // The break after the eighth option is written even when no ninth follows, which puts the
    // closing bracket on its own line.
    EXPECT_EQ(onlyLine(), "number 0 not valid, options:\n[ 1, 2, 3, 4, 5, 6, 7, 8 \n ]");

    // Signed selections clamp with the signed distance.
    EXPECT_EQ(cmd_limitClampSigned(-6, &n9), -10);
}

TEST_F(LimitTest, Booleans) {
    // The first member allows true and the second allows false.
    const cmd_limitBool_t onlyTrue{1, 0};
    EXPECT_EQ(cmd_limitCheckBoolean(1, &onlyTrue), 0u);
    EXPECT_EQ(cmd_limitCheckBoolean(0, &onlyTrue), 16u);
    EXPECT_EQ(onlyLine(), "boolean cannot be changed to false");
    // A value other than 0 or 1 is refused with the text for true, even where true itself is
    // allowed.
    EXPECT_EQ(cmd_limitCheckBoolean(2, &onlyTrue), 16u);
    EXPECT_EQ(onlyLine(), "boolean cannot be changed to true");
    EXPECT_EQ(cmd_limitClampBoolean(0, &onlyTrue), 1u);

    const cmd_limitBool_t onlyFalse{0, 1};
    EXPECT_EQ(cmd_limitCheckBoolean(1, &onlyFalse), 16u);
    EXPECT_EQ(onlyLine(), "boolean cannot be changed to true");
    EXPECT_EQ(cmd_limitClampBoolean(1, &onlyFalse), 0u);
    const cmd_limitBool_t both{1, 1};
    // The clamp, unlike the check, takes 7 as true.
    EXPECT_EQ(cmd_limitClampBoolean(7, &both), 1u);
}

TEST_F(LimitTest, ArraySizeAndDynamicRange) {
    const cmd_limitArray_t one{1, 1};
    EXPECT_EQ(cmd_limitCheckArraySize(1, &one), 0u);
    EXPECT_EQ(cmd_limitCheckArraySize(0, &one), 16u);
    EXPECT_EQ(onlyLine(), "too few elements in array: 0, minimum: 1");
    EXPECT_EQ(cmd_limitCheckArraySize(2, &one), 16u);
    EXPECT_EQ(onlyLine(), "too many elements in array: 2, maximum: 1");

    const cmd_limitNumber_t wide = cmd_limitRangeSigned(-100, 100, 1);
    // The members are the switch, the maximum and the minimum. Switched off, 20 only has to meet
    // the wide range, which still refuses 200.
    const cmd_limitDynamic_t off{0, 10, -10};
    EXPECT_EQ(cmd_limitCheckDynamic(&off, &wide, 20), 0u);
    EXPECT_EQ(cmd_limitCheckDynamic(&off, &wide, 200), 16u);
    clearLines();
    const cmd_limitDynamic_t on{1, 10, -10};
    // Switched on, the narrower bounds count: 20 lies within -100 to 100 but above 10.
    EXPECT_EQ(cmd_limitCheckDynamic(&on, &wide, 20), 16u);
    EXPECT_EQ(onlyLine(), "invalid number: 20 > 10");
    EXPECT_EQ(cmd_limitCheckDynamic(&on, &wide, -11), 16u);
    EXPECT_EQ(onlyLine(), "invalid number: -11 < -10");
}

TEST_F(LimitTest, StringLengthCheckAndClamp) {
    const cmd_limitString_t limit = cmd_limitStringLength(1, 6);
    char buf[16] = "abcdef";
    EXPECT_EQ(cmd_limitCheckString(buf, &limit), 0u);
    // A string that already fits must come out unchanged.
    cmd_limitMatchString(buf, &limit);
    EXPECT_STREQ(buf, "abcdef");

    std::strcpy(buf, "abcdefg");
    EXPECT_EQ(cmd_limitCheckString(buf, &limit), 16u);
    EXPECT_EQ(onlyLine(), "string \"abcdefg\" too long, maximum length: 6");
    cmd_limitMatchString(buf, &limit);
    // Too long a string is cut in place to the maximum of 6 characters.
    EXPECT_STREQ(buf, "abcdef");

    buf[0] = '\0';
    EXPECT_EQ(cmd_limitCheckString(buf, &limit), 16u);
    EXPECT_EQ(onlyLine(), "string \"\" too short, minimum length: 1");
    cmd_limitMatchString(buf, &limit);
    EXPECT_STREQ(buf, " ");

    const cmd_limitString_t three = cmd_limitStringLength(3, 6);
    std::strcpy(buf, "a");
    cmd_limitMatchString(buf, &three);
    // A short string is filled with spaces up to the minimum, so one letter gains two spaces.
    EXPECT_STREQ(buf, "a  ");
}

TEST_F(LimitTest, StringSelection) {
    static const char *const options[] = {"OFF", "LOW", "MEDIUM", "HIGH", "MAXIMUM"};
    const cmd_limitString_t sel = cmd_limitStringSelection(options, 5);
    char buf[16] = "HIGH";
    EXPECT_EQ(cmd_limitCheckString(buf, &sel), 0u);
    cmd_limitMatchString(buf, &sel);
    EXPECT_STREQ(buf, "HIGH");

    std::strcpy(buf, "HIG");
    EXPECT_EQ(cmd_limitCheckString(buf, &sel), 16u);
    // Strings are listed four to a line with their quotes counted in the column width: OFF is
    // padded to match MAXIMUM below it.
    EXPECT_EQ(onlyLine(),
              "String \"HIG\" not valid, options:\n[     \"OFF\", \"LOW\", \"MEDIUM\", \"HIGH\",\n  \"MAXIMUM\" ]");

    // Best agreement from the second character on.
    cmd_limitMatchString(buf, &sel);
    EXPECT_STREQ(buf, "HIGH");
    std::strcpy(buf, "xEDIUM");
    cmd_limitMatchString(buf, &sel);
    // The wrong first letter does not matter, since the remaining letters EDIUM agree.
    EXPECT_STREQ(buf, "MEDIUM");
    std::strcpy(buf, "?");
    cmd_limitMatchString(buf, &sel);
    // With nothing to agree on, the first option is taken.
    EXPECT_STREQ(buf, "OFF");
}

} // namespace
