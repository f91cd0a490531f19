#pragma once
// orvex-monitor as a whole: start-up from the apps file, the main loop
// (supervision and the update triggers), the installation and the stop
// routine.
#include <atomic>
#include <memory>
#include <string>

#include "Downloads.hpp"
#include "Install.hpp"
#include "Supervisor.hpp"
#include "UpdateCheck.hpp"
#include "utilities/CommandRunner.hpp"
#include "utilities/Dir.hpp"

namespace monitor {

struct MonitorSettings {
    std::string appsFile; // below the root folder
    std::string pidFile;  // below the root folder
    std::string baseUrl;  // manual updates: the server's base address
    std::string keyPath;  // the update key, empty when the device has none
};

class Monitor {
public:
    Monitor(MonitorSettings settings, std::atomic<bool> &stopFlag);
    ~Monitor();

    // Start-up (the four signals are blocked by the caller); 0 when the
    // main loop may run, else the exit status after the stop routine.
    int startUp(const char *program);
    // Main loop until a stop request, an installation or a fatal error;
    // returns the exit status.
    int mainLoop();
    // The stop routine; idempotent.
    void stop();

    static constexpr const char *kVersion = "1.2.0";

private:
    enum class step_e { supervise, stop, done };
    step_e updateStep();
    step_e manualUpdate(const std::string &request);
    void installAndEnd(Update &update);
    bool configure(const std::string &text);
    bool lockPidFile();

    MonitorSettings m_settings;
    std::atomic<bool> &m_stopFlag;
    SystemProcessControl m_processes;
    Supervisor m_supervisor;
    Downloads m_downloads;
    std::unique_ptr<UpdateCheck> m_check;
    int m_pidFd = -1;
    bool m_curlInitialised = false;
    bool m_stopped = false;
};

} // namespace monitor
