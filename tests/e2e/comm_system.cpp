#include "comm_system.hpp"
#include "e2e_support.hpp"
#include "sim/ControlClient.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "utilities/CommandRunner.hpp"

extern char **environ;

namespace commtest {

namespace fs = std::filesystem;

namespace {

std::string env(const char *name) {
    const char *v = std::getenv(name);
    return v ? v : "";
}

void writeFile(const std::string &path, const std::string &text) {
    std::ofstream out(path);
    out << text;
}

SerialPair openSerial() {
    SerialPair p;
    char name[128] = {};
    if (openpty(&p.master, &p.slaveFd, name, nullptr, nullptr) != 0)
        return p;
    termios tio{};
    tcgetattr(p.master, &tio);
    cfmakeraw(&tio);
    tcsetattr(p.master, TCSANOW, &tio);
    p.slave = name;
    return p;
}

// The threads whose missed start ends the device application's start-up
// (its steps in firmware/app/startup), by the thread wrapper's names, with
// the failure lines the start-up writes after the wrapper's time-out; the
// last of them ends it (exit status 1). The other threads' failed starts
// are only logged and the start-up goes on: Usrdai, Time, Dante, Handle
// properties, Rotary, and the screen threads, whose time-out line has no
// thread name. The test application installs no logger, so it writes no
// time-out line at all.
struct EndingThread {
    const char *name;
    std::vector<const char *> lines;
};
const std::array<EndingThread, 9> kEndingThreads = {{
    {"IPC sender", {"Thread IPC listener not running", "Thread IPC sender not running", "Can not init ipc comm"}},
    {"IPC listener", {"Thread IPC listener not running", "Can not init ipc comm"}},
    {"Audio", {"Can not init audio"}},
    {"Handle pin", {"thrdHandlePin creation failure", "Can not init pincode"}},
    {"Paging", {"Can not init paging"}},
    {"Prio", {"Can not init prio"}},
    {"Usrmain", {"Can not start monitoring thread", "Can not start usrmain thread"}},
    {"Handle ip", {"thrdHandleIp creation failure", "thrdHandleIp creation failure", "Can not start network thread"}},
    {"Update", {"Can not start update thread"}},
}};

// The threads whose missed start the start-up only logs and that start
// before one of the above, with the start-up's own failure lines for them;
// a screen thread's time-out (kScreenTimeOut) names no thread.
const std::array<EndingThread, 3> kLoggedThreads = {{
    {"Usrdai", {"Can not start Usrdai thread"}},
    {"Time", {"Can not start Time thread"}},
    {"Rotary", {" Can not create thread Rotary"}},
}};
constexpr const char kScreenTimeOut[] = " Timeout waiting for thread to start";

// The failure lines the settings' restore writes itself, as fnmatch(3)
// patterns, between the start-up's "settings_restore" and
// "settings_refresh": the choice of file (settings_chooseFile), the read
// and replay of the chosen file (properties_restoreSettings), and the
// start-up's step (stepRestore). The log line names no writer, so a line
// counts as the restore's by its text alone; a text that other threads
// write too (errno's) counts only where it directly follows the restore's
// line it belongs to (after), and an assertion of the replay is not
// admitted at all: it is a fault to look at, not a file to fall back from.
struct RestoreLine {
    const char *pattern;
    const char *after = nullptr;
};
constexpr const char kOverrideDamaged[] =
    "*/mnt/settings/vorn.load damaged (* bytes, * whole records), not loaded; kept as */mnt/settings/vorn.load.bad";
const std::array<RestoreLine, 11> kRestoreLines = {{
    // An override that is not whole, set aside, and why it stayed.
    {kOverrideDamaged},
    {"errno: \\[*\\] *", kOverrideDamaged},
    // The chosen file (override, settings file or backup copy): missing at a
    // first start, too large, unreadable; a record the replay refuses; the
    // replay's result.
    {"can not open */mnt/settings/vorn.*"},
    {"*/mnt/settings/vorn.* too large (* bytes)"},
    {"allocating backup memory failed"},
    {"read file */mnt/settings/vorn.* failed"},
    {"time server refused: only an IPv4 address or a host name of letters, digits, dots and hyphens"},
    {"Restoring properties failed *"},
    // The step's result, and the defaults in place of a file that gave none.
    {"settings_restore *"},
    {"settings_setDefault *"},
    {"Fail to load settings"},
}};

bool matches(const char *pattern, const std::string &text) {
    return fnmatch(pattern, text.c_str(), 0) == 0;
}

// Whether text is the restore's own, given the failure line the restore
// window held before it (empty: none).
bool restoreLine(const std::string &text, const std::string &before) {
    return std::any_of(kRestoreLines.begin(), kRestoreLines.end(), [&](const RestoreLine &own) {
        return matches(own.pattern, text) && (own.after == nullptr || matches(own.after, before));
    });
}

constexpr const char kTimeOut[] = ": Timeout waiting for thread to start";
constexpr const char kCleanUp[] = ": clean-up did not run, mutex kept";

// What a crash leaves in the output: the application's fault handler
// ("Segmentation fault occurred. Delaying app pid <pid>", and the test
// application's "App Segmentation fault occurred"; the handler sleeps, then
// ends the process with exit status 1, the start-up's own failure exit),
// and the last words of the C and C++ run-times before they abort.
const std::array<const char *, 5> kCrashTexts = {
    "Segmentation fault occurred", "terminate called", "stack smashing detected", "Fatal glibc error", "Assertion `",
};

// A line of the application's logger ("-vorn- [E]: text"): its level letter
// and its text without the trailing blanks; level 0 for any other line.
struct LogLine {
    char level = 0;
    std::string text;
};

LogLine logLine(const std::string &line) {
    static const std::string prefix = "-vorn- [";
    if (line.rfind(prefix, 0) != 0 || line.size() < prefix.size() + 3 || line.compare(prefix.size() + 1, 3, "]: ") != 0)
        return {};
    std::string text = line.substr(prefix.size() + 4);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.pop_back();
    return {line[prefix.size()], text};
}

// Emergency, alert, critical, error: the levels of a failure.
bool failureLevel(char level) {
    return level == 'S' || level == 'A' || level == 'C' || level == 'E';
}

std::string endOf(int status) {
    if (WIFSIGNALED(status))
        return "signal " + std::to_string(WTERMSIG(status)) + " (" + strsignal(WTERMSIG(status)) + ")";
    return "exit status " + std::to_string(WEXITSTATUS(status));
}

// Without a program's own (setDefaultReports): both on stderr.
Reports &defaultReports() {
    static Reports reports{
        [](const std::string &failure) { std::fprintf(stderr, "CommSystem: %s\n", failure.c_str()); },
        [](const std::string &why) { std::fprintf(stderr, "CommSystem: second start: %s\n", why.c_str()); },
    };
    return reports;
}

} // namespace

void setDefaultReports(Reports reports) {
    defaultReports() = std::move(reports);
}

StartUpEnd startUpEnd(int status, const std::string &output) {
    if (output.find("Sanitizer") != std::string::npos || output.find("runtime error:") != std::string::npos)
        return {false, "it wrote a sanitizer report (" + endOf(status) + ")"};
    std::vector<std::string> lines;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    for (const std::string &line : lines)
        for (const char *crash : kCrashTexts)
            if (line.find(crash) != std::string::npos)
                return {false, "it crashed (" + endOf(status) + "): " + line};
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 1)
        return {false, "it ended with " + endOf(status) + ", not the start-up's failure exit (exit status 1)"};
    // The name of the thread whose wrapper time-out the line is, or of the
    // thread the wrapper could not clean up after it; false for any other line.
    auto threadLine = [](const LogLine &line, const char *suffix, std::string *name) {
        const size_t length = std::strlen(suffix);
        if (line.level != 'E' || line.text.size() < 7 + length || line.text.rfind("Thread ", 0) != 0 ||
            line.text.compare(line.text.size() - length, std::string::npos, suffix) != 0)
            return false;
        *name = line.text.substr(7, line.text.size() - length - 7);
        return true;
    };
    // The last time-out of a thread the wrapper started, and the thread.
    size_t at = lines.size();
    const EndingThread *thread = nullptr;
    std::string name;
    for (size_t i = lines.size(); i-- > 0;) {
        if (!threadLine(logLine(lines[i]), kTimeOut, &name))
            continue;
        at = i;
        for (const EndingThread &t : kEndingThreads)
            if (name == t.name)
                thread = &t;
        break;
    }
    if (at == lines.size()) {
        std::string last = "none";
        for (size_t i = lines.size(); i-- > 0 && last == "none";)
            if (failureLevel(logLine(lines[i]).level))
                last = lines[i];
        return {false, "its last failure is no thread wrapper's time-out: " + last};
    }
    if (thread == nullptr)
        return {false, "thread " + name + "'s time-out is only logged, and the start-up ended later"};
    // A cancelled thread that is only late runs its clean-up at its first
    // cancellation point (its first log line, its sleep), within the
    // wrapper's five seconds; one that did not is stuck where it cannot be
    // cancelled (a lock it waits for), wherever that line stands.
    for (const std::string &text : lines) {
        std::string stuck;
        if (threadLine(logLine(text), kCleanUp, &stuck))
            return {false, "thread " + stuck + " never ran its clean-up after it was cancelled, a hang: " + text};
    }
    // Before the time-out: besides lines below the failure levels only the
    // start-up's own. Those the settings' restore writes (kRestoreLines),
    // within its window from "settings_restore" to the "settings_refresh"
    // after it, reporting a settings file that is missing (a first start)
    // or damaged and falling back on the backup copy or the defaults; other
    // threads go on meanwhile, and a failure of theirs there is no less one.
    // And those of other late threads, whose missed start the start-up only
    // logs.
    bool restoring = false;
    std::string restoreBefore; // the window's last failure line
    for (size_t i = 0; i < at; ++i) {
        const LogLine line = logLine(lines[i]);
        if (line.level == 'N' && (line.text == "settings_restore" || line.text == "settings_refresh")) {
            restoring = line.text == "settings_restore";
            restoreBefore.clear();
        }
        if (!failureLevel(line.level))
            continue;
        std::string late;
        bool own = restoring && restoreLine(line.text, restoreBefore);
        if (restoring)
            restoreBefore = line.text;
        own = own || line.text == kScreenTimeOut;
        for (const EndingThread &t : kLoggedThreads) {
            own = own || (threadLine(line, kTimeOut, &late) && late == t.name);
            for (const char *text : t.lines)
                own = own || line.text == text;
        }
        if (!own)
            return {false, "before thread " + name + "'s time-out it wrote: " + lines[i]};
    }
    // After the time-out: the start-up's own lines for the thread, in
    // order; besides them only lines below the failure levels (other
    // threads go on).
    size_t next = 0;
    for (size_t i = at + 1; i < lines.size(); ++i) {
        const LogLine line = logLine(lines[i]);
        if (lines[i].find_first_not_of(" \t\r") == std::string::npos || (line.level != 0 && !failureLevel(line.level)))
            continue;
        if (failureLevel(line.level) && next < thread->lines.size() && line.text == thread->lines[next]) {
            ++next;
            continue;
        }
        return {false, "after thread " + name + "'s time-out it wrote: " + lines[i]};
    }
    if (next < thread->lines.size())
        return {false,
                "after thread " + name + "'s time-out its start-up did not end with \"" + thread->lines.back() + "\""};
    return {true, "thread " + name + " did not start within the thread wrapper's second, and its start-up ended (\"" +
                      std::string(thread->lines.back()) + "\", exit status 1)"};
}

