// The play queue and the queue manager thread.
//
// Locks: the playing mutex and the queue mutex are taken together with
// std::scoped_lock (lock one, try the others, back off and retry), so no
// order of taking them can deadlock; the thread adds the control mutex as
// third. The skip takes the wake mutex and the control mutex the same way.
// No path waits for one of the playing and queue mutexes while it holds the
// other. Timers may be killed under these locks: a timer never waits for them.
#include "voicefileplayer/QueueManager.hpp"
#include "voicefileplayer/VoiceFileAPI.hpp"

#include <log/Log.hpp>

#include <algorithm>
#include <filesystem>

namespace vfp {
namespace {

// The run-time record of event index as the trigger left it (with the path it resolved).
VoiceFileEvent runtimeEvent(uint16_t index) {
    std::lock_guard lock(state().mutex);
    return state().store.runtime[index];
}

std::string lastComponent(const std::string &path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

QueueManager::QueueManager(VoiceFileAPI &api, std::unique_ptr<PlaybackInterface> player, TimerClock &timerClock)
    : m_api(api), m_player(std::move(player)),
      m_timers(std::make_unique<TimerManager>([this](int number) { remove(number); }, timerClock)) {}

QueueManager::~QueueManager() {
    if (m_thread.started()) {
        {
            std::scoped_lock lock(m_player->wakeSignal().mutex, m_controlMutex);
            m_stop = true;
        }
        // The thread tests `stop` under the queue mutex before it waits: passing
        // through that mutex makes sure it waits already or sees the flag.
        { std::lock_guard lock(m_queueMutex); }
        m_player->wakeSignal().cv.notify_all();
        m_thread.join();
    }
    destroyAll();
}

// Called when the thread has ended or was not started. The timers go before the playing entry and
// the player, because their callback is remove(), which uses both. Entries are destroyed without
// release(), so no finished or removed reports are sent.
void QueueManager::destroyAll() {
    {
        std::lock_guard lock(m_queueMutex);
        m_queue.clear();
    }
    m_timers.reset();
    {
        std::lock_guard lock(m_playingMutex);
        m_playing.reset();
    }
    m_player.reset();
}

bool QueueManager::start() {
    return m_thread.start([this] { run(); });
}

// ---- queue operations -----------------------------------------------------------

void QueueManager::add(uint8_t priority, std::unique_ptr<QueueEntryInterface> entry) {
    {
        std::lock_guard lock(m_queueMutex);
        m_queue[priority].push_back(std::move(entry));
    }
    // The count goes up once the entry is in the queue, so the thread is not sent to look for an
    // entry that is not there yet.
    ++m_pending;
}

void QueueManager::skip() {
    WakeSignal &w = m_player->wakeSignal();
    {
        std::scoped_lock lock(w.mutex, m_controlMutex);
        // Marks the wake-up as an interruption: run() passes the flag to finished(), where a
        // resuming entry gets its play back.
        m_skip = true;
        w.wake = true;
    }
    w.cv.notify_all();
}

// A file that failed to start is not an interruption: the thread looks at the
// entry again without the skip flag, so a resuming folder moves on.
void QueueManager::wakeAfterFailure() {
    WakeSignal &w = m_player->wakeSignal();
    {
        std::lock_guard lock(w.mutex);
        w.wake = true;
    }
    w.cv.notify_all();
}

// Takes ownership of entry; the caller must hold m_playingMutex. The old entry is released first,
// so its finished and removed reports come before the started report of the new one. Null resets
// the reported event, playing state, duration and progress.
void QueueManager::setCurrent(std::unique_ptr<QueueEntryInterface> entry) {
    if (m_playing) {
        m_playing->release(m_api);
        m_playing.reset();
    }
    m_playing = std::move(entry);
    if (m_playing) {
        const auto number = uint32_t(m_playing->eventNumber());
        m_api.eventStarted(number);
        m_api.setCurrentlyPlaying(number, m_playing->event().eventName, lastComponent(m_playing->currentFile()));
        m_api.setPlaying(true);
    } else {
        m_api.setCurrentlyPlaying(0, std::string(), std::string());
        m_api.setPlaying(false);
        m_api.setDuration(0);
        m_api.setProgress(0);
    }
}

// Looks at the playing entry first and then at the queue, and returns whether it found the event.
// It leaves the timer alone, as it is itself the callback of the timers; stopEvent() and
// QueueLink::remove() kill the timer after a true result.
bool QueueManager::remove(int eventNumber) {
    log_debug("Attempting to removing event %i", eventNumber);
    if (eventNumber < 0)
        return false;
    bool wasPlaying = false;
    {
        std::lock_guard lock(m_playingMutex);
        if (m_playing && m_playing->eventNumber() == eventNumber) {
            setCurrent(nullptr);
            wasPlaying = true;
        }
    }
    if (wasPlaying) {
        log_debug("Removed pCurrentlyPlaying from queue");
        // Called once m_playingMutex is free again. The thread wakes, finds m_playing null and so
        // puts nothing back into the queue.
        skip();
        return true;
    }
    // Every level is searched: an entry is found by its number even when the
    // stored event's priority is not the one it was queued with.
    std::unique_ptr<QueueEntryInterface> removed;
    {
        std::lock_guard lock(m_queueMutex);
        for (auto level = m_queue.begin(); level != m_queue.end(); ++level) {
            auto &entries = level->second;
            auto it = std::find_if(entries.begin(), entries.end(),
                                   [&](const auto &e) { return e->eventNumber() == eventNumber; });
            if (it == entries.end())
                continue;
            (*it)->release(m_api);
            removed = std::move(*it);
            entries.erase(it);
            if (entries.empty())
                m_queue.erase(level); // the walk ends here: the iterator is gone
            // The thread waits on this count of queued entries, so whoever takes one out must
            // lower it.
            --m_pending;
            break;
        }
    }
    if (!removed)
        return false;
    log_debug("Removed event %i from the queue", eventNumber);
    return true;
}

uint32_t QueueManager::stopEvent(uint16_t index) {
    if (remove(index))
        m_timers->kill(index);
    return 0;
}

bool QueueLink::remove(uint16_t eventNumber) {
    const bool removed = m_manager.remove(eventNumber);
    if (removed)
        m_manager.timers().kill(eventNumber);
    return removed;
}

// ---- admission ----------------------------------------------------------------------

uint32_t QueueManager::triggerEvent(uint16_t index) {
    if (index >= kEventCount)
        return eErr_flag_invalid;
    const VoiceFileEvent event = runtimeEvent(index);
    const int number = event.eventNumber;
    // A refusal is reported through eventNotAdded(). The return value is 0, as for an admitted
    // event, so it does not tell the two apart.
    auto refuse = [&] {
        m_api.eventNotAdded(index);
        log_error("failed (%d) to add event %u to Queue", -1, unsigned(index));
        return 0u;
    };

    {
        std::lock_guard lock(m_playingMutex);
        if (m_playing && m_playing->eventNumber() == number) {
            log_debug("This event is already playing. Event not added to the queue");
            return refuse();
        }
    }
    {
        std::lock_guard lock(m_queueMutex);
        auto level = m_queue.find(event.priority);
        if (level != m_queue.end())
            for (const auto &e : level->second)
                if (e->eventNumber() == number) {
                    log_debug("This event is already in the queue. Event not added to the queue");
                    return refuse();
                }
    }

    bool admit = false, interrupt = false, startTimer = false, clear = false;
    {
        std::scoped_lock lock(m_playingMutex, m_queueMutex);
        // The new event is measured against the playing entry or, if nothing plays, against the
        // queued entry that run() would take next. With neither, it is admitted at once.
        const QueueEntryInterface *reference = m_playing.get();
        for (auto it = m_queue.begin(); reference == nullptr && it != m_queue.end(); ++it)
            if (!it->second.empty())
                reference = it->second.front().get();
        if (reference == nullptr) {
            admit = true;
        } else if (event.priority < reference->priority()) {
            // The smaller number wins: priority 10 against a playing 50 is admitted and interrupts
            // it. An equal or larger number has to be persistent to get in.
            admit = true;
            interrupt = true;
        } else {
            admit = event.persistent != 0;
        }
        startTimer = event.timeout != 0;
        if (event.clearSamePriority) {
            clear = true;
            if (reference != nullptr && reference->priority() == event.priority)
                interrupt = true;
        }
    }
    if (!admit) {
        m_api.eventNotAdded(index);
        return 0;
    }

    // Comes after the admission test, so a refused event clears nothing. The queue mutex is let go
    // before the playing mutex is taken. Timers are killed because they go by event number: an old
    // one could later remove the same event when it has been triggered anew.
    if (clear) {
        log_debug("Clearing queue of priority: %i", int(event.priority));
        {
            std::lock_guard lock(m_queueMutex);
            auto level = m_queue.find(event.priority);
            if (level != m_queue.end()) {
                m_pending -= int32_t(level->second.size());
                for (auto &e : level->second) {
                    m_timers->kill(e->eventNumber());
                    e->release(m_api);
                }
                m_queue.erase(level);
            }
        }
        std::lock_guard lock(m_playingMutex);
        if (m_playing && m_playing->priority() == event.priority) {
            m_timers->kill(m_playing->eventNumber());
            setCurrent(nullptr);
        }
    }

    std::unique_ptr<QueueEntryInterface> entry;
    std::error_code ec;
    // A path that does not exist is no directory either and becomes a file entry. That shows up
    // when run() cannot open it and calls startFailed().
    if (std::filesystem::is_directory(event.filePath, ec)) {
        if (event.partial)
            entry = std::make_unique<QueueEntryDirectoryPartial>(event);
        else
            entry = std::make_unique<QueueEntryDirectoryNormal>(event);
        if (static_cast<QueueEntryDirectoryInterface &>(*entry).files().empty())
            return refuse();
    } else {
        entry = std::make_unique<QueueEntryFile>(event);
    }

    add(event.priority, std::move(entry));
    // Started after the entry is queued, so that a timer that runs out finds something to remove.
    if (startTimer) {
        const auto settings = m_api.getTimeOutSettings();
        m_timers->start(number, settings->timeoutSeconds, settings->timeoutPeriods);
    }
    // The plain notify sets neither wake nor m_skip, so a thread waiting for the playing file to
    // end goes back to sleep, while one waiting for an entry sees m_pending and takes it.
    if (interrupt)
        skip();
    else
        m_player->wakeSignal().cv.notify_all();
    m_api.eventAdded(index);
    return 0;
}

// ---- the thread -----------------------------------------------------------------------

void QueueManager::run() {
    WakeSignal &w = m_player->wakeSignal();
    for (;;) {
        {
            std::unique_lock lock(w.mutex);
            w.cv.wait(lock, [&] { return w.wake || m_stop || m_skip; });
        }
        if (m_player->status() != 2) {
            m_player->stopOutput();
            m_player->onStateChanged();
        }
        m_player->close();

        {
            std::scoped_lock lock(m_playingMutex, m_queueMutex, m_controlMutex);
            if (m_playing) {
                // True means another turn. The entry goes to the back of its level, so others of
                // the same priority come first. The move leaves m_playing null, so the later
                // setCurrent() does not release the entry and no removed report is sent.
                if (m_playing->finished(m_skip)) {
                    m_api.eventFinished(uint32_t(m_playing->eventNumber()));
                    const uint8_t priority = m_playing->priority();
                    m_queue[priority].push_back(std::move(m_playing));
                    ++m_pending;
                } else if (m_playing->event().timeout) {
                    m_timers->kill(m_playing->eventNumber());
                }
            }
            bool empty = true;
            for (const auto &level : m_queue)
                empty = empty && level.second.empty();
            // If others are waiting, an ended entry stays in m_playing until the next one replaces
            // it, so the reported state does not fall to idle in between.
            if (empty)
                setCurrent(nullptr);
            // finished() has used the flag; left set, it would make the normal end of the next
            // file look like an interruption.
            m_skip = false;
        }

        {
            std::unique_lock lock(m_queueMutex);
            w.cv.wait(lock, [&] { return m_pending.load() > 0 || m_stop; });
            if (m_stop) {
                // The block below locks the same mutex again, so it has to be free by then.
                lock.unlock();
                log_debug("QueueManager died");
                {
                    std::lock_guard queueLock(m_queueMutex);
                    m_queue.clear();
                }
                // The timers and the player go with the owner, once nothing can reach them.
                return;
            }
            --m_pending;
        }

        PlayItem item;
        {
            std::scoped_lock lock(m_playingMutex, m_queueMutex);
            for (auto it = m_queue.begin(); it != m_queue.end();) {
                if (it->second.empty()) {
                    it = m_queue.erase(it);
                    continue;
                }
                std::unique_ptr<QueueEntryInterface> entry = std::move(it->second.front());
                it->second.erase(it->second.begin());
                QueueEntryInterface *current = entry.get();
                // This comes before next() because it reports currentFile(), which for a folder
                // would already be the following file afterwards. The raw pointer stays valid,
                // since m_playing owns the entry and its mutex is held.
                setCurrent(std::move(entry));
                item = current->next();
                break;
            }
        }
        // The path is also empty when the queue was emptied between the two locks, for example by
        // remove().
        if (item.path.empty()) {
            log_error("Empty filePath");
            continue;
        }

        if (m_player->status() != 2) {
            if (m_player->stopOutput() != 0) {
                log_error("Unable to stop the simpleALSA device");
                startFailed(item);
                continue;
            }
            m_player->onStateChanged();
            m_player->close();
        }
        {
            std::lock_guard lock(w.mutex);
            // Cleared before the output starts, so that the wake-up from a very short file is not
            // wiped out. A skip that came just before is not lost, because m_skip ends the wait as
            // well.
            w.wake = false;
        }
        if (!m_player->open(item.path)) {
            log_error("Unable to initialize the decoder");
            startFailed(item);
            continue;
        }
        m_player->setPosition(-m_player->bufferTimeMs());
        if (!m_player->startOutput()) {
            log_error("Unable to start the simpleALSA device");
            startFailed(item);
            continue;
        }
        m_player->onStateChanged();
    }
}

// A file entry or a folder may survive the failure, depending on failed(). If m_playing has
// changed in the meantime, drop stays true. The lock ends before remove(), which takes
// m_playingMutex itself and, for the playing entry, wakes the thread through skip().
void QueueManager::startFailed(const PlayItem &item) {
    bool drop = true;
    {
        std::lock_guard lock(m_playingMutex);
        if (m_playing && m_playing->eventNumber() == item.eventNumber)
            drop = m_playing->failed();
    }
    if (drop) {
        if (remove(item.eventNumber))
            m_timers->kill(item.eventNumber);
        log_error("Failed to start playback, the given file is corrupt of unreachable. The event is removed from the "
                  "queue");
    } else {
        wakeAfterFailure();
        log_error("Failed to start playback, the given file is corrupt of unreachable. Skip is called");
    }
}

} // namespace vfp
