#include "log/Logger.hpp"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <pthread.h>
#include <sched.h>
#include <syslog.h>
#include <unistd.h>
#include <utility>

namespace orvex::log {

namespace {

constexpr const char kLetters[] = "SACEWNID";
constexpr const char kReset[] = "\33[39;49m";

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

// The current logger. Threads log through a copy of the pointer, so a logger
// replaced by installLogger() is destroyed only after the last line in flight.
// It is never destroyed: threads and destructors of other statics may still
// log while the process exits.
std::atomic<std::shared_ptr<Logger>> &current() {
    static auto *instance = new std::atomic<std::shared_ptr<Logger>>();
    return *instance;
}

// Lines in progress, and the fork that waits for them (log/Logger.hpp).
// A line counts itself in, then looks whether a fork holds the lines; the
// fork says so, then looks whether lines are in progress. Both in that
// order, sequentially consistent: one of the two sees the other. A line
// that finds a fork counts itself out and waits on the fork's mutex.
//
// The fork's mutex is held across the fork by the forking thread, which is
// the child's one thread: the child unlocks it (a mutex rebuilt over a held
// one is undefined, and a sanitizer cannot follow it). Its owner is told by
// pthread_self(), which the child's thread keeps.
class LineGate {
public:
    constexpr LineGate() = default;

    void begin() {
        if (t_depth++ > 0)
            return;
        for (;;) {
            m_inProgress.fetch_add(1);
            if (!m_forking.load())
                return;
            m_inProgress.fetch_sub(1);
            if (m_owner.load(std::memory_order_relaxed) == pthread_self()) {
                m_inProgress.fetch_add(1); // a fork handler that logs: its line is the fork's
                return;
            }
            std::lock_guard<std::mutex> waitForTheFork(m_fork);
        }
    }
    void end() {
        if (--t_depth == 0)
            m_inProgress.fetch_sub(1);
    }

    void holdForFork() {
        const pthread_t self = pthread_self();
        if (m_owner.load(std::memory_order_relaxed) == self) {
            ++m_holds;
            return;
        }
        m_fork.lock();
        m_owner.store(self, std::memory_order_relaxed);
        m_holds = 1;
        m_forking.store(true);
        for (int round = 0; !othersDone(); ++round) {
            if (round < kYields)
                sched_yield();
            else
                ::usleep(kSlowLineStepUs); // a sink that takes its time
        }
    }
    void releaseAfterFork(bool inChild) {
        if (--m_holds > 0)
            return;
        // A line that counted itself in and had not yet seen the fork has no
        // thread in the child.
        if (inChild) {
            m_inProgress.store(t_depth > 0 ? 1 : 0);
            m_atSink.store(t_atSink > 0 ? 1 : 0);
        }
        m_forking.store(false);
        m_owner.store(pthread_t{}, std::memory_order_relaxed);
        m_fork.unlock();
    }

    // Around a sink's print: a line at its sink may wait for the sink's
    // lock, which a thread that forks from inside its own sink may hold.
    void sinkBegin() {
        if (t_atSink++ == 0)
            m_atSink.fetch_add(1);
    }
    void sinkEnd() {
        if (--t_atSink == 0)
            m_atSink.fetch_sub(1);
    }

private:
    // Whether the fork may go on. One that comes from outside every line
    // waits until no line is in progress. One from inside a sink (a sink
    // that forks while it holds its own lock) waits only until every other
    // line is at a sink too: those may be waiting for that lock, and past
    // the bound of repeated lines and the logger's slot. The count of lines
    // is read before the count at sinks: a line that moves on between the
    // two reads makes the difference larger, never smaller.
    bool othersDone() const {
        if (t_depth == 0)
            return m_inProgress.load() == 0;
        const int inProgress = m_inProgress.load();
        const int atSink = m_atSink.load();
        return inProgress - atSink == (t_atSink > 0 ? 0 : 1);
    }

