/*
 * Gives a test its own device root on disk, starts the monitor there as a real child process and
 * watches it from outside. Test and monitor exchange state through files below that root (apps
 * file, configuration, log, child pid files, recorded commands), so the waiting methods poll by
 * reading files again until a deadline. Settings such as log level, base address, closed
 * descriptors and the full output pipe take effect in start(), so they must be made before it. A
 * Python update server is run in the same way, with its port and request log passed back in files.
 * The destructors end the processes and keep the folders once the test has failed.
 */
#include "monitor_system.hpp"

#include "e2e_support.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <unistd.h>
#include <utility>

#include "utilities/UniqueFd.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace monitortest {

// An unset variable and an empty one both give "", so callers need one check; building a
// std::string from the null pointer itself would be undefined.
std::string env(const char *name) {
    const char *value = std::getenv(name);
    return value ? value : "";
}

std::string runsDir() {
    const std::string bin = env("ORVEX_TEST_BIN_DIR");
    if (bin.empty())
        throw std::runtime_error("ORVEX_TEST_BIN_DIR is not set (the test runs under ctest)");
    return bin + "/monitor-e2e";
}

std::string slurp(const std::string &path) {
    return e2e::readFile(path);
}

void spit(const std::string &path, const std::string &content) {
    fs::create_directories(fs::path(path).parent_path());
    // The temporary stream truncates the old content and is closed at the end of the statement, so
    // a process started next reads the new text in full.
    std::ofstream(path, std::ios::binary) << content;
}

int shell(const std::string &command) {
    const int status = std::system(command.c_str());
    // The exit code is valid only after a normal exit; a shell ended by a signal, or a failed
    // system() call, gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

namespace {

// Starts argv as process and waits until its child has replaced this program
// (the exec closed the child's copy of a close-on-exec pipe, or the child
// ended). A child that never gets there fails the test by name: a fork from a
// program with several threads under qemu-user can leave the child stuck on a
// lock of the emulator that another thread held at the fork, before it runs
// any of the child's code. Such a child writes no output and ends on no signal
// but KILL.
bool startAndConfirmExec(ipctest::Process &process, const std::vector<std::string> &argv, const std::string &logFile,
                         const std::function<void()> &beforeExec, const std::string &what) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "no pipe for " << what << ": " << std::strerror(errno);
        return false;
    }
    orvex::UniqueFd execGate(ends[0]);
    orvex::UniqueFd childCopy(ends[1]);
    if (!process.start(argv, logFile, beforeExec)) {
        ADD_FAILURE() << what << " did not start: " << std::strerror(errno);
        return false;
    }
    // The parent's own write end has to go too: while it is open the pipe never hangs up, and the
    // poll below would run its full 60 s even after a good exec.
    childCopy.reset();
    // Bounds only a run that went wrong; an exec under load takes well below it.
    constexpr int kExecLimitMs = 60000;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kExecLimitMs);
    for (;;) {
        // Worked out anew in each round, so that an interrupted poll continues with the time left
        // instead of starting the limit again.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd closed{execGate.get(), POLLIN, 0};
        const int ready = left.count() > 0 ? poll(&closed, 1, int(left.count())) : 0;
        if (ready < 0 && errno == EINTR)
            continue;
        // Nobody writes to this pipe, so an event means the last write end was closed. That is the
        // exec or the child's death; true does not tell which.
        if (ready > 0)
            return true;
        ADD_FAILURE() << what << " (pid " << process.pid() << ") did not reach its exec within " << kExecLimitMs / 1000
                      << " s: the forked child is stuck before running any of its own code";
        return false;
    }
}

} // namespace

MonitorRun::MonitorRun(const std::string &name) {
    m_root = runsDir() + "/" + name;
    // A failed test leaves its folder behind, and the links made below throw when their names
    // already exist.
    fs::remove_all(m_root);
    for (const char *dir :
         {"/prog", "/cmd", "/usr/bin", "/opt", "/tmp", "/var/run", "/var/volatile", "/etc/orvex-monitor", "/mnt/data"})
        fs::create_directories(m_root + dir);
    m_log = m_root + "/monitor.log";
    // Linked (or copied) so that it reads the orvexconfig.json of this run.
    std::error_code ec;
    // A hard link cannot cross file systems; the error code keeps that from throwing, and the copy
    // takes over. A failure of the copy does throw.
    fs::create_hard_link(env("ORVEX_BIN_DIR") + "/orvex-monitor", m_root + "/prog/orvex-monitor", ec);
    if (ec)
        fs::copy_file(env("ORVEX_BIN_DIR") + "/orvex-monitor", m_root + "/prog/orvex-monitor");
    for (const char *program : {"killall", "reboot", "mount", "rootfs-update"})
        setCommand(program);
    fs::create_symlink("/usr/bin/mv", m_root + "/cmd/mv");
    setAppsFile("{\"release\":\"1.0.0\",\"orvexapps\":[]}");
}

