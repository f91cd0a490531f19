#pragma once
// Test support: what /proc shows of a process. A signal is only sent when
// kill(2) returns. The process (or thread) it is meant for stops when it next
// runs, which on a loaded machine can be well after the test has moved on. A
// test that relies on a signal's effect first waits here until /proc shows
// it, with a deadline whose failure names what it waited for. (A process the
// test ends is its own child: reaping it with waitpid is the wait for its
// end, as a zombie stays in /proc until then.) A test that asks whether a
// process is still alive asks processAlive(): a zombie is not.
#include <gtest/gtest.h>

#include <sys/types.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>

namespace orvex::testing {

// The state letter of /proc/<id>/stat (R, S, D, T, t, Z, ...); an id may
// also be a thread's. '\0' once the entry is gone.
inline char procState(pid_t id) {
    std::ifstream in("/proc/" + std::to_string(id) + "/stat");
    const std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The name in parentheses may itself hold spaces and parentheses.
    const std::size_t close = stat.rfind(')');
    return close == std::string::npos || close + 2 >= stat.size() ? '\0' : stat[close + 2];
}

// Whether the process runs (or sleeps, or is stopped): an entry in /proc
// that is neither a zombie (Z) nor dead (X). kill(id, 0) answers 0 for a
// zombie too, until its parent reaps it.
inline bool processAlive(pid_t id) {
    if (id <= 0)
        return false;
    const char state = procState(id);
    return state != '\0' && state != 'Z' && state != 'X';
}

// Whether done() holds within limit, asked every millisecond; on failure
// the message says what was awaited and the state id last showed.
inline ::testing::AssertionResult waitForProc(pid_t id, const std::string &awaited, const std::function<bool()> &done,
                                              std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            const char last = procState(id);
            return ::testing::AssertionFailure()
                   << "pid " << id << " did not come to " << awaited << " within " << limit.count() << " ms; /proc/"
                   << id << "/stat last showed " << (last != '\0' ? std::string(1, last) : "nothing");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return ::testing::AssertionSuccess();
}

// After kill(id, SIGSTOP): waits until the process is stopped (state T).
// Until then it may still run and answer what the test sends it.
inline ::testing::AssertionResult waitStopped(pid_t id,
                                              std::chrono::milliseconds limit = std::chrono::milliseconds(60000)) {
    return waitForProc(
        id, "the stopped state T", [id] { return procState(id) == 'T'; }, limit);
}

} // namespace orvex::testing
