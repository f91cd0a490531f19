// Parameter lists and records: wire vectors, writers, readers, array operations.

#include "LogCapture.hpp"

#include <command/cmd_helpers.hpp>

#include <array>
#include <cstring>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Builds records and parameter lists, compares their wire bytes and reads them back through the
// library's readers. Writers append to a list and advance its length; records are then serialised
// behind an 8-byte header, and runs of them are walked with a cursor. Readers are mostly fed from
// hand-made lists, because the writers would not produce the malformed ones. Numbers are
// big-endian, and each parameter is an operation byte, a tag byte, a 2-byte length and its data.
// Error cases also check what happens to the caller's values and which condition is logged.
Bytes serialise(const cmd_record_t &cmd) {
    Bytes out(eCmd_cmdOffset_max + cmd.paramListLen);
    uint32_t len = static_cast<uint32_t>(out.size());
    EXPECT_EQ(cmd_serialise(&cmd, out.data(), &len), 0u);
    out.resize(len);
    return out;
}

// A list built from raw parameter bytes, for readers.
struct RawList {
    Bytes bytes;
    // Appends one parameter and returns the list, so calls can be chained. The length always
    // matches the data given here; a test that needs a wrong length must overwrite the bytes
    // afterwards.
    RawList &param(uint8_t op, uint8_t tag, const Bytes &data) {
        bytes.push_back(op);
        bytes.push_back(tag);
        bytes.push_back(static_cast<uint8_t>(data.size() >> 8));
        bytes.push_back(static_cast<uint8_t>(data.size()));
        bytes.insert(bytes.end(), data.begin(), data.end());
        return *this;
    }
    const uint8_t *data() const { return bytes.data(); }
    uint16_t len() const { return static_cast<uint16_t>(bytes.size()); }
};

class ListTest : public LogCaptureTest {};

TEST_F(ListTest, RouteAndGainRecordsMatchTheirWireBytes) {
    cmd_record_t route{};
    route.address = prop_addressMake(eCmd_channelType_ZONE, eCmd_memberType_MIXER, 0, 3);
    route.code = eCmd_code_ROUTE;
    ASSERT_EQ(cmd_listFromU8(route.paramList, &route.paramListLen, 1), 0u);
    // The address 0x20200003 takes four bytes, code 5001 is 0x1389, and the list length 5 is a
    // 4-byte head plus one value byte.
    EXPECT_EQ(serialise(route), (Bytes{0x20, 0x20, 0x00, 0x03, 0x13, 0x89, 0x00, 0x05, 0x00, 0x01, 0x00, 0x01, 0x01}));

    cmd_record_t gain{};
    gain.address = prop_addressMake(eCmd_channelType_INPUT_LINE, eCmd_memberType_GAIN, 0, 0);
    gain.code = eCmd_code_GAIN;
    // 291 is 0x0123, so swapped value bytes would show.
    ASSERT_EQ(cmd_listAddU16(gain.paramList, &gain.paramListLen, 1, 291), 0u);
    EXPECT_EQ(serialise(gain),
              (Bytes{0x44, 0x0A, 0x00, 0x00, 0x17, 0x70, 0x00, 0x06, 0x00, 0x01, 0x00, 0x02, 0x01, 0x23}));

    // And back through the record iterator.
    Bytes run = serialise(route);
    Bytes g = serialise(gain);
    run.insert(run.end(), g.begin(), g.end());
    const uint8_t *cursor = run.data();
    // The run has 27 bytes. Each successful read moves the cursor past one record, leaving 14 and
    // then 0.
    uint32_t remaining = static_cast<uint32_t>(run.size());
    cmd_record_t rec{};
    ASSERT_EQ(cmd_readRecord(&cursor, &remaining, &rec), 0u);
    EXPECT_EQ(rec.address, 0x20200003u);
    EXPECT_EQ(rec.code, eCmd_code_ROUTE);
    ASSERT_EQ(cmd_readRecord(&cursor, &remaining, &rec), 0u);
    uint16_t value = 0;
    ASSERT_EQ(cmd_getU16Tag1(rec.paramList, rec.paramListLen, &value), 0u);
    EXPECT_EQ(value, 291);
    // An empty run gives notFound, which is how a caller sees the normal end of the walk, as
    // opposed to a length error.
    EXPECT_EQ(cmd_readRecord(&cursor, &remaining, &rec), static_cast<uint32_t>(eErr_flag_notFound));
}