MonitorRun::~MonitorRun() {
    // SIGTERM comes first so that the monitor can end the programs it supervises; it gets 25 s
    // before stop() is used.
    if (m_process.pid() > 0) {
        m_process.signal(SIGTERM);
        if (m_process.wait(25000) < 0)
            m_process.stop();
    }
    // The write end is still open here only when the pipe was filled but start() never got to hand
    // it over.
    for (const int fd : {m_outRead, m_outWrite})
        if (fd >= 0)
            close(fd);
    // HasFailure() covers the whole current test, so a run that went well also keeps its folder if
    // something else in the test failed before. The error code keeps the removal from throwing out
    // of a destructor.
    if (!::testing::Test::HasFailure()) {
        std::error_code ec;
        fs::remove_all(m_root, ec);
    }
}

void MonitorRun::setAppsFile(const std::string &json) {
    spit(m_root + "/opt/orvexapps.json", json);
}

// Both texts go into the JSON unescaped, so a quote or backslash in them would change the entry.
// The directory is the one installChild() fills, as the device sees it.
std::string MonitorRun::appEntry(const std::string &name, const std::string &arguments) {
    return "{\"filename\":\"" + name + "\",\"directory\":\"/usr/bin\",\"arguments\":\"" + arguments +
           "\",\"version\":\"1.0.0\"}";
}

void MonitorRun::installChild(const std::string &name) {
    fs::create_symlink(env("ORVEX_TEST_BIN_DIR") + "/monitor_test_child", m_root + "/usr/bin/" + name);
}

void MonitorRun::setCommand(const std::string &program, const std::string &script) {
    const std::string path = m_root + "/cmd/" + program;
    // The old entry may be a link to the shared recorder script. Without removing it first, spit()
    // would write through the link and overwrite that script in the source tree.
    fs::remove(path);
    if (script.empty()) {
        fs::create_symlink(env("ORVEX_SOURCE_DIR") + "/scripts/command-recorder", path);
        return;
    }
    spit(path, "#!/bin/sh\n" + script + "\n");
    fs::permissions(path, fs::perms::owner_all);
}

void MonitorRun::fillStandardOutput() {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "no pipe: " << std::strerror(errno);
        return;
    }
    m_outRead = ends[0];
    m_outWrite = ends[1];
    // One page: a few lines fill it.
    fcntl(m_outWrite, F_SETPIPE_SZ, 4096);
    // Non-blocking while filling, so that the write to a full pipe fails and ends the loop instead
    // of hanging the test. With a 4096-byte pipe, eight fillers of 512 bytes fit and the ninth
    // write fails.
    fcntl(m_outWrite, F_SETFL, O_NONBLOCK);
    const std::string filler(512, '.');
    while (write(m_outWrite, filler.data(), filler.size()) > 0) {
    }
    // The monitor gets it blocking, as a shell's pipe is.
    fcntl(m_outWrite, F_SETFL, 0);
    // Lets readOutput() drain what is there and return to its deadline check when the pipe is
    // empty.
    fcntl(m_outRead, F_SETFL, O_NONBLOCK);
}

// The text read is gathered in m_piped across calls, so a match may span two chunks or come from
// an earlier call. The result begins with the filler dots; the failure message skips them, clamped
// to the size in case there is nothing but dots.
std::string MonitorRun::readOutput(const std::string &text, int limitMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    char chunk[4096];
    for (;;) {
        for (ssize_t n; (n = read(m_outRead, chunk, sizeof chunk)) > 0;)
            m_piped.append(chunk, size_t(n));
        if (m_piped.find(text) != std::string::npos)
            return m_piped;
        if (std::chrono::steady_clock::now() >= deadline)
            break;
        pollfd ready{m_outRead, POLLIN, 0};
        poll(&ready, 1, 100);
    }
    // Without the test's filler.
    ADD_FAILURE() << "no \"" << text << "\" on the monitor's standard output:\n"
                  << m_piped.substr(std::min(m_piped.size(), m_piped.find_first_not_of('.')));
    return m_piped;
}

