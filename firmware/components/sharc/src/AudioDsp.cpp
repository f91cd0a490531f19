/*
 * Turns audio settings into parameter blocks and exchanges them with the SHARC cores through the
 * mailboxes. Setters that change part of a block read it back, alter it and write it again;
 * setters that supply their fields themselves fill a zeroed block. Both ways end in get and set,
 * which retry and, once the tries are used up, reset the mailbox through fail. mutex_ covers each
 * such exchange and is not recursive, so code holding it may call get, set and setAgcNgLocked but
 * not the methods that lock. The audio_ functions at the end forward to one shared instance.
 */
#include "sharc/AudioDsp.hpp"

#include "log/Log.hpp"

#include <algorithm>
#include <cstring>

namespace sharc {
namespace {

// Counts the first attempt too. A request that is refused at once therefore costs two pauses, 2 x
// 10 = 20 ms, before it is given up; one that times out adds its time-out to each attempt.
constexpr int kTries = 3;
constexpr unsigned kRetryPauseMs = 10;
constexpr unsigned kZoneWordDelayMs = 3;
constexpr int kMinDelay = 50;

bool isStage(int stage, std::initializer_list<int> accepted) {
    return std::find(accepted.begin(), accepted.end(), stage) != accepted.end();
}

// The sum is not range-checked here: base 93 with index 2 gives channel 95, whatever that channel
// is.
std::uint32_t channelOf(int base, int index) {
    return static_cast<std::uint32_t>(base + index);
}

// The 64-bit parameter takes both signed gains and unsigned channel numbers; the cast then keeps
// the low 32 bits. A gain of -9000 is stored as 0xFFFFDCD8, its two's complement form. Offsets
// start at 4 in the callers because setParam puts the type into word 0.
void putWord(std::array<std::uint8_t, kBlockSize> &block, std::size_t offset, std::int64_t value) {
    setBlockWord(block.data(), offset, static_cast<std::uint32_t>(value));
}

} // namespace

// Ends a request whose tries are used up. The handshake goes back to idle so that a request still
// marked as posted does not make the next getParam answer kMcBusy. The mailbox error code goes to
// the log only; the caller gets kAudioFailed whatever the cause.
int AudioDsp::fail(bool isSet, const Request &r, int err) {
    (void)mb_.resetMailbox(r.stage);
    log_error("%s %s %s chan %d stage %d type %d err %d", isSet ? "SET" : "GET", r.op, r.object,
              static_cast<int>(r.channel), static_cast<int>(r.stage), static_cast<int>(r.type), err);
    return kAudioFailed;
}

// Returns at the first success. getParam writes to block only after the check value of the answer
// matches, so a failed read leaves block as it was. The caller must hold mutex_.
int AudioDsp::get(const Request &r, Block &block) {
    int err = kMcOk;
    for (int attempt = 0; attempt < kTries; ++attempt) {
        if (attempt > 0) {
            log_warning("Retry GET %s %s ", r.op, r.object);
            mb_.clock().sleepMs(kRetryPauseMs);
        }
        err = mb_.getParam(r.channel, r.stage, r.type, block.data());
        if (err == kMcOk)
            return kAudioOk;
    }
    // Only the code of the last attempt is reported: a time-out followed by two busy refusals is
    // logged as busy.
    return fail(false, r, err);
}

// Retries like get, also with mutex_ held by the caller. The request's timeoutMs counts here only,
// since getParam waits kDefaultTimeoutMs. setParam has no busy check, so each retry writes the
// complete request again.
int AudioDsp::set(const Request &r, const Block &block) {
    int err = kMcOk;
    for (int attempt = 0; attempt < kTries; ++attempt) {
        if (attempt > 0) {
            log_warning("Retry SET %s %s ", r.op, r.object);
            mb_.clock().sleepMs(kRetryPauseMs);
        }
        err = mb_.setParam(r.channel, r.stage, r.type, block.data(), r.timeoutMs);
        if (err == kMcOk)
            return kAudioOk;
    }
    return fail(true, r, err);
}

// Changes some words of a block and sends the others back as they were read. The two requests may
// differ, for instance in their log text; change sees the block as the DSP returned it.
int AudioDsp::readModifyWrite(const Request &getRequest, const Request &setRequest,
                              const std::function<void(Block &)> &change) {
    // Held over both exchanges. If it were released in between, another thread could write the
    // same block and lose its change to the older copy sent from here.
    std::lock_guard lock(mutex_);
    Block block{};
    // A failed read must end here: the block is still all zeros, and writing it would wipe the
    // words that change does not set.
    if (const int r = get(getRequest, block); r != kAudioOk)
        return r;
    change(block);
    return set(setRequest, block);
}

// For blocks whose former content does not matter: words that fill leaves alone are sent as 0.
// fill runs before the lock is taken, so it must not depend on state that mutex_ guards.
int AudioDsp::setOnly(const Request &r, const std::function<void(Block &)> &fill) {
    Block block{};
    fill(block);
    std::lock_guard lock(mutex_);
    return set(r, block);
}

// Word 8 of the type 1 block holds the gain and word 4 the enable written by setWaveTuneEnable;
// the read-back keeps the one while the other changes. A wrong stage is refused before anything is
// sent.
int AudioDsp::setWaveTuneGain(int base, int index, int stage, int gain) {
    if (!isStage(stage, {0, 1}))
        return kAudioRefused;
    const Request r{"audio_setWaveTuneGain", "EQ gain", channelOf(base, index), std::uint32_t(stage), 1};
    return readModifyWrite(r, r, [&](Block &b) { putWord(b, 8, gain); });
}

int AudioDsp::setWaveTuneEnable(int base, int index, int stage, int enable) {
    if (!isStage(stage, {0, 1}))
        return kAudioRefused;
    const Request r{"audio_setWaveTuneEnable", "EQ enable", channelOf(base, index), std::uint32_t(stage), 1};
    return readModifyWrite(r, r, [&](Block &b) { putWord(b, 4, enable); });
}

// Uses the same word layout as the wave tune block, enable at 4 and gain at 8, but in a type 2
// block that is accepted for stage 2 only.
int AudioDsp::setWavePresetGain(int base, int index, int stage, int gain) {
    if (stage != 2)
        return kAudioRefused;
    const Request r{"audio_setWavePresetGain", "SPF gain", channelOf(base, index), 2, 2, kDefaultTimeoutMs};
    return readModifyWrite(r, r, [&](Block &b) { putWord(b, 8, gain); });
}

int AudioDsp::setWavePresetEnable(int base, int index, int stage, int enable) {
    if (stage != 2)
        return kAudioRefused;
    const Request r{"audio_setWavePresetEnable", "SPF enable", channelOf(base, index), 2, 2, kDefaultTimeoutMs};
    return readModifyWrite(r, r, [&](Block &b) { putWord(b, 4, enable); });
}

// Takes stages 0 and 2, not 0 and 1 as the wave tune and volume setters do.
int AudioDsp::setLpHpFilterEnable(int base, int index, int stage, int enable) {
    if (!isStage(stage, {0, 2}))
        return kAudioRefused;
    const Request r{"audio_setLpHpFilterEnable", "LPHP enable", channelOf(base, index), std::uint32_t(stage), 3};
    return readModifyWrite(r, r, [&](Block &b) { putWord(b, 4, enable); });
}

int AudioDsp::setVolMute(int base, int index, int stage, int mute) {
    if (!isStage(stage, {0, 1}))
        return kAudioRefused;
    const Request r{"audio_setVolMute", "Volume mute", channelOf(base, index), std::uint32_t(stage), 12};
    // The word means "sound on", so the argument is inverted: mute 1 stores 0, mute 0 stores 1.
    // The gain in word 8 survives, and unmuting brings back the former volume.
    return readModifyWrite(r, r, [&](Block &b) { putWord(b, 4, mute ? 0 : 1); });
}

int AudioDsp::setVolume(int base, int index, int stage, int gain) {
    if (!isStage(stage, {0, 1}))
        return kAudioRefused;
    // The two requests differ in the letter case of their log text only; channel, stage and type
    // must stay equal, or the block read would be written to another place.
    const Request g{"audio_setVolume", "Volume gain", channelOf(base, index), std::uint32_t(stage), 12};
    const Request s{"audio_setVolume", "Volume Gain", channelOf(base, index), std::uint32_t(stage), 12};
    return readModifyWrite(g, s, [&](Block &b) { putWord(b, 8, gain); });
}

// Works on stage 2 without a stage argument, and always sets the enable word along with the gain,
// because the zeroed block would otherwise switch the offset off.
int AudioDsp::setOutputGain(int base, int index, int gain) {
    const Request r{"audio_setOutputGain", "Volume offset settings", channelOf(base, index), 2, 13};
    return setOnly(r, [&](Block &b) {
        putWord(b, 4, 1);
        putWord(b, 8, gain);
    });
}

int AudioDsp::setDelay(int base, int index, int stage, const DelaySettings &delay) {
    if (!isStage(stage, {0, 2}))
        return kAudioRefused;
    const Request r{"audio_setDelay", "Delay settings", channelOf(base, index), std::uint32_t(stage), 10};
    return setOnly(r, [&](Block &b) {
        putWord(b, 4, delay.enable);
        // Raises short delays to kMinDelay: 20 is sent as 50, while 120 stays 120. This happens
        // even when the delay is being disabled.
        putWord(b, 8, std::max(delay.delay, kMinDelay));
    });
}

int AudioDsp::setAntiPhase(int base, int index, int stage, int enable) {
    if (stage != 2)
        return kAudioRefused;
    const Request r{"audio_setAntiPhase", "AF enable", channelOf(base, index), 2, 25};
    return setOnly(r, [&](Block &b) { putWord(b, 4, enable); });
}

// The stage is tested before the generator exception, so the generator channel with stage 1 is
// refused, while with stage 0 it succeeds without any exchange.
int AudioDsp::setNg(int base, int index, int stage, const LevelDetector &record) {
    if (stage != 0)
        return kAudioRefused;
    if (base == kGeneratorChannel)
        return kAudioOk; // the signal generator has no level detector
    const Request r{"audio_setNg", "Level detector settings", channelOf(base, index), 0, 27};
    return setOnly(r, [&](Block &b) {
        for (int i = 0; i < 3; ++i)
            putWord(b, 4 + 4 * i, record.words[i]);
    });
}

// Sends the record from block offset 4 on, which puts record offset n at block offset n + 4. The
// caller must hold mutex_; setAgcNg and setInputGain both do. For the generator channel nothing is
// sent and the result is success.
int AudioDsp::setAgcNgLocked(int base, int index, const AgcRecord &record) {
    if (base == kGeneratorChannel)
        return kAudioOk;
    Block b{};
    std::memcpy(b.data() + 4, record.data(), record.size());
    const bool analog = base == 93 || base == 101; // line and Flex inputs
    // Replaces the word at record offset 8, whatever the caller put there, with a flag derived
    // from base. It has to follow the memcpy, which would overwrite it.
    putWord(b, 12, analog ? 1 : 0);
    return set({"audio_setAgcNg", "AGC settings", channelOf(base, index), 0, 16}, b);
}

int AudioDsp::setAgcNg(int base, int index, int stage, const AgcRecord &record) {
    if (stage != 0)
        return kAudioRefused;
    // Locked here and not in setAgcNgLocked, because setInputGain calls that helper with the mutex
    // already held.
    std::lock_guard lock(mutex_);
    return setAgcNgLocked(base, index, record);
}

// The gain lives in the input's AGC record; the whole record is read back and
// written again under one lock, so a change made between the two by another
// thread is not overwritten with stale fields.
int AudioDsp::setInputGain(int base, int index, int gain) {
    std::lock_guard lock(mutex_);
    Block b{};
    if (const int r = get({"audio_setInputGain", "AGC settings", channelOf(base, index), 0, 16}, b); r != kAudioOk)
        return r;
    AgcRecord record;
    std::memcpy(record.data(), b.data() + 4, record.size());
    // Record offset 8 is block offset 12, the flag that setAgcNgLocked works out again from base,
    // so the value read back is not carried over.
    std::memset(record.data() + 8, 0, 4);
    const std::int32_t g = gain;
    // The gain sits at record offset 40, which is block offset 44. memcpy avoids an unaligned or
    // wrongly typed access to the record's storage.
    std::memcpy(record.data() + 40, &g, 4);
    return setAgcNgLocked(base, index, record);
}

int AudioDsp::setAecInput(int base, int index, int channelA, int channelB) {
    const std::uint32_t channel = channelOf(base, index);
    // Channels 182 to 185 inclusive are accepted, tested on the sum: base 182 with index 3 passes,
    // index 4 is refused.
    if (channel < 182 || channel > 185)
        return kAudioRefused;
    const Request r{"audio_setAecInput", "aec input link", channel, 3, 8};
    return setOnly(r, [&](Block &b) {
        // The link is on as soon as either channel is non-zero; passing 0 for both removes it.
        putWord(b, 4, (channelA != 0 || channelB != 0) ? 1 : 0);
        putWord(b, 8, channelA);
        putWord(b, 12, channelB);
    });
}

// Feeds the zone from the signal generator channel. The source word is filled in for off as well,
// where word 4 is 0.
int AudioDsp::setZoneTest(int base, int index, int on) {
    const Request r{"audio_setZoneTest", "Zone switch settings", channelOf(base, index), 1, 24};
    return setOnly(r, [&](Block &b) {
        putWord(b, 4, on);
        putWord(b, 8, kGeneratorChannel);
    });
}

// Shared by paging and voice files: updates the zone's block on stage 1, then writes a zone word
// straight into the shared window. Mailbox channels count zones from 1, window offsets from 0, so
// zone 0 uses channel 1 and offset zoneWordOffset + 0. When the block fails, the zone word is left
// untouched.
int AudioDsp::zoneBlock(const char *op, const char *object, std::uint32_t type, int zone, int sourceChannel,
                        std::uint32_t word20, int gain, std::size_t zoneWordOffset, std::uint32_t zoneWord) {
    const Request r{op, object, static_cast<std::uint32_t>(zone + 1), 1, type};
    const int result = readModifyWrite(r, r, [&](Block &b) {
        putWord(b, 4, 1);
        putWord(b, 8, 0);
        putWord(b, 12, gain);
        putWord(b, 16, sourceChannel);
        putWord(b, 20, word20);
        putWord(b, 24, 9000);
    });
    if (result != kAudioOk)
        return result;
    // The DSP picks the zone word up once the block is in place.
    mb_.clock().sleepMs(kZoneWordDelayMs);
    // Each zone has its own copy of the word, kZoneStride bytes apart. Zone 2 writes at
    // zoneWordOffset + 2 * kZoneStride, so the callers must check the zone range first.
    mb_.window().store(zoneWordOffset + off::kZoneStride * static_cast<std::size_t>(zone), zoneWord);
    return kAudioOk;
}

int AudioDsp::setPaging(int zone, int sourceBase, int sourceIndex, int state, int gain) {
    if (zone < 0 || zone >= static_cast<int>(kZoneCount))
        return kAudioRefused;
    // Positive gains are cut to 0: 300 becomes 0 and -600 stays -600. The state goes out as the
    // zone word, and the block is sent for state 0 too, unlike setVoicefile when switching off.
    return zoneBlock("audio_setPaging", "Zone paging settings", 18, zone, sourceBase + sourceIndex, 2,
                     gain > 0 ? 0 : gain, off::kZonePagingValue, static_cast<std::uint32_t>(state));
}

int AudioDsp::setVoicefile(int zone, int sourceBase, int sourceIndex, int on, int gain) {
    if (zone < 0 || zone >= static_cast<int>(kZoneCount))
        return kAudioRefused;
    // Switching off only clears the zone's active word; source and gain are ignored and no mailbox
    // is used. Without a valid window there is nothing to clear, and that counts as success.
    if (on == 0) {
        if (mb_.window().valid())
            mb_.window().store(off::kZoneVoiceFileActive + off::kZoneStride * static_cast<std::size_t>(zone), 0);
        return kAudioOk;
    }
    return zoneBlock("audio_setVoicefile", "Zone voice file settings", 19, zone, sourceBase + sourceIndex, 100, gain,
                     off::kZoneVoiceFileActive, 1);
}

// Sets the enable word of the stage's block, then updates what depends on it: the type 27 block
// for stage 0, a type 7 block for stages 1 and 2, nothing more for stage 3. The first write stays
// in force if a later step fails.
int AudioDsp::setSettingsEnable(int base, int index, int stage, int enable) {
    if (stage < 0 || stage > 3) {
        log_warning("audio_setSettingsEnable unsupported");
        return kAudioRefused;
    }
    // Indexed by stage, hence the range check above. The types are not in stage order: stage 1
    // uses 31 and stage 2 uses 30.
    static constexpr std::uint32_t kStageType[4] = {29, 31, 30, 32};
    static constexpr const char *kStageObject[4] = {"stage input enable", "stage zone enable", "stage output enable",
                                                    "stage AEC enable"};
    const char *op = "audio_setSettingsEnable";
    const std::uint32_t channel = channelOf(base, index);
    const std::uint32_t st = static_cast<std::uint32_t>(stage);

    // One lock spans up to four exchanges, so no other holder of the mutex can get in between the
    // enable and its follow-up.
    std::lock_guard lock(mutex_);
    Block b{};
    if (const int r = get({op, "stage enable", channel, st, kStageType[stage]}, b); r != kAudioOk)
        return r;
    putWord(b, 4, enable);
    if (const int r = set({op, kStageObject[stage], channel, st, kStageType[stage]}, b); r != kAudioOk)
        return r;

    switch (stage) {
    case 0: {
        Block vu{};
        if (const int r = get({op, "enable vu noise gate", channel, 0, 27}, vu); r != kAudioOk)
            return r;
        // Word 8 of this block is the second word of the record that setNg sends; the read-back
        // preserves the other two.
        putWord(vu, 8, enable);
        return set({op, "enable vu noise gate", channel, 0, 27}, vu);
    }
    case 1:
    case 2:
        // The same block can go out under another type because setParam writes the type into word
        // 0 of its own copy.
        return set({op, "enable vu", channel, st, 7}, b);
    default:
        return kAudioOk;
    }
}

// out must have room for kAfbSize bytes. It is written only after a successful read, so on failure
// the caller's buffer keeps its content.
int AudioDsp::getAntiFeedbackProperties(int base, int index, std::uint8_t *out) {
    if (!LIB_ASSERT(out != nullptr))
        return kAudioRefused;
    std::lock_guard lock(mutex_);
    Block b{};
    if (const int r = get({"audio_getAntiFeedbackProperties", "AFB get settings", channelOf(base, index), 0, 9}, b);
        r != kAudioOk)
        return r;
    std::memcpy(out, b.data() + 4, kAfbSize);
    return kAudioOk;
}

// Tests whether the DSP answers at all: the block that comes back is dropped and only the result
// of the exchange counts.
int AudioDsp::chkSharcInterface() {
    std::lock_guard lock(mutex_);
    Block b{};
    return get({"audio_chkSharcInterface", "Sharc interface error", kGeneratorChannel, 0, 14}, b);
}

// Looks the number up in the table, switches the zone's voice file, then reports the change to the
// outputs and records it. Number 0, or one that is not in the table, switches off. mutex_ must not
// be held by the caller, as setVoicefile may lock it.
int AudioDsp::setZoneVoiceFile(std::uint32_t zoneArg, std::uint8_t number, const VoiceFileTable &table,
                               const VoiceFileHooks &hooks) {
    // Callers may pass the zone's property address: the zone is its low byte.
    const unsigned zone = zoneArg & 0xFFu;
    if (zone >= kZoneCount)
        return kAudioRefused;
    if (!LIB_ASSERT(hooks.decodeChannel && hooks.notifyGpoEnable && hooks.notifyGpoEnableOff))
        return kAudioRefused;
    ZoneVoiceFileState &state = zones_[zone];

    bool on = false;
    std::uint32_t source = 0;
    // Starts from the output of the last file, so that switching off reports to the output that
    // was switched on before.
    std::uint32_t output = state.output;
    int gain = -9000;
    if (number != 0) {
        // The count comes with the table and is capped at the array size. The first entry with the
        // number wins if there are duplicates.
        const unsigned count = std::min<unsigned>(table.count, kVoiceFileEntries);
        for (unsigned i = 0; i < count; ++i) {
            const VoiceFileEntry &e = table.entries[i];
            if (e.number == number) {
                on = true;
                source = e.source;
                output = e.output;
                gain = e.gain;
                break;
            }
        }
    }

    std::uint32_t base = 0, index = 0, stage = 0;
    (void)hooks.decodeChannel(source, base, index, stage);
    // A failure returns before any notification and leaves the zone state as it was.
    if (setVoicefile(static_cast<int>(zone), static_cast<int>(base), static_cast<int>(index), on ? 1 : 0, gain) !=
        kAudioOk) {
        log_error("failed to set voice File %d in zone %d", number, zone);
        return kAudioFailed;
    }

    int result = 0;
    // Going from output 3 to output 5 calls notifyGpoEnableOff(3), then notifyGpoEnable(5, true).
    // A later number 0 keeps output 5 and calls notifyGpoEnable(5, false) only.
    if (output != state.output)
        result |= hooks.notifyGpoEnableOff(state.output);
    result |= hooks.notifyGpoEnable(output, on);

    // Recorded even when a notification failed, since the DSP has already been switched; the
    // combined hook results go to the caller.
    state.active = on;
    state.number = on ? number : 0;
    state.output = on ? output : 0;
    return result;
}

// Built on the first call, which C++ makes thread-safe, and bound to MCDATA_paramMutex, so other
// users of that mutex are kept out too.
AudioDsp &audioDsp() {
    static AudioDsp dsp(MCDATA_mailboxes(), MCDATA_paramMutex);
    return dsp;
}

} // namespace sharc

