// The test applications' codec over the 712-byte build: list room, the
// readers' refusals, the array operations, the encoders through the field
// walk, and records longer than the list.

#include <testapp/tcmd_codec.hpp>
#include <testapp/tcmd_values.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// These are the result values the codec calls below are checked against: 512 when a list or output
// buffer has no room, 32 when the asked tag is absent, 0x10000 when a length, index or count does
// not fit.
constexpr uint32_t kFull = 512;
constexpr uint32_t kMissing = 32;
constexpr uint32_t kLength = 0x10000;

// The write starts at startLen in a 712-byte list. A u32 field takes 8 bytes, four of header and
// four of value, so 704 + 8 = 712 just fits and 705 + 8 = 713 does not.
struct RoomCase {
    const char *name;
    uint16_t startLen;
    uint32_t expect;
};

TEST(TcmdWriters, U32FieldAtTheEndOfTheList) {
    const RoomCase cases[] = {{"704 fits", 704, 0}, {"705 full", 705, kFull}, {"712 full", 712, kFull}};
    for (const RoomCase &c : cases) {
        SCOPED_TRACE(c.name);
        uint8_t list[712] = {};
        uint16_t len = c.startLen;
        EXPECT_EQ(tcmd_putU32(list, &len, 3, 0xA1B2C3D4u), c.expect);
        if (c.expect == 0) {
            EXPECT_EQ(len, 712);
            // The header is mode 0, tag 3 and the big-endian length 4; the value follows, high
            // byte first.
            const uint8_t field[] = {0, 3, 0, 4, 0xA1, 0xB2, 0xC3, 0xD4};
            EXPECT_EQ(std::memcmp(list + c.startLen, field, sizeof(field)), 0);
        } else {
            // A refused write must leave the length and the list alone. A header written before
            // the room check would show up here as a non-zero byte.
            EXPECT_EQ(len, c.startLen);
            EXPECT_TRUE(std::all_of(list, list + 712, [](uint8_t b) { return b == 0; }));
        }
    }
}

// A string field costs its characters plus five bytes, the 4-byte header and the NUL: 707 + 5 =
// 712 fills the list and 708 is refused. The limit of 2000 passed in is above the list's size, so
// it is the list that sets the bound here.
TEST(TcmdWriters, StringLengthAgainstTheList) {
    const struct {
        size_t chars;
        uint32_t expect;
    } cases[] = {{707, 0}, {708, kFull}, {2000, kFull}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.chars);
        const std::string text(c.chars, 'x');
        uint8_t list[712] = {};
        uint16_t len = 0;
        EXPECT_EQ(tcmd_putString(list, &len, text.c_str(), 2000), c.expect);
        EXPECT_EQ(len, c.expect == 0 ? 712 : 0);
        if (c.expect == 0) {
            // The length in the header counts the NUL, 707 + 1 = 708, and that NUL lands in the
            // list's last byte.
            EXPECT_EQ(cmd_getBe16(list + 2), 708);
            EXPECT_EQ(list[711], 0);
        }
    }
}

// countIn goes in as the number of elements already held, which decides whether an indexed entry
// is allowed; countOut is what the reader leaves there.
struct ReadCase {
    const char *name;
    std::vector<uint8_t> list;
    uint8_t mode; // the reader: 0 byte, 1 u16
    uint16_t countIn;
    uint32_t expect;
    uint32_t value; // after the read (starts at 0x77)
    uint16_t countOut;
};

