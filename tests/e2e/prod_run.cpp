#include "prod_run.hpp"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace prode2e {

namespace {

// Appends the call to the command log (as scripts/command-recorder does).
const char *const kRecord = R"sh(log=${ORVEX_COMMAND_LOG:-$(dirname "$0")/commands.log}
printf '%s' "$(basename "$0")" >> "$log"
for arg in "$@"; do printf ' %s' "$arg" >> "$log"; done
printf '\n' >> "$log"
)sh";

// Ends the run's children once the configured number of stop calls passed.
// Like an init script's stop, it returns once they are gone (ended and
// reaped by the namespace's first process), within a generous limit.
const char *const kStopChildren = R"sh(if [ "$1" = stop ] && [ -f "$ORVEX_ROOT/tmp/children.pids" ]; then
    rounds=$(cat "$ORVEX_ROOT/tmp/stop-rounds" 2>/dev/null || echo 1)
    if [ "$rounds" != never ]; then
        rounds=$((rounds - 1))
        echo "$rounds" > "$ORVEX_ROOT/tmp/stop-rounds"
        if [ "$rounds" -le 0 ]; then
            for pid in $(cat "$ORVEX_ROOT/tmp/children.pids"); do kill "$pid" 2>/dev/null; done
            for pid in $(cat "$ORVEX_ROOT/tmp/children.pids"); do
                tries=0
                while kill -0 "$pid" 2>/dev/null && [ $tries -lt 1200 ]; do sleep 0.05; tries=$((tries + 1)); done
            done
            rm -f "$ORVEX_ROOT/tmp/children.pids"
            echo 1 > "$ORVEX_ROOT/tmp/stop-rounds"
        fi
    fi
fi
)sh";

const char *const kStartTestApp = R"sh(if [ "$1" = start ]; then
    if [ -f "$ORVEX_ROOT/mnt/settings/saved.bin" ]; then cat "$ORVEX_ROOT/mnt/settings/saved.bin"; else printf '<none>'; fi >> "$ORVEX_ROOT/tmp/starts.log"
    printf '\n---\n' >> "$ORVEX_ROOT/tmp/starts.log"
    # The hub first: the application registers with it at start-up.
    if [ "$(readlink "$ORVEX_ROOT/bin/orvex-ipc")" != /bin/sleep ]; then
        rm -f "$ORVEX_ROOT/var/run/ipc.pid"
        (cd "$ORVEX_ROOT/bin" && exec ./orvex-ipc </dev/null >>"$ORVEX_ROOT/tmp/orvex-ipc.log" 2>&1) &
        echo $! >> "$ORVEX_ROOT/tmp/children.pids"
        tries=0
        while [ ! -f "$ORVEX_ROOT/var/run/ipc.pid" ] && [ $tries -lt 200 ]; do sleep 0.05; tries=$((tries + 1)); done
    fi
    (cd "$ORVEX_ROOT/bin" && exec ./hwtest_f 1000 </dev/null >>"$ORVEX_ROOT/tmp/hwtest_f.log" 2>&1) &
    echo $! >> "$ORVEX_ROOT/tmp/children.pids"
fi
)sh";

} // namespace

std::string env(const char *name) {
    const char *value = std::getenv(name);
    return value ? value : "";
}

std::string slurp(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void spit(const std::string &path, const std::string &content) {
    const fs::path parent = fs::path(path).parent_path();
    if (!parent.empty())
        fs::create_directories(parent);
    std::ofstream(path, std::ios::binary) << content;
}

bool exists(const std::string &path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0;
}

ProdRun::ProdRun(const std::string &name, const std::string &program, const std::string &root)
    : m_ownRoot(root.empty()), m_program(program) {
    // The run's own root is removed first: without the build's folder it
    // would be a folder at the host's top.
    if (root.empty() && env("ORVEX_TEST_BIN_DIR").empty())
        throw std::runtime_error("ORVEX_TEST_BIN_DIR is not set (the test runs under ctest)");
    m_root = root.empty() ? env("ORVEX_TEST_BIN_DIR") + "/prod-e2e/" + name : root;
    if (m_ownRoot)
        fs::remove_all(m_root);
    for (const char *dir :
         {"/prog", "/cmd", "/bin", "/proc", "/tmp", "/mnt/settings", "/var/lock", "/var/volatile", "/work", "/dev"})
        fs::create_directories(m_root + dir);
    fs::copy_file(env("ORVEX_BIN_DIR") + "/" + program, m_root + "/prog/" + program);
    spit(m_root + "/prog/orvexconfig.json", "{\"common\":{\"debugLogLevel\":\"debug\"}}");
    for (const char *child : {"hwtest_f", "vorn-f-app", "orvex-ipc"})
        if (!fs::exists(m_root + "/bin/" + child))
            fs::create_symlink("/bin/sleep", m_root + "/bin/" + child);
    setCommand("clear");
    setCommand("orvex-monitor-init.sh", kStopChildren);
    setCommand("orvex-start.sh", std::string(kStopChildren) + kStartTestApp);
}

ProdRun::~ProdRun() {
    if (m_pid > 0 && m_status < 0) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }
    if (m_master >= 0)
        close(m_master);
    if (!::testing::Test::HasFailure()) {
        std::error_code ec;
        if (m_ownRoot)
            fs::remove_all(m_root, ec);
    } else {
        std::fprintf(stderr, "program output:\n%s\n", m_output.c_str());
    }
}

