#pragma once
// The current logger as one line holds it: taken from the logger's slot
// under its short lock, kept alive until the line is written. Front-ends
// look at admittedLevel() first: a line that is not written takes nothing.
#include <atomic>
#include <memory>

#include "log/Logger.hpp"

namespace orvex::log {

// This thread is inside the log library: in a front-end's line (its sink
// included) or a change of the current logger. A front-end that finds the
// mark set was called by a signal handler that interrupted the thread there
// (or by a sink from inside its own line), where a lock of the library or
// the allocator may be held by the very thread: it drops the line and counts
// it (dropInsideLog), taking no lock and allocating nothing.
extern thread_local constinit bool t_insideLog;

class InsideLog {
public:
    InsideLog() noexcept : m_outer(t_insideLog) {
        t_insideLog = true;
        // Set before any lock is taken, as a handler on this thread sees it.
        std::atomic_signal_fence(std::memory_order_seq_cst);
    }
    ~InsideLog() {
        std::atomic_signal_fence(std::memory_order_seq_cst);
        t_insideLog = m_outer;
    }
    InsideLog(const InsideLog &) = delete;
    InsideLog &operator=(const InsideLog &) = delete;
    static bool here() noexcept { return t_insideLog; }

private:
    bool m_outer;
};

// A line a front-end dropped because its thread was inside the library:
// counted by the sink of the thread's line in progress, if it has one.
void dropInsideLog() noexcept;

class LineRef {
public:
    LineRef();
    ~LineRef();
    LineRef(const LineRef &) = delete;
    LineRef &operator=(const LineRef &) = delete;

    explicit operator bool() const { return m_logger != nullptr; }
    Logger *operator->() const { return m_logger.get(); }
    Logger &operator*() const { return *m_logger; }

private:
    std::shared_ptr<Logger> m_logger;
    bool m_counted = false; // in this thread's lines
};

} // namespace orvex::log
