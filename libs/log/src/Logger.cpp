// The current logger, the lines that hold it, the base of the sinks and the
// library's fork handlers. The sinks themselves are in Terminal.cpp and
// Syslog.cpp.
#include "log/Logger.hpp"

#include <atomic>
#include <mutex>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>
#include <utility>

#include "Line.hpp"
#include "log/RepeatBound.hpp"

namespace orvex::log {

namespace {

constexpr const char kLetters[] = "SACEWNID";
constexpr const char kReset[] = "\33[39;49m";
// How a replaced sink is waited for: yields first, then steps of this long.
constexpr int kYields = 100;
constexpr useconds_t kSlowLineStepUs = 100;

const char *colourOf(int level) {
    switch (level) {
    case kError:
        return "\33[91;49m";
    case kWarning:
        return "\33[93;49m";
    case kNotice:
        return "\33[35;49m";
    case kInfo:
        return "\33[39;49m";
    case kDebug:
        return "\33[32;49m";
    default: // emergency, alert, critical
        return "\33[31;103m";
    }
}

// The log library's own locks, and the fork handlers that take them.
//
// A fork never waits for a line. The handlers take, in this order:
//   1. the list of live sinks (SinkList): held while a sink is added to it
//      or taken out, in its constructor and destructor;
//   2. the slot of the current logger (Slot): held while a line copies the
//      pointer, and while the pointer is swapped;
//   3. the bound of repeated lines (RepeatBound): held while it counts.
// Each of them guards a few loads and stores of the library's own. None is
// held while a sink is called, while a sink is made or destroyed (a logger
// let go is released after the lock) or across any I/O, and none is taken
// while another is held except here: so the prepare handler waits at most
// for such a short section, whatever a sink does. Taking them across the
// fork gives the child a whole list, slot and bound. The forking thread is
// the child's one thread: the child unlocks them as the parent does (a mutex
// rebuilt over a held one is undefined), then calls afterForkInChild() of
// every live sink, so a sink frees a lock of its own that another thread
// held (Logger.hpp).
//
// A line written from a fork handler (one of another library that runs
// while these are held) is dropped: this thread holds the slot.

// Never destroyed: threads and destructors of other statics may still log
// while the process exits.
template <typename T> union Lasting {
    constexpr Lasting() : value() {}
    ~Lasting() {}
    T value;
};

struct Slot {
    std::mutex mutex;
    std::shared_ptr<Logger> logger;
    bool owned = false;
    // References to the current logger that a fork left behind: those of
    // the parent's other threads, which the child does not have.
    long leaked = 0;
    const Logger *leakedOf = nullptr;
};

constinit Lasting<Slot> g_slot;
// The current logger's threshold, -1 without one: the front-ends' first look.
constinit std::atomic<int> g_admitted{-1};

// This thread's lines in progress, and the logger of the outermost one: a
// sink that replaces the logger from inside a line does not wait for itself.
thread_local int t_lines = 0;
thread_local Logger *t_through = nullptr;
// This thread holds the library's locks for a fork.
thread_local bool t_forking = false;

Slot &slot() {
    return g_slot.value;
}

} // namespace

thread_local constinit bool t_insideLog = false;

namespace {
// Lines dropped inside the library outside any line of this thread's (in a
// change of the current logger, before a line took its logger): the next
// sink that counts what it drops takes them over.
constinit std::atomic<unsigned long long> g_droppedInside{0};
} // namespace

void dropInsideLog() noexcept {
    // The outer line's reference keeps its logger alive until after
    // t_through is cleared (~LineRef).
    if (Logger *logger = t_through)
        logger->countDropped();
    else
        g_droppedInside.fetch_add(1, std::memory_order_relaxed);
}

void Logger::countDropped() noexcept {
    g_droppedInside.fetch_add(1, std::memory_order_relaxed);
}

unsigned long long Logger::droppedElsewhere() noexcept {
    if (g_droppedInside.load(std::memory_order_relaxed) == 0)
        return 0;
    return g_droppedInside.exchange(0, std::memory_order_relaxed);
}

class SinkList {
public:
    static void add(Logger &sink) {
        const InsideLog inside;
        std::lock_guard<std::mutex> lock(s_mutex);
        sink.m_nextSink = s_first;
        if (s_first)
            s_first->m_prevSink = &sink;
        s_first = &sink;
    }
    static void remove(Logger &sink) {
        const InsideLog inside;
        std::lock_guard<std::mutex> lock(s_mutex);
        if (sink.m_prevSink)
            sink.m_prevSink->m_nextSink = sink.m_nextSink;
        else if (s_first == &sink)
            s_first = sink.m_nextSink;
        if (sink.m_nextSink)
            sink.m_nextSink->m_prevSink = sink.m_prevSink;
        sink.m_prevSink = sink.m_nextSink = nullptr;
    }
    static void lock() { s_mutex.lock(); }
    static void unlock() { s_mutex.unlock(); }
    // In the child, with the list held.
    static void afterForkInChild() {
        for (Logger *sink = s_first; sink != nullptr; sink = sink->m_nextSink)
            sink->afterForkInChild();
    }

private:
    static constinit std::mutex s_mutex;
    static constinit Logger *s_first;
};

constinit std::mutex SinkList::s_mutex;
constinit Logger *SinkList::s_first = nullptr;

namespace {

void prepareFork() {
    RepeatBound &bound = processBound(); // made now if not yet: not halfway in the child
    SinkList::lock();
    slot().mutex.lock();
    bound.holdForFork();
    t_forking = true;
}

void afterForkInParent() {
    t_forking = false;
    processBound().releaseAfterFork();
    slot().mutex.unlock();
    SinkList::unlock();
}

void afterForkInChild() {
    t_forking = false;
    // The child's one thread is inside nothing of the library's that could
    // be held: every lock is let go below (a sink's own lock held by this
    // thread stays held, as in the parent).
    t_insideLog = false;
    Slot &s = slot();
    if (s.logger) {
        const long own = t_lines > 0 && t_through == s.logger.get() ? t_lines : 0;
        s.leaked = s.logger.use_count() - 1 - own;
        s.leakedOf = s.logger.get();
    }
    processBound().releaseInChild();
    s.mutex.unlock();
    SinkList::afterForkInChild();
    SinkList::unlock();
}

// Registered when the program is loaded, before any thread of it can fork.
[[maybe_unused]] const int g_forkWatch = pthread_atfork(prepareFork, afterForkInParent, afterForkInChild);

// Installs next (when the slot holds onlyIf, if that is given). A sink
// installed with setLogger and replaced here is waited for until no other
// thread writes through it; an owned one is released by its last line.
void replace(std::shared_ptr<Logger> next, bool owned, const Logger *onlyIf = nullptr) {
    const InsideLog inside;
    Slot &s = slot();
    std::shared_ptr<Logger> old;
    bool oldOwned = false;
    long leaked = 0;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (onlyIf != nullptr && s.logger.get() != onlyIf)
            return;
        old = std::exchange(s.logger, std::move(next));
        oldOwned = std::exchange(s.owned, owned);
        g_admitted.store(s.logger ? s.logger->threshold() : -1, std::memory_order_relaxed);
        if (old && s.leakedOf == old.get()) {
            leaked = s.leaked;
            s.leakedOf = nullptr;
            s.leaked = 0;
        }
    }
    if (!old || oldOwned)
        return;
    // The lines that took it before the swap hold a copy each; this thread's
    // own and the ones a fork left behind never go.
    const long own = 1 + leaked + (t_lines > 0 && t_through == old.get() ? t_lines : 0);
    for (int round = 0; old.use_count() > own; ++round) {
        if (round < kYields)
            sched_yield();
        else
            ::usleep(kSlowLineStepUs); // a sink that takes its time
    }
}

} // namespace