CommSystem::CommSystem(Options options) : m_options(options) {
    static std::atomic<int> counter{0};
    std::string tag = std::to_string(getpid() % 100000) + "x" + std::to_string(counter++);
    m_ns = "oc" + tag + "s";
    m_peerNs = "oc" + tag + "p";
    m_vethA = "oc" + tag + "a";
    // Interface names are per namespace: the device's end is its "eth0".
    m_vethB = m_options.device ? "eth0" : "oc" + tag + "b";
    char dir[] = "/tmp/comm-e2e.XXXXXX";
    if (!mkdtemp(dir))
        return;
    if (!m_options.closedParent) {
        m_root = dir;
        return;
    }
    // Made by this process (perhaps of a pool user): given to root.
    m_closed = dir;
    const std::string root = m_closed + "/root";
    if (::chown(dir, 0, 0) == 0 && ::chmod(dir, 0700) == 0 && ::mkdir(root.c_str(), 0755) == 0)
        m_root = root;
}

bool CommSystem::ip(const std::vector<std::string> &args, bool serviceSide) {
    std::vector<std::string> argv = {"ip", "-n", serviceSide ? m_ns : m_peerNs};
    argv.insert(argv.end(), args.begin(), args.end());
    return orvex::CommandRunner().run(argv).ok();
}

