/*
 * Runs a vorn-sim process for a test in a temporary root directory of its own. The constructor
 * spawns it and polls its control socket until it answers or the time runs out, so a test has to
 * check that it is ready before it goes on. Requests then go over that socket one line at a time,
 * while the output of the process collects in a log below the root. The destructor ends the
 * process first and removes the root afterwards.
 */
#include "simtest/SimProcess.hpp"

#include "sim/ControlClient.hpp"

#include "utilities/UniqueFd.hpp"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char **environ;

namespace simtest {

namespace {

std::string makeTempDir() {
    // mkdtemp writes the final name over the X's, so this has to be a writable array.
    char pattern[] = "/tmp/vorn-sim-test-XXXXXX";
    const char *dir = ::mkdtemp(pattern);
    if (!dir)
        throw std::runtime_error("mkdtemp failed");
    return dir;
}

} // namespace

TempDir::TempDir() : m_path(makeTempDir()) {}

TempDir::~TempDir() {
    // With an error code a failed removal is ignored; an exception leaving a destructor would end
    // the program.
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}

// The root is set in the test's own environment and reaches the child through environ, so with
// several objects the one built last decides it.
SimProcess::SimProcess(std::vector<std::string> arguments) : m_root(makeTempDir()) {
    ::setenv("ORVEX_ROOT", m_root.c_str(), 1);
    const char *binDir = std::getenv("ORVEX_BIN_DIR");
    std::string program = std::string(binDir ? binDir : ".") + "/vorn-sim";
    std::vector<std::string> args{program};
    args.insert(args.end(), arguments.begin(), arguments.end());
    // The pointers lead into the strings of args, which must stay unchanged until the spawn; the
    // list ends with a null pointer.
    std::vector<char *> argv;
    for (auto &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::string logPath = m_root + "/vorn-sim.log";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Has to follow the open: stderr becomes a copy of the new stdout, and both share one file
    // offset in the log.
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    int rc = ::posix_spawn(&m_pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        // No child exists, so stop() has nothing to signal.
        m_pid = -1;
        return;
    }
    // Up to three minutes: a loaded test machine starts a sanitized process
    // slowly (10 s were seen to run out on two busy cores, a minute on two
    // cores shared with a CPU load and three test processes).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(180);
    while (!m_ready && std::chrono::steady_clock::now() < deadline) {
        if (control("help").rfind("ok", 0) == 0) {
            m_ready = true;
            break;
        }
        int status;
        // A child that ended early is reaped here, and its pid forgotten so that stop() cannot
        // signal a later process with the same number.
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

SimProcess::~SimProcess() {
    stop();
    std::error_code ec;
    std::filesystem::remove_all(m_root, ec);
}

void SimProcess::stop() {
    if (m_pid <= 0)
        return;
    // A stopped simulator (a test's SIGSTOP) takes its SIGTERM once going
    // again. One that does not end within a minute (a sanitized exit on a
    // loaded machine takes seconds) is killed, and the log says so.
    ::kill(m_pid, SIGTERM);
    ::kill(m_pid, SIGCONT);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int status;
    // WNOHANG gives 0 while the child still runs; its pid or an error ends the loop.
    while (::waitpid(m_pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            std::fprintf(stderr, "vorn-sim (pid %d) did not end within 60 s of SIGTERM; killed\n", int(m_pid));
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    m_pid = -1;
    m_ready = false;
}

std::string SimProcess::control(const std::string &line) const {
    return sim::controlLine(m_root + "/var/run/vorn-sim.sock", line);
}

std::string SimProcess::logTail(int lines) const {
    std::ifstream log(m_root + "/vorn-sim.log");
    if (!log)
        return "(no log at " + m_root + "/vorn-sim.log)";
    std::deque<std::string> last;
    for (std::string line; std::getline(log, line);) {
        last.push_back(line);
        // A sliding window: with lines = 2, a log of a, b, c leaves b, c.
        if (static_cast<int>(last.size()) > lines)
            last.pop_front();
    }
    if (last.empty())
        return "(the log is empty)";
    std::string text;
    for (const std::string &line : last)
        text += line + "\n";
    return text;
}

// "ok 21" gives "21"; a plain "ok" and an error both give an empty string, so use control() to
// tell them apart.
std::string SimProcess::value(const std::string &line) const {
    std::string answer = control(line);
    if (answer == "ok")
        return "";
    return answer.rfind("ok ", 0) == 0 ? answer.substr(3) : "";
}

} // namespace simtest
