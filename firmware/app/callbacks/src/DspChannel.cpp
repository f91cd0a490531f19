// Property address to DSP channel: the model's map walked as data.
#include "Common.hpp"

// The first table row with the address's group supplies base and stage. The outputs are written
// even for an unknown group, with base and stage 0, so callers must test the result.
uint32_t prop_getDspChannel(prop_address_t address, uint32_t *pBase, uint32_t *pIndex, uint32_t *pStage) {
    const uint8_t group = appcb::groupOf(address);
    // With member 0 the index is 16 bits wide: low bits 0x0102 give 0x102, but just 2 for another
    // member.
    const uint32_t index = appcb::memberOf(address) != 0 ? (address & 0xFFu) : (address & 0xFFFFu);
    for (unsigned i = 0; i < prop_dspGroupCount; ++i) {
        if (prop_dspGroups[i].group != group)
            continue;
        *pBase = prop_dspGroups[i].base;
        *pIndex = index;
        *pStage = prop_dspGroups[i].stage;
        return 0;
    }
    log_error("Unsupported group %d", group);
    *pBase = 0;
    *pIndex = index;
    *pStage = 0;
    return 2;
}

uint32_t prop_dspChannelOf(prop_address_t address) {
    uint32_t base = 0, index = 0, stage = 0;
    // An unmapped address yields 0, the same value prop_getStereoPair uses for no channel.
    if (prop_getDspChannel(address, &base, &index, &stage) != 0)
        return 0;
    return base + index;
}

void prop_getStereoPair(prop_address_t source, uint32_t *pFirst, uint32_t *pSecond) {
    struct Mono {
        uint8_t group;
        uint32_t stereoBase;
    };
    static constexpr Mono kMono[] = {{0xC4, 93}, {0xC7, 101}, {0xC8, 109}, {0xCA, 173}};
    for (const Mono &m : kMono) {
        if (appcb::groupOf(source) == m.group) {
            // Each mono index covers two adjacent channels: group 0xC7 with index 2 gives 105 and
            // 106.
            const uint32_t i = source & 0xFFu;
            *pFirst = m.stereoBase + 2 * i;
            *pSecond = m.stereoBase + 2 * i + 1;
            return;
        }
    }
    *pFirst = source == 0 ? 0 : prop_dspChannelOf(source);
    *pSecond = 0;
}

uint32_t prop_linkMode(const prop_link_t *link, uint32_t index) {
    if (link == nullptr || !link->enabled)
        return 0;
    // Even indexes get 1 and odd ones 2.
    return (index & 1u) == 0 ? 1u : 2u;
}
