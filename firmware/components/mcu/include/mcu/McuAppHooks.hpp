#pragma once
// What the board MCU's interrupt processing needs of the application: whether
// it runs (news is logged and the power button acted on only then) and the
// action for a shutdown asked for by the power button. Whoever processes the
// MCU's interrupts is given one when it is made.
//
// VORNMCU_FlagHooks is the application's: it reads the running flag and sets
// the exit request, the shutdown request and exitByButton it was given.
// VORNMCU_RecordingHooks is for tests: a running flag they set and a count of
// shutdown requests.
#include <atomic>

class VORNMCU_AppHooks {
public:
    virtual ~VORNMCU_AppHooks() = default;
    virtual bool appRunning() const = 0;
    // The MCU reports the shutdown the power button asked for.
    virtual void shutdownByButton() = 0;
};

class VORNMCU_FlagHooks final : public VORNMCU_AppHooks {
public:
    VORNMCU_FlagHooks(const std::atomic<bool> &running, std::atomic<bool> &exitRequest,
                      std::atomic<bool> &shutdownRequest, std::atomic<bool> &exitByButton)
        : m_running(running), m_exit(exitRequest), m_shutdown(shutdownRequest), m_byButton(exitByButton) {}
    bool appRunning() const override { return m_running.load(); }
    void shutdownByButton() override {
        m_shutdown = true;
        m_byButton = true;
        m_exit = true; // last: the main loop sees the other two once it stops
    }

private:
    const std::atomic<bool> &m_running;
    std::atomic<bool> &m_exit;
    std::atomic<bool> &m_shutdown;
    std::atomic<bool> &m_byButton;
};

class VORNMCU_RecordingHooks final : public VORNMCU_AppHooks {
public:
    bool appRunning() const override { return running.load(); }
    void shutdownByButton() override { ++shutdowns; }

    std::atomic<bool> running{true};
    std::atomic<int> shutdowns{0};
};
