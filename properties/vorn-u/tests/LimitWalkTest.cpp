// The ranged fields of Vorn U's limit table, walked over every property the
// model holds: per field its minimum and maximum, minimum - step, maximum + step
// and a value off the step, under SET_REQ and SET_FRC. The limits are written
// here from the table, not taken from the model; the walk takes only the
// addresses and the wire form of each field from the description.
#include "SetFixture.hpp"

#include "ListReader.hpp"
#include "properties/GetRequest.hpp"
#include "properties/PropertyModelWalk.hpp"

#include <map>
#include <optional>
#include <set>
#include <tuple>

namespace {

#define G(name) uint8_t(eCmd_channelType_##name)
#define M(name) uint8_t(eCmd_memberType_##name)
#define C(name) uint16_t(eCmd_code_##name)

struct Range {
    int64_t min, max, step;
};

// code -> tag -> range, for the fields whose range is the same wherever the
// code lives. Arrays ("each"), selections and booleans have tests of their own.
const std::map<uint16_t, std::map<uint8_t, Range>> kRanges = {
    {C(VU_VALUE), {{1, {-85, 13, 1}}}},
    {C(SUBSCRIPTION_SETTINGS), {{3, {100, 20000, 100}}, {4, {10, 60000, 1}}}},
    {C(GENERATOR), {{2, {20, 20000, 1}}, {3, {1, 255, 1}}}},
    {C(PRIORITY), {{4, {100, 30000, 100}}, {5, {50, 20000, 50}}, {6, {-9000, 0, 100}}}},
    {C(TALK_OVER), {{3, {100, 60000, 100}}, {4, {50, 20000, 50}}, {5, {-9000, 0, 100}}, {6, {-9000, 0, 100}}}},
    {C(TRIGGER_LEVEL), {{1, {-9000, 0, 100}}}},
    {C(DELAY), {{2, {6, 10000, 2}}}},
    {C(ANTI_FEEDBACK_PROPERTIES), {{1, {0, 20000, 1}}, {2, {-2400, 0, 10}}}},
    {C(FILTER),
     {{3, {20, 20000, 1}}, {4, {20, 20000, 1}}, {5, {1, 1500, 1}}, {6, {1, 1500, 1}}, {7, {-1500, 1500, 10}}}},
    {C(LIMITER), {{2, {-6000, 1200, 50}}, {3, {100, 100000, 100}}, {4, {100, 500000, 100}}}},
    {C(PAGING_VOLUME), {{1, {-9000, 0, 100}}}},
    {C(COMPRESSOR),
     {{2, {-6000, 600, 50}},
      {3, {100, 2000, 10}},
      {4, {0, 200, 5}},
      {5, {100, 100000, 100}},
      {6, {100, 100000, 100}},
      {7, {0, 1500, 50}}}},
    {C(AGC_NG),
     {{3, {-2000, 600, 100}},
      {4, {0, 3000, 50}},
      {5, {-6000, 600, 50}},
      {6, {100, 60000, 100}},
      {7, {50, 20000, 50}},
      {8, {50, 20000, 50}},
      {10, {-6000, -2000, 50}},
      {11, {100, 5000, 100}},
      {12, {50, 10000, 50}},
      {13, {50, 10000, 50}}}},
    {C(VOLUME), {{1, {-9000, 0, 100}}}},
    {C(ROUTE), {{1, {-1, 24, 1}}}},
    {C(GPO_TRIGGER2), {{1, {10, 30000, 10}}, {2, {10, 30000, 10}}}},
    {C(GPO_TYPE), {{2, {1000, 3000000, 1000}}, {3, {1000, 3000000, 1000}}}},
    {C(TRIGGER_VOLTAGE),
     {{2, {0, 28000, 1}}, {3, {0, 28000, 1}}, {4, {1, 20000, 1}}, {5, {-32768, 32768, 1}}, {6, {-32768, 32768, 1}}}},
    {C(LOAD), {{1, {0, 100, 1}}}},
    {C(ADDRESS), {{1, {1, 65535, 1}}}},
    {C(LIMITS_RANGE_SIGNED), {{2, {-9000, 0, 100}}, {3, {-9000, 0, 100}}}},
};

bool isInput(uint8_t group) {
    switch (group) {
    case G(INPUT_LINE):
    case G(INPUT_DANTE):
    case G(INPUT_OS):
    case G(INPUTMONO_LINE):
    case G(INPUTMONO_DANTE):
    case G(INPUTMONO_OS):
        return true;
    default:
        return false;
    }
}

// GAIN depends on where it lives: the input gain, the output gain, and the
// wave-tune, wave-preset, zone and generator gains. The pre-gain is a selection.
std::optional<Range> gainRange(prop_address_t address) {
    const uint8_t group = prop_addressGroup(address);
    const uint8_t member = uint8_t(address >> 16);
    if (member == M(PRE_GAIN)) {
        return std::nullopt;
    }
    if (member == M(WAVE_TUNE) || member == M(WAVE_PRESET) || group == G(ZONE) || group == G(INPUT_GENERATOR)) {
        return Range{-1000, 1000, 10};
    }
    if (member == M(GAIN) && isInput(group)) {
        return Range{-3500, 3500, 50};
    }
    return Range{-9000, 1300, 50};
}

// Wire width and signedness of a scalar field.
struct Wire {
    int width;
    bool isSigned;
};
std::optional<Wire> wireOf(prop::FieldKind kind) {
    switch (kind) {
    case prop::FieldKind::U8:
        return Wire{1, false};
    case prop::FieldKind::I8:
        return Wire{1, true};
    case prop::FieldKind::U16:
        return Wire{2, false};
    case prop::FieldKind::I16:
        return Wire{2, true};
    case prop::FieldKind::U32:
        return Wire{4, false};
    case prop::FieldKind::I32:
        return Wire{4, true};
    default:
        return std::nullopt;
    }
}

bool fits(const Wire &w, int64_t v) {
    const int bits = w.width * 8;
    return w.isSigned ? (v >= -(int64_t(1) << (bits - 1)) && v < (int64_t(1) << (bits - 1)))
                      : (v >= 0 && v < (int64_t(1) << bits));
}

std::vector<uint8_t> be(int64_t v, int width) {
    std::vector<uint8_t> out;
    for (int s = (width - 1) * 8; s >= 0; s -= 8)
        out.push_back(uint8_t(uint64_t(v) >> s));
    return out;
}

int64_t fromBe(const std::vector<uint8_t> &p, const Wire &w) {
    uint64_t v = 0;
    for (int i = 0; i < w.width && i < int(p.size()); ++i)
        v = (v << 8) | p[std::size_t(i)];
    if (w.isSigned && (v >> (w.width * 8 - 1)) & 1)
        return int64_t(v) - (int64_t(1) << (w.width * 8));
    return int64_t(v);
}

// One ranged field of one property.
struct FieldCase {
    uint16_t code;
    prop_address_t address;
    uint8_t tag;
    Wire wire;
    Range range;
};

// Every ranged field the model holds: the walk of the description, each code's
// fields looked up in the table above. Per code, group, member and member
// index the first and the last channel are enough.
std::vector<FieldCase> rangedFields() {
    std::vector<FieldCase> out;
    std::map<std::tuple<uint16_t, uint32_t>, std::pair<prop_address_t, prop_address_t>> firstAndLast;
    std::vector<std::pair<uint16_t, prop_address_t>> order;
    prop::forEachProperty(properties_model(),
                          [&](uint16_t code, prop_address_t address, const prop::Home &, const prop::Group &) {
                              if (code != C(GAIN) && kRanges.count(code) == 0) {
                                  return;
                              }
                              const auto key = std::make_tuple(code, uint32_t(address & 0xFFFFFF00u));
                              auto it = firstAndLast.find(key);
                              if (it == firstAndLast.end()) {
                                  firstAndLast.emplace(key, std::make_pair(address, address));
                                  order.emplace_back(code, address);
                              } else {
                                  it->second.second = address;
                              }
                          });
    for (const auto &[code, first] : order) {
        const auto &[a, last] = firstAndLast.at({code, uint32_t(first & 0xFFFFFF00u)});
        const prop::ValueType *vt = prop::findValueType(properties_model(), code);
        if (vt == nullptr) {
            continue;
        }
        for (prop_address_t address : {a, last}) {
            for (uint8_t f = 0; f < vt->fieldCount; ++f) {
                const prop::Field &field = vt->fields[f];
                const std::optional<Wire> wire = wireOf(field.kind);
                if (!wire) {
                    continue;
                }
                std::optional<Range> range;
                if (code == C(GAIN)) {
                    range = field.tag == 1 ? gainRange(address) : std::nullopt;
                } else if (code == C(FILTER) && uint8_t(address >> 16) == M(FILTER) &&
                           (field.tag == 4 || field.tag == 6)) {
                    // The two bands of member FILTER are single high- and
                    // low-pass filters: their second frequency and second Q
                    // are unused and held at 0, as their defaults have them.
                    range = Range{0, 0, 1};
                } else {
                    const auto &tags = kRanges.at(code);
                    if (auto t = tags.find(field.tag); t != tags.end()) {
                        range = t->second;
                    }
                }
                if (range) {
                    out.push_back({code, address, field.tag, *wire, *range});
                }
            }
            if (a == last) {
                break;
            }
        }
    }
    return out;
}

class LimitWalk : public SetTest {
protected:
    uint32_t setField(const FieldCase &c, int64_t v, uint32_t clamp) {
        Params p;
        p.raw(0, c.tag, be(v, c.wire.width));
        return set(c.address, c.code, p, clamp, eCmd_accessLevel_internal);
    }
    int64_t stored(const FieldCase &c) {
        cmd_record_t record{};
        record.address = c.address;
        record.code = c.code;
        cmd_sendData_t sd{};
        EXPECT_EQ(properties_handleGetRequest(&sd, &record, store.get()), 0u);
        for (const Param &p : readParams(record))
            if (p.tag == c.tag)
                return fromBe(p.data, c.wire);
        ADD_FAILURE() << "tag " << int(c.tag) << " missing";
        return 0;
    }
};

TEST_F(LimitWalk, EveryRangedFieldTakesItsBoundsAndRefusesOrForcesTheRest) {
    const std::vector<FieldCase> cases = rangedFields();
    // Every code of the table is held somewhere in the model.
    std::set<uint16_t> seen;
    for (const FieldCase &c : cases)
        seen.insert(c.code);
    for (const auto &[code, tags] : kRanges)
        EXPECT_TRUE(seen.count(code)) << "no property of code " << code;
    EXPECT_TRUE(seen.count(C(GAIN)));

    for (const FieldCase &c : cases) {
        SCOPED_TRACE(::testing::Message() << "code " << c.code << " address 0x" << std::hex << c.address << std::dec
                                          << " tag " << int(c.tag));
        const Range &r = c.range;
        // A bound beyond the wire form (TRIGGER_VOLTAGE's 32768) is its last value.
        const int64_t lo = r.min;
        const int64_t hi = fits(c.wire, r.max) ? r.max : r.max - r.step;
        // The bounds are taken under SET_REQ.
        EXPECT_EQ(setField(c, lo, 0), 0u);
        EXPECT_EQ(stored(c), lo);
        EXPECT_EQ(setField(c, hi, 0), 0u);
        EXPECT_EQ(stored(c), hi);
        // Below the minimum: refused, then forced to the minimum.
        if (fits(c.wire, r.min - r.step)) {
            EXPECT_EQ(setField(c, r.min - r.step, 0), 16u);
            EXPECT_EQ(stored(c), hi) << "a refused value changes nothing";
            EXPECT_EQ(setField(c, r.min - r.step, 1), 0u);
            EXPECT_EQ(stored(c), r.min);
        }
        // Above the maximum: refused, then forced to the maximum.
        if (fits(c.wire, r.max + r.step)) {
            EXPECT_EQ(setField(c, r.max + r.step, 0), 16u);
            EXPECT_EQ(setField(c, r.max + r.step, 1), 0u);
            EXPECT_EQ(stored(c), r.max);
        }
        // Off the step: refused, then rounded down to the step.
        if (r.step > 1) {
            const int64_t off = r.min + r.step + 1;
            EXPECT_EQ(setField(c, off, 0), 16u);
            EXPECT_EQ(setField(c, off, 1), 0u);
            EXPECT_EQ(stored(c), r.min + r.step);
        }
    }
}

} // namespace
