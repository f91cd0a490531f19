// The anti-feedback filters of an input (block 9 on mailbox A, input stage):
// word 1 any filter active, word 2 the link position, word 3 the level, then
// twelve entries of three words (mode, frequency, value) from word 4.
#include "taudio_save.hpp"

#include "testapp/tprop_setAt.hpp"

#include <cstring>
#include <mutex>

namespace {

using taudio::groupOf;
using taudio::put;
using taudio::subIndexOf;
using taudio::wordOf;

constexpr uint32_t kAntiFeedbackBlock = 9;
constexpr uint32_t kFilters = 12;
constexpr std::size_t kFirstEntry = 4;
constexpr std::size_t kEntryWords = 3;
constexpr int32_t kLevel = -5400;
constexpr uint8_t kModeAdaptive = 2;

// Filter 0 starts at word 4 and filter 11 at word 37, whose value is word 39. Words 1 to 39 are
// therefore the 156 bytes that audio_getAntiFeedbackProperties copies out.
std::size_t entryWord(uint32_t filter) {
    return kFirstEntry + kEntryWords * filter;
}

// The inputs with anti-feedback filters and their counts: model F line and
// Flex inputs 0..7, model U line inputs 0..11; Dante inputs 0..63 and OS
// inputs 0..1 in both.
struct FilterGroup {
    uint8_t group;
    uint32_t count;
};
constexpr FilterGroup kFilterGroups[] = {
    {eCmd_channelType_INPUT_LINE, TPROP_INPUT_LINE_COUNT},
#if !TPROP_MODEL_IS_U
    {eCmd_channelType_INPUT_FLEX, TPROP_INPUT_FLEX_COUNT},
#endif
    {eCmd_channelType_INPUT_DANTE, TPROP_INPUT_DANTE_COUNT},
    {eCmd_channelType_INPUT_OS, TPROP_INPUT_OS_COUNT},
};

// An address outside those inputs, or a filter beyond 11, has no filter.
bool hasFilters(prop_address_t address) {
    const uint32_t index = address & 0xFFu;
    if (subIndexOf(address) >= kFilters)
        return false;
    // A group is listed once, so the first match decides; a group not listed falls through to
    // false.
    for (const FilterGroup &g : kFilterGroups)
        if (g.group == groupOf(address))
            return index < g.count;
    return false;
}

// The last filter values written or read per DSP channel and filter.
std::mutex g_tableMutex;
// Has static storage, so a filter neither written nor read yet gives zeros. Access goes through
// g_tableMutex, and the channel is cut to its low byte to stay within the 256 rows.
tcmd_antiFeedbackProperties_t g_table[256][kFilters];

// Does not check the filter: callers pass one below kFilters, from a loop or after hasFilters.
void remember(uint32_t channel, uint32_t filter, const tcmd_antiFeedbackProperties_t &p) {
    std::lock_guard lock(g_tableMutex);
    g_table[channel & 0xFFu][filter] = p;
}

} // namespace

uint32_t audio_getAntiFeedbackProperties(uint32_t base, uint32_t index, uint8_t out[156]) {
    tsharc::TestMailboxes *boxes = tsharc_mailboxes();
    if (boxes == nullptr)
        return taudio::kFailed;
    tsharc::Block b{};
    // On a failed read the function leaves before touching out or the table, so both keep their
    // earlier contents.
    if (boxes->read(base + index, 0, kAntiFeedbackBlock, b.data(), taudio::kStepMs) != tsharc::kOk)
        return taudio::kFailed;
    std::memcpy(out, b.data() + 4, 156);
    // Words are narrowed to the 16 bits the property holds. A value of -600 arrives as 0xFFFFFDA8
    // and is kept as 0xFDA8, which the properties writer extends again on its way to the DSP.
    for (uint32_t j = 0; j < kFilters; ++j)
        remember(
            base + index, j,
            {static_cast<uint16_t>(wordOf(b, entryWord(j) + 1)), static_cast<uint16_t>(wordOf(b, entryWord(j) + 2))});
    return 0;
}

