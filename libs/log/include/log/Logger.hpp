#pragma once
// Log sinks of a process. main() creates its sinks and installs one of them
// as the current logger; every thread then logs through the front-ends of
// "log/Log.hpp".
//
// Forks. A fork never waits for a line: the library's fork handlers take
// only its own short locks (see Logger.cpp), none of which is ever held
// across a sink or any I/O. A thread may therefore be inside a sink, or hold
// a lock a sink takes, at the moment another thread forks. The child has
// only the forking thread, so a lock a sink keeps of its own may be held
// there for good by a thread the child does not have: a sink with such a
// lock overrides afterForkInChild() and frees it there (SinkLock does that,
// and keeps it held when the forking thread itself holds it). Standard
// output's stream lock is reset by the C library itself.
//
// Signal handlers. A line logged from a handler that interrupted its own
// thread inside the library (a front-end's line, a change of the current
// logger) takes no lock and allocates nothing: it is dropped, and counted
// where the sink counts what it drops (countDropped()). The rules of the
// library, each with its reason, are in libs/log/README.md.
#include <atomic>
#include <ctime>
#include <memory>
#include <pthread.h>
#include <string>
#include <sys/types.h>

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
    // Uninstalls the sink if it is still the current logger (see uninstall()).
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

    // Called in a forked child, by its one thread, before fork() returns
    // there: frees what a thread the child does not have may hold (a lock
    // of the sink's own). Async-signal-safe work only; no logging, and no
    // sink may be made or destroyed here.
    virtual void afterForkInChild() {}

    // A sink that drops lines it cannot write at once says how many it
    // dropped, when it can write again. The program's main loop calls it
    // now and then (catchUp()), so the count is said also when no other
    // line comes.
    virtual void catchUp() {}

    // A line this sink was not given: logged from a signal handler while its
    // thread was inside the log library. A sink that counts what it drops
    // counts it, to be said with the others; by default it is left to the
    // next sink that counts (droppedElsewhere()). Async-signal-safe: no
    // lock, no allocation.
    virtual void countDropped() noexcept;

    int threshold() const { return m_threshold.load(std::memory_order_relaxed); }
    void setThreshold(int threshold);
    const std::string &prefix() const { return m_prefix; }
    bool colour() const { return m_colour; }

protected:
    // A line of this sink whatever its threshold (a sink's own word).
    std::string composeLine(int level, const char *text) const;
    // The text that says how many lines were dropped, and why.
    static std::string droppedText(unsigned long long count, const char *why);
    // Lines that a signal handler logged while its thread was inside the
    // library, in no line (no sink known) or in a line of a sink that does
    // not count: a sink that counts takes them over, once, with its own.
    static unsigned long long droppedElsewhere() noexcept;

    // If this sink is the current logger: installs none, then waits until
    // no other thread writes a line through it. A sink calls it first in its
    // own destructor, so that a sink local to main (installed with
    // setLogger) is never used while its derived part is being destroyed.
    void uninstall();

private:
    friend class SinkList;
    std::atomic<int> m_threshold;
    std::string m_prefix;
    bool m_colour;
    // The list of live sinks, for the fork handler of the child.
    Logger *m_prevSink = nullptr;
    Logger *m_nextSink = nullptr;
};

// A lock of a sink's own, that a forked child frees again when a thread it
// does not have held it at the fork (call afterForkInChild() from the
// sink's afterForkInChild()). Held by the forking thread itself, it stays
// held in the child, whose thread lets it go as in the parent.
class SinkLock {
public:
    constexpr SinkLock() = default;
    SinkLock(const SinkLock &) = delete;
    SinkLock &operator=(const SinkLock &) = delete;

    void lock();
    void unlock();
    // Who held it at the fork: nobody, the forking thread (it stays held),
    // or a thread the child does not have (it is free now, and what it
    // guards may be halfway changed).
    enum class AtFork { free, forkingThread, lostThread };
    AtFork afterForkInChild();

private:
    // 0 free, 1 held, 2 held with a thread waiting.
    std::atomic<int> m_state{0};
    std::atomic<pthread_t> m_owner{};
};

// Standard output. Colour is used only when standard output is a terminal;
// written to a file or a pipe, a line also loses the terminal sequences its
// text carries (an event line's attribute reset, bytes a client sent).
class Terminal : public Logger {
public:
    // What a line does when standard output takes nothing more (a full
    // pipe that nobody reads, a stopped terminal): waits, or is dropped and
    // counted. Dropped lines are said as one line with their count once
    // writing works again. A line is written whole or dropped whole: what
    // the output took only in part is finished first once it takes more,
    // before any other line. Dropping never waits: a terminal or a pipe is
    // written through a description of its own, made non-blocking, and a
    // socket with sends that do not wait; standard output's description is
    // shared with the shell and the other programs and is left as it is.
    enum class Full { wait, drop };

    Terminal(int threshold, std::string prefix, bool colour, Full full = Full::wait);
    ~Terminal() override;
    void print(const std::string &line, int level) override;
    void catchUp() override;
    void afterForkInChild() override;
    void countDropped() noexcept override;