TEST_F(ListTest, ReadRecordRefusesAListPastTheRun) {
    const Bytes run{0x20, 0x20, 0x00, 0x03, 0x13, 0x89, 0x00, 0x05, 0x00, 0x01, 0x00, 0x01}; // one byte short
    const uint8_t *cursor = run.data();
    uint32_t remaining = static_cast<uint32_t>(run.size());
    cmd_record_t rec{};
    // The header announces five list bytes but four are left. The cursor must stay on the bad
    // record, so that a caller can tell where the walk stopped.
    EXPECT_EQ(cmd_readRecord(&cursor, &remaining, &rec), static_cast<uint32_t>(eErr_flag_length));
    EXPECT_EQ(cursor, run.data());
    remaining = 7;
    // Fewer than the eight header bytes count as the end of the run, not as a malformed record.
    EXPECT_EQ(cmd_readRecord(&cursor, &remaining, &rec), static_cast<uint32_t>(eErr_flag_notFound));
}

TEST_F(ListTest, WriterFillsTheListExactlyAndRefusesOneByteMore) {
    cmd_record_t cmd{};
    // Leaves exactly the eight bytes that a 32-bit value needs: a 4-byte head and 4 data bytes.
    cmd.paramListLen = eCmd_paramListMax - 8;
    EXPECT_EQ(cmd_listAddI32(cmd.paramList, &cmd.paramListLen, 1, -2), 0u);
    EXPECT_EQ(cmd.paramListLen, eCmd_paramListMax);
    EXPECT_EQ(Bytes(cmd.paramList + eCmd_paramListMax - 8, cmd.paramList + eCmd_paramListMax),
              (Bytes{0, 1, 0, 4, 0xFF, 0xFF, 0xFF, 0xFE}));

    cmd.paramListLen = eCmd_paramListMax - 7;
    // The copy taken before the call shows that a refused write changes neither the length nor a
    // single byte of the list.
    const Bytes before(cmd.paramList, cmd.paramList + eCmd_paramListMax);
    EXPECT_EQ(cmd_listAddI32(cmd.paramList, &cmd.paramListLen, 1, 7), static_cast<uint32_t>(eErr_flag_full));
    EXPECT_EQ(cmd.paramListLen, eCmd_paramListMax - 7);
    EXPECT_EQ(Bytes(cmd.paramList, cmd.paramList + eCmd_paramListMax), before);
    EXPECT_TRUE(logged("maxListLen >= *pListLen + 4 + dataLen in "));
}

TEST_F(ListTest, WritersProduceTheirWireForm) {
    uint8_t list[eCmd_paramListMax];
    uint16_t len = 0;
    const int32_t values[] = {1, -1};
    ASSERT_EQ(cmd_listAddU8(list, &len, 3, 0xAB), 0u);
    // The array writer uses tag 2 and stores each element in four bytes. The parameters stay in
    // the order of the calls, here tags 3, 2 and 1; nothing sorts them.
    ASSERT_EQ(cmd_listAddValueArray(list, &len, values, 2), 0u);
    const uint8_t bytes[] = {9, 8, 7};
    ASSERT_EQ(cmd_listAddBytes(list, &len, bytes, 3), 0u);
    EXPECT_EQ(Bytes(list, list + len), (Bytes{0, 3, 0, 1, 0xAB,                                  //
                                              0, 2, 0, 8, 0,    0, 0, 1, 0xFF, 0xFF, 0xFF, 0xFF, //
                                              0, 1, 0, 3, 9,    8, 7}));

    // A 40-character text with a maximum of 32 gives 32 characters and NUL.
    len = 0;
    const std::string text(40, 'x');
    ASSERT_EQ(cmd_listAddString(list, &len, text.c_str(), 32), 0u);
    // The cut text keeps its terminating NUL, which is counted in the data length but not in the
    // maximum of 32.
    EXPECT_EQ(len, 4 + 33);
    EXPECT_EQ(list[1], 1);
    EXPECT_EQ(cmd_getBe16(list + 2), 33);
    EXPECT_EQ(list[4 + 32], 0);

    // The string writer reports its own condition text when full.
    len = eCmd_paramListMax - 4;
    EXPECT_EQ(cmd_listAddString(list, &len, "a", 5), static_cast<uint32_t>(eErr_flag_full));
    EXPECT_TRUE(logged("maxListLen >= 4 + len + dataLen"));
}