void ProdRun::setCommand(const std::string &program, const std::string &script) {
    const std::string path = m_root + "/cmd/" + program;
    fs::remove(path);
    spit(path, "#!/bin/sh\n" + std::string(kRecord) + script);
    fs::permissions(path, fs::perms::owner_all);
}

void ProdRun::addUsbSticks(const std::vector<std::string> &names) {
    for (const std::string &name : names)
        fs::create_directories(m_root + "/media/" + name);
    for (const char *program : {"lsblk", "udevadm", "mount", "umount"}) {
        const std::string path = m_root + "/cmd/" + program;
        fs::remove(path);
        fs::create_symlink(env("ORVEX_BIN_DIR") + "/prod-standin", path);
    }
    fs::copy_file(m_root + "/prog/" + m_program, m_root + "/work/" + m_program, fs::copy_options::overwrite_existing);
}

void ProdRun::useRealProgram(const std::string &program) {
    const std::string link = m_root + "/bin/" + program;
    fs::remove(link);
    fs::create_symlink(env("ORVEX_BIN_DIR") + "/" + program, link);
}

void ProdRun::setStopRounds(const std::string &rounds) {
    spit(m_root + "/tmp/stop-rounds", rounds + "\n");
}

bool ProdRun::start(const std::vector<std::string> &arguments, const std::vector<std::string> &environment) {
    int slave = -1;
    if (openpty(&m_master, &slave, nullptr, nullptr, nullptr) != 0)
        return false;
    fcntl(m_master, F_SETFD, FD_CLOEXEC);
    // unshare mounts the namespace's /proc itself: mount(8) refuses a caller
    // that is not user 0 even with the capability (a HUB test's pool user).
    std::string setup = "set -e\n";
    // The program finds a child by its name, which the child carries only
    // once it runs its own program: until then it is a copy of this shell,
    // for as long as a loaded machine takes. So each child is waited for
    // until /proc names it (the kernel keeps 15 characters of the name); a
    // child that never gets there ends the run, named.
    for (const Child &child : m_children) {
        const std::string run = "\"$ORVEX_ROOT/bin/" + child.name + "\" 1000";
        const std::string pause =
            std::to_string(child.pauseMs / 1000) + "." + std::to_string(child.pauseMs % 1000 + 1000).substr(1);
        setup += (child.pauseMs > 0 ? "(sleep " + pause + "; exec " + run + ")" : run) +
                 " </dev/null >/dev/null 2>&1 &\n"
                 "pid=$!\n"
                 "echo $pid >> \"$ORVEX_ROOT/tmp/children.pids\"\n"
                 "tries=0\n"
                 "until { read -r comm < /proc/$pid/comm; } 2>/dev/null && [ \"$comm\" = '" +
                 child.name.substr(0, 15) +
                 "' ]; do\n"
                 "    tries=$((tries + 1))\n"
                 "    if [ $tries -gt 3000 ]; then echo 'the child " +
                 child.name +
                 " never ran' >&2; exit 125; fi\n"
                 "    sleep 0.02\n"
                 "done\n";
    }
    // The shell stays as the namespace's first process: it reaps the
    // children that the stand-ins leave behind once they are ended.
    setup += "\"$0\" \"$@\"";
    std::vector<std::string> argv = {"/usr/bin/unshare", "-p", "-f", "-m", "--propagation", "private",
                                     "--mount-proc=" + m_root + "/proc",
                                     // and /proc too, as the programs' own
                                     // leak check reads /proc/<its pid>
                                     "/usr/bin/unshare", "-m", "--propagation", "private", "--mount-proc", "/bin/sh",
                                     "-c", setup, m_root + "/prog/" + m_program};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    m_pid = fork();
    if (m_pid < 0)
        return false;
    if (m_pid == 0) {
        setsid();
        ioctl(slave, TIOCSCTTY, 0);
        // Ctrl-C reaches the whole foreground group: unshare and the
        // namespace's shell ignore it, the program has its own handler.
        signal(SIGINT, SIG_IGN);
        dup2(slave, 0);
        dup2(slave, 1);
        dup2(slave, 2);
        if (slave > 2)
            close(slave);
        setenv("ORVEX_ROOT", m_root.c_str(), 1);
        setenv("ORVEX_COMMAND_DIR", (m_root + "/cmd").c_str(), 1);
        setenv("ORVEX_COMMAND_LOG", (m_root + "/tmp/commands.log").c_str(), 1);
        setenv("ORVEX_PROD_STEPPED_WAITS", "1", 1);
        for (const std::string &entry : environment)
            putenv(strdup(entry.c_str()));
        if (chdir((m_root + "/work").c_str()) != 0)
            _exit(126);
        std::vector<char *> args;
        for (const std::string &arg : argv)
            args.push_back(const_cast<char *>(arg.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    close(slave);
    return true;
}

int ProdRun::runSecond(const std::vector<std::string> &arguments, std::string &output) {
    int out[2];
    if (pipe(out) != 0)
        return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        dup2(out[1], 2);
        close(out[0]);
        close(out[1]);
        const int null = open("/dev/null", O_RDONLY);
        dup2(null, 0);
        setenv("ORVEX_ROOT", m_root.c_str(), 1);
        setenv("ORVEX_COMMAND_DIR", (m_root + "/cmd").c_str(), 1);
        setenv("ORVEX_COMMAND_LOG", (m_root + "/tmp/commands.log").c_str(), 1);
        if (chdir((m_root + "/work").c_str()) != 0)
            _exit(126);
        const std::string program = m_root + "/prog/" + m_program;
        std::vector<char *> args{const_cast<char *>(program.c_str())};
        for (const std::string &arg : arguments)
            args.push_back(const_cast<char *>(arg.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    close(out[1]);
    // Its output up to its end, within two minutes (a sanitized program on a
    // loaded machine is slow; one that never ends is killed and named).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    char buffer[4096];
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd fd{out[0], POLLIN, 0};
        const int ready = left.count() <= 0 ? 0 : poll(&fd, 1, int(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready == 0) {
            ADD_FAILURE() << "the second " << m_program << " did not end within 120 s; killed";
            kill(pid, SIGKILL);
            break;
        }
        const ssize_t got = read(out[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        output.append(buffer, static_cast<size_t>(got));
    }
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void ProdRun::send(const std::string &keys) {
    (void)!write(m_master, keys.data(), keys.size());
}

bool ProdRun::pump(int waitMs) {
    pollfd fd{m_master, POLLIN, 0};
    if (poll(&fd, 1, waitMs) <= 0)
        return true;
    char buffer[4096];
    const ssize_t got = read(m_master, buffer, sizeof buffer);
    if (got <= 0)
        return false; // every holder of the terminal has closed it, and all it wrote was read
    // The terminal turns each line feed into CR LF; the texts are compared
    // as the program wrote them.
    for (ssize_t i = 0; i < got; ++i) {
        if (buffer[i] == '\n' && !m_output.empty() && m_output.back() == '\r')
            m_output.back() = '\n';
        else
            m_output += buffer[i];
    }
    return true;
}

int ProdRun::count(const std::string &text) const {
    int n = 0;
    for (size_t at = m_output.find(text); at != std::string::npos; at = m_output.find(text, at + 1))
        ++n;
    return n;
}

bool ProdRun::waitFor(const std::string &text, int limitMs) {
    return waitForCount(text, 1, limitMs);
}

bool ProdRun::waitForCount(const std::string &text, int n, int limitMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (count(text) < n) {
        if (std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << "no " << n << " x \"" << text << "\" in the output";
            return false;
        }
        pump(20);
    }
    return true;
}

std::vector<std::string> ProdRun::starts() const {
    std::vector<std::string> out;
    const std::string log = slurp(m_root + "/tmp/starts.log");
    size_t at = 0;
    for (size_t end = log.find("\n---\n"); end != std::string::npos; end = log.find("\n---\n", at)) {
        out.push_back(log.substr(at, end - at));
        at = end + 5;
    }
    return out;
}

int ProdRun::wait(int limitMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (m_status < 0) {
        int status = 0;
        if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            break;
        }
        if (std::chrono::steady_clock::now() > deadline)
            return -1;
        pump(20);
    }
    // What the program wrote last: the terminal hands it over after the
    // program ended, up to the end of the terminal (the program and the
    // namespace's processes were its only holders).
    const auto drained = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (pump(100)) {
        if (std::chrono::steady_clock::now() > drained) {
            ADD_FAILURE() << "the program's terminal stays open after its end";
            break;
        }
    }
    return m_status;
}

} // namespace prode2e