uint32_t taudio_antiFeedbackTable(uint32_t channel, uint32_t filter, tcmd_antiFeedbackProperties_t *out) {
    if (filter >= kFilters || out == nullptr)
        return 2;
    std::lock_guard lock(g_tableMutex);
    *out = g_table[channel & 0xFFu][filter];
    return 0;
}

uint32_t taudio_applyAntiFeedback(prop_address_t address, void *stored, void *value, cmd_sendData_t *) {
    if (!hasFilters(address))
        return 2;
    const uint32_t filter = subIndexOf(address);
    uint8_t mode;
    std::memcpy(&mode, value, sizeof mode);
    // The address is rebuilt from the group and the low byte alone, so the twelve filters of an
    // input look up the same link position.
    const uint32_t link = taudio::linkPosition(
        prop_addressMake(groupOf(address), eCmd_memberType_ANTI_FEEDBACK, 0, static_cast<uint8_t>(address)));
    const uint32_t r =
        taudio::applyToChannel<uint8_t>(address, stored, &mode, [&](uint32_t channel, uint32_t stage, uint8_t m) {
            return taudio::modifyBlock(channel, stage, kAntiFeedbackBlock, [&](tsharc::Block &b) {
                put(b, 2, link);
                put(b, 3, static_cast<uint32_t>(kLevel));
                put(b, entryWord(filter), m);
                if (m == 0) {
                    put(b, entryWord(filter) + 1, 0);
                    put(b, entryWord(filter) + 2, 0);
                }
                // Counted after the new mode is in the block, so switching off the last active
                // filter turns word 1 to 0, while one other filter still on keeps it at 1.
                uint32_t any = 0;
                for (uint32_t j = 0; j < kFilters; ++j)
                    any |= wordOf(b, entryWord(j)) != 0 ? 1 : 0;
                put(b, 1, any);
            });
        });
    // Only a successful switch-off goes on to clear the stored properties; a failure returns with
    // them untouched.
    if (r != 0 || mode != 0)
        return r;
    // The block's own frequency and value words are already zero by now. This brings the stored
    // properties in line and announces the change; its result is dropped because the mode change
    // itself has succeeded.
    const tcmd_antiFeedbackProperties_t cleared{};
    (void)tprop_setAntiFeedbackPropertiesAt(address, &cleared, &tprop_settings.store, 50, taudio::announceChanges(),
                                            nullptr);
    return 0;
}

uint32_t taudio_applyAntiFeedbackProperties(prop_address_t address, void *stored, void *value, cmd_sendData_t *) {
    if (!hasFilters(address))
        return 2;
    const uint32_t filter = subIndexOf(address);
    tcmd_antiFeedbackProperties_t p;
    std::memcpy(&p, value, sizeof p);
    uint8_t *mode = nullptr;
    // The short circuit keeps mode from being read when the lookup fails, which then counts as not
    // adaptive.
    const bool adaptive = tprop_antiFeedbackPtr(address, &tprop_settings.store, &mode) == 0 && *mode == kModeAdaptive;
    return taudio::applyToChannel<tcmd_antiFeedbackProperties_t>(
        address, stored, &p, [&](uint32_t channel, uint32_t stage, const tcmd_antiFeedbackProperties_t &v) {
            // Reports success without touching the DSP, so the value can still be stored for a
            // filter in another mode. The table is not updated, since nothing was written.
            if (!adaptive)
                return uint32_t{0};
            const uint32_t r = taudio::modifyBlock(channel, stage, kAntiFeedbackBlock, [&](tsharc::Block &b) {
                put(b, entryWord(filter) + 1, v.frequency);
                // Sign-extended through int16_t, because the block word is 32 bits wide: 0xFDA8
                // becomes 0xFFFFFDA8 (-600) and not 64936.
                put(b, entryWord(filter) + 2, static_cast<uint32_t>(int32_t{static_cast<int16_t>(v.boost)}));
            });
            // Remembered only once the DSP has taken the block, so a failed write leaves the table
            // at the previous values.
            if (r == 0)
                remember(channel, filter, v);
            return r;
        });
}
