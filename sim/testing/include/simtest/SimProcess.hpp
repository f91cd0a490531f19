#pragma once
// Test helper: runs the real vorn-sim under a private root for one test.
//
// The constructor makes a temporary root folder, points ORVEX_ROOT of this
// process at it (so the drivers under test open the simulator's nodes),
// starts vorn-sim from ORVEX_BIN_DIR and waits until its control socket
// answers. The destructor stops the simulator and removes the folder.
#include <string>
#include <sys/types.h>
#include <vector>

namespace simtest {

class SimProcess {
public:
    explicit SimProcess(std::vector<std::string> arguments = {});
    ~SimProcess();
    SimProcess(const SimProcess &) = delete;
    SimProcess &operator=(const SimProcess &) = delete;

    // True once the simulator answers its control socket.
    bool ready() const { return m_ready; }
    const std::string &root() const { return m_root; }
    // The simulator's process id (-1 once stopped).
    pid_t pid() const { return m_pid; }

    // Sends one control request and returns the answer line ("ok ..." or
    // "error ..."); "error <reason>" when the socket cannot be reached.
    std::string control(const std::string &line) const;
    // The text after "ok " of an answer, or "" when the answer is an error.
    std::string value(const std::string &line) const;

    // The last `lines` lines of the simulator's console log (its stdout and
    // stderr): what a test that could not use the simulator shows.
    std::string logTail(int lines = 20) const;

    // Stops the simulator (SIGTERM, then waits). Safe to call twice.
    void stop();

private:
    std::string m_root;
    pid_t m_pid = -1;
    bool m_ready = false;
};

// A temporary folder removed with its contents on destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    const std::string &path() const { return m_path; }

private:
    std::string m_path;
};

} // namespace simtest