TEST(TcmdReaders, LyingAndShortFields) {
    // Lists are laid out as mode, tag, two length bytes, payload; in mode 1 the payload starts
    // with a two-byte index. So {1, 1, 0, 4, 0, 0, 1, 2} sets element 0 to 0x0102 when the count
    // is 1, and is refused when it is 0. The byte reader is laxer than the u16 reader: a plain
    // length of 3 yields the first byte, and an indexed length of 4 returns 0 yet leaves the value
    // alone. An empty mode 0 field also succeeds, setting the count to 0 and keeping the value.
    const ReadCase cases[] = {
        {"3-byte list", {0, 1, 0}, 1, 1, kLength, 0x77, 1},
        {"tag 0 first", {0, 0, 0, 2, 1, 2}, 1, 1, kMissing, 0x77, 1},
        {"length past the list", {0, 1, 0, 9, 1, 2}, 1, 1, kLength, 0x77, 1},
        {"u16 of length 3", {0, 1, 0, 3, 1, 2, 3}, 1, 1, kLength, 0x77, 1},
        {"byte of length 3, plain", {0, 1, 0, 3, 0x42, 2, 3}, 0, 0, 0, 0x42, 1},
        {"indexed byte of length 4", {1, 1, 0, 4, 0, 0, 5, 6}, 0, 1, 0, 0x77, 1},
        {"indexed u16 of length 6", {1, 1, 0, 6, 0, 0, 1, 2, 3, 4}, 1, 1, kLength, 0x77, 1},
        {"mode 1 on count 0", {1, 1, 0, 4, 0, 0, 1, 2}, 1, 0, kLength, 0x77, 0},
        {"mode 1 on count 1", {1, 1, 0, 4, 0, 0, 1, 2}, 1, 1, 0, 0x0102, 1},
        {"bad mode", {3, 1, 0, 2, 1, 2}, 1, 1, 2, 0x77, 1},
        {"empty mode 0 field", {0, 1, 0, 0}, 1, 1, 0, 0x77, 0},
    };
    for (const ReadCase &c : cases) {
        SCOPED_TRACE(c.name);
        uint16_t count = c.countIn;
        uint32_t value;
        uint32_t res;
        // The two readers write through pointers of different width, so each branch has its own
        // variable, preset to 0x77 to reveal an untouched output, and widens it for the shared
        // checks.
        if (c.mode == 0) {
            uint8_t v = 0x77;
            res = tcmd_getU8(c.list.data(), uint16_t(c.list.size()), 1, &v, &count);
            value = v;
        } else {
            uint16_t v = 0x77;
            res = tcmd_getU16(c.list.data(), uint16_t(c.list.size()), 1, &v, &count);
            value = v;
        }
        EXPECT_EQ(res, c.expect);
        EXPECT_EQ(value, c.value);
        EXPECT_EQ(count, c.countOut);
    }
}

TEST(TcmdReaders, PlainArrayAppliesOnlyItsElements) {
    // Tag 1, 3 u32 elements.
    const std::vector<uint8_t> plain = {0, 1, 0, 12, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3};
    uint32_t arr[100] = {};
    // This marks the slot just past the three elements; it must survive the plain read even though
    // the array has room for 100.
    arr[3] = 99;
    uint16_t count = 0;
    EXPECT_EQ(tcmd_getU32Array(plain.data(), uint16_t(plain.size()), 1, 100, arr, &count), 0u);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(arr[2], 3u);
    EXPECT_EQ(arr[3], 99u);

    std::vector<uint8_t> append = plain;
    // Changing the mode byte alone turns the same payload into an append: the count goes from 3 to
    // 6 and the marker at index 3 is replaced by the first appended element.
    append[0] = eCmd_arrayOp_append;
    EXPECT_EQ(tcmd_getU32Array(append.data(), uint16_t(append.size()), 1, 100, arr, &count), 0u);
    EXPECT_EQ(count, 6);
    EXPECT_EQ(arr[3], 1u);
    EXPECT_EQ(arr[5], 3u);
    EXPECT_EQ(tcmd_getU32Array(append.data(), uint16_t(append.size()), 2, 100, arr, &count), kMissing);
}