TEST_F(ListTest, SerialisersWriteTheirFieldsInTagOrder) {
    uint8_t list[eCmd_paramListMax];
    // A length left over from earlier use must not matter: these functions start a new list at 0,
    // unlike the add functions, which append at the given length.
    uint16_t len = 99;
    ASSERT_EQ(cmd_listFromName(list, &len, "Main hall with a very long name, cut", "Hall123456"), 0u);
    char name[40]{};
    char shortName[16]{};
    uint16_t c1 = 0, c2 = 0;
    ASSERT_EQ(cmd_listGetStringTag1(list, len, name, &c1, sizeof(name)), 0u);
    ASSERT_EQ(cmd_listGetStringTag2(list, len, shortName, &c2, sizeof(shortName)), 0u);
    EXPECT_STREQ(name, std::string("Main hall with a very long name, cut").substr(0, 32).c_str());
    // The second name has a shorter limit than the first: Hall123456 keeps 7 of its 10 characters.
    EXPECT_STREQ(shortName, "Hall123");

    ASSERT_EQ(cmd_listFromTime(list, &len, 0x01020304, 5, 6), 0u);
    // The time list starts at the first byte although the length still held that of the name list.
    EXPECT_EQ(Bytes(list, list + len), (Bytes{0, 1, 0, 4, 1, 2, 3, 4, 0, 2, 0, 1, 5, 0, 3, 0, 1, 6}));

    ASSERT_EQ(cmd_listFromTimeserver(list, &len, 1, "pool.ntp.org", "Europe/Amsterdam"), 0u);
    char zone[32]{};
    uint16_t c3 = 0;
    ASSERT_EQ(cmd_listGetStringTag3(list, len, zone, &c3, sizeof(zone)), 0u);
    EXPECT_STREQ(zone, "Europe/Amsterdam");

    const uint8_t mac[6] = {0x00, 0x1D, 0xC1, 0xAA, 0xBB, 0xCC};
    ASSERT_EQ(cmd_listFromMac(list, &len, mac), 0u);
    uint8_t macOut[6]{};
    uint16_t macCount = 0;
    ASSERT_EQ(cmd_listGetMac(list, len, macOut, &macCount), 0u);
    EXPECT_EQ(0, std::memcmp(mac, macOut, 6));
    // The six address bytes count as one value.
    EXPECT_EQ(macCount, 1);

    const int32_t four[4] = {-1, 2, -3, 4};
    ASSERT_EQ(cmd_listFromU8AndFourI32(list, &len, 9, four), 0u);
    // One parameter of 5 bytes, then four of 8: a head and a 32-bit value each.
    EXPECT_EQ(len, 5 + 4 * 8);
    uint32_t third = 0;
    uint16_t count = 0;
    // The byte has tag 1 and the four values follow as tags 2 to 5, so the third value, -3, is
    // found at tag 4.
    ASSERT_EQ(cmd_listGetU32(list, len, 4, &third, &count), 0u);
    EXPECT_EQ(static_cast<int32_t>(third), -3);

    // Mixes signs and sizes: -600000 does not fit 16 bits, so it would come back changed if its
    // field were written too narrow.
    const cmd_agcNgFields_t agc{1, 0, 300, 400, 500, -600000, 700, 800, 9, 1000, -11, 1200, 1300};
    ASSERT_EQ(cmd_listFromAgcNg(list, &len, &agc), 0u);
    // Thirteen heads take 52 bytes and the fields 3 + 16 + 8, which makes 79.
    EXPECT_EQ(len, 13 * 4 + 3 * 1 + 8 * 2 + 2 * 4);
    cmd_agcNgFields_t back{};
    ASSERT_EQ(cmd_parseAgcNg(list, len, &back), 0u);
    // Widens the fields to one signed type, so the two structures are compared value by value and
    // not by their memory, where padding could differ.
    auto fields = [](const cmd_agcNgFields_t &v) {
        return std::vector<int64_t>{v.f1, v.f2, v.f3, v.f4, v.f5, v.f6, v.f7, v.f8, v.f9, v.f10, v.f11, v.f12, v.f13};
    };
    EXPECT_EQ(fields(back), fields(agc));
}

TEST_F(ListTest, ListFromValueWritesByValueType) {
    // One row: the value type, the expected return and the expected list. Types 12 and 13 are
    // refused, while 20 succeeds; all three leave an empty list.
    struct Case {
        uint8_t type;
        uint32_t result;
        Bytes list;
    };
    cmd_value_t v{};
    const Case cases[] = {
        {eCmd_valueType_u32, 0, {0, 1, 0, 4, 0x11, 0x22, 0x33, 0x44}},
        {eCmd_valueType_i16, 0, {0, 1, 0, 2, 0x33, 0x44}},
        {eCmd_valueType_bool, 0, {0, 1, 0, 1, 0x44}},
        {eCmd_valueType_u32u16, 0, {0, 1, 0, 6, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66}},
        {12, eErr_flag_notSupported, {}},
        {13, eErr_flag_notSupported, {}},
        {20, 0, {}},
    };
    for (const Case &c : cases) {
        v.type = c.type;
        v.u32 = 0x11223344;
        // Fills the member that belongs to the type, so that the expected bytes do not depend on
        // the byte order of the host.
        if (c.type == eCmd_valueType_i16) {
            v.u16 = 0x3344;
        } else if (c.type == eCmd_valueType_bool) {
            v.u8 = 0x44;
        } else if (c.type == eCmd_valueType_u32u16) {
            v.u32u16.first = 0x11223344;
            v.u32u16.second = 0x5566;
        }
        uint8_t list[eCmd_paramListMax];
        // Set to a wrong length on purpose; even a refused type must bring it back to 0.
        uint16_t len = 77;
        EXPECT_EQ(cmd_listFromValue(list, &len, &v), c.result) << int(c.type);
        EXPECT_EQ(Bytes(list, list + len), c.list) << int(c.type);
    }
    std::memset(&v, 0, sizeof(v));
    v.type = eCmd_valueType_string;
    std::strcpy(v.str, "snap 1");
    uint8_t list[eCmd_paramListMax];
    uint16_t len = 0;
    ASSERT_EQ(cmd_listFromValue(list, &len, &v), 0u);
    // The six characters are followed by a NUL, so the data length is 7.
    EXPECT_EQ(Bytes(list, list + len), (Bytes{0, 1, 0, 7, 's', 'n', 'a', 'p', ' ', '1', 0}));
}