void CommSystem::setPeerLink(bool up) {
    ip({"link", "set", m_vethA, up ? "up" : "down"}, false);
}

pid_t CommSystem::spawn(const std::vector<std::string> &argv, const std::string &log, bool append,
                        const std::vector<std::string> &environment) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | (append ? O_APPEND : O_TRUNC),
                                     0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<char *> args;
    for (auto &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    // The children of a device run send system programs to the stand-ins;
    // the test process itself keeps the real ones (ip netns del).
    std::vector<std::string> extra = environment;
    if (m_options.device) {
        extra.push_back("ORVEX_COMMAND_DIR=" + m_root + "/standins");
        extra.push_back("ORVEX_COMMAND_LOG=" + m_root + "/var/log/commands.log");
    }
    std::vector<char *> envp;
    for (char **e = environ; *e; ++e)
        envp.push_back(*e);
    for (auto &e : extra)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, args.data(), envp.data()) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

pid_t CommSystem::spawnService(const std::string &program, bool append) {
    std::vector<std::string> argv = {env("ORVEX_BIN_DIR") + "/" + program};
    if (program == "orvex-eventhandler")
        argv.insert(argv.end(), {"-m", "1"}); // log to the console
    else if (program == "orvex-voicefileplayer")
        argv.insert(argv.end(), {"-a", "null"}); // no sound card: ALSA's null device
    return spawn(argv, m_root + "/" + program + ".log", append);
}

