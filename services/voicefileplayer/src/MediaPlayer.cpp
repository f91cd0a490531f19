// The media player: FFmpeg input, decoder, resampler and FIFO.
//
// Files come from clients and USB sticks. The input is opened with the
// "file" protocol only and with the demuxers of the played containers only,
// so a crafted file or playlist cannot make the service fetch from the
// network or open other files; the decoder must be one of the played codecs.
// Decoded frames are checked against the resampler's input before they are
// converted: a stream that changes its format mid-way gets a new resampler.
#include "voicefileplayer/MediaPlayer.hpp"
#include "voicefileplayer/VoiceFileAPI.hpp"

#include <log/Log.hpp>

#include <chrono>

namespace MediaPlayer {
namespace {

// FFmpeg compares each demuxer's own names with this comma-separated list and opens the input only
// on a match. Playlist demuxers have no entry, so a file with such content fails in open().
constexpr const char *kDemuxers = "wav,mp3,flac,ogg,aac,mov,mp4,m4a,asf";

// swr_free takes the address of the pointer and clears it; here that is only the deleter's own
// copy.
struct SwrFree {
    void operator()(SwrContext *s) const { swr_free(&s); }
};

} // namespace

bool codecAllowed(AVCodecID id) {
    switch (id) {
    case AV_CODEC_ID_MP3:
    case AV_CODEC_ID_AAC:
    case AV_CODEC_ID_VORBIS:
    case AV_CODEC_ID_WMAV1:
    case AV_CODEC_ID_WMAV2:
    case AV_CODEC_ID_FLAC:
        return true;
    default:
        break;
    }
    // The PCM codecs are admitted by their position in FFmpeg's enum, so the range also covers
    // 8-bit, mu-law and A-law data. Blu-ray PCM lies inside the range and is taken out by name.
    const int n = int(id);
    if (n >= AV_CODEC_ID_PCM_S16LE && n <= AV_CODEC_ID_PCM_S16BE_PLANAR && id != AV_CODEC_ID_PCM_BLURAY)
        return true;
    return n >= AV_CODEC_ID_PCM_S64LE && n <= AV_CODEC_ID_PCM_F24LE;
}

// Everything that belongs to one open file. The fields start out null, so an object that open()
// filled only partly can be destroyed like a complete one.
struct Player::Media {
    AVFormatContext *format = nullptr;
    AVCodecContext *decoder = nullptr;
    AVPacket *packet = nullptr;
    AVFrame *frame = nullptr;
    AVAudioFifo *fifo = nullptr;
    std::unique_ptr<SwrContext, SwrFree> resampler;
    int streamIndex = -1;
    AVChannelLayout inLayout{};
    // What the resampler was made for.
    AVChannelLayout swrLayout{};
    // No decoded frame has format -1, so the first comparison in convert() cannot match before
    // makeResampler() has succeeded.
    int swrFormat = -1;
    int swrRate = 0;
    // Set once by fillBuffer(); it stops further reads and keeps flushDecoder() from running twice
    // on the same file.
    bool endOfFile = false;
    std::vector<uint8_t> out; // one converted frame

    ~Media() {
        if (format != nullptr)
            avformat_close_input(&format);
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&decoder);
        if (fifo != nullptr)
            av_audio_fifo_free(fifo);
        av_channel_layout_uninit(&inLayout);
        av_channel_layout_uninit(&swrLayout);
    }

    // Builds a converter from the given input to interleaved 16-bit stereo at kOutputRate. After a
    // failure past the layout copy there is no resampler, and convert() tries again with the next
    // frame.
    bool makeResampler(const AVChannelLayout &from, int format, int rate) {
        // The source layout is copied before anything is released, so a failed copy leaves the
        // previous resampler in use.
        AVChannelLayout layout{};
        if (av_channel_layout_copy(&layout, &from) < 0)
            return false;
        resampler.reset();
        av_channel_layout_uninit(&swrLayout);
        AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
        SwrContext *swr = nullptr;
        if (rate <= 0 || layout.nb_channels <= 0 ||
            swr_alloc_set_opts2(&swr, &stereo, AV_SAMPLE_FMT_S16, kOutputRate, &layout, AVSampleFormat(format), rate, 0,
                                nullptr) < 0) {
            av_channel_layout_uninit(&layout);
            return false;
        }
        resampler.reset(swr);
        if (swr_init(swr) < 0) {
            resampler.reset();
            av_channel_layout_uninit(&layout);
            return false;
        }
        // The plain assignment hands over whatever the layout owns, so the local copy must not be
        // uninitialised after this point.
        swrLayout = layout;
        swrFormat = format;
        swrRate = rate;
        return true;
    }
};

