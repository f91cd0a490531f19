// The FILTER writer: one band of a channel's filter block (3 the low/high
// pass, 1 the wave tune, 2 the wave preset), its fields scaled by the
// address's FILTER limits.
#include "taudio_save.hpp"

#include "testapp/tprop_tables.hpp"

#include <cstring>

namespace {

using taudio::memberOf;
using taudio::put;
using taudio::subIndexOf;
using taudio::wordOf;

struct FilterBlock {
    uint32_t member;
    uint32_t type;
    uint32_t lastBand;
    std::size_t firstWord; // the six-word entry of band 0
};
constexpr FilterBlock kBlocks[] = {
    {eCmd_memberType_FILTER, 3, 1, 3},
    {eCmd_memberType_WAVE_TUNE, 1, 6, 3},
    {eCmd_memberType_WAVE_PRESET, 2, 11, 4},
};
constexpr std::size_t kEntryWords = 6;

// The DSP's filter kind of a record's kind, and the fixed first quality some
// kinds carry; false for a kind the DSP does not take.
struct Kind {
    uint32_t kind;
    int32_t fixedQuality; // 0: the record's own
};
bool mapKind(uint8_t kind, Kind *out) {
    switch (kind) {
    case 8:
        *out = {10, 0};
        return true;
    case 9:
        *out = {12, 0};
        return true;
    case 10:
    case 16:
        *out = {kind == 10 ? 2u : 3u, 70};
        return true;
    case 11:
    case 17:
        *out = {kind == 11 ? 2u : 3u, 58};
        return true;
    case 12:
    case 18:
        *out = {kind == 12 ? 2u : 3u, 50};
        return true;
    default:
        if ((kind >= 13 && kind <= 15) || (kind >= 19 && kind <= 21))
            return false;
        *out = {kind, 0};
        return true;
    }
}

// The divisor of a field: the step of its limit (tags 5, 6 and 7: the two
// qualities and the gain).
uint32_t stepOf(const prop::Limits *limits, std::size_t field) {
    if (field >= limits->size || limits->data[field].number == nullptr)
        return 0;
    return limits->data[field].number->step;
}

} // namespace

uint32_t taudio_applyFilter(prop_address_t address, void *stored, void *value, cmd_sendData_t *) {
    const FilterBlock *block = nullptr;
    for (const FilterBlock &b : kBlocks)
        if (b.member == memberOf(address))
            block = &b;
    const prop::Limits *limits = nullptr;
    if (block == nullptr || tprop_filterLimits(address, &limits) != 0)
        return 2;
    const uint32_t q1Step = stepOf(limits, 4), q2Step = stepOf(limits, 5), gainStep = stepOf(limits, 6);
    if (q1Step == 0 || q2Step == 0 || gainStep == 0)
        return 2;
    tcmd_filter_t f;
    std::memcpy(&f, value, sizeof f);
    Kind kind{};
    if (!mapKind(f.f2, &kind))
        return 2;
    const uint32_t band = subIndexOf(address);
    return taudio::applyToChannel<tcmd_filter_t>(
        address, stored, &f, [&](uint32_t channel, uint32_t stage, const tcmd_filter_t &) -> uint32_t {
            if (block->type == 2 && stage == 1)
                return 2;
            if (block->type == 3 && stage == 3)
                return 2;
            if (block->type == 3 && stage == 1)
                return 0; // the zones have no low/high pass: stored only
            if (band > block->lastBand)
                return taudio::kFailed;
            const uint32_t q1 = kind.fixedQuality != 0 ? uint32_t(kind.fixedQuality) : uint32_t(f.f5) * 1000u / q1Step;
            const uint32_t q2 = uint32_t(f.f6) * 1000u / q2Step;
            const int32_t gain = int32_t{static_cast<int16_t>(f.f7)} * 100 / static_cast<int32_t>(gainStep);
            return taudio::modifyBlock(channel, stage, block->type, [&](tsharc::Block &b) {
                const std::size_t w = block->firstWord + kEntryWords * band;
                put(b, w, f.f1 != 0 ? kind.kind : 0);
                put(b, w + 1, f.f3);
                put(b, w + 2, f.f4);
                put(b, w + 3, q1);
                put(b, w + 4, q2);
                put(b, w + 5, static_cast<uint32_t>(gain));
                if (block->type != 2)
                    return;
                uint32_t highest = 0;
                for (uint32_t j = 0; j <= block->lastBand; ++j)
                    if (wordOf(b, block->firstWord + kEntryWords * j) != 0)
                        highest = j + 1;
                highest = highest < 2 ? 2 : highest;
                put(b, 3, (highest + 1) & ~1u);
            });
        });
}