bool CommSystem::restartService(const std::string &program) {
    for (size_t i = 0; i < m_options.services.size(); ++i) {
        if (m_options.services[i] != program)
            continue;
        pid_t &pid = m_services[i];
        kill(pid, SIGTERM);
        int status = 0;
        auto deadline = Clock::now() + 10s;
        while (waitpid(pid, &status, WNOHANG) != pid) {
            if (Clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(10ms);
        }
        pid = spawnService(program, true);
        return pid > 0;
    }
    return false;
}

std::string CommSystem::logOf(const std::string &program) const {
    return e2e::readFile(m_root + "/" + program + ".log");
}

bool CommSystem::start() {
    orvex::CommandRunner run;
    auto ok = [&](std::vector<std::string> argv) { return run.run(argv).ok(); };
    if (m_root.empty() || !ok({"ip", "netns", "add", m_ns}) || !ok({"ip", "netns", "add", m_peerNs}))
        return false;
    if (!ok({"ip", "link", "add", m_vethA, "netns", m_peerNs, "type", "veth", "peer", "name", m_vethB, "netns", m_ns}))
        return false;
    ip({"link", "set", m_vethA, "up"}, false);
    if (m_options.device)
        ip({"link", "set", m_vethB, "address", kDeviceMac});
    ip({"link", "set", "lo", "up"});
    ip({"link", "set", m_vethB, "up"});
    ip({"addr", "add", std::string(kServiceIp) + "/24", "dev", m_vethB});
    ip({"route", "add", "default", "via", "10.77.0.1"});

    m_originalNs = open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
    int target = open(("/var/run/netns/" + m_ns).c_str(), O_RDONLY | O_CLOEXEC);
    if (target < 0 || setns(target, CLONE_NEWNET) != 0)
        return false;
    close(target);

    const bool modelU = m_options.model == Options::Model::U;
    // Model U's application writes the board-type file itself.
    if (m_options.device &&
        !ok(modelU ? std::vector<std::string>{env("ORVEX_SOURCE_DIR") + "/scripts/device-root", "--without-board-type",
                                              m_root}
                   : std::vector<std::string>{env("ORVEX_SOURCE_DIR") + "/scripts/device-root", m_root}))
        return false;
    for (const char *d : {"/var/run", "/var/volatile", "/bin", "/dev", "/mnt/settings"})
        fs::create_directories(m_root + d);
    if (m_options.device && m_prepare)
        m_prepare(m_root);
    if (m_options.identity && !m_options.device)
        writeFile(m_root + "/var/volatile/orvexid.json", R"({"device":"vorn-f"})");
    std::string uart;
    if (m_options.rs232) {
        rs232 = openSerial();
        fs::create_symlink(rs232.slave, m_root + "/dev/ttyRS232");
        uart += R"("rs232":{"device":"/dev/ttyRS232","default_baudrate":"115200"})";
    }
    if (m_options.rs485) {
        rs485 = openSerial();
        fs::create_symlink(rs485.slave, m_root + "/dev/ttyRS485");
        std::string pin =
            m_options.rs485Pin ? R"(,"data_enable":{"kind":"gpio","pin":"5","dev":"/dev/gpiochip2"})" : "";
        uart += std::string(uart.empty() ? "" : ",") +
                R"("rs485":{"device":"/dev/ttyRS485","default_baudrate":"19200")" + pin + "}";
    }
    std::string bin = env("ORVEX_BIN_DIR");
    fs::copy_file(bin + "/orvex-communication", m_root + "/bin/orvex-communication");
    writeFile(m_root + "/bin/orvexconfig.json", R"({"common":{"debugLogLevel":"debug"},")" +
                                                    std::string(modelU ? "vorn-u" : "vorn-f") + R"(":{"uart":{)" +
                                                    uart + "}}}");
    setenv("ORVEX_ROOT", m_root.c_str(), 1);

    if (m_options.rs485Pin || m_options.device) {
        std::vector<std::string> simArgs = {bin + "/vorn-sim", "--mac", kDeviceMac};
        if (modelU)
            simArgs.insert(simArgs.end(), {"--board-type", "U", "--io-board-type", "2", "--dante-channels", "32"});
        simArgs.insert(simArgs.end(), m_options.simArguments.begin(), m_options.simArguments.end());
        m_sim = spawn(simArgs, m_root + "/sim.log");
        // The board is there once its control socket is; a simulator that
        // ended first fails the start.
        if (m_sim < 0 ||
            !e2e::waitUntil([&] { return fs::exists(m_root + "/var/run/vorn-sim.sock") || exited(m_sim); },
                            kStartLimit) ||
            exited(m_sim))
            return false;
    }
    // The per-user queue memory holds one hub at a time: while a hub of some
    // other run of the same user holds it (a run without a user id of its
    // own), ours cannot create its queues. Wait for it to go.
    // The hub writes its pid file once its queues exist, or ends.
    for (int attempt = 0;; ++attempt) {
        m_hub = spawn({bin + "/orvex-ipc"}, m_root + "/ipc.log");
        if (m_hub < 0 ||
            !e2e::waitUntil([&] { return fs::exists(m_root + "/var/run/ipc.pid") || exited(m_hub); }, kStartLimit))
            return false;
        if (!exited(m_hub))
            break;
        if (e2e::readFile(m_root + "/ipc.log").find("couldn't create mq") == std::string::npos)
            return false;
        stop(m_hub);
        fs::remove(m_root + "/var/run/ipc.pid");
        if (attempt == 120)
            return false;
        std::this_thread::sleep_for(1s);
    }
    if (m_options.device) {
        if (m_beforeApp && !m_beforeApp())
            return false;
        if (!startApp())
            return false;
        if (!m_options.communication)
            return m_ok =
                       !m_options.waitForMainloop ||
                       waitAppStarting([&] { return appRunLog().find("Start mainloop") != std::string::npos; }, 300s);
        // The service waits 3 s for the identity the application writes
        // after its first second; on a loaded machine it starts once the file is there.
        if (!waitAppStarting([&] { return fs::exists(m_root + "/var/volatile/orvexid.json"); }, kStartLimit))
            return false;
    } else if (!m_options.responder.empty()) {
        std::vector<std::string> argv = m_options.responder;
        argv[0] = env("ORVEX_TEST_BIN_DIR") + "/" + argv[0];
        m_responder = spawn(argv, m_root + "/responder.log");
    } else {
        m_responder = spawn({bin + "/comm_test_responder", "VORN_F", "1", std::to_string(m_options.updatesPerSecond)},
                            m_root + "/responder.log");
    }
    setenv("VFP_START_DELAY", "0", 1); // the voice file player's start-up pause
    for (const std::string &program : m_options.services)
        m_services.push_back(spawnService(program, false));
    if (m_options.wsIdleMs > 0)
        setenv("ORVEX_COMM_WS_IDLE_MS", std::to_string(m_options.wsIdleMs).c_str(), 1);
    else
        unsetenv("ORVEX_COMM_WS_IDLE_MS");
    m_comm = spawn({m_root + "/bin/orvex-communication"}, m_root + "/comm.log");
    if (m_hub < 0 || (m_responder < 0 && m_app < 0) || m_comm < 0 ||
        std::find(m_services.begin(), m_services.end(), -1) != m_services.end())
        return false;
    if (!m_options.identity && !m_options.device)
        return m_ok = true;
    if (!waitForLog("Communication active", kStartLimit))
        return false;
    if (!m_options.responder.empty()) {
        // An answer set of its own: ready once attached on a pair of its own.
        const std::string log = m_root + "/responder.log";
        return m_ok = e2e::waitUntil(
                   [&] {
                       std::ifstream in(log);
                       for (std::string line; std::getline(in, line);)
                           if (line.rfind("attached ", 0) == 0 && std::atoi(line.c_str() + 9) > 0)
                               return true;
                       return false;
                   },
                   kStartLimit);
    }
    // Ready once a GET goes all the way through the hub and the responder
    // (the application answers once its start-up is complete).
    if (!m_options.device)
        return m_ok = waitAnswering(kStartLimit);
    return m_ok = waitAppStarting([&] { return waitAnswering(300s); }, 300s);
}

bool CommSystem::waitAppStarting(const std::function<bool()> &ready, std::chrono::milliseconds limit) {
    for (bool again = true;; again = false) {
        if (e2e::waitUntil([&] { return ready() || exited(m_app); }, limit) && !exited(m_app))
            return true;
        if (!exited(m_app)) {
            std::fprintf(stderr, "CommSystem: %s not started within %lld s\n", appProgram().c_str(),
                         static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(limit).count()));
            return false;
        }
        // The thread wrapper gives a new thread about a second to run, and a
        // thread the start-up cannot go on without ends it when it did not
        // (the device's monitor then starts the application again). A loaded
        // machine can hold a thread that long: that end alone, once, starts
        // the application again, as the monitor would. Its readiness is then
        // read from the new run's output and files alone.
        int status = 0;
        reaped(m_app, &status);
        m_app = -1;
        const std::string output = appRunLog();
        const StartUpEnd end = startUpEnd(status, output);
        if (!again || !end.startAgain) {
            const std::string why = again ? end.why : "the second start ended too: " + end.why;
            std::fprintf(stderr, "CommSystem: %s ended during its start-up: %s\n", appProgram().c_str(), why.c_str());
            const std::string failure =
                appProgram() + " ended during its start-up: " + why + "\n--- its log\n" + appLog();
            (m_options.reportFailure ? m_options.reportFailure : defaultReports().failure)(failure);
            return false;
        }
        std::fprintf(stderr, "CommSystem: %s ended during its start-up as %s; starting it once more\n",
                     appProgram().c_str(), end.why.c_str());
        const std::string record = appProgram() + ": " + end.why;
        (m_options.recordSecondStart ? m_options.recordSecondStart : defaultReports().secondStart)(record);
        // What the first run wrote, it writes again.
        fs::remove(m_root + "/var/volatile/orvexid.json");
        if (!startApp())
            return false;
    }
}

