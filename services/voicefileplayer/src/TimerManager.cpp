// Event time-out timers.
//
// Lock rule: a timer thread takes its own mutex and, to hand over its
// number, the manager mutex for a moment; nothing else. The manager thread
// calls the time-out handler (which takes the queue's locks) without holding
// the manager mutex, and every timer is joined outside the manager mutex. So
// a killer holding the queue's locks can always join the timer it kills.
#include "voicefileplayer/TimerManager.hpp"

#include <log/Log.hpp>

#include <algorithm>

namespace vfp {

EventTimeoutTimer::EventTimeoutTimer(int eventNumber, TimerManager &manager)
    : m_eventNumber(eventNumber), m_manager(manager), m_thread("EventTimer") {}

EventTimeoutTimer::~EventTimeoutTimer() {
    kill();
    m_thread.join();
    log_debug("Timer %i joined TimeManager", m_eventNumber);
}

bool EventTimeoutTimer::start(uint32_t seconds, uint8_t periods) {
    return m_thread.start([this, seconds, periods] { run(seconds, periods); });
}

void EventTimeoutTimer::kill() {
    {
        std::lock_guard lock(m_mutex);
        m_killed = true;
    }
    m_cv.notify_all();
    log_debug("Trying to kill timer %i", m_eventNumber);
}

void EventTimeoutTimer::run(uint32_t seconds, uint8_t periods) {
    std::unique_lock lock(m_mutex);
    int count = 0;
    for (;;) {
        const auto deadline = std::chrono::steady_clock::now() + seconds * m_manager.unit();
        if (m_cv.wait_until(lock, deadline, [this] { return m_killed; })) {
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

TimerManager::TimerManager(TimeoutHandler onTimeout, std::chrono::milliseconds unit)
    : m_onTimeout(std::move(onTimeout)), m_unit(unit) {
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
    std::unordered_map<int, std::unique_ptr<EventTimeoutTimer>> rest;
    {
        std::lock_guard lock(m_mutex);
        rest.swap(m_timers);
    }
    rest.clear();
}

void TimerManager::start(int eventNumber, uint32_t seconds, uint8_t periods) {
    std::lock_guard lock(m_mutex);
    if (m_stop || m_timers.count(eventNumber) != 0)
        return; // the running timer stays
    auto timer = std::make_unique<EventTimeoutTimer>(eventNumber, *this);
    if (!timer->start(seconds, periods)) {
        log_error("Timer %i could not be started", eventNumber);
        return;
    }
    m_timers.emplace(eventNumber, std::move(timer));
}

void TimerManager::kill(int eventNumber) {
    std::unique_ptr<EventTimeoutTimer> timer;
    {
        std::lock_guard lock(m_mutex);
        auto it = m_timers.find(eventNumber);
        if (it == m_timers.end())
            return;
        timer = std::move(it->second);
        m_timers.erase(it);
        // A time-out handed over but not yet carried out is cancelled with its timer.
        m_removals.erase(std::remove(m_removals.begin(), m_removals.end(), timer.get()), m_removals.end());
    }
    timer.reset(); // kill and join, outside every lock of this manager
}

bool TimerManager::has(int eventNumber) {
    std::lock_guard lock(m_mutex);
    return m_timers.count(eventNumber) != 0;
}

void TimerManager::timedOut(EventTimeoutTimer *timer) {
    const int eventNumber = timer->eventNumber();
    {
        std::lock_guard lock(m_mutex);
        // A timer being killed has left the map already: its killer owns it now.
        auto it = m_timers.find(eventNumber);
        if (it == m_timers.end() || it->second.get() != timer)
            return;
        m_removals.push_back(timer);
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
        while (!m_removals.empty()) {
            EventTimeoutTimer *expired = m_removals.front();
            const int number = expired->eventNumber();
            // The time-out itself: the playing event is stopped, a queued one taken out.
            lock.unlock();
            if (m_onTimeout)
                m_onTimeout(number);
            lock.lock();
            std::unique_ptr<EventTimeoutTimer> timer;
            // A kill meanwhile has taken the timer (and its hand-over) away already.
            auto pos = std::find(m_removals.begin(), m_removals.end(), expired);
            if (pos != m_removals.end()) {
                m_removals.erase(pos);
                auto it = m_timers.find(number);
                if (it != m_timers.end() && it->second.get() == expired) {
                    timer = std::move(it->second);
                    m_timers.erase(it);
                }
            }
            lock.unlock();
            timer.reset(); // its thread has ended: the join returns at once
            log_debug("Scheduler removed Timer number %i", number);
            lock.lock();
        }
    }
    log_debug("Attempting to join timers");
    std::unordered_map<int, std::unique_ptr<EventTimeoutTimer>> all;
    all.swap(m_timers);
    lock.unlock();
    all.clear();
    log_debug("Joined timers");
}

} // namespace vfp
