// The test applications' limit names: the rules at the ends of the 32-bit
// range, the text clamps and empty selections.

#include <testapp/tcmd_values.hpp>
#include <testapp/tlim.hpp>

#include <gtest/gtest.h>

#include <climits>
#include <cstring>

namespace {

// Checks and clamps single numbers, switches, texts and whole records against limits that each
// test builds for itself, so the tests share no state. A check answers 0 for an allowed value and
// 16 for a refused one. A clamp moves the value to an allowed one: numbers and switches are
// returned, texts and bundles are rewritten in place. range() wraps a signed range as the record
// the numeric calls take, with a non-zero word in the second member where the selections put 0.
tlim_number_t range(int32_t min, int32_t max, uint32_t step) {
    return {cmd_limitRangeSigned(min, max, step), 0xDEADBEEFu};
}

TEST(Tlim, SignedRangesAtTheEndsOfTheWord) {
    // The span from INT32_MIN to INT32_MAX needs 32 unsigned bits. With the step 0x40000000 it
    // holds three whole steps, and INT32_MIN plus 0xC0000000 gives the 0x40000000 of the last row.
    const struct {
        const char *name;
        tlim_number_t limit;
        int32_t value;
        uint32_t check;
        // Steps count up from min, and a value between two steps goes to the lower one: -5 is 8995
        // above -9000, which is 89 whole steps of 100, so -100. 1300 ends at 1200, the last step
        // not above 1250.
        int32_t clamp;
    } cases[] = {
        {"-9000..0/100, -5", range(-9000, 0, 100), -5, 16, -100},
        {"-9000..0/100, 50", range(-9000, 0, 100), 50, 16, 0},
        {"-9000..0/100, -9999", range(-9000, 0, 100), -9999, 16, -9000},
        {"0..1250/100, 1300", range(0, 1250, 100), 1300, 16, 1200},
        {"full range, INT32_MIN", range(INT32_MIN, INT32_MAX, 1), INT32_MIN, 0, INT32_MIN},
        {"full range, INT32_MAX", range(INT32_MIN, INT32_MAX, 1), INT32_MAX, 0, INT32_MAX},
        {"0..100, INT32_MIN", range(0, 100, 1), INT32_MIN, 16, 0},
        {"-100..0, INT32_MAX", range(-100, 0, 1), INT32_MAX, 16, 0},
        {"big step, INT32_MAX", range(INT32_MIN, INT32_MAX, 0x40000000u), INT32_MAX, 16, 0x40000000},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(tlim_checkSigned(c.value, &c.limit), c.check);
        EXPECT_EQ(tlim_clampSigned(c.value, &c.limit), c.clamp);
    }
}

TEST(Tlim, Selections) {
    static const int32_t kSigned[] = {-20, -10, 10};
    const tlim_number_t s{cmd_limitSelectionSigned(kSigned, 3), 0};
    EXPECT_EQ(tlim_clampSigned(0, &s), -10); // a tie: the first option wins
    EXPECT_EQ(tlim_clampSigned(-30, &s), -20);
    EXPECT_EQ(tlim_checkSigned(INT32_MIN, &s), 16u);
    // -20 is 0x7FFFFFEC away and -10 is 0x7FFFFFF6 away, so -20 is the nearer.
    EXPECT_EQ(tlim_clampSigned(INT32_MIN, &s), -20);
    // The distance is the 32-bit difference taken as signed (it wraps, without
    // overflow): from INT32_MAX, -20 lies 0x7FFFFFED away, 10 lies 0x7FFFFFF5.
    EXPECT_EQ(tlim_clampSigned(INT32_MAX, &s), -20);

    static const uint32_t kUnsigned[] = {1, 2, 4};
    const tlim_number_t u{cmd_limitSelectionUnsigned(kUnsigned, 3), 0};
    EXPECT_EQ(tlim_checkUnsigned(3, &u), 16u);
    // 3 lies 1 away from both 2 and 4; the earlier option wins here too.
    EXPECT_EQ(tlim_clampUnsigned(3, &u), 2u);

    // An empty selection accepts nothing and leaves a clamped value alone.
    const tlim_number_t empty{cmd_limitSelectionSigned(nullptr, 0), 0};
    EXPECT_EQ(tlim_checkSigned(0, &empty), 16u);
    EXPECT_EQ(tlim_clampSigned(5, &empty), 5);
    const tlim_string_t noTexts = cmd_limitStringSelection(nullptr, 0);
    EXPECT_EQ(tlim_checkString("a", &noTexts), 16u);
}

TEST(Tlim, TextClamps) {
    const tlim_string_t length = cmd_limitStringLength(2, 6);
    char text[16];
    std::strcpy(text, "abcdefgh");
    EXPECT_EQ(tlim_checkString(text, &length), 16u);
    tlim_clampString(text, &length);
    EXPECT_STREQ(text, "abcdef");
    std::strcpy(text, "a");
    // Padding to the minimum of 2 lengthens the text in place, so the buffer needs room for it and
    // the terminator.
    tlim_clampString(text, &length);
    EXPECT_STREQ(text, "a ");

    static const char *const kBA[] = {"Bravo", "Alpha"};
    const tlim_string_t ba = cmd_limitStringSelection(kBA, 2);
    std::strcpy(text, "Alpha");
    tlim_clampString(text, &ba);
    EXPECT_STREQ(text, "Alpha");
    // Alpha stands second in this list, so merely taking the first option would fail: Xlpzz shares
    // its second and third letters with Alpha and none with Bravo.
    std::strcpy(text, "Xlpzz");
    tlim_clampString(text, &ba);
    EXPECT_STREQ(text, "Alpha");
    static const char *const kAB[] = {"Alpha", "Bravo"};
    const tlim_string_t ab = cmd_limitStringSelection(kAB, 2);
    std::strcpy(text, "Brazo");
    tlim_clampString(text, &ab);
    EXPECT_STREQ(text, "Bravo");
}

TEST(Tlim, Booleans) {
    // The first member permits 1, the second permits 0.
    const tlim_bool_t falseOnly{0, 1};
    EXPECT_EQ(tlim_clampBool(1, &falseOnly), 0u);
    EXPECT_EQ(tlim_checkBool(1, &falseOnly), 16u);
    const tlim_bool_t trueOnly{1, 0};
    EXPECT_EQ(tlim_clampBool(0, &trueOnly), 1u);
}

TEST(Tlim, BundleClampsReadEachMemberWithItsSign) {
    tlim_agcNg_t bundle{};
    bundle.enable[0] = {0, 1};
    bundle.enable[1] = {1, 1};
    for (auto &n : bundle.number)
        n = range(-100, 100, 10);
    // Must follow the loop, which would overwrite it with the signed range.
    bundle.number[6] = {cmd_limitRangeUnsigned(0, 200, 1), 0};
    // f3 holds -5 as 16 bits: read signed it clamps to -10; f9 (unsigned, 8 bits) 250 to 200.
    tcmd_agcNg_t value{1, 1, uint16_t(-5), 50, uint16_t(-300), uint32_t(-7), 0, 999, 250};
    // The status is 0 even though members had to be changed.
    EXPECT_EQ(tlim_clampAgcNg(&value, &bundle), 0u);
    EXPECT_EQ(value.f1, 0);
    EXPECT_EQ(value.f2, 1);
    EXPECT_EQ(int16_t(value.f3), -10);
    EXPECT_EQ(value.f4, 50);
    EXPECT_EQ(int16_t(value.f5), -100);
    EXPECT_EQ(int32_t(value.f6), -10);
    EXPECT_EQ(value.f8, 100);
    EXPECT_EQ(value.f9, 200);
}

TEST(Tlim, RangeRecordTakesItsBoundsFromTheValueAndTheStepFromTheLimit) {
    const tlim_number_t limit = range(INT32_MIN, INT32_MAX, 10);
    // With 0 in the first member the record's own bounds do not count: -100000 passes although
    // they read 0 to 10.
    const tcmd_limitsRangeSigned_t off{0, 10, 0, 1};
    EXPECT_EQ(tlim_checkRangeRecord(&off, &limit, -100000), 0u);
    // The upper bound stands before the lower one: this record allows -100 to 100.
    const tcmd_limitsRangeSigned_t on{1, 100, -100, 1};
    EXPECT_EQ(tlim_checkRangeRecord(&on, &limit, -100), 0u);
    EXPECT_EQ(tlim_checkRangeRecord(&on, &limit, 110), 16u);
    EXPECT_EQ(tlim_checkRangeRecord(&on, &limit, -105), 16u); // the static step
}

} // namespace
