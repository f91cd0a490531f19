#pragma once
// Event time-outs: one timer thread per event number, owned by the manager.
// A timer that runs out hands its number to the manager thread, which takes
// the event out of the queue and then removes the timer. A timer thread
// never waits for the queue's locks, so a caller may kill timers while it
// holds them.
#include "voicefileplayer/WorkerThread.hpp"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace vfp {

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
    void run(uint32_t seconds, uint8_t periods);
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

    /// unit: the length of one time-out second (shorter in tests).
    explicit TimerManager(TimeoutHandler onTimeout, std::chrono::milliseconds unit = std::chrono::milliseconds(1000));
    ~TimerManager();
    TimerManager(const TimerManager &) = delete;
    TimerManager &operator=(const TimerManager &) = delete;

    /// Starts a timer for the number; a running timer of that number stays and the new one is dropped.
    void start(int eventNumber, uint32_t seconds, uint8_t periods);
    /// Stops and joins the number's timer (nothing without one). Never joins under the manager mutex.
    void kill(int eventNumber);
    bool has(int eventNumber);
    std::chrono::milliseconds unit() const { return m_unit; }

private:
    friend class EventTimeoutTimer;
    void timedOut(EventTimeoutTimer *timer);
    void run();

    TimeoutHandler m_onTimeout;
    const std::chrono::milliseconds m_unit;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::unordered_map<int, std::unique_ptr<EventTimeoutTimer>> m_timers;
    std::vector<EventTimeoutTimer *> m_removals; // timed out, still in the map
    bool m_stop = false;
    WorkerThread m_thread{"TimerManager"};
};

} // namespace vfp
