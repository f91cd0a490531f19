#pragma once
// The DSP parameter API: each operation addresses one processing object of
// the SHARC by channel (base + index) and stage, reads back or builds its
// parameter block, changes the fields it owns and moves the block through the
// mailboxes with three tries, a mailbox reset after the last failed try and
// fixed log lines. Values come in property units: gains in 0.01 dB, switches 0/1.
#include "sharc/Clock.hpp"
#include "sharc/Mcdata.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>

namespace sharc {

enum AudioResult : int {
    kAudioOk = 0,
    kAudioRefused = 2,
    kAudioFailed = 1024,
};

inline constexpr int kGeneratorChannel = 181;
inline constexpr int kAfbSize = 156;      // anti-feedback bytes handed out (block bytes 4..159)
inline constexpr int kAgcRecordSize = 64; // AGC and noise-gate record of an input

struct DelaySettings {
    std::int32_t enable;
    std::int32_t delay;
};

struct LevelDetector {
    std::int32_t words[3];
};

using AgcRecord = std::array<std::uint8_t, kAgcRecordSize>;

// One entry of a zone's voice-file table.
struct VoiceFileEntry {
    std::uint8_t number;
    std::uint32_t source; // property address of the voice file's source
    std::uint32_t output; // property address of the output that signals it
    std::int16_t gain;    // 0.01 dB
};
inline constexpr unsigned kVoiceFileEntries = 100;
struct VoiceFileTable {
    std::array<VoiceFileEntry, kVoiceFileEntries> entries;
    std::uint16_t count;
};

// What a zone's voice-file change needs from the device application: the
// decoding of a property address into a DSP channel and the GPO_ENABLE reports.
struct VoiceFileHooks {
    std::function<int(std::uint32_t address, std::uint32_t &base, std::uint32_t &index, std::uint32_t &stage)>
        decodeChannel;
    std::function<int(std::uint32_t output)> notifyGpoEnableOff;
    std::function<int(std::uint32_t output, bool on)> notifyGpoEnable;
};

struct ZoneVoiceFileState {
    std::uint8_t number = 0;
    bool active = false;
    std::uint32_t output = 0;
};

class AudioDsp {
public:
    // Pauses between tries use the mailboxes' clock.
    AudioDsp(Mailboxes &mailboxes, std::mutex &mutex) : mb_(mailboxes), mutex_(mutex) {}

    int setWaveTuneGain(int base, int index, int stage, int gain);
    int setWaveTuneEnable(int base, int index, int stage, int enable);
    int setWavePresetGain(int base, int index, int stage, int gain);
    int setWavePresetEnable(int base, int index, int stage, int enable);
    int setLpHpFilterEnable(int base, int index, int stage, int enable);
    int setVolMute(int base, int index, int stage, int mute);
    int setVolume(int base, int index, int stage, int gain);
    int setOutputGain(int base, int index, int gain);
    int setDelay(int base, int index, int stage, const DelaySettings &delay);
    int setAntiPhase(int base, int index, int stage, int enable);
    int setNg(int base, int index, int stage, const LevelDetector &record);
    int setAgcNg(int base, int index, int stage, const AgcRecord &record);
    int setInputGain(int base, int index, int gain);
    int setAecInput(int base, int index, int channelA, int channelB);
    int setZoneTest(int base, int index, int on);
    int setPaging(int zone, int sourceBase, int sourceIndex, int state, int gain);
    int setVoicefile(int zone, int sourceBase, int sourceIndex, int on, int gain);
    int setSettingsEnable(int base, int index, int stage, int enable);
    int getAntiFeedbackProperties(int base, int index, std::uint8_t *out);
    int chkSharcInterface();
    int setZoneVoiceFile(std::uint32_t zone, std::uint8_t number, const VoiceFileTable &table,
                         const VoiceFileHooks &hooks);

    const ZoneVoiceFileState &zoneVoiceFileState(unsigned zone) const { return zones_[zone % kZoneCount]; }
    void clearZoneVoiceFileStates() { zones_ = {}; }

    // The retry path, open to callers that build their own blocks: one GET or
    // SET with three tries, 10 ms pauses, "Retry GET/SET <op> <object> "
    // warnings, and after the last failure the stage's mailbox reset and the
    // error line; 0 or 1024. get and set expect the caller to hold mutex();
    // readModifyWrite and setOnly take it themselves.
    using Block = std::array<std::uint8_t, kBlockSize>;
    struct Request {
        const char *op;
        const char *object;
        std::uint32_t channel;
        std::uint32_t stage;
        std::uint32_t type;
        unsigned timeoutMs = kDefaultTimeoutMs;
    };
    int get(const Request &request, Block &block);
    int set(const Request &request, const Block &block);
    int readModifyWrite(const Request &getRequest, const Request &setRequest,
                        const std::function<void(Block &)> &change);
    int setOnly(const Request &request, const std::function<void(Block &)> &fill);
    std::mutex &mutex() { return mutex_; }

private:
    int setAgcNgLocked(int base, int index, const AgcRecord &record);
    int zoneBlock(const char *op, const char *object, std::uint32_t type, int zone, int sourceChannel,
                  std::uint32_t word20, int gain, std::size_t zoneWordOffset, std::uint32_t zoneWord);
    int fail(bool isSet, const Request &request, int err);

    Mailboxes &mb_;
    std::mutex &mutex_;
    std::array<ZoneVoiceFileState, kZoneCount> zones_{};
};

// The process's DSP parameter API over MCDATA_mailboxes() and MCDATA_paramMutex.
AudioDsp &audioDsp();

} // namespace sharc

// The device firmware's entry points (they act on sharc::audioDsp()).
int audio_setWaveTuneGain(int base, int index, int stage, int gain);
int audio_setWaveTuneEnable(int base, int index, int stage, int enable);
int audio_setWavePresetGain(int base, int index, int stage, int gain);
int audio_setWavePresetEnable(int base, int index, int stage, int enable);
int audio_setLpHpFilterEnable(int base, int index, int stage, int enable);
int audio_setVolMute(int base, int index, int stage, int mute);
int audio_setVolume(int base, int index, int stage, int gain);
int audio_setOutputGain(int base, int index, int gain);
int audio_setDelay(int base, int index, int stage, const sharc::DelaySettings *delay);
int audio_setAntiPhase(int base, int index, int stage, int enable);
int audio_setNg(int base, int index, int stage, const sharc::LevelDetector *record);
int audio_setAgcNg(int base, int index, int stage, const sharc::AgcRecord *record);
int audio_setInputGain(int base, int index, int gain);
int audio_setAecInput(int base, int index, int channelA, int channelB);
int audio_setZoneTest(int base, int index, int on);
int audio_setPaging(int zone, int sourceBase, int sourceIndex, int state, int gain);
int audio_setVoicefile(int zone, int sourceBase, int sourceIndex, int on, int gain);
int audio_setSettingsEnable(int base, int index, int stage, int enable);
int audio_getAntiFeedbackProperties(int base, int index, std::uint8_t *out);
int audio_chkSharcInterface();
int audio_setZoneVoiceFile(std::uint32_t zone, std::uint8_t number, const sharc::VoiceFileTable *table,
                           const sharc::VoiceFileHooks *hooks);