bool CommSystem::exited(pid_t pid) {
    if (pid <= 0 || m_ended.count(pid) != 0)
        return true;
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) != pid)
        return false;
    m_ended[pid] = status;
    return true;
}

bool CommSystem::reaped(pid_t pid, int *status) {
    auto it = m_ended.find(pid);
    if (it == m_ended.end())
        return false;
    if (status != nullptr)
        *status = it->second;
    m_ended.erase(it);
    return true;
}

bool CommSystem::waitAnswering(std::chrono::milliseconds timeout) {
    const std::string request = m_options.device ? deviceGetLine(1, deviceName()) : getLine();
    const auto deadline = Clock::now() + timeout;
    // One connection that keeps listening: an answer counts whenever it
    // comes. A request that reaches the application before its start-up is
    // through is dropped, so the GET goes out again every second.
    int fd = -1;
    std::string got;
    auto nextRequest = Clock::now();
    while (Clock::now() < deadline) {
        if (m_options.device && m_app > 0 && exited(m_app))
            break; // the application ended: no answer will come
        if (fd < 0) {
            fd = tcpConnect();
            got.clear();
            if (fd < 0) {
                std::this_thread::sleep_for(100ms);
                continue;
            }
            nextRequest = Clock::now();
        }
        if (Clock::now() >= nextRequest) {
            if (!sendAll(fd, request)) {
                close(fd);
                fd = -1;
                continue;
            }
            nextRequest = Clock::now() + 1s;
        }
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0)
            continue;
        char buf[4096];
        const ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) { // closed: a new connection
            close(fd);
            fd = -1;
            std::this_thread::sleep_for(100ms);
            continue;
        }
        got.append(buf, size_t(n));
        if (got.find("GET_RSP") != std::string::npos) {
            close(fd);
            return true;
        }
        if (got.size() > 16) // a needle split over two reads is still found
            got.erase(0, got.size() - 16);
    }
    if (fd >= 0)
        close(fd);
    return false;
}

