#pragma once
// One child program run by a thread of its own: started with posix_spawn,
// waited for by its pid alone (never any child, which would take the command
// runner's), stopped with SIGTERM and, past a grace period, SIGKILL.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <vector>

#include "utilities/Thread.hpp"

namespace os {

class Program {
public:
    // args follow the program path in the child's argument vector.
    Program(std::string program, std::vector<std::string> args, const char *threadName);
    ~Program();
    Program(const Program &) = delete;
    Program &operator=(const Program &) = delete;

    // Starts the child with this process's standard output and error, and
    // the thread that waits for it. False (after one line saying why) when
    // it cannot be started; it then does not run.
    bool start();

    // Whether the child runs: set by start(), cleared when it has ended.
    bool running() const { return m_running.load(); }

    // Sends SIGTERM, waits up to grace for the child to end, then sends
    // SIGKILL; returns once the child is reaped and its thread has ended.
    // Nothing to do when no child was started.
    void stop(std::chrono::milliseconds grace);

    const std::string &program() const { return m_program; }

private:
    static void *waitBody(Thread *thread);
    void waitForChild();
    void signalChild(int signal);

    std::string m_program;
    std::vector<std::string> m_args;
    std::atomic<pid_t> m_pid{-1};
    std::atomic<bool> m_running{false};
    Thread m_thread;
    bool m_threadStarted = false;

    // Guards the child's pid against reuse: it is signalled only while not
    // yet reaped, and reaped only under the lock.
    std::mutex m_mutex;
    std::condition_variable m_endedCv;
    bool m_reaped = true;
};

} // namespace os