LineRef::LineRef() {
    if (t_forking)
        return;
    {
        Slot &s = slot();
        std::lock_guard<std::mutex> lock(s.mutex);
        m_logger = s.logger;
    }
    m_counted = true;
    if (t_lines++ == 0)
        t_through = m_logger.get();
}

LineRef::~LineRef() {
    if (!m_counted)
        return;
    // t_through goes first: a handler may use it until then (dropInsideLog).
    if (--t_lines == 0)
        t_through = nullptr;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    m_logger.reset();
}

void SinkLock::lock() {
    int state = 0;
    if (!m_state.compare_exchange_strong(state, 1, std::memory_order_acquire)) {
        if (state != 2)
            state = m_state.exchange(2, std::memory_order_acquire);
        while (state != 0) {
            m_state.wait(2, std::memory_order_relaxed);
            state = m_state.exchange(2, std::memory_order_acquire);
        }
    }
    m_owner.store(pthread_self(), std::memory_order_relaxed);
}

void SinkLock::unlock() {
    m_owner.store(pthread_t{}, std::memory_order_relaxed);
    if (m_state.exchange(0, std::memory_order_release) == 2)
        m_state.notify_one();
}

SinkLock::AtFork SinkLock::afterForkInChild() {
    // The forking thread's own hold goes on (with nobody waiting in the
    // child); a hold of a thread the child does not have is over.
    if (m_state.load(std::memory_order_relaxed) == 0)
        return AtFork::free;
    if (pthread_equal(m_owner.load(std::memory_order_relaxed), pthread_self())) {
        m_state.store(1, std::memory_order_relaxed);
        return AtFork::forkingThread;
    }
    m_owner.store(pthread_t{}, std::memory_order_relaxed);
    m_state.store(0, std::memory_order_relaxed);
    return AtFork::lostThread;
}

