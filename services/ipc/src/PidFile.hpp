#pragma once
// The hub's pid file: how clients find the hub, and how a second hub knows
// that one runs. "Already running" is decided by a lock the running hub
// holds on the file, never by whether the pid written in it names a live
// process: a pid of a hub long gone may name any process by now.
#include <string>
#include <sys/types.h>

#include "utilities/UniqueFd.hpp"

namespace hub {

class PidFile {
public:
    // path: below the root folder already.
    explicit PidFile(std::string path) : m_path(std::move(path)) {}

    enum class take_e : uint8_t { taken, running, failed };
    // Opens the file (made when missing) without following a link, puts
    // aside anything at the path that is not a regular file of this user
    // (said once), and takes its record lock without waiting. taken: this
    // process holds it, the file is emptied until write(); running: another
    // process holds it (runningPid()); failed: error() tells why.
    take_e take();
    // Writes this process's pid through the held descriptor.
    bool write();
    // Once a second: a file removed or replaced under the hub is made and
    // written again, and that said once.
    void keep();
    // At the end: removes the file when it is still the hub's, then lets go.
    void remove();

    pid_t runningPid() const { return m_runningPid; }
    int error() const { return m_error; }
    const std::string &path() const { return m_path; }

private:
    orvex::UniqueFd openOwn();
    bool lock(const orvex::UniqueFd &fd);
    bool isAtPath() const;

    std::string m_path;
    orvex::UniqueFd m_fd;
    pid_t m_runningPid = 0;
    int m_error = 0;
    bool m_keepSaid = false;
};

} // namespace hub
