#pragma once
// The supervised programs: started in file order, reaped when they end,
// started again by the restart rule, stopped with SIGTERM and then SIGKILL.
#include <cstdint>
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

#include "utilities/Path.hpp"
#include "utilities/Version.hpp"

namespace monitor {

struct App {
    int64_t startAt = 0; // steady clock, ns; 0 until the first start
    pid_t pid = -1;
    int restarts = 0;
    Path path;
    std::vector<std::string> arguments;
    Version version{};
    std::string fileName() const { return path.fileName(); }
};

// Process control of the system, behind an interface for the tests.
class ProcessControl {
public:
    virtual ~ProcessControl() = default;
    // Starts argv[0] with argv after delayNs; the child's id, or -1.
    virtual pid_t spawn(const std::vector<std::string> &argv, int64_t delayNs) = 0;
    virtual int kill(pid_t pid, int signal) = 0;
    // waitpid(-1, &status, WNOHANG).
    virtual pid_t reap(int &status) = 0;
};

// _Fork and execv. Everything the child needs is prepared before the fork;
// the child only resets the signals, sleeps until its start and executes,
// so no fork handler needs to run: none does.
class SystemProcessControl : public ProcessControl {
public:
    pid_t spawn(const std::vector<std::string> &argv, int64_t delayNs) override;
    int kill(pid_t pid, int signal) override;
    pid_t reap(int &status) override;
};

// The monitor's stop and child signals.
void monitor_signalSet(sigset_t &set);

class Supervisor {
public:
    using Sleeper = std::function<void(uint32_t ms)>;
    Supervisor(ProcessControl &processes, Sleeper sleep);

    std::vector<App> &apps() { return m_apps; }

    // Reaps ended children and logs how each ended.
    void reap();
    // Starts every program that is not running, by the restart rule.
    void startStopped();
    // SIGTERM, up to 10 s, SIGKILL, up to 10 s.
    void terminateApps();
    bool anyRunning() const;

    static int64_t nowNs();

private:
    bool waitAllEnded(int64_t limitNs);

    ProcessControl &m_processes;
    Sleeper m_sleep;
    std::vector<App> m_apps;
};

} // namespace monitor