Logger::Logger(int threshold, std::string prefix, bool colour)
    : m_threshold(threshold), m_prefix(std::move(prefix)), m_colour(colour) {
    SinkList::add(*this);
}

Logger::~Logger() {
    uninstall();
    SinkList::remove(*this);
}

void Logger::uninstall() {
    replace(nullptr, false, this);
}

void Logger::setThreshold(int threshold) {
    m_threshold.store(threshold, std::memory_order_relaxed);
    const InsideLog inside;
    Slot &s = slot();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.logger.get() == this)
        g_admitted.store(threshold, std::memory_order_relaxed);
}

std::string Logger::formatLine(int level, const char *text) const {
    if (level < 0 || level >= kNone || level > threshold())
        return {};
    return composeLine(level, text);
}

std::string Logger::composeLine(int level, const char *text) const {
    if (level < 0 || level >= kNone)
        return {};
    std::string line;
    if (m_colour)
        line += colourOf(level);
    line += m_prefix;
    line += '[';
    line += kLetters[level];
    line += "]: ";
    line += text ? text : "";
    if (m_colour)
        line += kReset;
    line += '\n';
    return line;
}

std::string Logger::droppedText(unsigned long long count, const char *why) {
    return std::to_string(count) + (count == 1 ? " line" : " lines") + " of this log dropped: " + why;
}

void Logger::log(int level, const char *text) {
    const InsideLog inside;
    const std::string line = formatLine(level, text);
    if (!line.empty())
        print(line, level);
}

void setLogger(Logger *logger) {
    // Not owned: the no-op deleter leaves the sink to main.
    replace(logger ? std::shared_ptr<Logger>(logger, [](Logger *) {}) : nullptr, false);
}

void installLogger(std::unique_ptr<Logger> logger) {
    replace(std::shared_ptr<Logger>(std::move(logger)), true);
}

std::shared_ptr<Logger> currentLogger() {
    const InsideLog inside;
    Slot &s = slot();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.logger;
}

int admittedLevel() {
    return g_admitted.load(std::memory_order_relaxed);
}

void catchUp() {
    if (InsideLog::here())
        return;
    const InsideLog inside;
    const LineRef logger;
    if (logger)
        logger->catchUp();
}

} // namespace orvex::log