TEST_F(ListTest, SerialiseNeedsRoomForHeaderAndList) {
    cmd_record_t cmd{};
    cmd.address = 1;
    cmd.code = 2;
    ASSERT_EQ(cmd_listAddU16(cmd.paramList, &cmd.paramListLen, 1, 5), 0u);
    uint8_t out[14];
    // On entry the length is the room in the buffer. The record needs 8 + 4 + 2 = 14 bytes, so 14
    // is just enough and 13 is refused.
    uint32_t len = 14;
    EXPECT_EQ(cmd_serialise(&cmd, out, &len), 0u);
    EXPECT_EQ(len, 14u);
    len = 13;
    EXPECT_EQ(cmd_serialise(&cmd, out, &len), static_cast<uint32_t>(eErr_flag_full));
    EXPECT_TRUE(logged("*pBufLen >= (uint32_t) (pCmd->paramListLen + eCmd_cmdOffset_max)"));
}

TEST_F(ListTest, FindWalksHeadsAndStopsAtTagZeroOrABadLength) {
    // The parameter with tag 0 closes the list. Tag 2 stands behind it and must stay hidden,
    // although its bytes are well formed.
    const RawList list = RawList().param(0, 1, {1}).param(0, 0, {}).param(0, 2, {2});
    const uint8_t *pData = nullptr;
    uint16_t dataLen = 0;
    uint8_t op = 0;
    EXPECT_EQ(cmd_listFind(list.data(), list.len(), 1, &pData, &dataLen, &op), 0u);
    EXPECT_EQ(cmd_listFind(list.data(), list.len(), 2, &pData, &dataLen, &op),
              static_cast<uint32_t>(eErr_flag_notFound));
    // An empty list is valid: the tag is absent, and no length error is raised.
    EXPECT_EQ(cmd_listFind(list.data(), 0, 1, &pData, &dataLen, &op), static_cast<uint32_t>(eErr_flag_notFound));

    const RawList tagZeroFirst = RawList().param(0, 0, {}).param(0, 1, {1});
    EXPECT_EQ(cmd_listFind(tagZeroFirst.data(), tagZeroFirst.len(), 1, &pData, &dataLen, &op),
              static_cast<uint32_t>(eErr_flag_notFound));

    // A length past the end poisons every reader of the list, whatever tag is sought.
    RawList bad = RawList().param(0, 1, {1, 2});
    // Changes the low length byte from 2 to 9. The data would then end at byte 13, but the list
    // has only 11 bytes even with the next parameter added.
    bad.bytes[3] = 9;
    bad.param(0, 2, {3});
    uint8_t u8 = 0;
    uint16_t u16 = 0, count = 0;
    EXPECT_EQ(cmd_listFind(bad.data(), bad.len(), 2, &pData, &dataLen, &op), static_cast<uint32_t>(eErr_flag_length));
    EXPECT_EQ(cmd_listGetU8(bad.data(), bad.len(), 2, &u8, &count), static_cast<uint32_t>(eErr_flag_length));
    // Tag 5 is not in the list at all, yet the answer is the length error and not notFound.
    EXPECT_EQ(cmd_listGetU16(bad.data(), bad.len(), 5, &u16, &count), static_cast<uint32_t>(eErr_flag_length));

    // A head cut by the end of the list is malformed too.
    const RawList cutHead = RawList().param(0, 1, {1});
    EXPECT_EQ(cmd_listFind(cutHead.data(), 7, 2, &pData, &dataLen, &op), static_cast<uint32_t>(eErr_flag_length));
}