Player::Player(const std::string &device) {
    vfp::SimpleAlsaConfig config;
    config.device = device;
    // Both callbacks run on the output thread and use this object, so the output has to end before
    // the object does.
    config.data = [this](long frames, void *buffer) { return fillBuffer(frames, buffer); };
    config.end = [this] { onEndOfData(); };
    m_output = std::make_unique<vfp::SimpleAlsa>(std::move(config));
}

// Without an output the player can still open files; startOutput() then returns false and
// stopOutput() -2.
Player::Player() = default;

Player::~Player() {
    shutdown();
}

// The output goes first and without the lock: its thread takes m_mediaMutex in fillBuffer() and
// onEndOfData(), so joining it with the mutex held would deadlock. Only then is the media freed. A
// second call finds nothing left to do.
void Player::shutdown() {
    if (m_output)
        m_output.reset(); // stops and ends the output thread
    std::lock_guard lock(m_mediaMutex);
    closeLocked();
}

// Equals the default bufferTimeUs of SimpleAlsaConfig (1000000 µs), which the constructor leaves
// unchanged; the two must be changed together.
int64_t Player::bufferTimeMs() const {
    return 1000;
}

// The previous file is closed first, so after a failure no file is open and status() returns 2.
// The hooks run only on success.
bool Player::open(const std::string &path) {
    std::unique_lock lock(m_mediaMutex);
    closeLocked();
    auto media = std::make_unique<Media>();
    AVDictionary *options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    av_dict_set(&options, "format_whitelist", kDemuxers, 0);
    const int opened = avformat_open_input(&media->format, path.c_str(), nullptr, &options);
    // avformat_open_input leaves the options it did not use in the dictionary, so it is freed on
    // success and failure alike. On failure FFmpeg has already released the format context and set
    // the pointer to null.
    av_dict_free(&options);
    if (opened < 0) {
        log_error("Player: Failed to open media: %s", path.c_str());
        return false;
    }
    m_url = path;
    // Later failures end here: the half-built media moves into m_media so that closeLocked() frees
    // it and clears m_url in one go.
    auto fail = [&](const char *text) {
        log_error("%s", text);
        m_media = std::move(media);
        closeLocked();
        return false;
    };
    if (avformat_find_stream_info(media->format, nullptr) < 0)
        return fail("Player: Failed to retrieve stream information");
    const int index = av_find_best_stream(media->format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (index < 0)
        return fail("Player: No audio stream found");
    media->streamIndex = index;
    const AVCodecParameters *par = media->format->streams[index]->codecpar;
    const AVCodec *codec = avcodec_find_decoder(par->codec_id);
    if (codec == nullptr || !codecAllowed(codec->id))
        return fail("Player: No decoder found");

    media->decoder = avcodec_alloc_context3(codec);
    if (media->decoder == nullptr || avcodec_parameters_to_context(media->decoder, par) < 0)
        return fail("Player: Failed to open the decoder");
    // A stream without a channel layout gets the default layout of its channel count.
    if (media->decoder->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
        // The count is saved first because uninit resets the whole layout, the channel count
        // included.
        const int channels = media->decoder->ch_layout.nb_channels;
        av_channel_layout_uninit(&media->decoder->ch_layout);
        av_channel_layout_default(&media->decoder->ch_layout, channels);
    }
    if (avcodec_open2(media->decoder, codec, nullptr) < 0)
        return fail("Player: Failed to open the decoder");
    av_channel_layout_copy(&media->inLayout, &media->decoder->ch_layout);

    media->packet = av_packet_alloc();
    media->frame = av_frame_alloc();
    // The FIFO starts with room for one frame; av_audio_fifo_write enlarges it as needed.
    media->fifo = av_audio_fifo_alloc(AV_SAMPLE_FMT_S16, kOutputChannels, 1);
    if (media->packet == nullptr || media->frame == nullptr || media->fifo == nullptr ||
        !media->makeResampler(media->inLayout, media->decoder->sample_fmt, media->decoder->sample_rate))
        return fail("Player: Failed to open the decoder");

    const int64_t containerUs = media->format->duration;
    // The container's duration is in microseconds: 2500000 becomes 2500 ms. A missing or negative
    // one becomes -1, which is remembered in unknown and then replaced by 0.
    m_duration = containerUs == AV_NOPTS_VALUE || containerUs < 0 ? -1 : containerUs / 1000;
    m_media = std::move(media);
    m_finished = false;
    const bool unknown = m_duration < 0;
    if (unknown)
        m_duration = 0;
    // The hooks run unlocked, since onMediaChanged() reads duration(), which takes m_mediaMutex
    // itself.
    lock.unlock();
    if (unknown)
        onUnknownDuration();
    onMediaChanged();
    return true;
}

// The caller holds m_mediaMutex.
void Player::closeLocked() {
    m_media.reset();
    m_position = 0;
    m_duration = 0;
    m_url.clear();
    m_finished = false;
}

void Player::close() {
    {
        std::lock_guard lock(m_mediaMutex);
        closeLocked();
    }
    {
        std::lock_guard lock(m_wake.mutex);
        m_wake.wake = true;
    }
    onMediaChanged();
}

// Returns 2 without a file, 0 while the output runs, 3 when the data has been played to its end,
// and 1 for an open file that is not playing. A running output takes precedence over m_finished.
int Player::status() {
    std::lock_guard lock(m_mediaMutex);
    if (!m_media)
        return 2;
    if (m_output && m_output->state() == 2)
        return 0;
    return m_finished ? 3 : 1;
}

int Player::stopOutput() {
    return m_output ? m_output->stop() : -2;
}

bool Player::startOutput() {
    return m_output && m_output->start() == 0;
}

// Changes only the reported position; the place in the file stays as it is.
void Player::setPosition(int64_t milliseconds) {
    std::lock_guard lock(m_mediaMutex);
    m_position = milliseconds;
}

int64_t Player::position() {
    std::lock_guard lock(m_mediaMutex);
    return m_position;
}

int64_t Player::duration() {
    std::lock_guard lock(m_mediaMutex);
    return m_duration;
}

// ---- decoding ------------------------------------------------------------------

bool Player::convert(const AVFrame *frame) {
    Media &m = *m_media;
    if (frame->nb_samples <= 0)
        return true;
    // A non-zero comparison means different layouts or an error, and both lead to a new resampler.
    // So does a missing one, left by an earlier failure.
    if (!m.resampler || av_channel_layout_compare(&frame->ch_layout, &m.swrLayout) != 0 ||
        frame->format != m.swrFormat || frame->sample_rate != m.swrRate) {
        if (!m.makeResampler(frame->ch_layout, frame->format, frame->sample_rate)) {
            log_error("A decoding error occured");
            return false;
        }
    }
    // An upper bound that includes samples the resampler still holds from earlier frames.
    const int capacity = swr_get_out_samples(m.resampler.get(), frame->nb_samples);
    if (capacity <= 0)
        return true;
    // Two bytes per sample: 1024 stereo frames need 4096 bytes. The buffer only grows, so later
    // frames of that size need no allocation.
    const size_t bytes = size_t(capacity) * kOutputChannels * 2;
    if (m.out.size() < bytes)
        m.out.resize(bytes);
    uint8_t *out = m.out.data();
    const int converted = swr_convert(m.resampler.get(), &out, capacity,
                                      const_cast<const uint8_t **>(frame->extended_data), frame->nb_samples);
    if (converted > 0)
        av_audio_fifo_write(m.fifo, reinterpret_cast<void **>(&out), converted);
    // Zero converted frames is no error: the resampler may keep the input for the next call.
    return converted >= 0;
}

void Player::receiveFrames() {
    Media &m = *m_media;
    while (avcodec_receive_frame(m.decoder, m.frame) == 0) {
        // The result is not used: a frame that cannot be converted is dropped and decoding goes
        // on.
        convert(m.frame);
        av_frame_unref(m.frame);
    }
}

// One packet of the file into the FIFO; false at the end of the readable data.
bool Player::decodePacket() {
    Media &m = *m_media;
    // A read error counts as the end of the file, too.
    if (av_read_frame(m.format, m.packet) < 0)
        return false;
    // Packets of other streams, such as an embedded cover picture, are read and dropped.
    if (m.packet->stream_index == m.streamIndex) {
        int sent = avcodec_send_packet(m.decoder, m.packet);
        if (sent == AVERROR(EAGAIN)) {
            // The decoder holds frames still: take them, then hand the packet over again.
            receiveFrames();
            sent = avcodec_send_packet(m.decoder, m.packet);
        }
        if (sent < 0 && sent != AVERROR(EAGAIN))
            log_error("A decoding error occured");
        receiveFrames();
    }
    av_packet_unref(m.packet);
    return true;
}

// The end of the file: the frames the decoder still holds and the resampler's tail.
void Player::flushDecoder() {
    Media &m = *m_media;
    // The null packet switches the decoder to draining, after which it accepts no more packets.
    if (avcodec_send_packet(m.decoder, nullptr) == 0)
        receiveFrames();
    if (m.resampler) {
        const int capacity = swr_get_out_samples(m.resampler.get(), 0);
        if (capacity > 0) {
            const size_t bytes = size_t(capacity) * kOutputChannels * 2;
            if (m.out.size() < bytes)
                m.out.resize(bytes);
            uint8_t *out = m.out.data();
            // Null input makes the resampler give out the samples it had held back.
            const int converted = swr_convert(m.resampler.get(), &out, capacity, nullptr, 0);
            if (converted > 0)
                av_audio_fifo_write(m.fifo, reinterpret_cast<void **>(&out), converted);
        }
    }
}

// The output's data callback. It decodes until the FIFO holds the requested frames or the file
// ends. With 1152 frames per packet, a request for 9600 on an empty FIFO takes nine packets
// (10368) and leaves 768 for the next call.
long Player::fillBuffer(long frames, void *buffer) {
    if (!m_media || frames <= 0)
        return 0;
    Media &m = *m_media;
    while (av_audio_fifo_size(m.fifo) < frames && !m.endOfFile) {
        if (!decodePacket()) {
            m.endOfFile = true;
            flushDecoder();
        }
    }
    {
        // Locked only for the addition, so position() need not wait for decoding. At 48000 Hz a
        // block of 9600 frames adds 200 ms.
        std::lock_guard lock(m_mediaMutex);
        m_position += frames * 1000 / kOutputRate;
    }
    void *planes[1] = {buffer};
    const int read = av_audio_fifo_read(m.fifo, planes, int(frames));
    // A FIFO error is returned as 0, which the output takes as the end of the data.
    return read > 0 ? read : 0;
}

void Player::onEndOfData() {
    {
        std::lock_guard lock(m_mediaMutex);
        m_finished = true;
    }
    {
        // The flag changes under the waiters' mutex, so a waiter between its check and its wait
        // cannot miss the notification. The two mutexes are never held together here.
        std::lock_guard lock(m_wake.mutex);
        m_wake.wake = true;
    }
    m_wake.cv.notify_all();
}

// ---- the service's player -------------------------------------------------------

VoiceFileAudioPlayer::VoiceFileAudioPlayer(vfp::VoiceFileAPI &api, const std::string &device)
    : Player(device), m_api(api) {
    // Started in the body, when all members the thread uses have been constructed.
    m_progress.start([this] { reportProgress(); });
}

VoiceFileAudioPlayer::~VoiceFileAudioPlayer() {
    {
        // Set under the mutex so that the wake-up cannot fall between the thread's check and its
        // wait.
        std::lock_guard lock(m_progressMutex);
        m_stopProgress = true;
    }
    m_progressCv.notify_all();
    m_progress.join();
    // The output calls back into this object: it ends before the members go.
    shutdown();
}

// Also runs after close(), which reports a duration of 0.
void VoiceFileAudioPlayer::onMediaChanged() {
    m_api.setDuration(uint32_t(duration()));
}

// Reports the position every four seconds. A return to 0 is reported once and then stays silent:
// positions 4000, 0, 0 give the reports 4000 and 0.
void VoiceFileAudioPlayer::reportProgress() {
    int64_t previous = 0;
    std::unique_lock lock(m_progressMutex);
    while (!m_stopProgress) {
        if (m_progressCv.wait_for(lock, std::chrono::seconds(4), [this] { return m_stopProgress; }))
            break;
        // Released during the report so that the destructor can set the stop flag meanwhile.
        lock.unlock();
        const int64_t now = position();
        if (now != 0 || previous != 0)
            m_api.setProgress(uint32_t(now));
        previous = now;
        lock.lock();
    }
}

} // namespace MediaPlayer
