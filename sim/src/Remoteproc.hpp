#pragma once
// remoteproc of the two SHARC cores and the firmware loader's search path:
// plain files below the root, watched with inotify. "start"/"stop" written to
// a core's state file is answered with "running"/"offline". Also the
// "remoteproc" verb.
#include "sim/ControlServer.hpp"

#include "utilities/UniqueFd.hpp"

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace sim {

class Remoteproc {
public:
    static constexpr int kCores = 2;

    explicit Remoteproc(std::string root) : m_root(std::move(root)) {}

    // Creates the files and the watch. false on failure.
    bool create();
    // The descriptor the board's loop polls; handleEvents when it is readable.
    int fd() const { return m_inotify.get(); }
    void handleEvents();

    bool running(int core) const;
    std::string firmware(int core) const;
    // Called (on the loop's thread, without our lock) when a core starts or
    // stops, before the state file answers the command.
    void onChange(std::function<void(int core, bool running)> callback);

    void registerCommands(ControlServer &control);

private:
    std::string coreDir(int core) const;

    const std::string m_root;
    orvex::UniqueFd m_inotify;
    mutable std::mutex m_mutex;
    std::map<int, int> m_watchCore; // inotify watch -> core
    bool m_running[kCores] = {false, false};
    std::vector<std::function<void(int, bool)>> m_callbacks;
};

} // namespace sim