TEST_F(ListTest, ScalarReaderFollowsTheOperation) {
    // One row gives the list, the field and count before the call, and the result, field and count
    // expected after it. The field starts at 7 in most rows, so an unchanged 7 shows that nothing
    // was stored. An append succeeds only from count 0, and a remove clears the count when the
    // value is equal.
    struct Case {
        const char *what;
        RawList list;
        uint16_t fieldIn, countIn;
        uint32_t result;
        uint16_t fieldOut, countOut;
    };
    const Case cases[] = {
        {"op 0", RawList().param(0, 1, {0x12, 0x34}), 1, 1, 0, 0x1234, 1},
        {"op 0 odd length", RawList().param(0, 1, {1, 2, 3}), 7, 1, eErr_flag_length, 7, 1},
        {"op 0 empty", RawList().param(0, 1, {}), 7, 1, 0, 7, 0},
        {"op 1 index 0", RawList().param(1, 1, {0, 3, 0, 9, 0, 0, 0, 5}), 7, 1, 0, 5, 1},
        {"op 1 no index 0", RawList().param(1, 1, {0, 3, 0, 9}), 7, 1, 0, 7, 1},
        {"op 1 bad length", RawList().param(1, 1, {0, 0, 1}), 7, 1, eErr_flag_length, 7, 1},
        {"append to given", RawList().param(4, 1, {0, 9}), 7, 1, eErr_flag_length, 7, 1},
        {"append to absent", RawList().param(4, 1, {0, 9}), 7, 0, 0, 9, 1},
        {"remove equal", RawList().param(8, 1, {0, 7}), 7, 1, 0, 7, 0},
        {"unknown op", RawList().param(3, 1, {0, 7}), 7, 1, eErr_flag_notSupported, 7, 1},
        {"absent", RawList().param(0, 2, {0, 7}), 7, 1, eErr_flag_notFound, 7, 1},
    };
    for (const Case &c : cases) {
        // Works on copies, because the reader changes the field and the count in place.
        uint16_t field = c.fieldIn, count = c.countIn;
        EXPECT_EQ(cmd_listGetU16(c.list.data(), c.list.len(), 1, &field, &count), c.result) << c.what;
        EXPECT_EQ(field, c.fieldOut) << c.what;
        EXPECT_EQ(count, c.countOut) << c.what;
    }
    // The two conditions come from different rows: plain data must be a multiple of 2, indexed
    // data a multiple of 4, since a 2-byte index precedes each value.
    EXPECT_TRUE(logged("valueLen % 2 == 0"));
    EXPECT_TRUE(logged("valueLen % valSize == 0"));

    // 32-bit fields: the element size is 4.
    uint32_t u32 = 0;
    uint16_t count = 0;
    const RawList l32 = RawList().param(0, 1, {1, 2, 3, 4, 5, 6});
    // Six bytes would do for three 16-bit values but not for 32-bit ones.
    EXPECT_EQ(cmd_listGetU32(l32.data(), l32.len(), 1, &u32, &count), static_cast<uint32_t>(eErr_flag_length));
    EXPECT_TRUE(logged("valueLen % 4 == 0"));
}

TEST_F(ListTest, ByteReaderTakesTheFirstByteAndToleratesABadIndexedRun) {
    uint8_t field = 0;
    uint16_t count = 0;
    const RawList two = RawList().param(0, 1, {5, 6});
    // Unlike the wider readers, the byte reader accepts surplus data and takes only the first
    // byte.
    EXPECT_EQ(cmd_listGetU8(two.data(), two.len(), 1, &field, &count), 0u);
    EXPECT_EQ(field, 5);
    EXPECT_EQ(count, 1);

    const RawList badIndexed = RawList().param(1, 1, {0, 0});
    field = 3;
    // An indexed byte entry has three bytes, so two are malformed. The condition is logged, but
    // the call still returns 0 and the field keeps its value.
    EXPECT_EQ(cmd_listGetU8(badIndexed.data(), badIndexed.len(), 1, &field, &count), 0u);
    EXPECT_EQ(field, 3);
    EXPECT_TRUE(logged("valueLen % valSize == 0"));

    // Holds 8 for index 2 and 4 for index 0. A scalar is element 0, so the first entry is passed
    // over.
    const RawList indexed = RawList().param(1, 1, {0, 2, 8, 0, 0, 4});
    EXPECT_EQ(cmd_listGetU8(indexed.data(), indexed.len(), 1, &field, &count), 0u);
    EXPECT_EQ(field, 4);
}

TEST_F(ListTest, StringReaderCutsToTheDestinationAndReadsIndexedElementZero) {
    char dst[6] = "old";
    uint16_t count = 1;
    const RawList plain = RawList().param(0, 1, {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 0});
    // Six bytes of destination leave room for five characters and the NUL.
    EXPECT_EQ(cmd_listGetStringTag1(plain.data(), plain.len(), dst, &count, sizeof(dst)), 0u);
    EXPECT_STREQ(dst, "abcde");

    // An indexed string is a 2-byte index and text up to its NUL. The entries have no fixed size,
    // so the reader must pass x at index 1 to reach yz at index 0.
    const RawList indexed = RawList().param(1, 1, {0, 1, 'x', 0, 0, 0, 'y', 'z', 0});
    EXPECT_EQ(cmd_listGetStringTag1(indexed.data(), indexed.len(), dst, &count, sizeof(dst)), 0u);
    EXPECT_STREQ(dst, "yz");

    // An unterminated indexed string stops at the end of the data.
    const RawList cut = RawList().param(1, 1, {0, 0, 'q', 'r'});
    EXPECT_EQ(cmd_listGetStringTag1(cut.data(), cut.len(), dst, &count, sizeof(dst)), 0u);
    EXPECT_STREQ(dst, "qr");

    const RawList empty = RawList().param(0, 1, {});
    EXPECT_EQ(cmd_listGetStringTag1(empty.data(), empty.len(), dst, &count, sizeof(dst)), 0u);
    // A parameter without data succeeds but leaves the old text in the destination.
    EXPECT_STREQ(dst, "qr");
}

