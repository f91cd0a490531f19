#pragma once
// Log sinks of a process. main() creates its sinks and installs one of them
// as the current logger; every thread then logs through the front-ends of
// "log/Log.hpp".
#include <memory>
#include <string>

namespace orvex::log {

// Syslog severities; 8 means "never written".
enum Level : int {
    kEmergency = 0,
    kAlert = 1,
    kCritical = 2,
    kError = 3,
    kWarning = 4,
    kNotice = 5,
    kInfo = 6,
    kDebug = 7,
    kNone = 8,
};

class Logger {
public:
    Logger(int threshold, std::string prefix, bool colour);
    // A sink destroyed while it is the current logger (a local of main that
    // was installed with setLogger) leaves the process without a logger
    // rather than with a dangling one.
    virtual ~Logger();
    Logger(const Logger &) = delete;
    Logger &operator=(const Logger &) = delete;

    // Formats one line and hands it to print(), unless the level is above
    // the threshold or outside 0..7.
    void log(int level, const char *text);

    // The finished line (colour, prefix, "[X]: ", text, reset, "\n"), or ""
    // when the level is filtered out.
    std::string formatLine(int level, const char *text) const;

    // Writes one finished line (ending in "\n").
    virtual void print(const std::string &line, int level) = 0;

    int threshold() const { return m_threshold; }
    void setThreshold(int threshold) { m_threshold = threshold; }
    const std::string &prefix() const { return m_prefix; }
    bool colour() const { return m_colour; }

private:
    int m_threshold;
    std::string m_prefix;
    bool m_colour;
};

// Standard output. Colour is used only when standard output is a terminal;
// written to a file or a pipe, a line also loses the terminal sequences its
// text carries (an event line's attribute reset, bytes a client sent).
class Terminal : public Logger {
public:
    Terminal(int threshold, std::string prefix, bool colour);
    void print(const std::string &line, int level) override;

    // line without ESC and the control sequences it starts ("\33[0m").
    static std::string withoutEscapes(const std::string &line);

private:
    bool m_terminal;
};

// The system log. The constructor opens it (openlog), the destructor closes it.
class Syslog : public Logger {
public:
    // options and facility default to LOG_PID | LOG_CONS | LOG_NDELAY and LOG_LOCAL1.
    Syslog(int threshold, std::string prefix, bool colour, std::string ident, int options = -1, int facility = -1);
    ~Syslog() override;
    void print(const std::string &line, int level) override;
    const std::string &ident() const { return m_ident; }

private:
    std::string m_ident; // openlog keeps a pointer to it
};

// Makes logger the current logger without taking ownership (main keeps the
// sink alive while threads log). nullptr silences logging.
void setLogger(Logger *logger);

// Makes logger the current logger and owns it; the previously installed
// logger is released once no thread is logging through it any more.
void installLogger(std::unique_ptr<Logger> logger);

// The current logger, kept alive for as long as the caller holds it.
std::shared_ptr<Logger> currentLogger();

// Lines in progress and forks. The front-ends count a line in progress from
// the moment they take the current logger until its sink has written it
// (Logger::log counts too; a line inside a line counts once). Lines do not
// wait for each other: a sink may wait for another thread's line.
//
// A fork waits until no other thread has a line in progress, and no line
// begins until the fork is over (pthread_atfork, registered when the program
// is loaded): so no child starts with a sink's own lock, the bound of
// repeated lines or the current logger's slot held by a thread it does not
// have, and every child can log. A fork from inside a sink (one that forks
// while it holds its own lock) waits only until every other line has
// reached its sink: those may be waiting for that lock.
//
// Order: a fork holds the lines first and then the locks of other fork
// handlers (the command runner's pipe drain holds them itself before its
// own lock, whichever handler runs first). Nothing may wait for a line while
// it holds such a lock, nor fork outside a line while it holds a lock that a
// sink takes.
void beginLine();
void endLine();
// For fork handlers: holds the lines (reentrant within the forking thread)
// and lets them go again, in the parent or in the child.
void holdLinesForFork();
void releaseLinesAfterFork(bool inChild);

// A line in progress for its scope.
class LineInProgress {
public:
    LineInProgress() { beginLine(); }
    ~LineInProgress() { endLine(); }
    LineInProgress(const LineInProgress &) = delete;
    LineInProgress &operator=(const LineInProgress &) = delete;
};

} // namespace orvex::log
