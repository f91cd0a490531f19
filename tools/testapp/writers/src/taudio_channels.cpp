// Where a property address lives in the DSP: the channel base and stage of
// its group, plus its object index.
#include "testapp/taudio_writers.hpp"

namespace {

struct GroupChannel {
    uint8_t group;
    uint32_t base;
    uint32_t stage;
};

constexpr GroupChannel kGroups[] = {
    {0x00, 0, 0},  {0x06, 0, 0},   {0x08, 0, 0},   {0x09, 0, 0},   {0x20, 1, 1},   {0xA0, 33, 1},
    {0x44, 93, 0}, {0x47, 101, 0}, {0x48, 109, 0}, {0x4A, 173, 0}, {0x4D, 181, 0}, {0xCD, 181, 0},
    {0x64, 93, 2}, {0x67, 101, 2}, {0x68, 109, 2}, {0x6A, 173, 2}, {0xC4, 49, 0},  {0xC7, 53, 0},
    {0xC8, 57, 0}, {0xCA, 89, 0},  {0xE4, 49, 2},  {0xE7, 53, 2},  {0xE8, 57, 2},  {0xEA, 89, 2},
};

} // namespace

uint32_t taudio_dspChannel(uint32_t address, uint32_t *channel, uint32_t *stage) {
    if (address > 0xEAFFFFFFu)
        return 2;
    const auto group = static_cast<uint8_t>(address >> 24);
    // The object index is the low byte when the address names a member,
    // else the low 16 bits.
    const uint32_t index = (address & 0x00FF0000u) != 0 ? address & 0xFFu : address & 0xFFFFu;
    for (const GroupChannel &g : kGroups) {
        if (g.group != group)
            continue;
        *channel = g.base + index;
        *stage = g.stage;
        return 0;
    }
    return 2;
}
