#pragma once
// The play queue and its manager thread: which triggered event plays, in
// priority order (a smaller number first), with interruption by a higher
// priority, re-queuing after each play and the time-out timers.
#include "voicefileplayer/PlaybackInterface.hpp"
#include "voicefileplayer/QueueEntry.hpp"
#include "voicefileplayer/Requests.hpp"
#include "voicefileplayer/TimerManager.hpp"
#include "voicefileplayer/WorkerThread.hpp"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace vfp {

class VoiceFileAPI;

class QueueManager {
public:
    /// timerClock: what the event time-outs count (tests step their own).
    QueueManager(VoiceFileAPI &api, std::unique_ptr<PlaybackInterface> player,
                 TimerClock &timerClock = steadyTimerClock());
    /// Stops the thread, then destroys what it has not destroyed already.
    ~QueueManager();
    QueueManager(const QueueManager &) = delete;
    QueueManager &operator=(const QueueManager &) = delete;

    /// Starts the manager thread.
    bool start();

    /// The admission of a triggered event whose file was found: always 0 (a refusal is reported).
    uint32_t triggerEvent(uint16_t index);
    /// Takes the event out of the queue or stops it, and kills its timer.
    uint32_t stopEvent(uint16_t index);

    void add(uint8_t priority, std::unique_ptr<QueueEntryInterface> entry);
    void skip();
    /// Stops the playing event or takes a queued one out; true when something was removed.
    bool remove(int eventNumber);

    TimerManager &timers() { return *m_timers; }
    int32_t pending() const { return m_pending.load(); }

private:
    void run();
    /// With the playing mutex held: releases the playing entry and reports the new one (or idle).
    void setCurrent(std::unique_ptr<QueueEntryInterface> entry);
    void wakeAfterFailure();
    void startFailed(const PlayItem &item);
    void destroyAll();

    VoiceFileAPI &m_api;
    std::unique_ptr<PlaybackInterface> m_player;
    std::unique_ptr<TimerManager> m_timers;

    std::mutex m_queueMutex;
    std::map<uint8_t, std::vector<std::unique_ptr<QueueEntryInterface>>> m_queue;
    std::mutex m_playingMutex;
    std::unique_ptr<QueueEntryInterface> m_playing;
    std::mutex m_controlMutex;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_skip{false};
    std::atomic<int32_t> m_pending{0};
    WorkerThread m_thread{"QueueManager"};
};

/// The queue as the requests reach it.
class QueueLink : public EventQueue {
public:
    explicit QueueLink(QueueManager &manager) : m_manager(manager) {}
    uint32_t admit(uint16_t index) override { return m_manager.triggerEvent(index); }
    bool remove(uint16_t eventNumber) override;

private:
    QueueManager &m_manager;
};

} // namespace vfp
