#include "ipc/ServerPid.hpp"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "ipc/Service.hpp"
#include "utilities/DevicePath.hpp"

namespace ipc {

// A process that has ended but was not reaped yet (a zombie) still answers
// kill(pid, 0); its process descriptor already reads as ended. Without
// process descriptors (older kernels) kill is all there is.
bool processAlive(pid_t pid) {
    if (pid <= 0)
        return false;
#ifdef SYS_pidfd_open
    const int fd = int(syscall(SYS_pidfd_open, pid, 0));
    if (fd >= 0) {
        pollfd ended{fd, POLLIN, 0};
        const int ready = poll(&ended, 1, 0);
        close(fd);
        return ready == 0;
    }
    if (errno == ESRCH)
        return false;
#endif
    return kill(pid, 0) == 0 || errno == EPERM;
}

// The live system's /proc, not one below the root folder: namespaces are the
// kernel's, whatever folder the run's device files live in.
bool inOwnIpcNamespace(pid_t pid) {
    struct stat own = {};
    struct stat its = {};
    if (pid <= 0 || stat("/proc/self/ns/ipc", &own) != 0)
        return true;
    const std::string path = "/proc/" + std::to_string(pid) + "/ns/ipc";
    if (stat(path.c_str(), &its) != 0)
        return true;
    return own.st_dev == its.st_dev && own.st_ino == its.st_ino;
}

pid_t readNamedPid(const Path &pidFile) {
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
    return pid_t(value);
}

pid_t readServerPid(const Path &pidFile) {
    const pid_t pid = readNamedPid(pidFile);
    return processAlive(pid) ? pid : 0;
}

} // namespace ipc

pid_t ipc_serverPid(const std::string &pidFilePath) {
    return ipc::readServerPid(Path(orvex::devicePath(pidFilePath), Path::type_e::file));
}

bool ipc_serverRunning(const std::string &pidFilePath) {
    return ipc_serverPid(pidFilePath) != 0;
}
