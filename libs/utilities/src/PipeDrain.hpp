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
#include "utilities/UniqueFd.hpp"

#include <mutex>
#include <sys/types.h>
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
    PipeDrain() = default;
    void run();

    mutable std::mutex m_mutex;
    std::vector<UniqueFd> m_incoming; // adopted, not yet taken by the thread
    bool m_running = false;
    pid_t m_process = 0; // the process whose thread m_running tells of
    WakePipe m_wake;
};

} // namespace orvex