TEST_F(ListTest, ArrayReaderAppliesEachElement) {
    // op 0 with three elements into a count of five: count 3, elements 3 and 4 kept.
    uint32_t arr[100] = {9, 9, 9, 9, 9};
    uint16_t count = 5;
    const RawList three = RawList().param(0, 7, {0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3});
    // A plain array replaces the count and the leading elements. What lies beyond the new count
    // keeps its old contents, so callers must go by the count.
    ASSERT_EQ(cmd_listGetU32Array(three.data(), three.len(), 7, arr, &count), 0u);
    EXPECT_EQ(count, 3);
    EXPECT_EQ((std::array<uint32_t, 5>{arr[0], arr[1], arr[2], arr[3], arr[4]}),
              (std::array<uint32_t, 5>{1, 2, 3, 9, 9}));

    // op 1 with indexes 0 and 2 into an empty array fails at index 2.
    uint32_t empty[100] = {};
    count = 0;
    const RawList gap = RawList().param(1, 7, {0, 0, 0, 0, 0, 5, 0, 2, 0, 0, 0, 6});
    EXPECT_EQ(cmd_listGetU32Array(gap.data(), gap.len(), 7, empty, &count), static_cast<uint32_t>(eErr_flag_length));
    // Index 0 was valid, but the failure at index 2 keeps the new count from being handed out: the
    // caller still sees 0.
    EXPECT_EQ(count, 0);
    EXPECT_TRUE(logged("*pArrSize >= idx"));

    // Absent tags: 32 for the plain readers, 0 for the 16-element ones.
    EXPECT_EQ(cmd_listGetU32Array(three.data(), three.len(), 1, arr, &count),
              static_cast<uint32_t>(eErr_flag_notFound));
    uint32_t arr16[16];
    EXPECT_EQ(cmd_listGetU32Array16(three.data(), three.len(), arr16, &count), 0u);

    // Elements beyond the capacity are ignored.
    Bytes many;
    // Makes twenty 16-bit elements with the values 0 to 19, four more than the destination holds.
    for (uint16_t i = 0; i < 20; ++i) {
        many.push_back(0);
        many.push_back(static_cast<uint8_t>(i));
    }
    const RawList mixer = RawList().param(0, 1, many);
    uint16_t gains[16];
    count = 0;
    EXPECT_EQ(cmd_listGetU16Array16(mixer.data(), mixer.len(), gains, &count), 0u);
    // The surplus elements do not make the call fail; the count stops at 16 and the last element
    // kept is 15.
    EXPECT_EQ(count, 16);
    EXPECT_EQ(gains[15], 15);

    int32_t paging[64];
    count = 0;
    const RawList neg = RawList().param(0, 5, {0xFF, 0xFF, 0xFF, 0xFE});
    EXPECT_EQ(cmd_listGetI32Array(neg.data(), neg.len(), 5, paging, &count, 64), 0u);
    EXPECT_EQ(paging[0], -2);
}

TEST_F(ListTest, VoiceFileArraysReadFourTagsAndSkipABadByteRun) {
    const RawList list = RawList()
                             .param(1, 1, {0, 0})       // bad indexed byte run: reported, skipped
                             .param(0, 2, {0, 0, 0, 7}) // one 32-bit element
                             .param(0, 3, {0, 1, 0, 2}) // two 16-bit elements
                             .param(0, 4, {0, 0, 1, 0});
    // The 42 marks the element, so the skipped byte run can be seen to leave it and its count of 1
    // alone.
    uint8_t a1[100] = {42};
    uint32_t a2[100], a4[100];
    uint16_t a3[100];
    uint16_t c1 = 1, c2 = 0, c3 = 0, c4 = 0;
    // The tags go to arrays of different widths: bytes, 32-bit, 16-bit and 32-bit. The bad first
    // tag does not stop the other three from being read.
    EXPECT_EQ(cmd_listGetU8Array(list.data(), list.len(), a1, &c1, a2, &c2, a3, &c3, a4, &c4), 0u);
    EXPECT_EQ(a1[0], 42);
    EXPECT_EQ(c1, 1);
    EXPECT_EQ(c2, 1);
    EXPECT_EQ(a2[0], 7u);
    EXPECT_EQ(c3, 2);
    EXPECT_EQ(a3[1], 2);
    EXPECT_EQ(a4[0], 256u);
}