    // line without ESC and the control sequences it starts ("\33[0m").
    static std::string withoutEscapes(const std::string &line);
    // The line that says how many lines were dropped.
    static std::string droppedText(unsigned long long count);

private:
    // How a line is written when dropping: through a description of its
    // own (a terminal, or a pipe reopened through /proc), with sends that
    // do not wait (a socket), with writes that do not wait on standard
    // output's description (a pipe without /proc), to a regular file
    // (whose part of a line it could not finish is taken back), straight
    // (/dev/null and other devices that never fill), or not at all (no
    // output, or a terminal that cannot be opened anew).
    enum class Output { stdio, own, socket, pipe, file, direct, none };
    // Writes what the output takes of data now, without waiting; the count.
    size_t writeSome(const char *data, size_t size);
    // One chunk to a pipe through standard output's description.
    ssize_t writeToPipe(const char *data, size_t size);
    // Finishes the rest of a line begun before; false while some is left.
    bool finishRest();
    // Begins text after the rest: true when the output took some of it
    // (what it did not take is the new rest), false when it took nothing.
    bool start(const std::string &text);
    // Takes back the part of a line a full regular file took; false when
    // something was written after it.
    bool takeBack(size_t written);
    // Says the count of dropped lines; false when that cannot begin now.
    bool sayDropped();

    bool m_terminal;
    Output m_output = Output::stdio;
    int m_fd = -1;            // the description of its own (Output::own)
    bool m_pipeNoWait = true; // the kernel takes writes that do not wait on a pipe
    SinkLock m_lock;          // the output and the rest, while a line is written (dropping)
    std::string m_rest;       // what the output has not yet taken of the last line begun
    std::atomic<unsigned long long> m_dropped{0};
};

// The system log: datagrams to the system logger's socket (/dev/log), in
// its usual form ("<PRI>Mmm dd hh:mm:ss ident[pid]: text"). Written here
// rather than through the C library's syslog(), whose lock a forked child
// would find held for good when another thread was inside it at the fork.
class Syslog : public Logger {
public:
    // options and facility default to LOG_PID | LOG_CONS | LOG_NDELAY and
    // LOG_LOCAL1 (LOG_PID, LOG_CONS and LOG_NDELAY are followed); socketPath
    // is the system logger's socket.
    Syslog(int threshold, std::string prefix, bool colour, std::string ident, int options = -1, int facility = -1,
           std::string socketPath = "/dev/log");
    ~Syslog() override;
    // A line that the system logger does not take (it is away, its socket
    // is gone) is counted; once it takes lines again one line says how many
    // it missed, before the next.
    void print(const std::string &line, int level) override;
    void catchUp() override;
    void afterForkInChild() override;
    void countDropped() noexcept override;
    const std::string &ident() const { return m_ident; }

    // The line that says how many lines the system logger did not take.
    static std::string droppedText(unsigned long long count);

private:
    // The datagram of a line at level; the text (without priority, stamp
    // and ident) begins at textAt.
    std::string datagram(int level, const std::string &line, size_t &textAt);
    // Seconds east of UTC of the zone at the time now (see Syslog.cpp).
    long zoneOffset(time_t now);
    bool connectLocked();
    void closeLocked();
    // Hands a datagram to the system logger; false when it did not take it.
    bool sendLocked(const std::string &message);
    bool sayDroppedLocked();

    std::string m_ident;
    int m_options;
    int m_facility;
    std::string m_path;
    pid_t m_maker; // the process that made the sink: the only one that looks the zone up
    // The minute of the clock of the last look at the zone (high half) and
    // the zone's offset then (low half, seconds east of UTC).
    std::atomic<unsigned long long> m_zone{0};
    SinkLock m_lock; // the socket, across its connect and send
    int m_socket = -1;
    std::atomic<unsigned long long> m_dropped{0};
};

// The wall clock of Syslog's stamps: CLOCK_REALTIME unless a source is set
// (tests step it; nullptr restores it).
using WallClockSource = timespec (*)();
void setWallClockSource(WallClockSource source);
timespec wallClock();

// Makes logger the current logger without taking ownership: main keeps the
// sink alive while threads log. A sink installed so and then replaced (by
// any of these calls, nullptr included) is waited for: the call returns once
// no other thread writes a line through it. nullptr silences logging.
void setLogger(Logger *logger);

// Makes logger the current logger and owns it; the previously installed
// logger is released once no thread is logging through it any more.
void installLogger(std::unique_ptr<Logger> logger);

// The current logger, kept alive for as long as the caller holds it. A copy
// of a sink installed with setLogger keeps setLogger waiting: let it go first.
std::shared_ptr<Logger> currentLogger();

// The highest level the current logger writes, or -1 without a logger:
// what the front-ends look at first, before any other work.
int admittedLevel();

// Calls catchUp() of the current logger.
void catchUp();

} // namespace orvex::log
