// The source map of a zone (blocks 31 and 11) or of an output (block 30).
#include "taudio_save.hpp"

#include <array>

namespace {

// Routes sources to a zone or an output by writing blocks of one DSP channel. The entry point at
// the bottom lets taudio::applyToChannel resolve the address, and its callback picks the zone path
// for stage 1, the output path for stage 2 and answers 2 for other stages. Both paths check their
// ranges before they write, so a refused map leaves the DSP as it was. A zone takes up to 16
// sources, an output one at most.
constexpr uint32_t kZoneResetBlock = 31;
constexpr uint32_t kZoneSourcesBlock = 11;
constexpr uint32_t kOutputSourceBlock = 30;
constexpr uint32_t kMaxZoneSources = 16;
constexpr uint32_t kLastZoneChannel = 32;
constexpr uint32_t kLastOutputChannel = 174;

uint32_t mapZone(uint32_t channel, const tcmd_sourcemap_t &map) {
    if (channel < 1 || channel > kLastZoneChannel || map.count > kMaxZoneSources)
        return 2;
    std::array<uint32_t, kMaxZoneSources> sources{};
    bool any = false;
    for (uint32_t k = 0; k < map.count; ++k) {
        sources[k] = taudio::channelOf(map.sources[k]);
        any = any || sources[k] != 0;
    }
    // The reset block goes out whole, zero except for word 1, and before the sources. If it fails,
    // the sources block is left untouched.
    tsharc::Block reset{};
    sharc::setBlockWord(reset.data(), 4, 1);
    if (taudio::writeBlock(channel, 1, kZoneResetBlock, reset) != 0)
        return taudio::kFailed;
    return taudio::modifyBlock(channel, 1, kZoneSourcesBlock, [&](tsharc::Block &b) {
        sharc::setBlockWord(b.data(), 4, any ? 1 : 0);
        // Runs over all 16 slots, not just map.count, so slots left over from a longer map become
        // 0. Slot k is word 3 + 2k: slot 0 is word 3 (byte 12), slot 15 is word 33 (byte 132).
        for (uint32_t k = 0; k < kMaxZoneSources; ++k)
            sharc::setBlockWord(b.data(), 4 * (3 + 2 * k), sources[k]);
    });
}

uint32_t mapOutput(uint32_t channel, const tcmd_sourcemap_t &map) {
    // An empty map gives channel 0, which passes the check below and clears the output's source.
    const uint32_t first = map.count >= 1 ? taudio::channelOf(map.sources[0]) : 0;
    if (channel < 1 || channel > kLastOutputChannel || map.count > 1 || first > kLastOutputChannel)
        return 2;
    return taudio::modifyBlock(channel, 2, kOutputSourceBlock,
                               [first](tsharc::Block &b) { sharc::setBlockWord(b.data(), 8, first); });
}

} // namespace

uint32_t taudio_applySourceMap(prop_address_t address, void *stored, void *value, cmd_sendData_t *) {
    return taudio::applyToChannel<tcmd_sourcemap_t>(address, stored, value,
                                                    [](uint32_t channel, uint32_t stage, const tcmd_sourcemap_t &map) {
                                                        if (stage == 1)
                                                            return mapZone(channel, map);
                                                        if (stage == 2)
                                                            return mapOutput(channel, map);
                                                        return uint32_t{2};
                                                    });
}
