#pragma once
// Test helper: an end for a wait that the code under test has none for.
//
// Some calls a harness makes wait without a deadline in the product itself:
// a page or screen thread joined at a page change or at the exit, a request
// of the device layer to the simulator. On the device that is the design; in
// a test, a thread that never ends would hang the program until the test
// runner kills it, saying nothing. A Watchdog guards such a call: when the
// call has not returned within the limit, it prints what was waited for and
// ends the program with a failure.
#include "sim/ControlClient.hpp"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace simtest {

class Watchdog {
public:
    // Arms the watchdog for what (said in the message, "tgui_stopPages
    // joining the page threads"); the limit is as generous as the suite's
    // other waits.
    explicit Watchdog(std::string what, std::chrono::milliseconds limit = std::chrono::seconds(60))
        : m_what(std::move(what)), m_limit(limit), m_thread([this] { watch(); }) {}
    ~Watchdog() {
        {
            std::lock_guard lock(m_mutex);
            m_done = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }
    Watchdog(const Watchdog &) = delete;
    Watchdog &operator=(const Watchdog &) = delete;

    // The message the program ends with when what overruns limit.
    static std::string message(const std::string &what, std::chrono::milliseconds limit) {
        return what + " did not return within " + sim::describeTimeout(limit) + "; the test program ends here";
    }

private:
    void watch() {
        std::unique_lock lock(m_mutex);
        if (m_wake.wait_for(lock, m_limit, [this] { return m_done; }))
            return;
        std::fprintf(stderr, "\n%s\n", message(m_what, m_limit).c_str());
        std::fflush(nullptr);
        std::_Exit(EXIT_FAILURE);
    }

    std::string m_what;
    std::chrono::milliseconds m_limit;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_done = false;
    std::thread m_thread; // last: started once the rest is set
};

// Runs fn under a Watchdog for what.
template <typename Fn>
auto guarded(const std::string &what, Fn &&fn, std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    Watchdog watchdog(what, limit);
    return fn();
}

} // namespace simtest