TEST(TcmdArrayApply, RemoveAndUniqueAppend) {
    // The array has room for 8 elements of 4 bytes, of which 4 are in use. Appending 3 uniquely
    // changes nothing since it is already there, and removing 7 closes the gaps, which leaves {3}
    // with count 1.
    uint32_t arr[8] = {7, 7, 3, 7};
    uint16_t count = 4;
    const uint32_t seven = 7, three = 3;
    EXPECT_EQ(tcmd_arrayApply(arr, &count, 4, 8, eCmd_arrayOp_appendUnique, 0, &three), 0u);
    EXPECT_EQ(count, 4);
    EXPECT_EQ(tcmd_arrayApply(arr, &count, 4, 8, eCmd_arrayOp_removeAll, 0, &seven), 0u);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(arr[0], 3u);
    // Operation 6 is refused with 2. Index 8 is one past the last slot, and an append at count 8
    // finds no free slot; both give the length result.
    EXPECT_EQ(tcmd_arrayApply(arr, &count, 4, 8, 6, 0, &seven), 2u);
    EXPECT_EQ(tcmd_arrayApply(arr, &count, 4, 8, eCmd_arrayOp_set, 8, &seven), kLength);
    count = 8;
    EXPECT_EQ(tcmd_arrayApply(arr, &count, 4, 8, eCmd_arrayOp_append, 0, &seven), kLength);
}

TEST(TcmdValues, EncodersWriteEveryMemberTheDecodersRead) {
    tcmd_record_t record{};
    // The values differ from member to member, so two members swapped between encoder and decoder
    // would fail the comparison; the sixth has its top bit set to check the full 32-bit width.
    const tcmd_agcNg_t agc{1, 2, 3, 4, 5, 0x80000000u, 7, 8, 9};
    ASSERT_EQ(tcmd_putAgcNg(&record, &agc), 0u);
    // Nine members make nine 4-byte headers, then three single bytes, five u16 and one u32: 36 + 3
    // + 10 + 4 = 53.
    EXPECT_EQ(record.paramListLen, 9 * 4 + 3 * 1 + 5 * 2 + 4);
    tcmd_agcNg_t back{};
    EXPECT_EQ(tcmd_getAgcNg(&record, &back), 0u);
    EXPECT_EQ(std::memcmp(&agc, &back, sizeof(agc)), 0);

    const tcmd_u8U32U32_t status{1, 0xFFFFFFFFu, 42};
    // The record still holds the previous list, so reading these values back also shows that the
    // encoder does not leave the old fields in the way.
    ASSERT_EQ(tcmd_putGpoType(&record, &status), 0u);
    tcmd_u8U32U32_t statusBack{};
    EXPECT_EQ(tcmd_getU8U32U32(&record, &statusBack), 0u);
    EXPECT_EQ(statusBack.f2, 0xFFFFFFFFu);
    EXPECT_EQ(statusBack.f3, 42u);
}

// The encoder has to stop at the member's size, as no NUL ends the text there. The reader is
// bounded by its own buffer: 33 bytes hold 32 characters and a NUL, so one N is lost on the way
// back.
TEST(TcmdValues, NameWithoutNulIsCutAtItsMember) {
    tcmd_name_t name;
    std::memset(name.name, 'N', sizeof(name.name)); // 33 characters, no NUL
    std::strcpy(name.shortName, "abc");
    tcmd_record_t record{};
    ASSERT_EQ(tcmd_putName(&record, &name), 0u);
    EXPECT_EQ(cmd_getBe16(record.paramList + 2), 34); // 33 characters and a NUL
    char back[33];
    uint16_t count = 0;
    EXPECT_EQ(tcmd_getString1(record.paramList, record.paramListLen, back, &count, sizeof(back)), 0u);
    EXPECT_EQ(std::string(back), std::string(32, 'N'));
    char shortBack[7];
    EXPECT_EQ(tcmd_getString2(record.paramList, record.paramListLen, shortBack, &count, sizeof(shortBack)), 0u);
    EXPECT_STREQ(shortBack, "abc");
}

