// The field walk on a record of its own (no model): reading a request over a
// value, checking and clamping every field kind, answering; and the rules for
// values that leave the store.
#include "properties/FieldWalk.hpp"
#include "properties/SafeForms.hpp"

#include "log/testing/LogCapture.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Gives the field walk one record holding four field kinds: a flag, a signed number, a text and a
// counted list. The tests start from valid(), change a field or two, and run the walk with kRec
// for the layout and limits() for the allowed values. List builds requests byte by byte and
// params() takes answers apart, so the wire form is compared without help from the code under
// test.
struct Rec {
    uint8_t on;
    int16_t level;
    char label[8];
    uint32_t refs[4];
    uint16_t refCount;
};

// Each entry holds tag, kind, offset, capacity and the offset of the count. Capacity is in bytes
// for the text (8) but in elements for the list (4). The order must match the entries in limits(),
// which carry no tag of their own.
constexpr prop::Field kFields[] = {
    {1, prop::FieldKind::U8, offsetof(Rec, on), 0, 0},
    {2, prop::FieldKind::I16, offsetof(Rec, level), 0, 0},
    {3, prop::FieldKind::Text, offsetof(Rec, label), sizeof(Rec::label), 0},
    {4, prop::FieldKind::ArrayU32, offsetof(Rec, refs), 4, offsetof(Rec, refCount)},
};
constexpr prop::ValueType kRec{7, "REC", sizeof(Rec), kFields, 4};

constexpr uint32_t kOptions[] = {7, 8, 9};
// From -1000 to 0 in steps of 10: -300 passes, -305 is in range but off the step, and 10 is above
// the top.
constexpr cmd_limitNumber_t kLevel = cmd_limitRangeSigned(-1000, 0, 10);
constexpr cmd_limitNumber_t kRef = cmd_limitSelectionUnsigned(kOptions, 3);
// The longest allowed text, 6, is below the 7 characters that fit label with a NUL, so "abcdefg"
// breaks the limit without overrunning the buffer.
constexpr cmd_limitString_t kLabel = cmd_limitStringLength(1, 6);

prop_address_t g_askedAt = 0;
// Notes the address it was asked about, then offers 8, except at address 0, where it returns false
// and leaves *fallback unset.
bool fallbackByAddress(prop_address_t address, int64_t *fallback) {
    g_askedAt = address;
    if (address == 0) {
        return false;
    }
    *fallback = 8;
    return true;
}

prop::FieldLimit limitOf(prop::LimitKind kind, const cmd_limitNumber_t *n = nullptr,
                         const cmd_limitString_t *t = nullptr, cmd_limitArray_t count = {0, 0},
                         int32_t fallback = prop::kNoFallback, prop::FallbackFn at = nullptr) {
    return prop::FieldLimit{kind, n, t, count, fallback, at};
}

struct Limits {
    prop::FieldLimit data[4];
    // The result points into this object, so the object must outlive its use. A temporary
    // limits().list() lasts until the call it is passed to returns.
    prop::Limits list() const { return {data, 4}; }
};

// The list may hold 3 references although the array has room for 4, so a count of 4 breaks the
// limit while staying inside the array.
Limits limits(int32_t fallback = prop::kNoFallback, prop::FallbackFn at = nullptr) {
    using prop::LimitKind;
    return {{limitOf(LimitKind::Bool), limitOf(LimitKind::Number, &kLevel), limitOf(LimitKind::Text, nullptr, &kLabel),
             limitOf(LimitKind::Number, &kRef, nullptr, {3, 0}, fallback, at)}};
}

// Every counted value is within its limits. refs[2] and refs[3] stay 0, which is no option, and
// pass only because refCount is 2.
Rec valid() {
    Rec r{};
    r.on = 1;
    r.level = -300;
    std::strcpy(r.label, "abc");
    r.refs[0] = 7;
    r.refs[1] = 9;
    r.refCount = 2;
    return r;
}

// A parameter list in wire form.
struct List {
    std::vector<uint8_t> bytes;
    // Writes a 0 byte, the tag and a big-endian length before the data. The length is passed
    // separately so that a list can announce more bytes than it carries.
    List &raw(uint8_t tag, std::vector<uint8_t> data, uint16_t len) {
        bytes.insert(bytes.end(), {0, tag, uint8_t(len >> 8), uint8_t(len)});
        bytes.insert(bytes.end(), data.begin(), data.end());
        return *this;
    }
    List &add(uint8_t tag, std::vector<uint8_t> data) { return raw(tag, data, uint16_t(data.size())); }
    cmd_record_t record() const {
        cmd_record_t r{};
        std::memcpy(r.paramList, bytes.data(), bytes.size());
        r.paramListLen = uint16_t(bytes.size());
        return r;
    }
};

