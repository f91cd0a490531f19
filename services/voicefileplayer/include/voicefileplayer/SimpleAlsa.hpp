#pragma once
// A small ALSA playback layer with its own thread: the thread pulls blocks of
// one period from a data callback and writes them to the device, driven by
// control bytes on a pipe ('u' start, 's' stop, 'd' end the thread). Start and
// stop are synchronous handshakes. A device that cannot be opened or set up
// ends the process with status 1 (the monitor starts it again).
#include "voicefileplayer/WorkerThread.hpp"

#include <alsa/asoundlib.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace vfp {

struct SimpleAlsaConfig {
    std::string device = "default";
    std::string name = "simpleALSA";
    unsigned rate = 48000;
    unsigned channels = 2;
    snd_pcm_format_t format = SND_PCM_FORMAT_S16_LE;
    unsigned bufferTimeUs = 1000000;
    unsigned periodTimeUs = 200000;
    /// Fills up to frames frames into buffer; returns the frames delivered (0: the data has ended).
    std::function<long(long frames, void *buffer)> data;
    /// Called after the last block has been played out.
    std::function<void()> end;
};

class SimpleAlsa {
public:
    /// Opens and sets up the device and starts the output thread; ends the process on failure.
    explicit SimpleAlsa(SimpleAlsaConfig config);
    /// Stops, ends the thread and closes the device.
    ~SimpleAlsa();
    SimpleAlsa(const SimpleAlsa &) = delete;
    SimpleAlsa &operator=(const SimpleAlsa &) = delete;

    /// Starts playing: 0, or -1 when the output is running already.
    int start();
    /// Stops after the buffered audio is played out: 0, or -2 when it was stopped.
    int stop();
    /// 0 stopped, 2 running.
    int state();

    snd_pcm_uframes_t bufferSize() const { return m_bufferSize; }
    snd_pcm_uframes_t periodSize() const { return m_periodSize; }
    bool canPause() const { return m_canPause; }

private:
    enum class Wait { ready, stop, failed };

    void open();
    void setState(int state);
    void sendControl(char byte);
    void run();
    /// Plays until a stop or the end of the data; false when the thread must end.
    bool play();
    Wait waitForDevice(std::vector<pollfd> &fds);
    /// Clears an underrun or a suspend; false when the error stays.
    bool recover(int error);
    /// Plays out what the device holds; startFirst: start a device that was never started.
    void drain(bool startFirst);

    SimpleAlsaConfig m_config;
    snd_pcm_t *m_pcm = nullptr;
    snd_pcm_uframes_t m_bufferSize = 0;
    snd_pcm_uframes_t m_periodSize = 0;
    std::vector<uint8_t> m_buffer;
    bool m_canPause = false;
    int m_pipe[2] = {-1, -1};

    std::mutex m_mutex; // guards state and idle
    std::condition_variable m_cv;
    int m_state = 0;
    bool m_idle = true;
    uint64_t m_sent = 0;  // starts sent to the thread
    uint64_t m_taken = 0; // starts the thread has taken
    WorkerThread m_thread{"simpleALSA"};
};

} // namespace vfp
