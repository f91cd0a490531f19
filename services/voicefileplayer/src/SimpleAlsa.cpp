// The ALSA output thread and its set-up.
#include "voicefileplayer/SimpleAlsa.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

namespace vfp {
namespace {

// Plays interleaved audio on an ALSA device from a thread of its own, one period at a time, pulled
// from a data callback. Callers steer the thread through a pipe with one-byte commands ('u'
// starts, 's' stops, 'd' ends the thread), so a single poll() can watch both for commands and for
// room in the device. Start and stop wait on a condition variable until the thread has acted.
// Construction opens the device and launches the thread, destruction stops, joins and closes in
// that order, and a failure during set-up ends the whole process.
void printError(const char *text, const char *detail) {
    std::printf("\033[1;31m[  SA ERROR   ] \033[0m %s %s\n", text, detail);
    std::fflush(stdout);
}

// _exit() runs no destructors or exit handlers and does not flush stdio, hence the flushes by
// hand.
[[noreturn]] void endProcess() {
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(1);
}

// Prints the failed step and then the stage it belongs to. As it does not return, open() can go on
// after each check without passing errors up.
[[noreturn]] void hwFailed(const char *text, int err) {
    printError(text, snd_strerror(err));
    printError("ALSA: setting hardware parameters failed:", snd_strerror(err));
    endProcess();
}

[[noreturn]] void swFailed(const char *text, int err) {
    printError(text, snd_strerror(err));
    printError("ALSA: setting software parameters failed:", snd_strerror(err));
    endProcess();
}

} // namespace

SimpleAlsa::SimpleAlsa(SimpleAlsaConfig config) : m_config(std::move(config)) {
    open();
}

// stop() comes first so that the thread is back in run(), where 'd' ends it. EPIPE is accepted
// because it means that the thread has already closed its end of the pipe.
SimpleAlsa::~SimpleAlsa() {
    stop();
    if (m_pipe[1] >= 0) {
        const char byte = 'd';
        if (::write(m_pipe[1], &byte, 1) != 1 && errno != EPIPE) {
            printError("Could not join playback thread", std::strerror(errno));
            printError("Could not close thread", "");
            endProcess();
        }
    }
    // The thread uses the pipe and the device, so both stay open until it has been joined. If
    // run() closed its read end, it left -1 there and the loop below skips it.
    m_thread.join();
    for (int &fd : m_pipe)
        if (fd >= 0) {
            ::close(fd);
            fd = -1;
        }
    if (m_pcm != nullptr) {
        const int err = snd_pcm_close(m_pcm);
        if (err < 0)
            printError("Could not close handle : ", snd_strerror(err));
        m_pcm = nullptr;
    }
    // ALSA caches its parsed configuration for the whole process; closing the device does not
    // release it.
    snd_config_update_free_global();
}

void SimpleAlsa::open() {
    int err = snd_pcm_open(&m_pcm, m_config.device.c_str(), SND_PCM_STREAM_PLAYBACK, 0);
    if (err < 0) {
        printError("ALSA: playback open error:", snd_strerror(err));
        endProcess();
    }

    snd_pcm_hw_params_t *hw = nullptr;
    snd_pcm_hw_params_alloca(&hw);
    if ((err = snd_pcm_hw_params_any(m_pcm, hw)) < 0)
        hwFailed("ALSA: broken configuration for playback: no configurations available:", err);
    // Allows ALSA to convert the rate, so a rate the hardware lacks can still be accepted.
    if ((err = snd_pcm_hw_params_set_rate_resample(m_pcm, hw, 1)) < 0)
        hwFailed("ALSA: resampling setup failed for playback:", err);
    if ((err = snd_pcm_hw_params_set_access(m_pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED)) < 0)
        hwFailed("ALSA: access type not available for playback", err);
    if ((err = snd_pcm_hw_params_set_format(m_pcm, hw, m_config.format)) < 0)
        hwFailed("ALSA: sample format not available for playback:", err);
    if ((err = snd_pcm_hw_params_set_channels(m_pcm, hw, m_config.channels)) < 0)
        hwFailed("ALSA: channels count not available for playback", err);
    unsigned rate = m_config.rate;
    if ((err = snd_pcm_hw_params_set_rate_near(m_pcm, hw, &rate, nullptr)) < 0)
        hwFailed("ALSA: sample_rate not available for playback", err);
    // The "near" call may settle on another rate, which would play the audio at the wrong speed,
    // so just an exact match is taken.
    if (rate != m_config.rate)
        hwFailed("ALSA: sample rate does not match the requested rate", -EINVAL);
    int dir = 0;
    // Buffer and period times are wishes that the device may round. The sizes in frames are
    // therefore read back after each one, and the rest of the code works with those.
    unsigned bufferTime = m_config.bufferTimeUs;
    if ((err = snd_pcm_hw_params_set_buffer_time_near(m_pcm, hw, &bufferTime, &dir)) < 0)
        hwFailed("ALSA: unable to set the buffer time for playback:", err);
    if ((err = snd_pcm_hw_params_get_buffer_size(hw, &m_bufferSize)) < 0)
        hwFailed("ALSA: unable to get the buffer size for playback:", err);
    unsigned periodTime = m_config.periodTimeUs;
    if ((err = snd_pcm_hw_params_set_period_time_near(m_pcm, hw, &periodTime, &dir)) < 0)
        hwFailed("ALSA: unable to set the period time for playback:", err);
    if ((err = snd_pcm_hw_params_get_period_size(hw, &m_periodSize, &dir)) < 0)
        hwFailed("ALSA: unable to get period size for playback:", err);
    if ((err = snd_pcm_hw_params(m_pcm, hw)) < 0)
        hwFailed("ALSA: unable to set hardware parameters for playback:", err);

    // The start threshold is cut to whole periods: a buffer of 1000 frames with periods of 300
    // gives 3 * 300 = 900. It cannot exceed the buffer, so filling the buffer is sure to start the
    // device.
    snd_pcm_sw_params_t *sw = nullptr;
    snd_pcm_sw_params_alloca(&sw);
    if ((err = snd_pcm_sw_params_current(m_pcm, sw)) < 0)
        swFailed("ALSA: unable to determine current software parameters for playback:", err);
    // The device starts once the buffer holds all its whole periods.
    if ((err = snd_pcm_sw_params_set_start_threshold(m_pcm, sw, (m_bufferSize / m_periodSize) * m_periodSize)) < 0)
        swFailed("ALSA: unable to start set threshold mode for playback", err);
    // Polling reports room once a full period is free, which matches the block size that play()
    // writes.
    if ((err = snd_pcm_sw_params_set_avail_min(m_pcm, sw, m_periodSize)) < 0)
        swFailed("ALSA: unable to set available minimum for playback", err);
    if ((err = snd_pcm_sw_params(m_pcm, sw)) < 0)
        swFailed("ALSA: unable to set software parameters for playback", err);

    // Room for one period: 1024 frames of 2 channels at 16 bits take 4096 bytes. The physical
    // width counts padding, so 24-bit samples stored in 32 bits are measured as 32.
    m_buffer.resize(m_periodSize * m_config.channels * size_t(snd_pcm_format_physical_width(m_config.format)) / 8);
    m_canPause = snd_pcm_hw_params_can_pause(hw) == 1;

    // A write to the pipe after the thread has ended must fail with EPIPE, not kill the process.
    struct sigaction old {};
    // A handler that the program installed for itself is left alone.
    if (sigaction(SIGPIPE, nullptr, &old) == 0 && old.sa_handler == SIG_DFL)
        std::signal(SIGPIPE, SIG_IGN);
    if (::pipe(m_pipe) != 0) {
        printError("Cannot create poll_pipe", std::strerror(errno));
        printError("Failed to prepare the playback thread", "");
        endProcess();
    }
    // With a non-blocking read end, a read that finds no byte returns at once instead of hanging
    // the thread.
    if (::fcntl(m_pipe[0], F_SETFL, ::fcntl(m_pipe[0], F_GETFL) | O_NONBLOCK) != 0) {
        printError("Failed to make pipe non-blocking", std::strerror(errno));
        printError("Failed to prepare the playback thread", "");
        endProcess();
    }
    // Started last, since run() relies on the device, the buffer and the pipe being ready.
    if (!m_thread.start([this] { run(); })) {
        printError("Failed to create the playback thread", "");
        printError("Failed to prepare the playback thread", "");
        endProcess();
    }
}

// 0 means idle, 2 means started or playing.
int SimpleAlsa::state() {
    std::lock_guard lock(m_mutex);
    return m_state;
}

// Called from the playback thread. m_idle is kept apart from m_state because stop() sets m_state
// to 0 itself, before the thread has really finished; m_taken counts the starts the thread has
// picked up.
void SimpleAlsa::setState(int state) {
    {
        std::lock_guard lock(m_mutex);
        m_state = state;
        m_idle = state == 0;
        if (state == 2)
            ++m_taken;
    }
    m_cv.notify_all();
}

void SimpleAlsa::sendControl(char byte) {
    if (::write(m_pipe[1], &byte, 1) != 1) {
        printError("Failed to write to the pipe", std::strerror(errno));
        endProcess();
    }
}

// Returns -1 if playback is already on. The wait releases the mutex, which setState() needs in
// order to report the start. The third start, for example, waits until m_taken reaches 3.
int SimpleAlsa::start() {
    std::unique_lock lock(m_mutex);
    if (m_state == 2)
        return -1;
    sendControl('u');
    m_state = 2;
    // A short file may be played out before this thread looks again: wait
    // for the start to be taken, not for the output to be running still.
    const uint64_t start = ++m_sent;
    m_cv.wait(lock, [&] { return m_taken >= start; });
    return 0;
}

// Returns -2 when idle. Otherwise it blocks until the thread has drained the device, so audio
// already in a running device is still heard. If playback ends by itself first, the unused 's' is
// read and ignored by run() ahead of any later 'u'.
int SimpleAlsa::stop() {
    std::unique_lock lock(m_mutex);
    if (m_state == 0)
        return -2;
    sendControl('s');
    m_state = 0;
    m_cv.wait(lock, [this] { return m_idle; });
    return 0;
}

void SimpleAlsa::run() {
    pollfd control{m_pipe[0], POLLIN, 0};
    for (;;) {
        if (::poll(&control, 1, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        char byte = 0;
        const ssize_t n = ::read(m_pipe[0], &byte, 1);
        if (n < 0) {
            if (errno != EAGAIN && errno != EINTR)
                printError("Pipe read error", std::strerror(errno));
            continue;
        }
        // A read of 0 bytes means that the write end is closed, so no further command can come.
        if (n == 0 || byte == 'd')
            break;
        if (byte == 'u' && !play())
            break;
    }
    // A start after this end cannot deliver its byte: the process ends then.
    ::close(m_pipe[0]);
    // Tells the destructor that this end is already closed.
    m_pipe[0] = -1;
}

SimpleAlsa::Wait SimpleAlsa::waitForDevice(std::vector<pollfd> &fds) {
    for (;;) {
        if (::poll(fds.data(), nfds_t(fds.size()), -1) < 0) {
            if (errno == EINTR)
                continue;
            return Wait::failed;
        }
        // The pipe is looked at before the device, so a stop wins when both are ready.
        if (fds[0].revents & POLLIN) {
            char byte = 0;
            if (::read(m_pipe[0], &byte, 1) == 1 && (byte == 's' || byte == 'd'))
                return Wait::stop;
        }
        // The raw events of ALSA's descriptors need not mean what they say, so the library
        // translates them. If neither error nor room comes out, the loop polls again.
        unsigned short revents = 0;
        if (snd_pcm_poll_descriptors_revents(m_pcm, fds.data() + 1, unsigned(fds.size() - 1), &revents) < 0)
            return Wait::failed;
        if (revents & POLLERR)
            return Wait::failed;
        if (revents & POLLOUT)
            return Wait::ready;
    }
}

// Clears an underrun (-EPIPE) by preparing the device again. After a suspend (-ESTRPIPE) it
// retries the resume once a second while told to, and falls back to preparing. Other errors return
// false and end playback.
bool SimpleAlsa::recover(int error) {
    if (error == -EPIPE) {
        const int err = snd_pcm_prepare(m_pcm);
        if (err < 0) {
            printError("ALSA: Can't recover from underrun, prepare failed:", snd_strerror(err));
            return false;
        }
        return true;
    }
    if (error == -ESTRPIPE) {
        int err = 0;
        while ((err = snd_pcm_resume(m_pcm)) == -EAGAIN)
            ::sleep(1);
        if (err < 0) {
            err = snd_pcm_prepare(m_pcm);
            if (err < 0) {
                printError("ALSA: Can't recover from suspend, prepare failed:", snd_strerror(err));
                return false;
            }
        }
        return true;
    }
    return false;
}

void SimpleAlsa::drain(bool startFirst) {
    snd_pcm_state_t st = snd_pcm_state(m_pcm);
    // Less than the start threshold was written (a short file): start the
    // device now, or the drain is refused and the audio never heard.
    if (startFirst && st == SND_PCM_STATE_PREPARED && snd_pcm_start(m_pcm) == 0)
        st = snd_pcm_state(m_pcm);
    // Draining blocks until the buffered frames are played. After a stop that came before the
    // device started, startFirst is false and the other branch is taken.
    if (st == SND_PCM_STATE_RUNNING || st == SND_PCM_STATE_PAUSED) {
        const int err = snd_pcm_drain(m_pcm);
        if (err < 0)
            printError("ALSA: snd_pcm_drain() failed: ", snd_strerror(err));
    } else {
        std::printf("Failed to drain samples from the ALSA device: pcm_handle not in runnning or paused state\n");
        std::fflush(stdout);
    }
}

// Returns true when run() should wait for the next command and false when the thread must end. The
// first step releases the caller waiting in start().
bool SimpleAlsa::play() {
    setState(2);
    const int count = snd_pcm_poll_descriptors_count(m_pcm);
    std::vector<pollfd> fds;
    if (count <= 0) {
        printError("Invalid poll descriptor count", "");
    } else {
        // Slot 0 is the control pipe and ALSA's descriptors follow, the layout waitForDevice()
        // expects.
        fds.resize(size_t(count) + 1);
        fds[0] = pollfd{m_pipe[0], POLLIN, 0};
        if (snd_pcm_poll_descriptors(m_pcm, fds.data() + 1, unsigned(count)) < 0) {
            printError("Unable to obtain poll descriptors for playback", "");
            fds.clear();
        }
    }
    if (fds.empty()) {
        printError("Could not initialize the poll manager", "");
        setState(0);
        return false;
    }

    const size_t frameBytes = m_config.channels * size_t(snd_pcm_format_physical_width(m_config.format)) / 8;
    bool first = true;
    bool running = false;
    bool endOfData = false;
    bool wrote = false;
    // Goes back to idle before giving up, or a caller waiting in stop() would never wake.
    auto fatal = [&](const char *text, int err) {
        printError(text, snd_strerror(err));
        setState(0);
        return false;
    };
    // A failed wait: an underrun or suspend is cleared, anything else ends playback.
    auto afterFailedWait = [&](const char *text) {
        const snd_pcm_state_t st = snd_pcm_state(m_pcm);
        // waitForDevice() says just that it failed, so the device state is turned into the error
        // code recover() understands; 0 stands for neither underrun nor suspend.
        const int err = st == SND_PCM_STATE_XRUN ? -EPIPE : st == SND_PCM_STATE_SUSPENDED ? -ESTRPIPE : 0;
        if (err == 0) {
            printError("Wait for poll failed", "");
            setState(0);
            return false;
        }
        if (!recover(err))
            return fatal(text, err);
        return true;
    };

    for (;;) {
        // Until the device runs, at the start or after an underrun, blocks are written without
        // waiting so that the start threshold is reached.
        if (!first && running) {
            const Wait w = waitForDevice(fds);
            if (w == Wait::stop)
                break;
            if (w == Wait::failed && !afterFailedWait("Write error:"))
                return false;
        }
        first = false;
        // The callback must not deliver more than the frames asked for, as the buffer holds one
        // period. Zero, a negative count or a missing callback ends the audio.
        const long frames = m_config.data ? m_config.data(long(m_periodSize), m_buffer.data()) : 0;
        if (frames <= 0) {
            endOfData = true;
            break;
        }
        const uint8_t *ptr = m_buffer.data();
        long left = frames;
        bool stopped = false;
        while (left > 0) {
            const snd_pcm_sframes_t n = snd_pcm_writei(m_pcm, ptr, snd_pcm_uframes_t(left));
            if (n < 0) {
                if (!recover(int(n)))
                    return fatal("Write error:", int(n));
                break; // the rest of this block is dropped
            }
            // ALSA counts frames, the pointer counts bytes: 100 frames written at 4 bytes each
            // move it by 400.
            ptr += size_t(n) * frameBytes;
            left -= long(n);
            wrote = wrote || n > 0;
            if (left > 0) {
                const Wait w = waitForDevice(fds);
                if (w == Wait::stop) {
                    stopped = true;
                    break;
                }
                if (w == Wait::failed && !afterFailedWait("ALSA: Write error:"))
                    return false;
            }
        }
        if (stopped)
            break;
        running = snd_pcm_state(m_pcm) == SND_PCM_STATE_RUNNING;
    }

    drain(endOfData && wrote);
    // Draining leaves the device unable to take data; it has to be prepared again before the next
    // play() writes.
    const int err = snd_pcm_prepare(m_pcm);
    if (err < 0) {
        printError("Failed to prepare the ALSA device", snd_strerror(err));
        endProcess();
    }
    // Idle is reported before the end callback, which runs when the data ran out and not after a
    // stop. It runs on this thread, so calling start() from it would wait for a start that this
    // thread cannot take.
    setState(0);
    if (endOfData && m_config.end)
        m_config.end();
    return true;
}

} // namespace vfp