std::string CommSystem::appProgram() const {
    if (!m_options.program.empty())
        return m_options.program;
    return m_options.model == Options::Model::U ? "vorn-u-app" : "vorn-f-app";
}

std::string CommSystem::deviceName() const {
    return m_options.model == Options::Model::U ? "VORN_U" : "VORN_F";
}

bool CommSystem::startApp() {
    if (m_app > 0)
        return false;
    const std::string program = appProgram();
    const std::string path = program.find('/') != std::string::npos ? program : env("ORVEX_BIN_DIR") + "/" + program;
    std::error_code ec;
    const auto size = fs::file_size(m_root + "/app.log", ec);
    m_appRunStart = ec ? 0 : static_cast<size_t>(size);
    m_app = spawn({path}, m_root + "/app.log", true, m_appEnvironment);
    return m_app > 0;
}

int CommSystem::stopApp(int signal, std::chrono::milliseconds timeout) {
    if (m_app <= 0)
        return -1;
    if (int status = 0; reaped(m_app, &status)) {
        m_app = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    kill(m_app, signal);
    auto deadline = Clock::now() + timeout;
    do {
        int status = 0;
        if (waitpid(m_app, &status, WNOHANG) == m_app) {
            m_app = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        std::this_thread::sleep_for(10ms);
    } while (Clock::now() < deadline);
    return -1;
}

pid_t CommSystem::startSecondProgram(const std::string &program, const std::string &log) {
    const std::string path = program.find('/') != std::string::npos ? program : env("ORVEX_BIN_DIR") + "/" + program;
    const pid_t pid = spawn({path}, m_root + "/" + log, false, m_appEnvironment);
    if (pid > 0)
        m_second.push_back(pid);
    return pid;
}

std::string CommSystem::appLog() const {
    return e2e::readFile(m_root + "/app.log");
}

std::string CommSystem::appRunLog() const {
    const std::string log = appLog();
    return m_appRunStart < log.size() ? log.substr(m_appRunStart) : "";
}

bool CommSystem::waitForAppLog(const std::string &text, std::chrono::milliseconds timeout) const {
    auto deadline = Clock::now() + timeout;
    do {
        if (appLog().find(text) != std::string::npos)
            return true;
        std::this_thread::sleep_for(20ms);
    } while (Clock::now() < deadline);
    return false;
}

void CommSystem::stop(pid_t &pid) {
    if (pid <= 0)
        return;
    if (reaped(pid, nullptr)) {
        pid = -1;
        return;
    }
    kill(pid, SIGTERM);
    for (int i = 0; i < 300; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) {
            pid = -1;
            return;
        }
        std::this_thread::sleep_for(10ms);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    pid = -1;
}

int CommSystem::waitServiceExit(std::chrono::milliseconds timeout) {
    auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline) {
        int status = 0;
        if (reaped(m_comm, &status) || waitpid(m_comm, &status, WNOHANG) == m_comm) {
            m_comm = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        std::this_thread::sleep_for(20ms);
    }
    return -1;
}

CommSystem::~CommSystem() {
    // The application first, while the board is there for its exit handler.
    if (m_app > 0 && stopApp(SIGTERM, 20s) < 0)
        stopApp(SIGKILL, 5s);
    for (pid_t &pid : m_second)
        stop(pid);
    stop(m_comm);
    for (pid_t &pid : m_services)
        stop(pid);
    stop(m_responder);
    stop(m_hub);
    stop(m_sim);
    for (auto *p : {&rs232, &rs485}) {
        if (p->master >= 0)
            close(p->master);
        if (p->slaveFd >= 0)
            close(p->slaveFd);
    }
    if (m_originalNs >= 0) {
        setns(m_originalNs, CLONE_NEWNET);
        close(m_originalNs);
    }
    orvex::CommandRunner run;
    run.run({"ip", "netns", "del", m_ns});
    run.run({"ip", "netns", "del", m_peerNs});
    unsetenv("ORVEX_ROOT");
    if (!m_root.empty() && m_ok && !env("COMM_E2E_KEEP").size()) {
        fs::remove_all(m_root);
        if (!m_closed.empty())
            fs::remove(m_closed);
    }
}

std::string CommSystem::simctl(const std::vector<std::string> &request) const {
    // What vorn-simctl prints, without a process per request: the display is
    // read a pixel at a time.
    std::string line;
    for (const std::string &word : request)
        line += (line.empty() ? "" : " ") + word;
    return sim::controlLine(m_root + "/var/run/vorn-sim.sock", line) + "\n";
}

std::string CommSystem::simControl(const std::string &line) const {
    std::string answer = simctl({line});
    while (!answer.empty() && answer.back() == '\n')
        answer.pop_back();
    return answer;
}

std::string CommSystem::simValue(const std::string &line) const {
    const std::string answer = simControl(line);
    return answer.rfind("ok ", 0) == 0 ? answer.substr(3) : "";
}

std::string CommSystem::serviceLog() const {
    return e2e::readFile(m_root + "/comm.log");
}

bool CommSystem::waitForLog(const std::string &text, std::chrono::milliseconds timeout) const {
    auto deadline = Clock::now() + timeout;
    do {
        if (serviceLog().find(text) != std::string::npos)
            return true;
        std::this_thread::sleep_for(20ms);
    } while (Clock::now() < deadline);
    return false;
}

int tcpConnect(uint16_t port) {
    return tcpConnectWithReceiveBuffer(0, port);
}

int tcpConnectWithReceiveBuffer(int bytes, uint16_t port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (bytes > 0)
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof(bytes));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    inet_pton(AF_INET, kServiceIp, &a.sin_addr);
    if (connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof(a)) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

bool sendAll(int fd, const std::string &data) {
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

std::string readUntil(int fd, const std::string &needle, std::chrono::milliseconds timeout) {
    std::string got;
    auto deadline = Clock::now() + timeout;
    while (got.find(needle) == std::string::npos) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            break;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left)) <= 0)
            break;
        char buf[4096];
        ssize_t n = read(fd, buf, sizeof(buf)); // sockets and pseudo-terminals alike
        if (n <= 0) {
            if (n < 0 && errno == EIO) // a pty whose other side is not open yet
                continue;
            break;
        }
        got.append(buf, static_cast<size_t>(n));
    }
    return got;
}

