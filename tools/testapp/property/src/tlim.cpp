// The bundle clamps: each record's members as data (where, how wide, how
// limited), and one loop over the library's clamps.
#include "testapp/tlim.hpp"

#include "testapp/tcmd_values.hpp"

#include <cstddef>
#include <cstring>

namespace {

// The kind decides both how the raw bytes are widened and which limit array supplies the next
// limit: Bool draws from the bool limits, while Signed and Unsigned share the number limits.
enum class Kind : uint8_t { Bool, Signed, Unsigned };

// Sizes 1 and 2 have their own paths in load and store; every other size is handled as 4 bytes, so
// a wider member must not be listed.
struct Member {
    uint16_t offset;
    uint8_t size;
    Kind kind;
};

#define M(type, member, kind)                                                                                          \
    Member {                                                                                                           \
        offsetof(type, member), sizeof(type::member), Kind::kind                                                       \
    }
// Row order is part of the contract, because limits are handed out by position: f1 takes the
// enable limit and f2 to f7 take number[0] to number[5]. Moving a number row would pair members
// with the wrong limits.
constexpr Member kPriority[] = {M(tcmd_priority_t, f1, Bool),     M(tcmd_priority_t, f2, Unsigned),
                                M(tcmd_priority_t, f3, Unsigned), M(tcmd_priority_t, f4, Signed),
                                M(tcmd_priority_t, f5, Signed),   M(tcmd_priority_t, f6, Signed),
                                M(tcmd_priority_t, f7, Unsigned)};
// Two Bool rows come first here, so f1 and f2 take enable[0] and enable[1], and f3 to f9 take
// number[0] to number[6].
constexpr Member kAgcNg[] = {M(tcmd_agcNg_t, f1, Bool),   M(tcmd_agcNg_t, f2, Bool),   M(tcmd_agcNg_t, f3, Signed),
                             M(tcmd_agcNg_t, f4, Signed), M(tcmd_agcNg_t, f5, Signed), M(tcmd_agcNg_t, f6, Signed),
                             M(tcmd_agcNg_t, f7, Signed), M(tcmd_agcNg_t, f8, Signed), M(tcmd_agcNg_t, f9, Unsigned)};
constexpr Member kFilter[] = {M(tcmd_filter_t, f1, Bool),     M(tcmd_filter_t, f2, Unsigned),
                              M(tcmd_filter_t, f3, Unsigned), M(tcmd_filter_t, f4, Unsigned),
                              M(tcmd_filter_t, f5, Signed),   M(tcmd_filter_t, f6, Signed),
                              M(tcmd_filter_t, f7, Signed)};
#undef M

// Copying with memcpy keeps the read valid for any alignment and type. The sign matters only when
// widening: the byte 0xFF becomes -1 when signed and 255 when not.
int64_t load(const uint8_t *p, uint8_t size, bool isSigned) {
    switch (size) {
    case 1: {
        uint8_t v;
        std::memcpy(&v, p, 1);
        return isSigned ? int64_t(int8_t(v)) : int64_t(v);
    }
    case 2: {
        uint16_t v;
        std::memcpy(&v, p, 2);
        return isSigned ? int64_t(int16_t(v)) : int64_t(v);
    }
    default: {
        uint32_t v;
        std::memcpy(&v, p, 4);
        return isSigned ? int64_t(int32_t(v)) : int64_t(v);
    }
    }
}

// Only the low bytes are kept, which serves signed and unsigned members alike: -1 written with
// size 1 becomes 0xFF, and load reads it back as -1.
void store(uint8_t *p, uint8_t size, int64_t value) {
    const uint32_t bits = uint32_t(value);
    if (size == 1) {
        const uint8_t v = uint8_t(bits);
        std::memcpy(p, &v, 1);
    } else if (size == 2) {
        const uint16_t v = uint16_t(bits);
        std::memcpy(p, &v, 2);
    } else {
        std::memcpy(p, &bits, 4);
    }
}

// Clamps the record in place and returns 0 whatever was changed. The limit arrays carry no length,
// so each must hold at least as many entries as the table has rows of its kind.
template <size_t N>
uint32_t clampMembers(void *pValue, const Member (&members)[N], const tlim_bool_t *pBools,
                      const tlim_number_t *pNumbers) {
    auto *base = static_cast<uint8_t *>(pValue);
    // Bools and numbers are counted apart because their limits lie in separate arrays; a Bool row
    // does not advance the number index.
    size_t bools = 0, numbers = 0;
    for (const Member &m : members) {
        uint8_t *p = base + m.offset;
        switch (m.kind) {
        case Kind::Bool:
            store(p, m.size, tlim_clampBool(uint32_t(load(p, m.size, false)), &pBools[bools++]));
            break;
        case Kind::Signed:
            store(p, m.size, tlim_clampSigned(int32_t(load(p, m.size, true)), &pNumbers[numbers++]));
            break;
        case Kind::Unsigned:
            store(p, m.size, tlim_clampUnsigned(uint32_t(load(p, m.size, false)), &pNumbers[numbers++]));
            break;
        }
    }
    return 0;
}

} // namespace

// The address of the single enable limit stands in for an array of one, which holds only while
// kPriority has exactly one Bool row.
uint32_t tlim_clampPriority(tcmd_priority_t *pValue, const tlim_priority_t *pBundle) {
    return clampMembers(pValue, kPriority, &pBundle->enable, pBundle->number);
}

uint32_t tlim_clampAgcNg(tcmd_agcNg_t *pValue, const tlim_agcNg_t *pBundle) {
    return clampMembers(pValue, kAgcNg, pBundle->enable, pBundle->number);
}

uint32_t tlim_clampFilter(tcmd_filter_t *pValue, const tlim_filter_t *pBundle) {
    return clampMembers(pValue, kFilter, &pBundle->enable, pBundle->number);
}

// A disabled range accepts every value, and then pLimit is not read at all.
uint32_t tlim_checkRangeRecord(const tcmd_limitsRangeSigned_t *pRange, const tlim_number_t *pLimit, int32_t value) {
    if (pRange->enabled == 0) {
        return 0;
    }
    // The bounds come from the record but the step comes from the fixed limit, so an enabled range
    // narrows the values without changing their step.
    const tlim_number_t range{cmd_limitRangeSigned(pRange->min, pRange->max, pLimit->limit.step), 0};
    return tlim_checkSigned(value, &range);
}
