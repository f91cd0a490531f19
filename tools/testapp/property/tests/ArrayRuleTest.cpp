// The array rule of a command library build, one table run against both
// builds: the test applications' (indexed entries only below the count, one
// shared count per multi-field decode) and the device's (an indexed entry may
// name the element just past the count; each member counts alone).

#include <command/cmd_helpers.hpp>
#include <properties/FieldWalk.hpp>

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

namespace {

constexpr uint32_t kLength = 0x10000;
constexpr bool kStrict = cmd_indexWithinCount;

struct Pair {
    uint8_t a;
    uint8_t b;
};
constexpr prop::Field kPairFields[] = {{1, prop::FieldKind::U8, offsetof(Pair, a), 0, 0},
                                       {2, prop::FieldKind::U8, offsetof(Pair, b), 0, 0}};
constexpr prop::ValueType kPair{1, "PAIR", sizeof(Pair), kPairFields, 2};

cmd_record_t recordOf(const std::vector<uint8_t> &list) {
    cmd_record_t r{};
    std::copy(list.begin(), list.end(), r.paramList);
    r.paramListLen = static_cast<uint16_t>(list.size());
    return r;
}

TEST(ArrayRule, IndexedEntryAtTheCount) {
    uint16_t arr[4] = {1, 2, 0, 0};
    uint16_t count = 2;
    const uint16_t v = 9;
    EXPECT_EQ(cmd_arrayApply(arr, &count, 2, 4, eCmd_arrayOp_setIndexed, 1, &v), 0u);
    EXPECT_EQ(arr[1], 9);
    EXPECT_EQ(cmd_arrayApply(arr, &count, 2, 4, eCmd_arrayOp_setIndexed, 2, &v), kStrict ? kLength : 0u);
    EXPECT_EQ(count, kStrict ? 2 : 3);
}

TEST(ArrayRule, IndexedScalarOnCountZero) {
    // Tag 1, mode 1, one entry [index 0][u16 0x1234].
    const std::vector<uint8_t> list = {1, 1, 0, 4, 0, 0, 0x12, 0x34};
    uint16_t value = 7;
    uint16_t count = 0;
    EXPECT_EQ(cmd_listGetU16(list.data(), uint16_t(list.size()), 1, &value, &count), kStrict ? kLength : 0u);
    EXPECT_EQ(value, kStrict ? 7 : 0x1234);
    EXPECT_EQ(count, kStrict ? 0 : 1);
}

struct DecodeCase {
    const char *name;
    std::vector<uint8_t> list;
    uint32_t strictResult;
    uint32_t deviceResult;
    Pair expectStrict;
    Pair expectDevice;
};

TEST(ArrayRule, MultiFieldDecodeCount) {
    const DecodeCase cases[] = {
        // Tag 1 in mode 0 makes the shared count 1: the indexed tag 2 then replaces.
        {"after a mode-0 member", {0, 1, 0, 1, 5, 1, 2, 0, 3, 0, 0, 9}, 0, 0, {5, 9}, {5, 9}},
        // Without it the shared count is still 0.
        {"first member indexed", {1, 2, 0, 3, 0, 0, 9}, kLength, 0, {1, 1}, {1, 9}},
        {"absent members", {0, 0, 0, 0}, 0, 0, {1, 1}, {1, 1}},
    };
    for (const DecodeCase &c : cases) {
        SCOPED_TRACE(c.name);
        const cmd_record_t record = recordOf(c.list);
        Pair value{1, 1};
        const Pair expect = kStrict ? c.expectStrict : c.expectDevice;
        EXPECT_EQ(prop::readFields(kPair, &record, &value), kStrict ? c.strictResult : c.deviceResult);
        EXPECT_EQ(value.a, expect.a);
        EXPECT_EQ(value.b, expect.b);
        // The library's own fixed-layout decoders follow the same rule.
        uint8_t f1 = 1, f2 = 1;
        uint16_t u[5] = {};
        EXPECT_EQ(
            cmd_parseU8x2U16x5(c.list.data(), uint16_t(c.list.size()), &f1, &f2, &u[0], &u[1], &u[2], &u[3], &u[4]),
            kStrict ? c.strictResult : c.deviceResult);
        EXPECT_EQ(f2, expect.b);
    }
}

} // namespace
