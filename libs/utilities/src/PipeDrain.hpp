#pragma once
// The output pipes of commands that have ended while something they left
// running (a script's helper started with &, a daemon that logs to the output
// it inherited) still holds them. Closing them would kill that process with
// SIGPIPE at its next write, and leaving them unread would stop it once the
// pipe is full; so a thread of this process reads them to their end and
// drops what it reads, into one fixed buffer: what such a process writes
// after its command has ended costs no memory here however much it is.
//
// The thread runs only while it holds a pipe. A pipe is held until its last
// writer has gone, or until this process ends (its holders then see the end
// of the reader, as under a shell that goes away).
//
// A process forked from this one has a drain of its own: its own lock and
// wake pipe, and none of the parent's pipes (its copies are closed at the
// fork, so they keep no helper's pipe open once the parent lets it go). Nor
// does it keep the pipes of the runs in progress in the parent's other
// threads (RunPipes): a copy of a command's input would keep the command
// from seeing the end of it for as long as the child lives.
//
// Fork safety. The drain is built, and its fork handlers registered, when
// the program is loaded, before main and before any thread of the program
// can fork, through pthread_once and not a guarded static: a child forked
// while a static's constructor runs inherits its guard as taken and waits on
// it for good, whereas a child forked during a pthread_once in progress runs
// the initialization afresh. Past that, the drain's state and the runs'
// pipes change only under the drain's lock, and every fork takes that lock
// first, so a fork at any moment of any use leaves the child a drain that is
// whole. No log line is written and no thread is started under the lock.
//
// The fork handlers take the drain's lock only; it is let go in the parent
// and unlocked, not rebuilt, in the child, whose one thread is the one that
// took it. The log's own fork handlers (log/Logger.hpp) take only the log
// library's short locks, which are never held across a sink; and no line is
// written under the drain's lock: so whichever handlers run first, neither
// waits for the other, nor for a line in progress.
#include "utilities/UniqueFd.hpp"

#include <mutex>
#include <optional>
#include <poll.h>
#include <pthread.h>
#include <vector>

#include "utilities/WakePipe.hpp"

namespace orvex {

class PipeDrain;

// The pipe ends of one command run while it lasts, owned by the run's
// thread. Each is made, closed and handed to the drain under the drain's
// lock, so a fork finds the list true to the descriptors; a forked child
// closes those of the runs of every other thread.
class RunPipes {
public:
    enum end_e : int { outRead, outWrite, errRead, errWrite, inRead, inWrite, kEnds };

    RunPipes();
    ~RunPipes(); // closes what is left
    RunPipes(const RunPipes &) = delete;
    RunPipes &operator=(const RunPipes &) = delete;

    // Makes a pipe, closed on exec, into the two ends; false with errno set.
    bool make(end_e readEnd, end_e writeEnd);
    int get(end_e end) const { return m_fds[end]; }
    void close(end_e end);
    // Hands the read end of an output pipe to the drain, to read to its end.
    void drain(end_e end);

private:
    friend class PipeDrain;
    int m_fds[kEnds];
    pthread_t m_thread;
    RunPipes *m_prev = nullptr;
    RunPipes *m_next = nullptr;
};

class PipeDrain {
public:
    // The one drain of the process.
    static PipeDrain &instance();

private:
    friend class RunPipes;
    PipeDrain() = default;
    static void make();

    // Takes the read end of a pipe (run's end) to read to its end. Without
    // a thread (none can be started) the pipe is closed, as before there was one.
    void adopt(RunPipes &run, RunPipes::end_e end);
    void enter(RunPipes &run);
    void leave(RunPipes &run);

    void run();
    // Drops the held pipes that fds marks as ended (negative), takes the
    // adopted ones and lists in fds what to wait for; false (and the thread
    // ends) when nothing is left.
    bool refresh(std::vector<pollfd> &fds);
    // Reads each pipe that fds marks, up to reads times; returns whether a
    // pipe ended (its entry in fds is then negative).
    bool readMarked(std::vector<pollfd> &fds, int reads);

    static void beforeFork();
    static void afterForkInParent();
    static void afterForkInChild();

    std::mutex m_mutex;
    std::vector<UniqueFd> m_incoming; // adopted, not yet taken by the thread
    // Read by the thread. Changed only by it and under the lock, so a fork,
    // which takes the lock first, finds the list whole.
    std::vector<UniqueFd> m_held;
    bool m_running = false;
    // Made at the first adoption, and again at a later one while none could be.
    std::optional<WakePipe> m_wake;
    RunPipes *m_runs = nullptr; // the runs in progress
};

} // namespace orvex
