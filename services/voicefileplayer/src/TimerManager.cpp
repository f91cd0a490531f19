// Event time-out timers.
//
// Ownership: a running timer is owned by the map, a run-out one by the
// removal list, and one whose time-out is being carried out by the manager
// thread alone; a killer or the stop takes the timer out under the manager
// mutex and then owns it. Whoever owns a timer destroys it, which joins its
// thread, always outside the manager mutex.
//
// Lock rule: a timer thread takes its own mutex and, to hand itself over,
// the manager mutex for a moment; nothing else. The manager thread calls the
// time-out handler (which takes the queue's locks) without holding the
// manager mutex. So a killer holding the queue's locks can always join the
// timer it kills.
#include "voicefileplayer/TimerManager.hpp"

#include <log/Log.hpp>

namespace vfp {
namespace {

class SteadyTimerClock final : public TimerClock {
public:
    std::chrono::milliseconds now() override {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now().time_since_epoch());
    }
    void waitUntil(std::unique_lock<std::mutex> &lock, std::condition_variable &cv,
                   std::chrono::milliseconds deadline) override {
        cv.wait_until(lock, std::chrono::steady_clock::time_point(deadline));
    }
};

} // namespace

TimerClock &steadyTimerClock() {
    static SteadyTimerClock clock;
    return clock;
}

EventTimeoutTimer::EventTimeoutTimer(int eventNumber, TimerManager &manager)
    : m_eventNumber(eventNumber), m_manager(manager), m_thread("EventTimer") {}

EventTimeoutTimer::~EventTimeoutTimer() {
    kill();
    m_thread.join();
    log_debug("Timer %i joined TimeManager", m_eventNumber);
}

bool EventTimeoutTimer::start(uint32_t seconds, uint8_t periods) {
    // Counted from the start, not from whenever the new thread first runs.
    const auto begin = m_manager.clock().now();
    return m_thread.start([this, begin, seconds, periods] { run(begin, seconds, periods); });
}

void EventTimeoutTimer::kill() {
    {
        std::lock_guard lock(m_mutex);
        m_killed = true;
    }
    m_cv.notify_all();
    log_debug("Trying to kill timer %i", m_eventNumber);
}

void EventTimeoutTimer::run(std::chrono::milliseconds begin, uint32_t seconds, uint8_t periods) {
    TimerClock &clock = m_manager.clock();
    std::unique_lock lock(m_mutex);
    auto deadline = begin;
    for (int count = 0;;) {
        // A wake-up before the deadline (a notification without a kill, or a
        // spurious one) waits on for the same deadline.
        deadline += std::chrono::seconds(seconds);
        while (!m_killed && clock.now() < deadline)
            clock.waitUntil(lock, m_cv, deadline);
        if (m_killed) {
            log_debug("Timer %i was killed", m_eventNumber);
            return;
        }
        ++count;
        log_debug("Timer %i missed wakeup", m_eventNumber);
        if (count >= int(periods))
            break;
    }
    log_debug("Timer %i timed out", m_eventNumber);
    lock.unlock();
    m_manager.timedOut(this);
}

TimerManager::TimerManager(TimeoutHandler onTimeout, TimerClock &clock)
    : m_onTimeout(std::move(onTimeout)), m_clock(clock) {
    if (!m_thread.start([this] { run(); }))
        log_error("TimerManager: the manager thread could not be started");
}

TimerManager::~TimerManager() {
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_cv.notify_all();
    log_debug("TimerManager destructor is attempting to join threads");
    m_thread.join();
    // The manager thread has taken every timer already; these remain only
    // when it never ran.
    std::unordered_map<int, std::unique_ptr<EventTimeoutTimer>> running;
    std::deque<std::unique_ptr<EventTimeoutTimer>> runOut;
    {
        std::lock_guard lock(m_mutex);
        running.swap(m_timers);
        runOut.swap(m_removals);
    }
}

void TimerManager::start(int eventNumber, uint32_t seconds, uint8_t periods) {
    std::unique_ptr<EventTimeoutTimer> stale; // destroyed after the lock is released
    std::lock_guard lock(m_mutex);
    if (m_stop || m_timers.count(eventNumber) != 0)
        return; // the running timer stays
    stale = takeRemoval(eventNumber);
    // Started under the manager mutex: it cannot hand itself over before it is in the map.
    auto timer = std::make_unique<EventTimeoutTimer>(eventNumber, *this);
    if (!timer->start(seconds, periods)) {
        log_error("Timer %i could not be started", eventNumber);
        return;
    }
    m_timers.emplace(eventNumber, std::move(timer));
}

void TimerManager::kill(int eventNumber) {
    std::unique_ptr<EventTimeoutTimer> running;
    std::unique_ptr<EventTimeoutTimer> runOut;
    {
        std::lock_guard lock(m_mutex);
        auto it = m_timers.find(eventNumber);
        if (it != m_timers.end()) {
            running = std::move(it->second);
            m_timers.erase(it);
        }
        runOut = takeRemoval(eventNumber);
    }
    // Killed and joined here, outside every lock of this manager.
}

bool TimerManager::has(int eventNumber) {
    std::lock_guard lock(m_mutex);
    return m_timers.count(eventNumber) != 0;
}

std::unique_ptr<EventTimeoutTimer> TimerManager::takeRemoval(int eventNumber) {
    for (auto it = m_removals.begin(); it != m_removals.end(); ++it) {
        if ((*it)->eventNumber() != eventNumber)
            continue;
        std::unique_ptr<EventTimeoutTimer> timer = std::move(*it);
        m_removals.erase(it);
        log_debug("Time-out of timer %i cancelled", eventNumber);
        return timer;
    }
    return nullptr;
}

void TimerManager::timedOut(EventTimeoutTimer *timer) {
    const int eventNumber = timer->eventNumber();
    {
        std::lock_guard lock(m_mutex);
        // Not in the map: it is being killed (or the manager stops), and
        // whoever took it out owns and joins it.
        auto it = m_timers.find(eventNumber);
        if (it == m_timers.end() || it->second.get() != timer)
            return;
        m_removals.push_back(std::move(it->second));
        m_timers.erase(it);
    }
    log_debug("Scheduled timer %i for removal", eventNumber);
    m_cv.notify_one();
}

void TimerManager::run() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_cv.wait(lock, [this] { return m_stop || !m_removals.empty(); });
        if (m_stop)
            break;
        std::unique_ptr<EventTimeoutTimer> expired = std::move(m_removals.front());
        m_removals.pop_front();
        const int number = expired->eventNumber();
        lock.unlock();
        // The time-out itself: the playing event is stopped, a queued one taken out.
        if (m_onTimeout)
            m_onTimeout(number);
        expired.reset(); // its thread has handed itself over: the join returns at once
        log_debug("Scheduler removed Timer number %i", number);
        lock.lock();
    }
    log_debug("Attempting to join timers");
    std::unordered_map<int, std::unique_ptr<EventTimeoutTimer>> running;
    std::deque<std::unique_ptr<EventTimeoutTimer>> runOut;
    running.swap(m_timers);
    runOut.swap(m_removals);
    lock.unlock();
    running.clear();
    runOut.clear();
    log_debug("Joined timers");
}

} // namespace vfp
