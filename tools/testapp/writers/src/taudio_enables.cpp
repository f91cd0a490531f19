// The paging block of a zone and the enables of a source and of a channel's
// settings: sequences of blocks where one failed step does not stop the next.
#include "taudio_save.hpp"

#include "sharc/TestWindowLayout.hpp"

namespace {

namespace tf = sharc::testfw;

constexpr uint32_t kPagingBlock = 18;
// Base of group 0x48 in the channel table, so source index 3 is channel 112.
constexpr uint32_t kFirstDanteChannel = 109;
constexpr uint32_t kSourceBlock = 29;
constexpr uint32_t kNoiseGateBlock = 27;
constexpr uint32_t kSettingsCopyBlock = 7;

// Changes one word and leaves the rest of the block. The final true returns the mailbox to idle
// after a timeout, so the next step of a sequence can still run.
uint32_t setWordReset(uint32_t channel, uint32_t stage, uint32_t type, std::size_t word, uint32_t value) {
    return taudio::modifyBlock(
        channel, stage, type, [word, value](tsharc::Block &b) { sharc::setBlockWord(b.data(), 4 * word, value); },
        true);
}

// Channels whose settings have no enable block.
bool withoutSettings(uint32_t channel) {
    // audio_setSettingsEnable answers 0 for these channels, so their ENABLE is still stored.
    return channel == 33 || channel == 49 || channel == 53 || channel == 57 || channel == 89;
}

} // namespace

uint32_t audio_setPaging(uint32_t zone, uint32_t source, bool on, uint32_t priority) {
    // Checked first because the zone also selects the window offset written below.
    if (zone >= tf::zone::kZones)
        return 2;
    const sharc::Window *window = tsharc_window();
    if (window == nullptr)
        return taudio::kFailed;
    const std::size_t pagingWord = tf::zoneOffset(zone) + tf::zone::kPagingActive;
    // Zones count from 0 here but their channels start at 1, hence zone + 1.
    return taudio::modifyBlockAsRead(zone + 1, tf::kZoneStage, kPagingBlock, [&](tsharc::Block &b) {
        sharc::setBlockWord(b.data(), 4, 1);
        sharc::setBlockWord(b.data(), 8, 0);
        // When paging is switched off, words 3 to 6 go back as they were read.
        if (on) {
            sharc::setBlockWord(b.data(), 12, priority);
            sharc::setBlockWord(b.data(), 16, source + kFirstDanteChannel);
            sharc::setBlockWord(b.data(), 20, 1000);
            sharc::setBlockWord(b.data(), 24, 100);
        }
        // Stored inside the change, so the zone's paging flag moves only after the DSP answered
        // the read. This is why the fresh-read variant is used: a held block would let the change
        // run without that answer.
        window->store(pagingWord, on ? 1 : 0);
    });
}

uint32_t taudio_setSourceEnable(uint32_t index, uint32_t value) {
    const uint32_t channel = kFirstDanteChannel + index;
    const uint32_t source = setWordReset(channel, 0, kSourceBlock, 1, value);
    // Runs even if the source step failed. Each result is 0 or 1024, so the OR is 1024 when either
    // one failed.
    const uint32_t gate = setWordReset(channel, 0, kNoiseGateBlock, 2, value);
    return source | gate;
}

uint32_t audio_setSettingsEnable(uint32_t base, uint32_t index, uint32_t stage, uint32_t on) {
    // Indexed by stage, so stage 2 uses block 30; the check below keeps the index within the four
    // entries.
    static constexpr uint32_t kStageBlock[] = {29, 31, 30, 32};
    if (stage > 3)
        return 2;
    const uint32_t channel = base + index;
    if (withoutSettings(channel))
        return 0;
    tsharc::TestMailboxes *boxes = tsharc_mailboxes();
    if (boxes == nullptr)
        return taudio::kFailed;
    tsharc::Block block{};
    bool read = false;
    // The changed block is kept aside, because stages 1 to 3 write the same words again as block
    // 7.
    const uint32_t first = taudio::modifyBlock(
        channel, stage, kStageBlock[stage],
        [&](tsharc::Block &b) {
            sharc::setBlockWord(b.data(), 4, on);
            block = b;
            read = true;
        },
        true);
    // Stage 0 has no copy in block 7; its noise gate enable follows instead, whatever the first
    // step returned.
    if (stage == 0)
        return first | setWordReset(channel, 0, kNoiseGateBlock, 2, on);
    // The change never ran, so block is still all zero and must not be written as the copy.
    if (!read)
        return taudio::kFailed;
    const int copy = boxes->write(channel, stage, kSettingsCopyBlock, block.data(), taudio::kStepMs, true);
    // Either step's failure gives 1024, although the copy is tried even when writing back the
    // first block failed.
    return first | (copy == tsharc::kOk ? 0 : taudio::kFailed);
}
