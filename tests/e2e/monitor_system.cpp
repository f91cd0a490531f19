#include "monitor_system.hpp"

#include "e2e_support.hpp"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace monitortest {

std::string env(const char *name) {
    const char *value = std::getenv(name);
    return value ? value : "";
}

std::string slurp(const std::string &path) {
    return e2e::readFile(path);
}

void spit(const std::string &path, const std::string &content) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

int shell(const std::string &command) {
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

MonitorRun::MonitorRun(const std::string &name) {
    m_root = env("ORVEX_TEST_BIN_DIR") + "/monitor-e2e/" + name;
    fs::remove_all(m_root);
    for (const char *dir :
         {"/prog", "/cmd", "/usr/bin", "/opt", "/tmp", "/var/run", "/var/volatile", "/etc/orvex-monitor", "/mnt/data"})
        fs::create_directories(m_root + dir);
    m_log = m_root + "/monitor.log";
    // Linked (or copied) so that it reads the orvexconfig.json of this run.
    std::error_code ec;
    fs::create_hard_link(env("ORVEX_BIN_DIR") + "/orvex-monitor", m_root + "/prog/orvex-monitor", ec);
    if (ec)
        fs::copy_file(env("ORVEX_BIN_DIR") + "/orvex-monitor", m_root + "/prog/orvex-monitor");
    for (const char *program : {"killall", "reboot", "mount", "rootfs-update"})
        setCommand(program);
    fs::create_symlink("/usr/bin/mv", m_root + "/cmd/mv");
    setAppsFile("{\"release\":\"1.0.0\",\"orvexapps\":[]}");
}

MonitorRun::~MonitorRun() {
    if (m_process.pid() > 0) {
        m_process.signal(SIGTERM);
        if (m_process.wait(25000) < 0)
            m_process.stop();
    }
    if (!::testing::Test::HasFailure()) {
        std::error_code ec;
        fs::remove_all(m_root, ec);
    }
}

void MonitorRun::setAppsFile(const std::string &json) {
    spit(m_root + "/opt/orvexapps.json", json);
}

std::string MonitorRun::appEntry(const std::string &name, const std::string &arguments) {
    return "{\"filename\":\"" + name + "\",\"directory\":\"/usr/bin\",\"arguments\":\"" + arguments +
           "\",\"version\":\"1.0.0\"}";
}

void MonitorRun::installChild(const std::string &name) {
    fs::create_symlink(env("ORVEX_TEST_BIN_DIR") + "/monitor_test_child", m_root + "/usr/bin/" + name);
}

void MonitorRun::setCommand(const std::string &program, const std::string &script) {
    const std::string path = m_root + "/cmd/" + program;
    fs::remove(path);
    if (script.empty()) {
        fs::create_symlink(env("ORVEX_SOURCE_DIR") + "/scripts/command-recorder", path);
        return;
    }
    spit(path, "#!/bin/sh\n" + script + "\n");
    fs::permissions(path, fs::perms::owner_all);
}

bool MonitorRun::start(const std::string &setup) {
    spit(m_root + "/prog/orvexconfig.json",
         "{\"common\":{\"debugLogLevel\":\"debug\",\"update\":{\"baseUrl\":\"" + m_baseUrl + "\"}}}");
    const std::string program = m_root + "/prog/orvex-monitor";
    std::vector<std::string> argv{program};
    if (!setup.empty())
        argv = {"/usr/bin/unshare",
                "-m",
                "--propagation",
                "private",
                "/bin/sh",
                "-c",
                "set -e; " + setup + "\nexec " + program};
    const std::string root = m_root;
    return m_process.start(argv, m_log, [root] {
        setenv("ORVEX_ROOT", root.c_str(), 1);
        setenv("ORVEX_COMMAND_DIR", (root + "/cmd").c_str(), 1);
        setenv("ORVEX_COMMAND_LOG", (root + "/tmp/commands.log").c_str(), 1);
    });
}

bool MonitorRun::waitFor(const std::string &text, int limitMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (std::chrono::steady_clock::now() < deadline) {
        if (output().find(text) != std::string::npos)
            return true;
        std::this_thread::sleep_for(20ms);
    }
    ADD_FAILURE() << "no \"" << text << "\" in the monitor's output:\n" << output();
    return false;
}

bool MonitorRun::waitForFile(const std::string &devicePath, const std::string &content, int limitMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (std::chrono::steady_clock::now() < deadline) {
        if (slurp(m_root + devicePath) == content)
            return true;
        std::this_thread::sleep_for(20ms);
    }
    ADD_FAILURE() << devicePath << " holds \"" << slurp(m_root + devicePath) << "\", not \"" << content << "\"";
    return false;
}

int MonitorRun::count(const std::string &text) const {
    const std::string out = output();
    int n = 0;
    for (size_t at = out.find(text); at != std::string::npos; at = out.find(text, at + 1))
        ++n;
    return n;
}

pid_t MonitorRun::childPid(const std::string &name) const {
    const std::string text = slurp(m_root + "/tmp/" + name + ".pid");
    return text.empty() ? 0 : pid_t(std::stoi(text));
}

pid_t MonitorRun::waitChildPid(const std::string &name, pid_t other, int limitMs) const {
    for (int waited = 0; waited < limitMs; waited += 20) {
        const pid_t pid = childPid(name);
        if (pid != 0 && pid != other)
            return pid;
        std::this_thread::sleep_for(20ms);
    }
    return 0;
}

UpdateServer::UpdateServer(const std::string &folder, const std::string &cert, const std::string &key)
    : m_folder(folder), m_log(folder + ".log"), m_scheme(cert.empty() ? "http" : "https") {
    fs::remove_all(folder);
    fs::remove(m_log);
    fs::create_directories(folder);
    const std::string portFile = m_log + ".port";
    fs::remove(portFile);
    std::vector<std::string> argv{"/usr/bin/python3",
                                  env("ORVEX_SOURCE_DIR") + "/tests/e2e/monitor_update_server.py",
                                  "--root",
                                  folder,
                                  "--log",
                                  m_log,
                                  "--port-file",
                                  portFile};
    if (!cert.empty())
        argv.insert(argv.end(), {"--cert", cert, "--key", key});
    m_process.start(argv, m_log + ".out");
    // The server writes its port once it listens (the file appears whole).
    // Python's start-up on a loaded machine, or beside programs under an
    // emulator, takes seconds: a server that never told its port fails the
    // test here rather than sending the monitor to port 0.
    for (int i = 0; i < 6000 && !fs::exists(portFile); ++i)
        std::this_thread::sleep_for(10ms);
    m_port = std::atoi(slurp(portFile).c_str());
    if (m_port <= 0)
        ADD_FAILURE() << "the update server in " << folder << " wrote no port within 60 s, see " << m_log << ".out";
}

UpdateServer::~UpdateServer() {
    m_process.stop();
    if (!::testing::Test::HasFailure()) {
        std::error_code ec;
        fs::remove_all(m_folder, ec);
        for (const char *suffix : {"", ".port", ".out"})
            fs::remove(m_log + suffix, ec);
    }
}

std::string UpdateServer::url(const std::string &path) const {
    return m_scheme + "://127.0.0.1:" + std::to_string(m_port) + path;
}

std::vector<std::string> UpdateServer::requests() const {
    std::vector<std::string> out;
    std::istringstream in(slurp(m_log));
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

} // namespace monitortest
