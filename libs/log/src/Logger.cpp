#include "log/Logger.hpp"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <pthread.h>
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

// A lock its holder may take again. The owner is told by pthread_self(),
// which a forked child's one thread keeps, so the child's fork handler
// unlocks what the parent's prepare handler locked (a std::recursive_mutex
// knows its owner by the kernel's thread id, which the child does not keep,
// and would refuse). Constant-initialized: usable by any static's
// constructor, and never destroyed before a line of a static's destructor.
class LineLock {
public:
    constexpr LineLock() = default;
    void lock() {
        const pthread_t self = pthread_self();
        if (m_owner.load(std::memory_order_relaxed) == self) {
            ++m_depth;
            return;
        }
        m_mutex.lock();
        m_owner.store(self, std::memory_order_relaxed);
        m_depth = 1;
    }
    void unlock() {
        if (--m_depth == 0) {
            m_owner.store(pthread_t{}, std::memory_order_relaxed);
            m_mutex.unlock();
        }
    }

private:
    std::mutex m_mutex;
    // Only the owner reads its own id here; another thread never finds
    // itself, whatever it reads.
    std::atomic<pthread_t> m_owner{};
    unsigned m_depth = 0; // changed by the owner only
};

constinit LineLock g_lines;

// Registered when the program is loaded, before any thread of it can fork.
// The child unlocks the copy of the lock that prepare took: it is the same
// thread there, and owns it.
[[maybe_unused]] const int g_forkWatch = pthread_atfork(lockLines, unlockLines, unlockLines);

} // namespace

void lockLines() {
    g_lines.lock();
}

void unlockLines() {
    g_lines.unlock();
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
    const LinesHeld held;
    std::string line = formatLine(level, text);
    if (!line.empty())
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
    const LinesHeld held; // the slot's own lock is never caught by a fork
    // Not owned: the no-op deleter leaves the sink to main.
    current().store(std::shared_ptr<Logger>(logger, [](Logger *) {}));
}

void installLogger(std::unique_ptr<Logger> logger) {
    const LinesHeld held;
    current().store(std::shared_ptr<Logger>(std::move(logger)));
}

std::shared_ptr<Logger> currentLogger() {
    const LinesHeld held;
    return current().load();
}

} // namespace orvex::log
