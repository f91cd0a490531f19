#include "app/system_ops.hpp"

#include <utilities/CommandRunner.hpp>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <sys/mount.h>

namespace app {

namespace {

// A simulated run (ORVEX_COMMAND_DIR names the stand-ins) records both calls
// through the stand-ins of umount and kill instead of making them.
bool simulatedRun() {
    const char *standIns = std::getenv("ORVEX_COMMAND_DIR");
    return standIns != nullptr && *standIns != '\0';
}

int runStandIn(const std::vector<std::string> &argv) {
    return orvex::commandRunner().run(argv).ok() ? 0 : EIO;
}

} // namespace

int SystemOps::detachUnmount(const std::string &path) {
    if (simulatedRun())
        return runStandIn({"umount", "-l", path});
    return ::umount2(path.c_str(), MNT_DETACH) == 0 ? 0 : errno;
}

int SystemOps::kill(pid_t pid, int signal) {
    // Never a process group or every process: only a single positive pid.
    if (pid <= 1)
        return EINVAL;
    if (simulatedRun())
        return runStandIn({"kill", "-" + std::to_string(signal), std::to_string(pid)});
    return ::kill(pid, signal) == 0 ? 0 : errno;
}

int SystemOpsStub::detachUnmount(const std::string &path) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_calls.push_back("umount -l " + path);
    return 0;
}

int SystemOpsStub::kill(pid_t pid, int signal) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_calls.push_back("kill -" + std::to_string(signal) + " " + std::to_string(pid));
    return 0;
}

std::vector<std::string> SystemOpsStub::calls() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_calls;
}

void SystemOpsStub::clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_calls.clear();
}

namespace {
SystemOps s_real;
std::atomic<SystemOpsInterface *> s_current{nullptr};
} // namespace

SystemOpsInterface &systemOps() {
    SystemOpsInterface *ops = s_current.load();
    return ops != nullptr ? *ops : s_real;
}

void setSystemOps(SystemOpsInterface *ops) {
    s_current.store(ops);
}

} // namespace app