using sharc::audioDsp;

// The plain functions pass their arguments on unchanged. Those that take pointers test them first,
// because the methods take references and cannot see a null.
int audio_setWaveTuneGain(int base, int index, int stage, int gain) {
    return audioDsp().setWaveTuneGain(base, index, stage, gain);
}
int audio_setWaveTuneEnable(int base, int index, int stage, int enable) {
    return audioDsp().setWaveTuneEnable(base, index, stage, enable);
}
int audio_setWavePresetGain(int base, int index, int stage, int gain) {
    return audioDsp().setWavePresetGain(base, index, stage, gain);
}
int audio_setWavePresetEnable(int base, int index, int stage, int enable) {
    return audioDsp().setWavePresetEnable(base, index, stage, enable);
}
int audio_setLpHpFilterEnable(int base, int index, int stage, int enable) {
    return audioDsp().setLpHpFilterEnable(base, index, stage, enable);
}
int audio_setVolMute(int base, int index, int stage, int mute) {
    return audioDsp().setVolMute(base, index, stage, mute);
}
int audio_setVolume(int base, int index, int stage, int gain) {
    return audioDsp().setVolume(base, index, stage, gain);
}
int audio_setOutputGain(int base, int index, int gain) {
    return audioDsp().setOutputGain(base, index, gain);
}
int audio_setDelay(int base, int index, int stage, const sharc::DelaySettings *delay) {
    if (!LIB_ASSERT(delay != nullptr))
        return sharc::kAudioRefused;
    return audioDsp().setDelay(base, index, stage, *delay);
}
int audio_setAntiPhase(int base, int index, int stage, int enable) {
    return audioDsp().setAntiPhase(base, index, stage, enable);
}
int audio_setNg(int base, int index, int stage, const sharc::LevelDetector *record) {
    if (!LIB_ASSERT(record != nullptr))
        return sharc::kAudioRefused;
    return audioDsp().setNg(base, index, stage, *record);
}
int audio_setAgcNg(int base, int index, int stage, const sharc::AgcRecord *record) {
    if (!LIB_ASSERT(record != nullptr))
        return sharc::kAudioRefused;
    return audioDsp().setAgcNg(base, index, stage, *record);
}
int audio_setInputGain(int base, int index, int gain) {
    return audioDsp().setInputGain(base, index, gain);
}
int audio_setAecInput(int base, int index, int channelA, int channelB) {
    return audioDsp().setAecInput(base, index, channelA, channelB);
}
int audio_setZoneTest(int base, int index, int on) {
    return audioDsp().setZoneTest(base, index, on);
}
int audio_setPaging(int zone, int sourceBase, int sourceIndex, int state, int gain) {
    return audioDsp().setPaging(zone, sourceBase, sourceIndex, state, gain);
}
int audio_setVoicefile(int zone, int sourceBase, int sourceIndex, int on, int gain) {
    return audioDsp().setVoicefile(zone, sourceBase, sourceIndex, on, gain);
}
int audio_setSettingsEnable(int base, int index, int stage, int enable) {
    return audioDsp().setSettingsEnable(base, index, stage, enable);
}
int audio_getAntiFeedbackProperties(int base, int index, std::uint8_t *out) {
    return audioDsp().getAntiFeedbackProperties(base, index, out);
}
int audio_chkSharcInterface() {
    return audioDsp().chkSharcInterface();
}
int audio_setZoneVoiceFile(std::uint32_t zone, std::uint8_t number, const sharc::VoiceFileTable *table,
                           const sharc::VoiceFileHooks *hooks) {
    if (!LIB_ASSERT(table != nullptr) || !LIB_ASSERT(hooks != nullptr))
        return sharc::kAudioRefused;
    return audioDsp().setZoneVoiceFile(zone, number, *table, *hooks);
}
