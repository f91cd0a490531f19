#pragma once
// The stop flag of the tool: set by SIGINT or SIGTERM (from the handler,
// async-signal-safe) or by stop(). Every thread that sleeps waits on its
// descriptor, which turns readable once the flag is set, so a stop ends
// every wait at once and nothing polls.
#include <atomic>

namespace recovery {

class StopSignal {
public:
    StopSignal();
    ~StopSignal();
    StopSignal(const StopSignal &) = delete;
    StopSignal &operator=(const StopSignal &) = delete;

    void stop();
    bool stopped() const { return m_signal.load() != 0; }
    int signalNumber() const { return m_signal.load(); }
    // Readable once stopped.
    int fd() const { return m_read; }
    // Sleeps up to ms (monotonic); false when the stop came first.
    bool sleepFor(long long ms) const;
    // Installs the SIGINT and SIGTERM handler that stops this signal.
    void installHandler();

private:
    static void handler(int signal);
    int m_read = -1;
    int m_write = -1;
    std::atomic<int> m_signal{0};
};

} // namespace recovery