TEST_F(ListTest, ArrayOperations) {
    // One row: the array before, its capacity, the operation with its index and value, then the
    // return and the array after. Refused operations must leave the array as it was. Operation 0
    // may set an index past the count, while operation 1 may only replace or add at the count.
    // Append unique succeeds on a full array when the value is already there.
    struct Case {
        const char *what;
        std::vector<uint16_t> before;
        uint16_t capacity;
        uint8_t op;
        uint16_t idx;
        uint16_t value;
        uint32_t result;
        std::vector<uint16_t> after;
    };
    const Case cases[] = {
        {"set extends count", {1}, 4, 0, 2, 7, 0, {1, 0, 7}},
        {"set past capacity", {1}, 4, 0, 4, 7, eErr_flag_length, {1}},
        {"indexed replaces", {1, 2}, 4, 1, 1, 7, 0, {1, 7}},
        {"indexed appends at count", {1, 2}, 4, 1, 2, 7, 0, {1, 2, 7}},
        {"indexed gap", {1}, 4, 1, 2, 7, eErr_flag_length, {1}},
        {"append", {1}, 2, 4, 0, 7, 0, {1, 7}},
        {"append full", {1, 2}, 2, 4, 0, 7, eErr_flag_length, {1, 2}},
        {"append unique present and full", {1, 7}, 2, 5, 0, 7, 0, {1, 7}},
        {"append unique to empty", {}, 2, 5, 0, 7, 0, {7}},
        {"remove first", {1, 7, 2, 7}, 4, 8, 0, 7, 0, {1, 2, 7}},
        {"remove first no match", {1, 2}, 4, 8, 0, 7, 0, {1, 2}},
        {"remove all", {1, 1, 2, 1}, 4, 9, 0, 1, 0, {2}},
        {"unknown op", {1}, 4, 2, 0, 1, eErr_flag_notSupported, {1}},
    };
    for (const Case &c : cases) {
        // Zeroed, so the gap that operation 0 leaves between the old count and the new element
        // reads as 0.
        uint16_t arr[8] = {};
        std::copy(c.before.begin(), c.before.end(), arr);
        uint16_t count = static_cast<uint16_t>(c.before.size());
        // The 2 is the element size in bytes; the value is passed by pointer, so one function
        // serves several element types.
        EXPECT_EQ(cmd_arrayApply(arr, &count, 2, c.capacity, c.op, c.idx, &c.value), c.result) << c.what;
        // Only the elements within the count are compared. Removing closes the gap, and the order
        // of the rest is kept.
        EXPECT_EQ(std::vector<uint16_t>(arr, arr + count), c.after) << c.what;
    }
    EXPECT_TRUE(logged("maxArrSize > idx"));
    EXPECT_TRUE(logged("*pArrSize + 1 <= maxArrSize"));
}

TEST_F(ListTest, FixedLayoutParsersOverlayOnlyTheTagsPresent) {
    // FILTER: tags 1-2 8-bit, 3-7 16-bit; only tags 2 and 5 are sent.
    const RawList filter = RawList().param(0, 2, {1}).param(0, 5, {0xFF, 0x38});
    // The start values stand for the current settings. Tags missing from the list leave them in
    // place, so a message can change one field alone.
    uint8_t f1 = 10, f2 = 0;
    uint16_t f3 = 30, f4 = 40, f5 = 0, f6 = 60, f7 = 70;
    ASSERT_EQ(cmd_parseU8x2U16x5(filter.data(), filter.len(), &f1, &f2, &f3, &f4, &f5, &f6, &f7), 0u);
    EXPECT_EQ(f1, 10);
    EXPECT_EQ(f2, 1);
    // The bytes FF 38 are the 16-bit form of -200; the parser fills unsigned fields and the sign
    // comes from the cast.
    EXPECT_EQ(static_cast<int16_t>(f5), -200);
    EXPECT_EQ(f7, 70);

    // A malformed field stops the parser with its flag.
    const RawList bad = RawList().param(0, 1, {1}).param(0, 2, {1, 2, 3});
    uint8_t c1 = 0;
    uint16_t c2 = 5, c3 = 0, c4 = 0, c7 = 0;
    uint32_t c5 = 0, c6 = 0;
    // Tag 2 has three bytes and fails. Tag 1 has already been stored by then, so a failed parse
    // can leave the caller with part of the fields changed.
    EXPECT_EQ(cmd_parseU8U16x3U32x2U16(bad.data(), bad.len(), &c1, &c2, &c3, &c4, &c5, &c6, &c7),
              static_cast<uint32_t>(eErr_flag_length));
    EXPECT_EQ(c1, 1);
    EXPECT_EQ(c2, 5);

    // PRIORITY: 1 8-bit, 2-4 32-bit, 5-6 16-bit, 7 32-bit.
    const RawList prio = RawList().param(0, 7, {0, 1, 0, 0}).param(0, 6, {0, 3});
    uint8_t p1 = 0;
    uint32_t p2 = 0, p3 = 0, p4 = 0, p7 = 0;
    uint16_t p5 = 0, p6 = 0;
    ASSERT_EQ(cmd_parseU8U32x3U16x2U32(prio.data(), prio.len(), &p1, &p2, &p3, &p4, &p5, &p6, &p7), 0u);
    EXPECT_EQ(p7, 0x10000u);
    EXPECT_EQ(p6, 3);
}

