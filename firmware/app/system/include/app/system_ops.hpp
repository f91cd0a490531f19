#pragma once
// The two system calls of the periphery code that change the host beyond a
// file below the root: detaching a mounted file system and signalling a
// process. They sit behind one small interface so tests (and the recording
// stand-ins of a simulated run) see every call and the host stays untouched.
// Programs run through orvex::commandRunner(); files are written below
// orvex::devicePath().
#include <mutex>
#include <string>
#include <sys/types.h>
#include <vector>

namespace app {

class SystemOpsInterface {
public:
    virtual ~SystemOpsInterface() = default;
    // Detaches the file system mounted at path (lazy unmount): 0 or errno.
    virtual int detachUnmount(const std::string &path) = 0;
    // Sends signal to pid: 0 or errno.
    virtual int kill(pid_t pid, int signal) = 0;
};

// The system calls; in a simulated run (ORVEX_COMMAND_DIR set) the "umount"
// and "kill" stand-ins through the command runner instead, so the calls are
// recorded and nothing on the host is unmounted or signalled.
class SystemOps : public SystemOpsInterface {
public:
    int detachUnmount(const std::string &path) override;
    int kill(pid_t pid, int signal) override;
};

// Records every call as text ("umount -l <path>", "kill -<signal> <pid>")
// and succeeds.
class SystemOpsStub : public SystemOpsInterface {
public:
    int detachUnmount(const std::string &path) override;
    int kill(pid_t pid, int signal) override;
    std::vector<std::string> calls() const;
    void clear();

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_calls;
};

// The process-wide instance: SystemOps unless a test replaced it;
// setSystemOps(nullptr) restores it. The caller keeps the replacement alive.
SystemOpsInterface &systemOps();
void setSystemOps(SystemOpsInterface *ops);

} // namespace app
