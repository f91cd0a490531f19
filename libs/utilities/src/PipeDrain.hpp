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
// fork, so they keep no helper's pipe open once the parent lets it go).
#include "utilities/UniqueFd.hpp"

#include <mutex>
#include <poll.h>
#include <vector>

#include "utilities/WakePipe.hpp"

namespace orvex {

class PipeDrain {
public:
    // The one drain of the process.
    static PipeDrain &instance();

    // Takes the read end of a pipe to read to its end. Without a thread
    // (none can be started) the pipe is closed, as before there was one.
    void adopt(UniqueFd readEnd);

private:
    PipeDrain();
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
    WakePipe m_wake;
};

} // namespace orvex