    static constexpr int kYields = 100;
    static constexpr useconds_t kSlowLineStepUs = 100;
    static thread_local int t_depth;  // this thread's lines, one inside another
    static thread_local int t_atSink; // this thread's prints, one inside another
    std::atomic<int> m_inProgress{0};
    std::atomic<int> m_atSink{0};
    std::atomic<bool> m_forking{false};
    std::mutex m_fork;
    // The forking thread; only it finds its own id here.
    std::atomic<pthread_t> m_owner{};
    int m_holds = 0; // changed by the forking thread only
};

thread_local int LineGate::t_depth = 0;
thread_local int LineGate::t_atSink = 0;

constinit LineGate g_lines;

void prepareFork() {
    g_lines.holdForFork();
}
void afterForkInParent() {
    g_lines.releaseAfterFork(false);
}
void afterForkInChild() {
    g_lines.releaseAfterFork(true);
}

// Registered when the program is loaded, before any thread of it can fork.
[[maybe_unused]] const int g_forkWatch = pthread_atfork(prepareFork, afterForkInParent, afterForkInChild);

} // namespace

void beginLine() {
    g_lines.begin();
}

void endLine() {
    g_lines.end();
}

void holdLinesForFork() {
    g_lines.holdForFork();
}

void releaseLinesAfterFork(bool inChild) {
    g_lines.releaseAfterFork(inChild);
}

Logger::Logger(int threshold, std::string prefix, bool colour)
    : m_threshold(threshold), m_prefix(std::move(prefix)), m_colour(colour) {}

Logger::~Logger() {
    if (currentLogger().get() == this)
        setLogger(nullptr);
}

std::string Logger::formatLine(int level, const char *text) const {
    if (level < 0 || level >= kNone || level > m_threshold)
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

void Logger::log(int level, const char *text) {
    const LineInProgress inProgress;
    std::string line = formatLine(level, text);
    if (line.empty())
        return;
    struct AtSink {
        AtSink() { g_lines.sinkBegin(); }
        ~AtSink() { g_lines.sinkEnd(); }
    } atSink;
    print(line, level);
}

// Colours are for a reader at a terminal: a log written to a file or a pipe
// (the monitor's log, a test's capture) carries no escape sequences.
Terminal::Terminal(int threshold, std::string prefix, bool colour)
    : Logger(threshold, std::move(prefix), colour && isatty(STDOUT_FILENO) == 1),
      m_terminal(isatty(STDOUT_FILENO) == 1) {}

std::string Terminal::withoutEscapes(const std::string &line) {
    std::string out;
    out.reserve(line.size());
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] != '\33') {
            out += line[i];
            continue;
        }
        if (i + 1 < line.size() && line[i + 1] == '[') {
            // A control sequence: parameters and intermediates, then one final byte.
            for (i += 2; i < line.size() && line[i] >= 0x20 && line[i] <= 0x3F; ++i) {
            }
            if (i < line.size() && (line[i] < 0x40 || line[i] > 0x7E))
                --i; // no final byte: keep what follows
        }
    }
    return out;
}

void Terminal::print(const std::string &line, int) {
    if (m_terminal || line.find('\33') == std::string::npos)
        std::printf("%s", line.c_str());
    else
        std::printf("%s", withoutEscapes(line).c_str());
}

Syslog::Syslog(int threshold, std::string prefix, bool colour, std::string ident, int options, int facility)
    : Logger(threshold, std::move(prefix), colour), m_ident(std::move(ident)) {
    if (options < 0)
        options = LOG_PID | LOG_CONS | LOG_NDELAY;
    if (facility < 0)
        facility = LOG_LOCAL1;
    openlog(m_ident.c_str(), options, facility);
}

Syslog::~Syslog() {
    closelog();
}

void Syslog::print(const std::string &line, int level) {
    syslog(level, "%s", line.c_str());
}

void setLogger(Logger *logger) {
    const LineInProgress inProgress; // the slot's own lock is never caught by a fork
    // Not owned: the no-op deleter leaves the sink to main.
    current().store(std::shared_ptr<Logger>(logger, [](Logger *) {}));
}

void installLogger(std::unique_ptr<Logger> logger) {
    const LineInProgress inProgress;
    current().store(std::shared_ptr<Logger>(std::move(logger)));
}

std::shared_ptr<Logger> currentLogger() {
    const LineInProgress inProgress;
    return current().load();
}

} // namespace orvex::log
