#pragma once
// Event time-outs: one timer thread per event number, owned by the manager.
//
// The life of a timer: started into the manager's map; killed (taken out of
// the map, stopped and joined by its killer) or run out. A timer that runs
// out leaves the map at once and waits, owned by the removal list, until the
// manager thread carries out its time-out (the queue's remove) and joins it.
// So whatever comes first:
// - a kill of the number cancels a time-out that has not begun; one under
//   way is not waited for;
// - a new start of the number never meets a run-out timer: the new timer is
//   armed, and a time-out of the old one that has not begun is cancelled
//   (it belonged to an earlier trigger and would take out the new one);
// - a stop carries out no further time-out and joins every timer.
// A timer thread never waits for the queue's locks and nobody waits for a
// time-out under way except the manager's destructor, so the queue may
// start and kill timers while it holds its locks; it destroys the manager
// holding none of them.
#include "voicefileplayer/WorkerThread.hpp"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace vfp {

/// The time the timers count: the steady clock in the service, a stepped
/// one in tests.
class TimerClock {
public:
    virtual ~TimerClock() = default;
    virtual std::chrono::milliseconds now() = 0;
    /// One wait on cv (lock held): ends when notified, at the latest when the
    /// clock reaches deadline, or earlier; the caller looks again.
    virtual void waitUntil(std::unique_lock<std::mutex> &lock, std::condition_variable &cv,
                           std::chrono::milliseconds deadline) = 0;
};

/// The process's clock: std::chrono::steady_clock.
TimerClock &steadyTimerClock();

class TimerManager;

class EventTimeoutTimer {
public:
    EventTimeoutTimer(int eventNumber, TimerManager &manager);
    /// Kills the timer and joins its thread.
    ~EventTimeoutTimer();
    EventTimeoutTimer(const EventTimeoutTimer &) = delete;
    EventTimeoutTimer &operator=(const EventTimeoutTimer &) = delete;

    bool start(uint32_t seconds, uint8_t periods);
    int eventNumber() const { return m_eventNumber; }

private:
    void run(std::chrono::milliseconds begin, uint32_t seconds, uint8_t periods);
    void kill();

    const int m_eventNumber;
    TimerManager &m_manager;
    bool m_killed = false;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    WorkerThread m_thread;
};

class TimerManager {
public:
    /// What a time-out does with its event (the queue's remove).
    using TimeoutHandler = std::function<void(int eventNumber)>;

    explicit TimerManager(TimeoutHandler onTimeout, TimerClock &clock = steadyTimerClock());
    /// Stops: waits for a time-out under way, carries out no other, joins every timer.
    ~TimerManager();
    TimerManager(const TimerManager &) = delete;
    TimerManager &operator=(const TimerManager &) = delete;

    /// Starts a timer of seconds × periods for the number; while one runs for
    /// the number, the new one is dropped and the running one stays.
    void start(int eventNumber, uint32_t seconds, uint8_t periods);
    /// Stops and joins the number's timer and cancels its time-out if that
    /// has not begun (nothing without one). Never joins under the manager mutex.
    void kill(int eventNumber);
    /// Whether a timer of the number runs (not killed, not run out).
    bool has(int eventNumber);
    TimerClock &clock() { return m_clock; }

private:
    friend class EventTimeoutTimer;
    void timedOut(EventTimeoutTimer *timer);
    void run();
    /// With the manager mutex held: the run-out timer of the number whose time-out has not begun, taken out.
    std::unique_ptr<EventTimeoutTimer> takeRemoval(int eventNumber);

    TimeoutHandler m_onTimeout;
    TimerClock &m_clock;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::unordered_map<int, std::unique_ptr<EventTimeoutTimer>> m_timers; // running
    std::deque<std::unique_ptr<EventTimeoutTimer>> m_removals;            // run out, time-out not begun
    bool m_stop = false;
    WorkerThread m_thread{"TimerManager"};
};

} // namespace vfp
