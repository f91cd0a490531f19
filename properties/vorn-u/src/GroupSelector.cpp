/*
 * Expands one of four fixed selector texts into the VOLUME addresses it covers. A table pairs each
 * text with runs of a group and its channel count, and the lookup writes the runs of the exact,
 * case-sensitive match into the caller's list in table order.
 */
#include "properties/GroupSelector.hpp"

#include <utilities/ErrorFlags.hpp>

#include <cstring>

namespace {

struct Run {
    uint8_t group;
    uint8_t channels;
};

struct Selector {
    const char *text;
    Run runs[3];
    uint8_t runCount;
};

constexpr Selector kSelectors[] = {
    {"ALL_ZONES", {{eCmd_channelType_ZONE, 32}}, 1},
    {"ALL_DANTE_IN", {{eCmd_channelType_INPUT_DANTE, 32}}, 1},
    {"ALL_ANALOG_IN", {{eCmd_channelType_INPUT_LINE, 12}}, 1},
    {"ALL_OS_IN", {{eCmd_channelType_INPUT_GENERATOR, 1}, {eCmd_channelType_INPUT_OS, 2}}, 2},
};

} // namespace

uint32_t properties_groupSelector(const char *text, prop_addressList_t *list) {
    if (list == nullptr)
        return eErr_flag_invalid;
    // Emptied before the text is checked, so a null or unknown text leaves a count of 0.
    list->count = 0;
    if (text == nullptr)
        return eErr_flag_invalid;
    for (const Selector &selector : kSelectors) {
        if (std::strcmp(selector.text, text) != 0)
            continue;
        // ALL_OS_IN gives three addresses: INPUT_GENERATOR channel 0, then INPUT_OS channels 0 and
        // 1.
        for (uint8_t r = 0; r < selector.runCount; ++r)
            for (uint8_t ch = 0; ch < selector.runs[r].channels; ++ch)
                list->addresses[list->count++] =
                    prop_addressMake(selector.runs[r].group, eCmd_memberType_VOLUME, 0, ch);
        return 0;
    }
    return eErr_flag_invalid;
}
