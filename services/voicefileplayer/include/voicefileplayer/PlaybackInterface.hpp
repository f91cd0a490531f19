#pragma once
// The player as the queue manager drives it: open a file, start and stop the
// output, close the media, and a wake signal the manager waits on (set at
// the end of a file, by a skip and when the media is closed). The media
// player is the real one; tests put a scripted player behind it.
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

namespace vfp {

/// The part of the player's context the queue manager waits on.
struct WakeSignal {
    std::mutex mutex;
    std::condition_variable_any cv;
    bool wake = true; // guarded by mutex
};

class PlaybackInterface {
public:
    virtual ~PlaybackInterface() = default;

    /// Opens the file for playing; false (after logging why) when it cannot be played.
    virtual bool open(const std::string &path) = 0;
    /// Closes the media (reports the duration 0) and sets the wake flag.
    virtual void close() = 0;
    /// 0 playing, 1 paused, 2 no media open, 3 played to its end.
    virtual int status() = 0;
    /// Stops the output after the buffered audio: 0, or -2 when it was stopped already.
    virtual int stopOutput() = 0;
    /// Starts the output; false when it was running already.
    virtual bool startOutput() = 0;
    virtual void onStateChanged() {}
    /// Sets the play position in milliseconds.
    virtual void setPosition(int64_t milliseconds) = 0;
    /// The output's buffer time in milliseconds.
    virtual int64_t bufferTimeMs() const { return 1000; }

    WakeSignal &wakeSignal() { return m_wake; }

protected:
    WakeSignal m_wake;
};

} // namespace vfp