// The parameters of a list as (tag, bytes).
std::vector<std::pair<uint8_t, std::vector<uint8_t>>> params(const cmd_record_t &r) {
    // Steps from one four-byte header to the next by 4 + len, and stops when fewer than four bytes
    // remain.
    std::vector<std::pair<uint8_t, std::vector<uint8_t>>> out;
    for (size_t pos = 0; pos + 4 <= r.paramListLen;) {
        const size_t len = (r.paramList[pos + 2] << 8) | r.paramList[pos + 3];
        out.push_back({r.paramList[pos + 1], {r.paramList + pos + 4, r.paramList + pos + 4 + len}});
        pos += 4 + len;
    }
    return out;
}

TEST(FieldWalk, ReadsTheFieldsARequestCarriesAndAnswersTheWholeValue) {
    Rec value = valid();
    // 0xFE0C is -500 as a signed 16-bit number. The four bytes under tag 4 make one element, so
    // refCount drops from 2 to 1. Tag 1 is left out on purpose.
    const cmd_record_t request = List().add(2, {0xFE, 0x0C}).add(3, {'x', 'y', 0}).add(4, {0, 0, 0, 8}).record();
    ASSERT_EQ(prop::readFields(kRec, &request, &value), 0u);
    EXPECT_EQ(value.on, 1) << "a missing parameter keeps its field";
    EXPECT_EQ(value.level, -500);
    EXPECT_STREQ(value.label, "xy");
    EXPECT_EQ(value.refCount, 1);
    EXPECT_EQ(value.refs[0], 8u);

    cmd_record_t answer{};
    ASSERT_EQ(prop::writeAnswer(kRec, &answer, 0x01020304, &value), 0u);
    EXPECT_EQ(answer.address, 0x01020304u);
    EXPECT_EQ(answer.code, 7);
    const auto p = params(answer);
    ASSERT_EQ(p.size(), 4u);
    // The flag is answered although the request did not carry it, and the text takes three bytes
    // with its NUL, not the whole buffer.
    EXPECT_EQ(p[0], (std::pair<uint8_t, std::vector<uint8_t>>{1, {1}}));
    EXPECT_EQ(p[1], (std::pair<uint8_t, std::vector<uint8_t>>{2, {0xFE, 0x0C}}));
    EXPECT_EQ(p[2], (std::pair<uint8_t, std::vector<uint8_t>>{3, {'x', 'y', 0}}));
    EXPECT_EQ(p[3], (std::pair<uint8_t, std::vector<uint8_t>>{4, {0, 0, 0, 8}}));
}

TEST(FieldWalk, AMalformedListIsRefusedWithTheReadersError) {
    Rec value = valid();
    // The header announces 40 bytes, but only one follows.
    const cmd_record_t request = List().raw(2, {0xFE}, 40).record();
    EXPECT_NE(prop::readFields(kRec, &request, &value), 0u);
}

TEST(FieldWalk, ChecksEveryFieldKind) {
    struct Case {
        const char *what;
        void (*change)(Rec &);
        bool refused;
    };
    const Case cases[] = {
        {"valid", [](Rec &) {}, false},
        {"flag not 0 or 1", [](Rec &r) { r.on = 2; }, true},
        {"level off its step", [](Rec &r) { r.level = -305; }, true},
        {"level above its range", [](Rec &r) { r.level = 10; }, true},
        {"empty label", [](Rec &r) { r.label[0] = 0; }, true},
        {"label longer than its limit", [](Rec &r) { std::strcpy(r.label, "abcdefg"); }, true},
        {"label filling its buffer", [](Rec &r) { std::memcpy(r.label, "abcdefgh", 8); }, true},
        {"too many references",
         [](Rec &r) {
             // The added references are valid options, so only the count of 4 can cause the
             // refusal.
             r.refs[2] = r.refs[3] = 7;
             r.refCount = 4;
         },
         true},
        {"a reference that is no option", [](Rec &r) { r.refs[1] = 5; }, true},
        {"no option beyond the count is looked at", [](Rec &r) { r.refs[3] = 5; }, false},
    };
    const Limits l = limits();
    for (const Case &c : cases) {
        Rec value = valid();
        c.change(value);
        EXPECT_EQ(prop::checkFields(kRec, l.list(), &value) != 0, c.refused) << c.what;
    }
}

