#include "ipc/ServerPid.hpp"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <string>

#include "ipc/Service.hpp"
#include "utilities/DevicePath.hpp"

namespace ipc {

bool processAlive(pid_t pid) {
    if (pid <= 0)
        return false;
    return kill(pid, 0) == 0 || errno == EPERM;
}

pid_t readServerPid(const Path &pidFile) {
    std::string text;
    if (pidFile.read(text) != eErr_flag_ok || text.empty())
        return 0;
    char *end = nullptr;
    errno = 0;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (end == text.c_str() || errno != 0 || value <= 0 || value > INT_MAX)
        return 0;
    for (; *end; ++end) {
        if (*end != '\n' && *end != '\r' && *end != ' ')
            return 0;
    }
    const pid_t pid = pid_t(value);
    return processAlive(pid) ? pid : 0;
}

} // namespace ipc

pid_t ipc_serverPid(const std::string &pidFilePath) {
    return ipc::readServerPid(Path(orvex::devicePath(pidFilePath), Path::type_e::file));
}

bool ipc_serverRunning(const std::string &pidFilePath) {
    return ipc_serverPid(pidFilePath) != 0;
}
