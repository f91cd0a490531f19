#pragma once
// One orvex-monitor run for the end-to-end tests: a private root with the
// apps file, an orvexconfig.json beside a link of the program, a command
// folder that records killall, reboot, mount and the root file-system
// command (and holds the real mv), and the monitor's output in a file.
#include <string>
#include <vector>

#include "ipc_process.hpp"

namespace monitortest {

std::string env(const char *name);
// The folder of the runs of these tests, below the build's test folder
// (ORVEX_TEST_BIN_DIR). Throws when that is not set (the test was started
// outside ctest): a run's folder is removed first, and it would then be one
// at the host's top.
std::string runsDir();
std::string slurp(const std::string &path);
void spit(const std::string &path, const std::string &content);
// Runs a shell command line of the test (openssl, mount); its status.
int shell(const std::string &command);

class MonitorRun {
public:
    // name: a folder name unique to the test.
    explicit MonitorRun(const std::string &name);
    ~MonitorRun();

    const std::string &root() const { return m_root; }
    std::string path(const std::string &devicePath) const { return m_root + devicePath; }

    // orvexconfig.json beside the program: the manual base address, the
    // log level (a name of the configuration: "error", "info", "debug").
    void setBaseUrl(const std::string &url) { m_baseUrl = url; }
    void setLogLevel(const std::string &level) { m_logLevel = level; }
    // The monitor's standard output becomes a pipe of the test's, made full
    // before the start, that nobody reads until readOutput() (its standard
    // error stays in output()). Before start().
    void fillStandardOutput();
    // Reads that pipe until what was read holds text (at most limitMs,
    // which only bounds a run that went wrong); all read so far.
    std::string readOutput(const std::string &text, int limitMs = 30000);
    // Descriptors the monitor finds closed at its start (of 0, 1, 2).
    // Before start().
    void closeAtStart(std::vector<int> fds) { m_closed = std::move(fds); }
    void setAppsFile(const std::string &json);
    // A supervised test program /usr/bin/<name> run with arguments.
    static std::string appEntry(const std::string &name, const std::string &arguments);
    void installChild(const std::string &name);
    // The command stand-in of program: a recorder, or a script of the test.
    void setCommand(const std::string &program, const std::string &script = "");

    // Starts the monitor; with setup, in a private mount namespace after
    // that shell text has run there. False (the test failed, named) when its
    // process did not reach its exec.
    bool start(const std::string &setup = "");
    // Waits until the output holds text (at most limitMs, which only bounds
    // a run that went wrong); the output so far.
    bool waitFor(const std::string &text, int limitMs = 30000);
    // Waits until the file below the root holds content.
    bool waitForFile(const std::string &devicePath, const std::string &content, int limitMs = 30000);
    int count(const std::string &text) const;
    std::string output() const { return slurp(m_log); }
    std::string commands() const { return slurp(m_root + "/tmp/commands.log"); }
    void signal(int sig) { m_process.signal(sig); }
    int wait(int limitMs = 5000) { return m_process.wait(limitMs); }
    pid_t pid() const { return m_process.pid(); }
    // The pid a child wrote (0 when none yet).
    pid_t childPid(const std::string &name) const;
    pid_t waitChildPid(const std::string &name, pid_t other = 0, int limitMs = 30000) const;

private:
    std::string m_root;
    std::string m_log;
    std::string m_baseUrl = "https://127.0.0.1:1/";
    std::string m_logLevel = "debug";
    int m_outRead = -1;  // the pipe of fillStandardOutput()
    int m_outWrite = -1; // its write end, until the monitor has it
    std::string m_piped; // read from it so far
    std::vector<int> m_closed;
    ipctest::Process m_process;
};

// The update server (python) serving a folder, plain or with TLS.
class UpdateServer {
public:
    // A server that did not start or wrote no port fails the test here;
    // listening() is then false.
    UpdateServer(const std::string &folder, const std::string &cert = "", const std::string &key = "");
    ~UpdateServer();
    // A test asserts it before it points a monitor at url().
    bool listening() const { return m_port > 0; }
    std::string url(const std::string &path) const;
    std::vector<std::string> requests() const;
    const std::string &folder() const { return m_folder; }

private:
    std::string m_folder;
    std::string m_log;
    std::string m_scheme;
    int m_port = 0;
    ipctest::Process m_process;
};

} // namespace monitortest