bool MonitorRun::start(const std::string &setup) {
    spit(m_root + "/prog/orvexconfig.json",
         "{\"common\":{\"debugLogLevel\":\"" + m_logLevel + "\",\"update\":{\"baseUrl\":\"" + m_baseUrl + "\"}}}");
    const std::string program = m_root + "/prog/orvex-monitor";
    std::vector<std::string> argv{program};
    // Mounts made by setup stay in the private namespace. A failing setup command ends the shell
    // before the monitor runs, and exec lets the monitor keep the shell's pid, so pid() and
    // signal() reach it. With setup, the confirmed exec is that of unshare, so a true result says
    // nothing about setup itself.
    if (!setup.empty())
        argv = {"/usr/bin/unshare",
                "-m",
                "--propagation",
                "private",
                "/bin/sh",
                "-c",
                "set -e; " + setup + "\nexec " + program};
    // Made before the fork: the child only sets them.
    const std::string root = m_root;
    const std::string commandDir = m_root + "/cmd";
    const std::string commandLog = m_root + "/tmp/commands.log";
    const int output = m_outWrite;
    const std::vector<int> closed = m_closed;
    const bool started = startAndConfirmExec(
        m_process, argv, m_log,
        [&] {
            // The duplicate does not inherit close-on-exec, so it survives the exec while the
            // original descriptor closes. It comes before the closing loop, so a standard output
            // listed there ends up closed.
            if (output >= 0)
                dup2(output, STDOUT_FILENO);
            for (const int fd : closed)
                close(fd);
            setenv("ORVEX_ROOT", root.c_str(), 1);
            setenv("ORVEX_COMMAND_DIR", commandDir.c_str(), 1);
            setenv("ORVEX_COMMAND_LOG", commandLog.c_str(), 1);
        },
        "the monitor " + m_root);
    // The test must not remain a writer, or its read end would never see the end of the output.
    // The exchange to -1 keeps the destructor from closing the number again.
    if (m_outWrite >= 0)
        close(std::exchange(m_outWrite, -1));
    return started;
}

// Searches the whole log from its start, so a line written before the call counts at once; a
// repeat of an earlier line cannot be awaited this way.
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
    // Moves on by one character, so overlapping matches count: "aa" is found twice in "aaa".
    for (size_t at = out.find(text); at != std::string::npos; at = out.find(text, at + 1))
        ++n;
    return n;
}

pid_t MonitorRun::childPid(const std::string &name) const {
    const std::string text = slurp(m_root + "/tmp/" + name + ".pid");
    return text.empty() ? 0 : pid_t(std::stoi(text));
}

// After a restart the pid file can still hold the old pid; passing that as other waits for a
// different one. The limit counts only the sleeps (30000 ms is 1500 rounds of 20 ms), and running
// out returns 0 without failing the test.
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
    // A port file left from an earlier run would end the wait below at once with a stale port.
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
    if (!startAndConfirmExec(m_process, argv, m_log + ".out", {}, "the update server in " + folder))
        return;
    // The server writes its port once it listens (the file appears whole).
    // Python's start-up on a loaded machine, or beside programs under an
    // emulator, takes seconds: a server that never told its port fails the
    // test here, and listening() keeps the test from sending a monitor to
    // port 0.
    for (int i = 0; i < 6000 && !fs::exists(portFile); ++i)
        std::this_thread::sleep_for(10ms);
    // A missing or empty port file gives 0 here, which is reported as a failure and makes
    // listening() false.
    m_port = std::atoi(slurp(portFile).c_str());
    if (m_port <= 0)
        ADD_FAILURE() << "the update server in " << folder << " wrote no port within 60 s, see " << m_log << ".out";
}

UpdateServer::~UpdateServer() {
    m_process.stop();
    if (!::testing::Test::HasFailure()) {
        std::error_code ec;
        fs::remove_all(m_folder, ec);
        // The empty suffix stands for the request log itself; these files lie beside the served
        // folder, so removing the folder does not take them along.
        for (const char *suffix : {"", ".port", ".out"})
            fs::remove(m_log + suffix, ec);
    }
}

std::string UpdateServer::url(const std::string &path) const {
    return m_scheme + "://127.0.0.1:" + std::to_string(m_port) + path;
}

// Reads the log anew at each call, one entry per line in the order written, so a later call can
// return more.
std::vector<std::string> UpdateServer::requests() const {
    std::vector<std::string> out;
    std::istringstream in(slurp(m_log));
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

} // namespace monitortest