TEST(FieldWalk, ClampsEveryFieldKindIntoItsLimits) {
    Rec value = valid();
    value.on = 5;
    value.level = 500;
    std::memcpy(value.label, "abcdefgh", 8);
    value.refs[0] = 5;
    value.refCount = 0xFFFF; // a damaged count never reaches past the array
    prop::clampFields(kRec, limits().list(), 0, &value);
    EXPECT_EQ(value.on, 1);
    EXPECT_EQ(value.level, 0);
    // strnlen bounds the read to the buffer, even if no NUL was left in it.
    EXPECT_EQ(std::string(value.label, strnlen(value.label, 8)), "abcdef");
    EXPECT_EQ(value.refCount, 3);
    EXPECT_EQ(value.refs[0], 7u) << "nearest option";
    // Raising the count from valid()'s 2 to 3 brings refs[2], still 0, into the list; this check
    // passes only if it was clamped to an option too.
    EXPECT_EQ(prop::checkFields(kRec, limits().list(), &value), 0u);
}

TEST(FieldWalk, AClampedSelectionTakesItsFallback) {
    struct Case {
        int32_t fallback;
        prop::FallbackFn at;
        prop_address_t address;
        uint32_t expected;
    };
    // The value clamped is 4, whose nearest option is 7, so a result of 9 or 8 can only come from
    // a fallback.
    const Case cases[] = {
        {9, nullptr, 0, 9},                                // a fixed fallback
        {prop::kNoFallback, fallbackByAddress, 0x1234, 8}, // one that depends on the property
        {prop::kNoFallback, fallbackByAddress, 0, 7},      // none there: nearest option
    };
    for (const Case &c : cases) {
        Rec value = valid();
        value.refs[0] = 4;
        // Matches no address in the cases, so a function that was not called cannot pass on a
        // value left by an earlier case.
        g_askedAt = 0xFFFFFFFF;
        prop::clampFields(kRec, limits(c.fallback, c.at).list(), c.address, &value);
        EXPECT_EQ(value.refs[0], c.expected);
        EXPECT_EQ(value.refs[1], 9u) << "an option stays";
        if (c.at != nullptr) {
            EXPECT_EQ(g_askedAt, c.address);
        }
    }
}

TEST(FieldWalk, AnswersAFullTextAndADamagedCountWithinTheirBuffers) {
    Rec value = valid();
    std::memcpy(value.label, "abcdefgh", 8);
    value.refCount = 0xFFFF;
    cmd_record_t answer{};
    ASSERT_EQ(prop::writeValue(&answer, kRec, &value), 0u);
    const auto p = params(answer);
    ASSERT_EQ(p.size(), 4u);
    EXPECT_EQ(p[2].second, (std::vector<uint8_t>{'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 0}));
    // writeValue is given no limits, so the bound is the array's capacity of 4, not the limit of
    // 3: 4 x 4 = 16 bytes.
    EXPECT_EQ(p[3].second.size(), 16u) << "four references, not 65535";
}

} // namespace

// ---- rules for values that leave the store ----

namespace {

TEST(SafeForms, AHostNameIsAnIpv4AddressOrLettersDigitsDotsAndHyphens) {
    struct Case {
        const char *text;
        bool accepted;
    };
    const Case cases[] = {
        {"pool.ntp.org", true}, {"10.0.0.1", true},   {"ntp-1.example.org", true}, {"", false},
        {"-oops", false},       {".local", false},    {"a.org;reboot", false},     {"a.org\nserver x", false},
        {"host name", false},   {"$(id).org", false},
    };
    for (const Case &c : cases) {
        char buffer[16] = {};
        // Copies at most 15 characters and leaves the last zero in place, so the buffer always
        // ends. The 17 characters of ntp-1.example.org are checked as ntp-1.example.o.
        std::strncpy(buffer, c.text, sizeof buffer - 1);
        // A new capture for each case, opened before the call, keeps the line count below to this
        // case's messages.
        orvex::log::testing::LogCapture capture;
        EXPECT_EQ(prop::checkHostName(buffer, sizeof buffer, "time server") == 0, c.accepted) << c.text;
        if (!c.accepted) {
            const auto lines = capture.lines();
            ASSERT_EQ(lines.size(), 1u) << c.text;
            EXPECT_EQ(lines[0].text,
                      "time server refused: only an IPv4 address or a host name of letters, digits, dots and hyphens");
        }
    }
    // A name that fills its whole buffer has no end.
    char full[8];
    // memcpy leaves out the literal's NUL. All eight characters are letters, so the missing end is
    // the only ground for refusal.
    std::memcpy(full, "abcdefgh", 8);
    EXPECT_NE(prop::checkHostName(full, sizeof full, "time server"), 0u);
}

} // namespace
