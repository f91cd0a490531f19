// Each block is built fresh for its request: only the words named are set,
// every other word is 0.
#include "testapp/tsharc_defaults.hpp"

#include "testapp/tsharc_window.hpp"

#include <initializer_list>
#include <utility>

namespace {

constexpr uint32_t kVolumeBlock = 12;
constexpr uint32_t kOutputVolumeBlock = 13;
constexpr uint32_t kGeneratorChannel = 181;
constexpr uint32_t kFirstEchoChannel = 182;
constexpr uint32_t kFirstAudioChannel = 93;
constexpr uint32_t kLastAudioChannel = 172;
constexpr uint32_t kFirstDanteChannel = 109;
constexpr uint32_t kZones = 32;
// In hundredths of a dB: -9000 is -90 dB.
constexpr int32_t kMutedGain = -9000;

using Words = std::initializer_list<std::pair<std::size_t, uint32_t>>;

// Words are counted in 32-bit units, so word 2 lands at byte 8. Word 0 needs no entry, since the
// mailbox write puts the type there.
tsharc::Block blockOf(Words words) {
    tsharc::Block b{};
    for (const auto &[word, value] : words)
        sharc::setBlockWord(b.data(), 4 * word, value);
    return b;
}

// One write that returns its mailbox to idle when it times out.
void post(tsharc::TestMailboxes &boxes, uint32_t channel, uint32_t stage, uint32_t type, const tsharc::Block &b,
          unsigned timeoutMs) {
    (void)boxes.write(channel, stage, type, b.data(), timeoutMs, true);
}

// Block 12 or 13: word 1 on/off, word 2 the gain (-90 dB), word 3 50.
tsharc::Block mutedVolume(uint32_t on) {
    // The cast keeps the two's complement bits: -9000 is stored as 0xFFFFDCD8.
    return blockOf({{1, on}, {2, static_cast<uint32_t>(kMutedGain)}, {3, 50}});
}

void generatorBlocks(tsharc::TestMailboxes &boxes, bool withNoiseGate) {
    post(boxes, kGeneratorChannel, 0, 29, blockOf({{1, 1}}), 4);
    post(boxes, kGeneratorChannel, 0, 14, blockOf({{1, 1}, {2, 1000}, {4, 0}, {10, 1}}), 4);
    if (withNoiseGate)
        post(boxes, kGeneratorChannel, 0, 27, blockOf({{1, 1}, {2, 1000}}), 4);
}

} // namespace

// Results are ignored, so a silent DSP costs the sum of the time-outs. For type 1 that is about
// 396 ms: 8 echo requests of 3 ms plus 3 ms read-back, 3 generator blocks of 4 ms, then 80
// channels and 32 zones of 3 ms.
void tsharc_defaultPass(uint8_t ioBoardType) {
    tsharc::TestMailboxes *boxes = tsharc_mailboxes();
    if (boxes == nullptr || (ioBoardType != 1 && ioBoardType != 2))
        return;
    if (ioBoardType == 2) {
        generatorBlocks(*boxes, false);
        return;
    }
    for (uint32_t k = 0; k < 4; ++k) {
        const tsharc::Block off = blockOf({{1, 0}});
        (void)boxes->writeStage3(kFirstEchoChannel + k, 32, off.data());
        // Words 2 and 3 follow the channel: 182 gets 275, 185 gets 278.
        const tsharc::Block reference = blockOf({{1, 0}, {2, 275 + k}, {3, 275 + k}});
        (void)boxes->writeStage3(kFirstEchoChannel + k, 8, reference.data());
    }
    generatorBlocks(*boxes, true);
    for (uint32_t channel = kFirstAudioChannel; channel <= kLastAudioChannel; ++channel)
        post(*boxes, channel, 0, kVolumeBlock, mutedVolume(0), 3);
    for (uint32_t zone = 1; zone <= kZones; ++zone)
        post(*boxes, zone, 1, kVolumeBlock, mutedVolume(0), 3);
}

// With a silent DSP this takes about 640 ms: 64 channels with two requests each and 32 zones, 4 ms
// apiece.
void tsharc_muteDsp() {
    tsharc::TestMailboxes *boxes = tsharc_mailboxes();
    if (boxes == nullptr)
        return;
    for (uint32_t channel = kFirstDanteChannel; channel <= kLastAudioChannel; ++channel) {
        post(*boxes, channel, 0, kVolumeBlock, mutedVolume(0), 4);
        // Block 13 goes out with word 1 at 1, where block 12 has 0; the -90 dB gain is the same in
        // both.
        post(*boxes, channel, 2, kOutputVolumeBlock, mutedVolume(1), 4);
    }
    for (uint32_t zone = 1; zone <= kZones; ++zone)
        post(*boxes, zone, 1, kVolumeBlock, mutedVolume(0), 4);
}
