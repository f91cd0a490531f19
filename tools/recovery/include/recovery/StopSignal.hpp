#pragma once
// The stop flag of the tool: set by SIGINT or SIGTERM (from the handler,
// async-signal-safe) or by stop(). Every thread that sleeps waits on its
// descriptor, which turns readable once the flag is set, so a stop ends
// every wait at once and nothing polls.
#include <atomic>

#include "utilities/WakePipe.hpp"

namespace recovery {

class StopSignal {
public:
    StopSignal() = default;
    ~StopSignal();
    StopSignal(const StopSignal &) = delete;
    StopSignal &operator=(const StopSignal &) = delete;

    void stop();
    bool stopped() const { return m_signal.load() != 0; }
    int signalNumber() const { return m_signal.load(); }
    // Readable once stopped; never drained, so it ends every wait.
    int fd() const { return m_wake.fd(); }
    // Sleeps up to ms (monotonic); false when the stop came first.
    bool sleepFor(long long ms) const;
    // Installs the SIGINT and SIGTERM handler that stops this signal. Without
    // its pipe (no descriptors were left) a stop that came just before a
    // wait began would be lost: nothing is installed, and the errno of the
    // failure is returned; 0 when installed.
    int installHandler();

private:
    static void handler(int signal);
    orvex::WakePipe m_wake;
    std::atomic<int> m_signal{0};
};

} // namespace recovery
