#include "log/Logger.hpp"

#include <atomic>
#include <cstdio>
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

} // namespace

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
    // Not owned: the no-op deleter leaves the sink to main.
    current().store(std::shared_ptr<Logger>(logger, [](Logger *) {}));
}

void installLogger(std::unique_ptr<Logger> logger) {
    current().store(std::shared_ptr<Logger>(std::move(logger)));
}

std::shared_ptr<Logger> currentLogger() {
    return current().load();
}

} // namespace orvex::log