std::string readTextLine(int fd, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    std::string got;
    for (;;) {
        const size_t at = got.find("#|");
        const size_t end = at == std::string::npos ? std::string::npos : got.find("\r\n", at);
        if (end != std::string::npos)
            return got.substr(at, end + 2 - at);
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return {};
        const std::string more = readUntil(fd, "\r\n", left);
        if (more.empty())
            return {};
        got += more;
    }
}

std::string readFor(int fd, std::chrono::milliseconds time) {
    return readUntil(fd, std::string(1, '\x7f') + "\x7f\x7f", time);
}

bool closedWithin(int fd, std::chrono::milliseconds timeout) {
    auto deadline = Clock::now() + timeout;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd p{fd, POLLIN, 0};
        if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0)
            return false;
        char buf[512];
        if (recv(fd, buf, sizeof(buf), MSG_DONTWAIT) <= 0) // data before the end (a refusal) is read past
            return true;
    }
}

int udpSocket() {
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof(a));
    return fd;
}

int multicastListener() {
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(kMulticastPort);
    bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof(a));
    ip_mreq req{};
    inet_pton(AF_INET, kMulticastGroup, &req.imr_multiaddr);
    inet_pton(AF_INET, kServiceIp, &req.imr_interface);
    setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &req, sizeof(req));
    return fd;
}

