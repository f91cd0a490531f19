#pragma once
// The media player: opens one audio file at a time with FFmpeg, decodes it,
// converts it to 48000 Hz stereo signed 16-bit and keeps it in an audio FIFO
// from which the ALSA output pulls blocks of one period.
#include "voicefileplayer/PlaybackInterface.hpp"
#include "voicefileplayer/SimpleAlsa.hpp"
#include "voicefileplayer/WorkerThread.hpp"

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

namespace vfp {
class VoiceFileAPI;
}

namespace MediaPlayer {

inline constexpr int kOutputRate = 48000;
inline constexpr int kOutputChannels = 2;

/// Whether the player decodes this codec.
bool codecAllowed(AVCodecID id);

class Player : public vfp::PlaybackInterface {
public:
    /// A player with its ALSA output on the named device (ends the process when it cannot be set up).
    explicit Player(const std::string &device);
    /// A player without an output: decoding only.
    Player();
    ~Player() override;

    bool open(const std::string &path) override;
    void close() override;
    int status() override;
    int stopOutput() override;
    bool startOutput() override;
    void setPosition(int64_t milliseconds) override;
    int64_t bufferTimeMs() const override;

    /// The data callback: decodes until the FIFO holds frames frames, then hands them out.
    long fillBuffer(long frames, void *buffer);
    /// The end callback: the output has played the last block.
    void onEndOfData();

    virtual void onMediaChanged() {}
    virtual void onUnknownDuration() {}

    int64_t position();
    int64_t duration();
    vfp::SimpleAlsa *output() { return m_output.get(); }

protected:
    /// Stops the output and closes the media; for the destructors of derived players.
    void shutdown();

    std::mutex m_mediaMutex;

private:
    struct Media;
    void closeLocked();
    bool decodePacket();
    void receiveFrames();
    bool convert(const AVFrame *frame);
    void flushDecoder();

    std::unique_ptr<Media> m_media; // the open file's FFmpeg objects, guarded by m_mediaMutex
    int64_t m_position = 0;
    int64_t m_duration = 0;
    bool m_finished = false;
    std::string m_url;
    std::unique_ptr<vfp::SimpleAlsa> m_output;
};

/// The service's player: reports the duration of each opened file and, from
/// its own thread, the play position every 4 s.
class VoiceFileAudioPlayer : public Player {
public:
    VoiceFileAudioPlayer(vfp::VoiceFileAPI &api, const std::string &device);
    ~VoiceFileAudioPlayer() override;
    void onMediaChanged() override;

private:
    void reportProgress();

    vfp::VoiceFileAPI &m_api;
    std::mutex m_progressMutex;
    std::condition_variable m_progressCv;
    bool m_stopProgress = false;
    vfp::WorkerThread m_progress{"reportProgress"};
};

} // namespace MediaPlayer