TEST_F(ListTest, FindIndexedByte) {
    // Entries have three bytes, a 2-byte index and the value: 11 at index 1 and 44 at index 4.
    const Bytes run{0, 1, 11, 0, 4, 44};
    uint8_t out = 0;
    EXPECT_EQ(cmd_findIndexedU8(run.data(), 6, 4, &out), 0u);
    EXPECT_EQ(out, 44);
    EXPECT_EQ(cmd_findIndexedU8(run.data(), 6, 2, &out), static_cast<uint32_t>(eErr_flag_notFound));
    EXPECT_EQ(cmd_findIndexedU8(run.data(), 0, 1, &out), static_cast<uint32_t>(eErr_flag_notFound));
    // Index 1 is complete within the five bytes, but the length is not a multiple of 3 and the
    // whole run is refused.
    EXPECT_EQ(cmd_findIndexedU8(run.data(), 5, 1, &out), static_cast<uint32_t>(eErr_flag_length));
}

TEST_F(ListTest, MessageHeaderRoundTripsBigEndian) {
    cmd_msg_t msg{};
    msg.dstType = eCmd_deviceType_VORN_F;
    msg.dstIndex = 2;
    msg.srcType = eCmd_deviceType_CLIENT;
    msg.srcIndex = 0x1234;
    msg.accessLevel = 49;
    // The kind takes the top four bits of the flags and the message number the lower twelve,
    // giving 0x8ABC here. A number above 0xFFF would not fit.
    msg.flags = cmd_msgFlags(eCmd_msgKind_SET_REQ, 0xABC);
    cmd_record_t cmd{};
    cmd.address = 0x200C0001;
    cmd.code = eCmd_code_VOLUME;
    ASSERT_EQ(cmd_listAddU16(cmd.paramList, &cmd.paramListLen, 1, 0xFB1E), 0u);
    ASSERT_EQ(cmd_msgAppendRecord(&msg, &cmd, 4), 0u);

    uint8_t wire[eCmd_msgMax];
    uint32_t len = sizeof(wire);
    ASSERT_EQ(cmd_msgSerialise(&msg, wire, &len), 0u);
    ASSERT_EQ(len, 16u + 14u);
    // The order is destination type and index, source type and index, access level and flags. The
    // 32-bit source type starts at byte 6, off a 4-byte boundary, so the header has no padding.
    EXPECT_EQ(Bytes(wire, wire + 16),
              (Bytes{0x01, 0x16, 0x04, 0x01, 0x00, 0x02, 0x00, 0x02, 0x10, 0x00, 0x12, 0x34, 0x00, 49, 0x8A, 0xBC}));

    cmd_msg_t back{};
    ASSERT_EQ(cmd_msgFromWire(&back, wire, len), 0u);
    EXPECT_EQ(back.srcIndex, 0x1234);
    EXPECT_EQ(cmd_msgKind(back.flags), eCmd_msgKind_SET_REQ);
    EXPECT_EQ(cmd_msgNumber(back.flags), 0xABC);
    EXPECT_EQ(back.cmdListLen, 14u);
    // One byte less than the header is refused; the list length is not sent but follows from the
    // total, 30 - 16 = 14.
    EXPECT_EQ(cmd_msgFromWire(&back, wire, 15), static_cast<uint32_t>(eErr_flag_length));
    EXPECT_TRUE(logged("bufLen >= eCmd_msgOffset_max"));

    // The reserve is kept free: a full message refuses the next record.
    msg.cmdListLen = eCmd_cmdListMax - 4 - 13;
    // Seventeen bytes are free, but four are reserved, and the remaining 13 cannot take the
    // 14-byte record. One byte more, as in the next call, is enough.
    EXPECT_EQ(cmd_msgAppendRecord(&msg, &cmd, 4), static_cast<uint32_t>(eErr_flag_full));
    msg.cmdListLen = eCmd_cmdListMax - 4 - 14;
    EXPECT_EQ(cmd_msgAppendRecord(&msg, &cmd, 4), 0u);
    EXPECT_EQ(msg.cmdListLen, eCmd_cmdListMax - 4);
}

} // namespace