bool sendUdp(int fd, const std::string &data) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(kUdpPort);
    inet_pton(AF_INET, kServiceIp, &a.sin_addr);
    return sendto(fd, data.data(), data.size(), 0, reinterpret_cast<sockaddr *>(&a), sizeof(a)) ==
           static_cast<ssize_t>(data.size());
}

std::string getLine(const std::string &command, int index) {
    return "#|VORN_F>1|CLIENT|GET_REQ^ZONE>" + std::to_string(index) + "^" + command + "||U|\r\n";
}

std::string setLine(const std::string &command, const std::string &value, int index) {
    return "#|VORN_F>1|CLIENT|SET_REQ^ZONE>" + std::to_string(index) + "^" + command + "|" + value + "|U|\r\n";
}

std::string deviceGetLine(int zone, const std::string &device) {
    return "#|" + device + ">1|CLIENT|GET_REQ^ZONE>" + std::to_string(zone) + ">VOLUME>1^VOLUME||U|\r\n";
}

std::string deviceSetLine(const std::string &value, int zone, const std::string &device) {
    return "#|" + device + ">1|CLIENT|SET_REQ^ZONE>" + std::to_string(zone) + ">VOLUME>1^VOLUME|" + value + "|U|\r\n";
}

size_t openFds(pid_t pid) {
    size_t n = 0;
    for ([[maybe_unused]] auto &e : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd"))
        ++n;
    return n;
}

size_t threadCount(pid_t pid) {
    size_t n = 0;
    for ([[maybe_unused]] auto &e : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task"))
        ++n;
    return n;
}

} // namespace commtest
