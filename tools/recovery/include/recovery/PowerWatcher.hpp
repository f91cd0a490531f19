#pragma once
// The power-off watcher: in the recovery system nothing else reacts to the
// power button. The main-board controller pulls its interrupt line (GPIO
// chip 1, line 4) low while it has news; once a second the watcher looks at
// the line and, unless an installation step runs (the busy flag), reads the
// interrupt status with i2cget and powers off when it reports the button.
//
// The watcher only reads the busy flag: the start-up sets it before the
// watcher starts, so a watcher that starts late cannot clear it during a
// flash.
#include "recovery/DevFd.hpp"
#include "recovery/Runner.hpp"
#include "recovery/StopSignal.hpp"

#include <atomic>
#include <optional>
#include <string_view>
#include <thread>

namespace recovery {

// The interrupt status as i2cget prints a word ("0x1000"); nothing for any
// other text.
std::optional<unsigned> rec_parseI2cWord(std::string_view line);

class PowerWatcher {
public:
    static constexpr unsigned kButton = 0x1000;

    PowerWatcher(Runner &runner, const std::atomic<bool> &busy, const StopSignal &stop)
        : m_runner(runner), m_busy(busy), m_stop(stop) {}
    ~PowerWatcher() { join(); }

    void start();
    void join();
    // True when the line reads 0 and no step runs.
    bool requestActive();
    // One look at the controller's interrupt status; powers off on the button.
    void checkButton();

private:
    void run();

    Runner &m_runner;
    const std::atomic<bool> &m_busy;
    const StopSignal &m_stop;
    DevFd m_chip;
    DevFd m_line;
    std::thread m_thread;
};

} // namespace recovery