// The list carries just tag 2. Unlike the single-field readers, which report 32 for an absent tag,
// this decoder returns 0 and keeps the caller's count and values, so callers must fill the struct
// beforehand.
TEST(TcmdValues, MixerWithoutItsTagStaysAsItWas) {
    tcmd_record_t record{};
    const uint8_t other[] = {0, 2, 0, 2, 0, 5};
    std::memcpy(record.paramList, other, sizeof(other));
    record.paramListLen = sizeof(other);
    tcmd_mixer_t mixer{};
    mixer.value[0] = 11;
    mixer.count = 1;
    EXPECT_EQ(tcmd_getMixer(&record, &mixer), 0u);
    EXPECT_EQ(mixer.count, 1);
    EXPECT_EQ(mixer.value[0], 11);
}

TEST(TcmdRecords, ListLongerThanTheRecordIsRefusedAndSteppedOver) {
    // Two records on the wire: one with a list of 1376 bytes, then one of 6.
    std::vector<uint8_t> run;
    // Appends a record header in wire order: address in four bytes, then code and list length in
    // two each, all big-endian.
    auto head = [&](uint32_t address, uint16_t code, uint16_t len) {
        uint8_t h[8];
        cmd_putBe32(h, address);
        cmd_putBe16(h + 4, code);
        cmd_putBe16(h + 6, len);
        run.insert(run.end(), h, h + 8);
    };
    head(0x01000000, 7, 1376);
    // All 1376 announced bytes are really present, so the refusal comes from the 712-byte list and
    // not from data that ends early.
    run.insert(run.end(), 1376, 0xEE);
    head(0x01000000, 3, 6);
    const uint8_t mac[] = {0, 1, 0, 6};
    run.insert(run.end(), mac, mac + 4);
    run.insert(run.end(), 6 - 4, 0);
    const uint8_t *cursor = run.data();
    uint32_t remaining = uint32_t(run.size());
    tcmd_record_t record{};
    EXPECT_EQ(cmd_readRecord(&cursor, &remaining, &record), kLength);
    EXPECT_EQ(cursor, run.data());     // left at the refused record
    EXPECT_EQ(record.paramListLen, 0); // nothing copied into the 712-byte list
}

// The record needs 8 header bytes and a 6-byte list, 14 in all. With 13 the copy is refused; with
// 14 it succeeds and the space variable reads 14 afterwards.
TEST(TcmdRecords, CopyRecordNeedsRoomForTheWholeRecord) {
    tcmd_record_t record{};
    record.address = 0x01020304;
    record.code = 5;
    uint16_t len = 0;
    ASSERT_EQ(tcmd_putU16(record.paramList, &len, 1, 0xBEEF), 0u);
    record.paramListLen = len;
    uint8_t out[14];
    uint32_t space = 13;
    EXPECT_EQ(tcmd_copyRecord(&record, out, &space), kFull);
    space = sizeof(out);
    EXPECT_EQ(tcmd_copyRecord(&record, out, &space), 0u);
    EXPECT_EQ(space, 14u);
    const uint8_t expect[] = {1, 2, 3, 4, 0, 5, 0, 6, 0, 1, 0, 2, 0xBE, 0xEF};
    EXPECT_EQ(std::memcmp(out, expect, sizeof(expect)), 0);
}

// The status is a decimal code split over two bytes: 1 and 145 are 256 + 145 = 401 for result 128,
// and 1 and 160 are 416 for 16. Both flags together give 400, as does 4096, so a combined result
// does not take the code of either flag.
TEST(TcmdNak, StatusOfAResult) {
    // The two list bytes of a NAK entry's status.
    const struct {
        uint32_t result;
        uint8_t hi, lo;
    } cases[] = {{128, 1, 145}, {16, 1, 160},       {1, 1, 148},   {kLength, 1, 204},
                 {2, 1, 245},   {16 | 128, 1, 144}, {4096, 1, 144}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.result);
        const uint16_t status = tcmd_nakStatus(c.result);
        EXPECT_EQ(status >> 8, c.hi);
        EXPECT_EQ(status & 0xFF, c.lo);
    }
}

} // namespace
