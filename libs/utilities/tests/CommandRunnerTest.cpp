#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <poll.h>
#include <set>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/timerfd.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "../src/CommandRunnerHooks.hpp"
#include "TestSupport.hpp"
#include "utilities/CommandRunner.hpp"
#include "utilities/ThreadUtils.hpp"
#include "utilities/UniqueFd.hpp"
#include "utilities/testing/Emulator.hpp"

using orvex::CommandResult;
using orvex::CommandRunner;
using orvex::CommandRunnerStub;
using testsupport::LogCapture;
using testsupport::TempDir;

namespace {

void writeScript(const std::string &path, const std::string &body) {
    std::ofstream(path) << "#!/bin/sh\n" << body;
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

// A stop descriptor that the command itself makes readable: a FIFO this
// test holds open for reading and writing, so the command's write to its
// path (its sign that it got as far as the test needs) never waits and stays
// there to be seen. No thread of the test runs beside the spawn: under
// qemu-user a child forked beside a running thread can stick before its
// exec.
struct StopFifo {
    explicit StopFifo(std::string at) : path(std::move(at)) {
        if (mkfifo(path.c_str(), 0600) == 0)
            fd.reset(open(path.c_str(), O_RDWR | O_CLOEXEC));
    }
    std::string path;
    orvex::UniqueFd fd;
};

CommandResult runStoppedBy(CommandRunner &runner, const std::vector<std::string> &argv, const StopFifo &stop) {
    orvex::CommandOptions options;
    options.stopFd = stop.fd.get();
    return runner.run(argv, options);
}

} // namespace

TEST(CommandRunnerTest, RunsWithoutShellAndCapturesBothStreams) {
    unsetenv("ORVEX_COMMAND_DIR");
    CommandRunner runner;
    // An argument with shell characters reaches the program unchanged.
    const CommandResult echo = runner.run({"printf", "%s|", "a b", "$(id);rm -rf x"});
    EXPECT_EQ(echo.status, 0);
    EXPECT_EQ(echo.output, "a b|$(id);rm -rf x|");

    TempDir dir;
    writeScript(dir / "tool", "echo out; echo err >&2; exit 3\n");
    const CommandResult tool = runner.run({dir / "tool"});
    EXPECT_EQ(tool.status, 3);
    EXPECT_FALSE(tool.ok());
    EXPECT_EQ(tool.output, "out\n");
    EXPECT_EQ(tool.errors, "err\n");

    writeScript(dir / "killed", "kill -9 $$\n");
    EXPECT_EQ(runner.run({dir / "killed"}).status, 128 + 9);
}

// A command that could not be started is told from a program that ran and
// exited with 127: its error text says why, as a shell's own message, and
// the log line names the program.
TEST(CommandRunnerTest, AStartThatFailsSaysWhyAndIsToldFromAnExit127) {
    unsetenv("ORVEX_COMMAND_DIR");
    TempDir dir;
    writeScript(dir / "tool", "exit 0\n");
    struct Case {
        const char *what;
        std::vector<std::string> argv;
        std::optional<std::string> inputFile;
        int error;
        std::string why; // the error text after "command runner: cannot start "
    };
    const std::string noSuchFile = std::strerror(ENOENT);
    std::vector<Case> cases = {
        {"an empty command", {}, {}, EINVAL, "\"\": empty command"},
        {"an input file that is not there",
         {dir / "tool"},
         dir / "missing",
         ENOENT,
         dir / "tool" + ": cannot open " + dir / "missing" + ": " + noSuchFile},
    };
    // posix_spawn reports a failed exec from its child, which shares the
    // caller's memory until the exec; qemu-user runs that child as a plain
    // fork, so there the program ran and exited with 127.
    if (orvex::testing::emulator() == nullptr)
        cases.push_back({"a program that is not there",
                         {"/nonexistent/program"},
                         {},
                         ENOENT,
                         "/nonexistent/program: " + noSuchFile});
    CommandRunner runner;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture capture;
        orvex::CommandOptions options;
        options.inputFile = c.inputFile;
        const CommandResult result = runner.run(c.argv, options);
        EXPECT_EQ(result.status, 127);
        EXPECT_EQ(result.startError, c.error);
        EXPECT_EQ(result.errors, "command runner: cannot start " + c.why + "\n");
        EXPECT_FALSE(result.ok());
        EXPECT_TRUE(capture.logger.contains("command runner: cannot start " + c.why));
    }

    const CommandResult ran = runner.run({"sh", "-c", "exit 127"});
    EXPECT_EQ(ran.status, 127);
    EXPECT_EQ(ran.startError, 0);
    EXPECT_EQ(ran.errors, "");
}

namespace {

// This process's soft descriptor limit lowered to limit, and every free
// descriptor below it taken, for the life of the object.
class FullDescriptorTable {
public:
    explicit FullDescriptorTable(rlim_t limit) {
        if (getrlimit(RLIMIT_NOFILE, &m_old) != 0)
            return;
        rlimit low = m_old;
        low.rlim_cur = std::min(limit, m_old.rlim_cur);
        if (setrlimit(RLIMIT_NOFILE, &low) != 0)
            return;
        m_lowered = true;
        const orvex::UniqueFd null(open("/dev/null", O_RDONLY | O_CLOEXEC));
        if (!null.valid())
            return;
        for (int fd; (fd = fcntl(null.get(), F_DUPFD_CLOEXEC, 0)) >= 0;)
            m_fillers.emplace_back(fd);
        m_full = errno == EMFILE;
    }
    ~FullDescriptorTable() {
        m_fillers.clear();
        if (m_lowered)
            setrlimit(RLIMIT_NOFILE, &m_old);
    }
    FullDescriptorTable(const FullDescriptorTable &) = delete;
    FullDescriptorTable &operator=(const FullDescriptorTable &) = delete;

    // Every descriptor below the limit is taken: the next one fails (EMFILE).
    bool full() const { return m_full; }
    // Gives back one descriptor.
    void freeOne() {
        if (!m_fillers.empty())
            m_fillers.pop_back();
    }

private:
    rlimit m_old{};
    bool m_lowered = false;
    bool m_full = false;
    std::vector<orvex::UniqueFd> m_fillers;
};

} // namespace

// At the descriptor limit (helpers that keep their commands' pipes hold
// the descriptors) a run fails to start: it says so and why, the log names
// the program, and the runs after the limit is left work again.
TEST(CommandRunnerTest, AStartAtTheDescriptorLimitSaysWhy) {
    unsetenv("ORVEX_COMMAND_DIR");
    CommandRunner runner;
    {
        LogCapture capture;
        FullDescriptorTable table(256);
        ASSERT_TRUE(table.full());
        // None free, and one free: too few for the command's two pipes.
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round == 0 ? "no descriptor free" : "one descriptor free");
            const CommandResult result = runner.run({"true"});
            EXPECT_EQ(result.status, 127);
            EXPECT_EQ(result.startError, EMFILE);
            EXPECT_EQ(result.errors, std::string("command runner: cannot start true: ") + std::strerror(EMFILE) + "\n");
            EXPECT_FALSE(result.ok());
            table.freeOne();
        }
        EXPECT_EQ(capture.logger.count(std::string("command runner: cannot start true: ") + std::strerror(EMFILE)), 2u);
    }
    const CommandResult after = runner.run({"true"});
    EXPECT_TRUE(after.ok());
    EXPECT_EQ(after.startError, 0);
}

TEST(CommandRunnerTest, StandInFolderReplacesEveryProgram) {
    LogCapture capture;
    TempDir dir;
    writeScript(dir / "ip", "echo \"ip $*\" >> \"$(dirname \"$0\")/calls\"\necho done\n");
    setenv("ORVEX_COMMAND_DIR", dir.path.c_str(), 1);
    CommandRunner runner;
    const CommandResult ip = runner.run({"/sbin/ip", "link", "set", "eth0", "up"});
    EXPECT_EQ(ip.status, 0);
    EXPECT_EQ(ip.output, "done\n");
    std::ifstream calls(dir / "calls");
    std::string line;
    std::getline(calls, line);
    EXPECT_EQ(line, "ip link set eth0 up");

    // No stand-in: refused, never the real program.
    const CommandResult refused = runner.run({"reboot"});
    EXPECT_EQ(refused.status, 127);
    EXPECT_EQ(refused.startError, ENOENT);
    EXPECT_EQ(refused.errors, "command runner: cannot start reboot: no stand-in " + dir / "reboot" + "\n");
    EXPECT_TRUE(capture.logger.contains("no stand-in"));
    unsetenv("ORVEX_COMMAND_DIR");
}

TEST(CommandRunnerTest, MissingStandInsAreNamedByProgram) {
    TempDir dir;
    writeScript(dir / "ip", "exit 0\n");
    writeScript(dir / "mount", "exit 0\n");
    ::chmod((dir / "mount").c_str(), 0644); // there, but cannot run
    EXPECT_TRUE(orvex::missingStandIns({"ip", "reboot"}).empty()) << "no folder set: nothing is a stand-in";
    setenv("ORVEX_COMMAND_DIR", dir.path.c_str(), 1);
    EXPECT_EQ(orvex::missingStandIns({"/sbin/ip", "mount", "/etc/init.d/flash.sh", "reboot"}),
              (std::vector<std::string>{"mount", "flash.sh", "reboot"}));
    EXPECT_TRUE(orvex::missingStandIns({"ip"}).empty());
    unsetenv("ORVEX_COMMAND_DIR");
}

TEST(CommandRunnerTest, StubRecordsAndAnswersFromItsScript) {
    CommandRunnerStub stub;
    CommandResult mounted;
    mounted.status = 32;
    mounted.errors = "busy";
    stub.setResult("mount", mounted);
    EXPECT_EQ(stub.run({"ip", "addr"}).status, 0);
    EXPECT_EQ(stub.run({"mount", "/dev/sda1", "/mnt"}).errors, "busy");
    EXPECT_EQ(stub.calls(), (std::vector<std::vector<std::string>>{{"ip", "addr"}, {"mount", "/dev/sda1", "/mnt"}}));

    stub.setHandler([](const std::vector<std::string> &argv) {
        CommandResult r;
        r.status = static_cast<int>(argv.size());
        return r;
    });
    EXPECT_EQ(stub.run({"a", "b", "c"}).status, 3);
    stub.clear();
    EXPECT_TRUE(stub.calls().empty());

    // The process-wide runner can be replaced by the stub and restored.
    orvex::setCommandRunner(&stub);
    orvex::commandRunner().run({"reboot"});
    EXPECT_EQ(stub.calls().size(), 1u);
    orvex::setCommandRunner(nullptr);
    EXPECT_NE(&orvex::commandRunner(), static_cast<orvex::CommandRunnerInterface *>(&stub));
    EXPECT_EQ(orvex::commandText({"ip", "link", "show"}), "ip link show");
}

TEST(CommandRunnerTest, RecorderScriptLogsCallsForSimulatedRuns) {
    const char *source = std::getenv("ORVEX_SOURCE_DIR");
    ASSERT_NE(source, nullptr);
    TempDir dir;
    std::filesystem::create_symlink(std::string(source) + "/scripts/command-recorder", dir / "reboot");
    setenv("ORVEX_COMMAND_DIR", dir.path.c_str(), 1);
    setenv("ORVEX_COMMAND_LOG", (dir / "commands.log").c_str(), 1);
    EXPECT_EQ(CommandRunner().run({"reboot", "-f", "now please"}).status, 0);
    unsetenv("ORVEX_COMMAND_DIR");
    unsetenv("ORVEX_COMMAND_LOG");
    std::ifstream log(dir / "commands.log");
    std::string line;
    std::getline(log, line);
    EXPECT_EQ(line, "reboot -f now please");
}

namespace {

void reapEveryChild(int) {
    const int saved = errno;
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
    errno = saved;
}

// The system has no process descriptor to give.
int refuseProcessFd(pid_t) {
    errno = ENOSYS;
    return -1;
}

} // namespace

// A command that something else reaped before the runner could: the kernel
// (SIGCHLD ignored, SA_NOCLDWAIT) or a handler of the caller's. Whether it
// worked is not known: the result says so, apart from a program's own 127,
// with and without a process descriptor to wait on.
TEST(CommandRunnerTest, AnExitStatusReapedElsewhereIsMarkedLost) {
    unsetenv("ORVEX_COMMAND_DIR");
    struct Reaper {
        const char *name;
        void (*handler)(int);
        int flags;
    };
    const Reaper reapers[] = {
        {"SIGCHLD ignored", SIG_IGN, 0},
        {"SA_NOCLDWAIT", SIG_DFL, SA_NOCLDWAIT},
        {"a handler that reaps", reapEveryChild, SA_RESTART},
    };
    for (const bool processFd : {true, false}) {
        for (const Reaper &reaper : reapers) {
            // qemu-user keeps SA_NOCLDWAIT from the host's kernel (its own
            // handler takes every signal), which then leaves the command to
            // the runner: that row tells nothing there.
            if (reaper.flags == SA_NOCLDWAIT && orvex::testing::emulator())
                continue;
            SCOPED_TRACE(std::string(reaper.name) + (processFd ? ", process descriptor" : ", no process descriptor"));
            LogCapture capture;
            orvex::command_runner::setProcessFdOpener(processFd ? nullptr : refuseProcessFd);
            struct sigaction action {
            }, previous{};
            action.sa_handler = reaper.handler;
            action.sa_flags = reaper.flags;
            sigemptyset(&action.sa_mask);
            sigaction(SIGCHLD, &action, &previous);
            const CommandResult result = CommandRunner().run({"true"});
            sigaction(SIGCHLD, &previous, nullptr);
            orvex::command_runner::setProcessFdOpener(nullptr);
            EXPECT_TRUE(result.statusLost);
            EXPECT_FALSE(result.ok());
            EXPECT_EQ(result.status, 127);
            EXPECT_EQ(result.startError, 0);
            EXPECT_TRUE(capture.logger.contains("lost the exit status"));
        }
    }
    // Seen, it is not lost.
    const CommandResult seen = CommandRunner().run({"sh", "-c", "exit 127"});
    EXPECT_EQ(seen.status, 127);
    EXPECT_FALSE(seen.statusLost);
}

TEST(CommandRunnerTest, StandardInputFromAFileOrATextAndATimeLimit) {
    unsetenv("ORVEX_COMMAND_DIR");
    LogCapture capture;
    CommandRunner runner;
    TempDir dir;
    std::ofstream(dir / "script") << "label: dos\nstart=2048\n";

    orvex::CommandOptions fromFile;
    fromFile.inputFile = dir / "script";
    EXPECT_EQ(runner.run({"cat"}, fromFile).output, "label: dos\nstart=2048\n");
    fromFile.inputFile = dir / "missing";
    EXPECT_EQ(runner.run({"cat"}, fromFile).status, 127);

    orvex::CommandOptions answers;
    answers.inputText = "y\ny\n";
    EXPECT_EQ(runner.run({"cat"}, answers).output, "y\ny\n");
    // Without options the input is empty, not the caller's.
    EXPECT_EQ(runner.run({"cat"}).output, "");

    // A program that reads none of a large input and ends: no SIGPIPE
    // reaches this process, the status is the program's.
    orvex::CommandOptions unread;
    unread.inputText = std::string(1 << 20, 'x');
    EXPECT_EQ(runner.run({"sh", "-c", "exit 4"}, unread).status, 4);

    // Past its limit the program is killed; what it printed before is kept.
    writeScript(dir / "hang", "echo started\nexec sleep 30\n");
    orvex::CommandOptions limited;
    limited.timeLimit = std::chrono::milliseconds(300);
    const CommandResult hang = runner.run({dir / "hang"}, limited);
    EXPECT_EQ(hang.status, 128 + 9);
    EXPECT_TRUE(hang.timedOut);
    EXPECT_EQ(hang.output, "started\n");
    EXPECT_TRUE(capture.logger.contains("killed"));
    // A program that ends in time is not marked.
    const CommandResult quick = runner.run({"true"}, limited);
    EXPECT_EQ(quick.status, 0);
    EXPECT_FALSE(quick.timedOut);
}

TEST(CommandRunnerTest, StubRecordsTheOptionsOfEachCall) {
    CommandRunnerStub stub;
    orvex::CommandOptions options;
    options.inputText = "y\n";
    options.timeLimit = std::chrono::seconds(30);
    stub.run({"mkfs.ext4", "/dev/mmcblk0p3"}, options);
    stub.run({"sync"});
    const auto recorded = stub.callOptions();
    ASSERT_EQ(recorded.size(), 2u);
    EXPECT_EQ(recorded[0].inputText, "y\n");
    EXPECT_EQ(recorded[0].timeLimit, std::chrono::seconds(30));
    EXPECT_FALSE(recorded[1].inputText);
    EXPECT_EQ(recorded[1].timeLimit.count(), 0);
    stub.clear();
    EXPECT_TRUE(stub.callOptions().empty());
}

// A stop descriptor ends the run: readable before the program starts, or
// once the program is seen running; the program is killed, not waited for.
TEST(CommandRunnerTest, StopDescriptorEndsTheRun) {
    unsetenv("ORVEX_COMMAND_DIR");
    CommandRunner runner;
    TempDir dir;
    writeScript(dir / "long", "echo begun; echo > \"$1\"; exec sleep 120\n");
    for (const bool before : {true, false}) {
        SCOPED_TRACE(before ? "stop before the start" : "stop while it runs");
        const StopFifo stop(dir / (before ? "stop-before" : "stop-while"));
        ASSERT_TRUE(stop.fd.valid());
        if (before) {
            ASSERT_EQ(write(stop.fd.get(), "s", 1), 1);
        }
        LogCapture log;
        const CommandResult result = runStoppedBy(runner, {dir / "long", stop.path}, stop);
        EXPECT_TRUE(result.stopped);
        EXPECT_FALSE(result.timedOut);
        EXPECT_EQ(result.status, 128 + SIGKILL);
        if (!before) {
            EXPECT_EQ(result.output, "begun\n");
        }
        EXPECT_TRUE(log.logger.contains("killed on a stop request"));
    }
}

namespace {

// The pid a script wrote to path, once the file is there (the script
// renames it into place, so it is never seen half written).
pid_t pidWrittenTo(const std::string &path) {
    pid_t pid = 0;
    std::ifstream(path) >> pid;
    return pid;
}

// Whether pid ends within bound (an upper limit for a loaded machine, not a
// pause: the wait ends when the process does). A process that is still
// there is killed, so a failing run leaves nothing behind.
bool endsWithin(pid_t pid, std::chrono::milliseconds bound) {
    const orvex::UniqueFd handle(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));
    if (!handle.valid())
        return errno == ESRCH;
    pollfd exited{handle.get(), POLLIN, 0};
    if (poll(&exited, 1, static_cast<int>(bound.count())) == 1)
        return true;
    kill(pid, SIGKILL);
    return false;
}

} // namespace

// A script that starts a helper and waits for it: a time limit or a stop
// ends the helper with the script, as a daemon an init script had begun.
TEST(CommandRunnerTest, TimeLimitAndStopEndWhatTheCommandStarted) {
    unsetenv("ORVEX_COMMAND_DIR");
    CommandRunner runner;
    TempDir dir;
    const std::string pidFile = dir / "helper";
    // The stop, when it is given ($2), comes once the helper's pid is there.
    writeScript(dir / "leaver", "sleep 30 &\necho $! > \"$1.new\" && mv \"$1.new\" \"$1\"\n"
                                "[ -z \"$2\" ] || echo > \"$2\"\nwait\n");
    for (const bool byStop : {false, true}) {
        SCOPED_TRACE(byStop ? "stop request" : "time limit");
        std::filesystem::remove(pidFile);
        LogCapture log;
        CommandResult result;
        if (byStop) {
            const StopFifo stop(dir / "stop");
            ASSERT_TRUE(stop.fd.valid());
            result = runStoppedBy(runner, {dir / "leaver", pidFile, stop.path}, stop);
            EXPECT_TRUE(result.stopped);
        } else {
            // The limit must fall after the helper started: a machine too
            // busy to start it in time gets a longer one.
            orvex::CommandOptions options;
            for (options.timeLimit = std::chrono::milliseconds(500);
                 !std::filesystem::exists(pidFile) && options.timeLimit <= std::chrono::seconds(16);
                 options.timeLimit *= 2)
                result = runner.run({dir / "leaver", pidFile}, options);
            EXPECT_TRUE(result.timedOut);
        }
        EXPECT_EQ(result.status, 128 + SIGKILL);
        const pid_t helper = pidWrittenTo(pidFile);
        ASSERT_GT(helper, 0);
        EXPECT_TRUE(endsWithin(helper, std::chrono::seconds(10))) << "the helper " << helper << " outlived the kill";
    }
}

// A command that ends by itself leaves what it started running: an init
// script's "start" is run for the daemon it leaves behind. The run is over
// when the command ends, also when the daemon holds its output: a time limit
// or a stop that comes after the end finds nothing to kill and marks nothing.
TEST(CommandRunnerTest, CommandThatEndsLeavesItsDaemonRunning) {
    unsetenv("ORVEX_COMMAND_DIR");
    CommandRunner runner;
    TempDir dir;
    writeScript(dir / "start", "sleep 30 < /dev/null > /dev/null 2>&1 &\necho $!\n");
    writeScript(dir / "holder", "sleep 30 &\necho $!\n"); // the daemon keeps stdout and stderr
    // Far beyond the command's end, so only a run that waits for the pipes
    // meets them.
    constexpr auto kLater = std::chrono::seconds(10);
    struct Case {
        const char *script;
        bool limit, stop;
    };
    for (const Case c : {Case{"start", false, false}, Case{"holder", false, false}, Case{"holder", true, false},
                         Case{"holder", false, true}}) {
        SCOPED_TRACE(std::string(c.script) + (c.limit ? ", time limit" : "") + (c.stop ? ", stop" : ""));
        orvex::CommandOptions options;
        if (c.limit)
            options.timeLimit = kLater;
        // A stop descriptor that turns readable by itself, later.
        const orvex::UniqueFd stop(timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC));
        ASSERT_TRUE(stop.valid());
        if (c.stop) {
            const itimerspec at{{0, 0}, {std::chrono::seconds(kLater).count(), 0}};
            ASSERT_EQ(timerfd_settime(stop.get(), 0, &at, nullptr), 0);
            options.stopFd = stop.get();
        }
        const CommandResult result = runner.run({dir / c.script}, options);
        EXPECT_EQ(result.status, 0);
        EXPECT_FALSE(result.timedOut);
        EXPECT_FALSE(result.stopped);
        pid_t daemon = 0;
        std::istringstream(result.output) >> daemon;
        ASSERT_GT(daemon, 0) << "output: " << result.output;
        // Still running after the run (and ended here, not left behind).
        EXPECT_FALSE(endsWithin(daemon, std::chrono::milliseconds(0)));
    }
}

// A command that closes its output and runs on is still running: its limit
// or its stop kills it.
TEST(CommandRunnerTest, CommandThatClosesItsOutputRunsUntilItEnds) {
    unsetenv("ORVEX_COMMAND_DIR");
    CommandRunner runner;
    TempDir dir;
    writeScript(dir / "quiet", "exec >&- 2>&-\n[ -z \"$1\" ] || echo > \"$1\"\nexec sleep 5\n");
    for (const bool byStop : {false, true}) {
        SCOPED_TRACE(byStop ? "stop request" : "time limit");
        CommandResult result;
        if (byStop) {
            const StopFifo stop(dir / "stop");
            ASSERT_TRUE(stop.fd.valid());
            result = runStoppedBy(runner, {dir / "quiet", stop.path}, stop);
        } else {
            orvex::CommandOptions options;
            options.timeLimit = std::chrono::milliseconds(300);
            result = runner.run({dir / "quiet"}, options);
        }
        EXPECT_EQ(result.status, 128 + SIGKILL);
        EXPECT_EQ(result.stopped, byStop);
        EXPECT_EQ(result.timedOut, !byStop);
    }
}

// The terminal's Ctrl-C goes to the caller's foreground process group. The
// command is not in it: the caller's handler decides (a production tool
// turns it into a stop through stopFd), and a command that must run to its
// end (a flash write of the recovery tool) does.
TEST(CommandRunnerTest, TerminalInterruptOfTheCallerDoesNotReachTheCommand) {
    unsetenv("ORVEX_COMMAND_DIR");
    TempDir dir;
    const std::string ready = dir / "ready", release = dir / "release";
    ASSERT_EQ(mkfifo(release.c_str(), 0600), 0);
    // Held open here, so the script's read never waits for a writer and a
    // line written before it reads is kept.
    const orvex::UniqueFd releaseEnd(open(release.c_str(), O_RDWR | O_CLOEXEC));
    ASSERT_TRUE(releaseEnd.valid());
    writeScript(dir / "flash", ": > \"$1\"\nread line < \"$2\"\nexit 7\n");

    const pid_t caller = fork();
    ASSERT_GE(caller, 0);
    if (caller == 0) {
        // The caller as a terminal's foreground job: a group of its own,
        // catching SIGINT as the tools do.
        setpgid(0, 0);
        struct sigaction action {};
        action.sa_handler = [](int) {};
        sigaction(SIGINT, &action, nullptr);
        const CommandResult result = CommandRunner().run({dir / "flash", ready, release});
        _exit(result.status & 0xff);
    }
    setpgid(caller, caller);
    while (!std::filesystem::exists(ready))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // What the terminal does on Ctrl-C: SIGINT to the foreground group.
    EXPECT_EQ(kill(-caller, SIGINT), 0);
    EXPECT_EQ(write(releaseEnd.get(), "go\n", 3), 3);
    int status = 0;
    ASSERT_EQ(waitpid(caller, &status, 0), caller);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 7) << "the command was cut (128 + signal)";
}

// A helper that the command left running with its output: it writes after
// the command has ended, more than a pipe holds, to both streams. The run
// is over with the command, before the helper writes anything (the helper
// waits for the test), and the helper writes to its end unharmed: neither
// killed by SIGPIPE nor stopped on a full pipe.
TEST(CommandRunnerTest, HelperThatWritesAfterItsCommandEndedLivesOn) {
    unsetenv("ORVEX_COMMAND_DIR");
    TempDir dir;
    const std::string alive = dir / "alive";
    // Held open here like a stop: the helper's read waits for the test's line.
    const StopFifo release(dir / "release");
    ASSERT_TRUE(release.fd.valid());
    writeScript(dir / "start",
                "(read line < \"$1\"; head -c 1048576 /dev/zero; echo late >&2; echo late; : > \"$2\") &\n"
                "echo $!\n");
    orvex::CommandOptions options;
    // Only a run that waits for the helper meets it: the helper waits for the
    // test, which waits for the run.
    options.timeLimit = std::chrono::seconds(30);
    const CommandResult result = CommandRunner().run({dir / "start", release.path, alive}, options);
    EXPECT_EQ(result.status, 0);
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.errors, "");
    pid_t helper = 0;
    std::istringstream(result.output) >> helper;
    ASSERT_GT(helper, 0) << "output: " << result.output;
    EXPECT_EQ(result.output, std::to_string(helper) + "\n");

    ASSERT_EQ(write(release.fd.get(), "go\n", 3), 3);
    EXPECT_TRUE(endsWithin(helper, std::chrono::seconds(30))) << "the helper stuck on its output";
    EXPECT_TRUE(std::filesystem::exists(alive)) << "the helper died at its write";
}

namespace {

std::vector<std::chrono::microseconds> g_endSteps;

// The path of a kernel without process descriptors, for the life of the object.
struct WithoutProcessFd {
    WithoutProcessFd() {
        g_endSteps.clear();
        orvex::command_runner::setProcessFdOpener(refuseProcessFd);
        orvex::command_runner::setEndCheckObserver([](std::chrono::microseconds step) { g_endSteps.push_back(step); });
    }
    ~WithoutProcessFd() {
        orvex::command_runner::setProcessFdOpener(nullptr);
        orvex::command_runner::setEndCheckObserver(nullptr);
    }
};

} // namespace

// Without a process descriptor the runner looks whether the command has
// ended in short steps once its output has ended, steps that grow while it
// stays quiet: the end of a short command is then seen at once, and a long
// quiet one is not woken for more often than every 20 ms. (What that costs
// over 2,000 runs is measured by the benchmark.) The path finds the end of
// a command whose helper holds its output, and leaves the helper alone.
TEST(CommandRunnerTest, WithoutAProcessDescriptorTheEndIsLookedForInShortSteps) {
    unsetenv("ORVEX_COMMAND_DIR");
    TempDir dir;
    // Its output ends well before it does.
    writeScript(dir / "closer", "echo out\nexec >&- 2>&-\nsleep 0.2\nexit 3\n");
    // Its helper holds the output past its end.
    writeScript(dir / "holder", "sleep 30 &\necho $!\n");
    const WithoutProcessFd seam;
    CommandRunner runner;

    EXPECT_EQ(runner.run({"true"}).status, 0);

    g_endSteps.clear();
    const CommandResult closer = runner.run({dir / "closer"});
    EXPECT_EQ(closer.status, 3);
    EXPECT_EQ(closer.output, "out\n");
    ASSERT_FALSE(g_endSteps.empty());
    EXPECT_LE(*std::min_element(g_endSteps.begin(), g_endSteps.end()), std::chrono::milliseconds(1))
        << "no short step once the output had ended";
    EXPECT_LE(*std::max_element(g_endSteps.begin(), g_endSteps.end()), std::chrono::milliseconds(20));
    EXPECT_GT(g_endSteps.back(), std::chrono::milliseconds(1)) << "a quiet command is looked at without pause";

    const CommandResult holder = runner.run({dir / "holder"});
    EXPECT_EQ(holder.status, 0);
    pid_t daemon = 0;
    std::istringstream(holder.output) >> daemon;
    ASSERT_GT(daemon, 0) << "output: " << holder.output;
    EXPECT_FALSE(endsWithin(daemon, std::chrono::milliseconds(0))) << "the run ended its helper";
}

namespace {

// The signal masks that /proc/<pid>/status (or self) shows: SigBlk, SigIgn, ...
std::map<std::string, uint64_t> signalMasks(const std::string &statusText) {
    std::map<std::string, uint64_t> masks;
    std::istringstream lines(statusText);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string name, value;
        if (words >> name >> value && name.rfind("Sig", 0) == 0)
            masks[name] = std::stoull(value, nullptr, 16);
    }
    return masks;
}

uint64_t bitOf(int sig) {
    return 1ULL << (sig - 1);
}

} // namespace

// A caller that blocks the stop signals for its own wait, ignores SIGPIPE for
// its sockets and handles SIGUSR1 starts its commands with no signal blocked
// and none of those ignored, as a shell would. A signal that the caller was
// started with ignored (SIGHUP under nohup) stays ignored, as under a shell.
TEST(CommandRunnerTest, CommandStartsWithNoSignalBlockedAndKeepsWhatItsCallerWasStartedIgnoring) {
    unsetenv("ORVEX_COMMAND_DIR");
    sigset_t stops, old;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &stops, &old), 0);
    struct sigaction ignore {
    }, oldPipe{}, oldHup{}, handle{}, oldUsr1{};
    ignore.sa_handler = SIG_IGN;
    handle.sa_handler = [](int) {};
    sigaction(SIGPIPE, &ignore, &oldPipe);
    sigaction(SIGHUP, &ignore, &oldHup);
    sigaction(SIGUSR1, &handle, &oldUsr1);
    std::ifstream ownStatus("/proc/self/status");
    const std::string callerStatus((std::istreambuf_iterator<char>(ownStatus)), std::istreambuf_iterator<char>());
    const CommandResult result = CommandRunner().run({"cat", "/proc/self/status"});
    sigaction(SIGUSR1, &oldUsr1, nullptr);
    sigaction(SIGHUP, &oldHup, nullptr);
    sigaction(SIGPIPE, &oldPipe, nullptr);
    pthread_sigmask(SIG_SETMASK, &old, nullptr);

    ASSERT_EQ(result.status, 0);
    const auto command = signalMasks(result.output);
    const auto caller = signalMasks(callerStatus);
    ASSERT_TRUE(command.count("SigBlk:") && command.count("SigIgn:")) << result.output;
    ASSERT_TRUE(caller.count("SigIgn:")) << callerStatus;
    EXPECT_EQ(command.at("SigBlk:"), 0u);
    // Under a user-mode emulator the command is a program of this machine
    // started by the emulator, which keeps the real-time signals it reserves
    // for itself as it set them: only the standard signals are the caller's
    // there.
    const uint64_t checked = orvex::testing::emulator() != nullptr ? 0x7fffffffULL : ~0ULL;
    const uint64_t ignored = command.at("SigIgn:") & checked;
    EXPECT_NE(ignored & bitOf(SIGHUP), 0u) << "SIGHUP, ignored by the caller's starter, was reset";
    EXPECT_EQ(ignored & bitOf(SIGPIPE), 0u) << "SIGPIPE, ignored by the caller for itself, was kept";
    // Whatever else this test process was started with ignored (a shell's
    // background job ignores SIGINT and SIGQUIT) the command keeps too.
    EXPECT_EQ(ignored, caller.at("SigIgn:") & checked & ~bitOf(SIGPIPE))
        << std::hex << "command " << ignored << ", caller " << caller.at("SigIgn:");
}

// A stop that comes as the command ends: looked at just before its end, the
// command is found running, and its group is killed as it ends by itself.
// Whatever the order, a run whose helper the runner killed says it was
// stopped, and a run that says so killed it. The test ends each helper
// with TERM, which the helper notes before it goes: a helper that the
// runner's KILL came to first notes nothing.
TEST(CommandRunnerTest, AStopThatMeetsTheCommandsEndMarksEveryKill) {
    unsetenv("ORVEX_COMMAND_DIR");
    TempDir dir;
    const std::string ready = dir / "ready", termed = dir / "termed";
    ASSERT_EQ(mkfifo(ready.c_str(), 0600), 0);
    // The helper tells the command once it will note a TERM: until then a
    // TERM would end it unnoted.
    writeScript(dir / "helper", "trap 'echo > \"$2\"; kill $sleeper; exit 0' TERM\n"
                                "sleep 30 < /dev/null > /dev/null 2>&1 &\nsleeper=$!\n"
                                "echo > \"$1\"\nwait $sleeper\n");
    writeScript(dir / "racer", "\"$(dirname \"$0\")/helper\" \"$2\" \"$3\" < /dev/null > /dev/null 2>&1 &\n"
                               "read line < \"$2\"\necho $!\necho > \"$1\"\n");
    const StopFifo stop(dir / "stop");
    ASSERT_TRUE(stop.fd.valid());
    CommandRunner runner;
    int killedUnmarked = 0, markedNotKilled = 0, stoppedAtItsEnd = 0;
    constexpr int kRuns = 300;
    for (int i = 0; i < kRuns; ++i) {
        std::filesystem::remove(termed);
        const CommandResult result = runStoppedBy(runner, {dir / "racer", stop.path, ready, termed}, stop);
        char line;
        ASSERT_EQ(read(stop.fd.get(), &line, 1), 1); // the command's stop, taken back for the next run
        pid_t helper = 0;
        std::istringstream(result.output) >> helper;
        ASSERT_GT(helper, 0) << "output: " << result.output;
        kill(helper, SIGTERM);
        ASSERT_TRUE(endsWithin(helper, std::chrono::seconds(30)));
        const bool killed = !std::filesystem::exists(termed);
        killedUnmarked += killed && !result.stopped;
        markedNotKilled += result.stopped && !killed;
        stoppedAtItsEnd += result.stopped && result.status == 0;
        if (result.stopped) {
            EXPECT_FALSE(result.ok());
        }
    }
    EXPECT_EQ(killedUnmarked, 0) << "runs whose helper was killed, marked as not stopped, of " << kRuns;
    EXPECT_EQ(markedNotKilled, 0);
    std::printf("%d of %d runs stopped as the command ended by itself\n", stoppedAtItsEnd, kRuns);
}

namespace {

// The pipes ("pipe:[inode]") among the descriptors that folder
// (/proc/<pid>/fd) lists; of those numbered in `only` when it is not empty.
std::set<std::string> pipesIn(const std::string &folder, const std::vector<int> &only = {}) {
    std::set<std::string> pipes;
    std::error_code error;
    for (const auto &entry : std::filesystem::directory_iterator(folder, error)) {
        const int fd = std::atoi(entry.path().filename().c_str());
        if (!only.empty() && std::find(only.begin(), only.end(), fd) == only.end())
            continue;
        const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
        if (!error && target.rfind("pipe:", 0) == 0)
            pipes.insert(target);
    }
    return pipes;
}

// Whether path is there within bound (an upper limit for a loaded machine:
// the wait ends when it comes).
bool appearsWithin(const std::string &path, std::chrono::milliseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!std::filesystem::exists(path)) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

pid_t pidIn(const std::string &output) {
    pid_t pid = 0;
    std::istringstream(output) >> pid;
    return pid;
}

// The status a forked test process ended with: its exit status, or -1 when
// it did not end within bound (it is then killed) or was killed.
int childStatus(pid_t child, std::chrono::milliseconds bound) {
    const bool ended = endsWithin(child, bound);
    int status = 0;
    if (waitpid(child, &status, 0) != child || !ended || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// Scripts of the fork tests: a helper that holds the output and never writes,
// one that writes without end, and one that writes 256 KiB (four times what
// a pipe holds) and then creates the file $1.
struct DrainScripts {
    DrainScripts() {
        writeScript(dir / "silent", "sleep 60 &\necho $!\n");
        writeScript(dir / "flood", "yes &\necho $!\n");
        writeScript(dir / "writer", "(head -c 262144 /dev/zero; : > \"$1\") &\n");
    }
    std::string silent() const { return dir / "silent"; }
    std::string flood() const { return dir / "flood"; }
    std::vector<std::string> writer(const std::string &done) const { return {dir / "writer", dir / done}; }
    bool written(const std::string &done) const { return appearsWithin(dir / done, std::chrono::seconds(20)); }
    TempDir dir;
};

} // namespace

// A process forked without exec whose own helper keeps its drain busy takes
// nothing of its parent's drain: not the copies of the pipes the parent's
// drain holds, and not its wake-ups. The parent's drain waits on a quiet
// pipe when each of its new helpers comes, and every one of them gets past
// its full pipe to its end.
TEST(CommandRunnerTest, AForkedProcessHasADrainOfItsOwn) {
    ORVEX_SKIP_UNDER_EMULATOR("qemu-user aborts a child forked beside a running thread once the child starts a "
                              "thread of its own, as its drain does");
    unsetenv("ORVEX_COMMAND_DIR");
    const DrainScripts scripts;
    CommandRunner runner;
    const pid_t silent = pidIn(runner.run({scripts.silent()}).output);
    ASSERT_GT(silent, 0);
    const std::set<std::string> held = pipesIn("/proc/" + std::to_string(silent) + "/fd", {1, 2});
    ASSERT_EQ(held.size(), 2u) << "the quiet helper's output and error pipes";

    int ready[2], release[2];
    ASSERT_EQ(pipe2(ready, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(release, O_CLOEXEC), 0);
    orvex::UniqueFd readyRead(ready[0]), readyWrite(ready[1]), releaseRead(release[0]), releaseWrite(release[1]);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(releaseWrite.get());
        const std::set<std::string> own = pipesIn("/proc/self/fd");
        const bool copies = std::any_of(held.begin(), held.end(), [&](const auto &pipe) { return own.count(pipe); });
        const pid_t flood = pidIn(CommandRunner().run({scripts.flood()}).output);
        const char state = copies ? 'c' : flood > 0 ? 'r' : 'f';
        (void)!write(readyWrite.get(), &state, 1);
        // Floods until the test closes its end of release.
        char byte;
        while (read(releaseRead.get(), &byte, 1) < 0 && errno == EINTR) {
        }
        if (flood > 0)
            kill(flood, SIGKILL);
        _exit(0);
    }
    readyWrite.reset();
    releaseRead.reset();
    pollfd told{readyRead.get(), POLLIN, 0};
    char state = 0;
    ASSERT_EQ(poll(&told, 1, 30000), 1);
    ASSERT_EQ(read(readyRead.get(), &state, 1), 1);
    EXPECT_NE(state, 'c') << "the child holds copies of the pipes of its parent's drain";
    EXPECT_NE(state, 'f') << "the child's flooding helper did not start";

    int stuck = -1;
    for (int i = 0; i < 20 && stuck < 0; ++i) {
        const std::string done = "done" + std::to_string(i);
        EXPECT_TRUE(runner.run(scripts.writer(done)).ok());
        if (!scripts.written(done))
            stuck = i;
    }
    EXPECT_EQ(stuck, -1) << "the helper of run " << stuck << " stopped at a full pipe: the parent's drain missed it";
    releaseWrite.reset();
    EXPECT_EQ(childStatus(child, std::chrono::seconds(30)), 0);
    kill(silent, SIGKILL);
}

// Forks that come while the parent's drain thread is busy with a helper that
// writes without pause, at any point of its round (its lock held or not):
// each child starts a drain of its own, which reads its own helper's output
// to its end.
TEST(CommandRunnerTest, AForkWhileTheDrainIsBusyLeavesTheChildADrainThatWorks) {
    ORVEX_SKIP_UNDER_EMULATOR("qemu-user aborts a child forked beside a running thread once the child starts a "
                              "thread of its own, as its drain does");
    unsetenv("ORVEX_COMMAND_DIR");
    const DrainScripts scripts;
    CommandRunner runner;
    const pid_t flood = pidIn(runner.run({scripts.flood()}).output);
    ASSERT_GT(flood, 0);
    constexpr int kForks = 100;
    int failed = -1;
    for (int i = 0; i < kForks && failed < 0; ++i) {
        const std::string done = "child" + std::to_string(i);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0)
            _exit(CommandRunner().run(scripts.writer(done)).ok() && scripts.written(done) ? 0 : 1);
        if (childStatus(child, std::chrono::seconds(30)) != 0)
            failed = i;
    }
    EXPECT_EQ(failed, -1) << "child " << failed << " of " << kForks << " stuck or failed with its drain";
    kill(flood, SIGKILL);
}

namespace {

// A poll of the drain that always fails, as one over more pipes than the
// descriptor limit allows; it notes when it was called.
constexpr int kNotedPolls = 4;
std::atomic<int> g_drainPolls{0};
std::array<std::atomic<int64_t>, kNotedPolls> g_drainPollAt{};

int failingDrainPoll(pollfd *, nfds_t, int) {
    const int call = g_drainPolls.fetch_add(1);
    if (call < kNotedPolls)
        g_drainPollAt[call] = std::chrono::steady_clock::now().time_since_epoch().count();
    errno = EINVAL;
    return -1;
}

} // namespace

// A drain whose poll fails logs it once and waits before it tries again,
// never spinning; meanwhile it reads its pipes without poll, so a helper
// that writes more than a pipe holds still gets to its end.
TEST(CommandRunnerTest, ADrainWhosePollFailsWaitsAndReadsOn) {
    unsetenv("ORVEX_COMMAND_DIR");
    const DrainScripts scripts;
    LogCapture capture;
    g_drainPolls = 0;
    orvex::command_runner::setDrainPoll(failingDrainPoll);
    const bool ran = CommandRunner().run(scripts.writer("done")).ok();
    const bool written = scripts.written("done");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (g_drainPolls < kNotedPolls && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    orvex::command_runner::setDrainPoll(nullptr);

    EXPECT_TRUE(ran);
    EXPECT_TRUE(written) << "the helper stopped at its full pipe";
    ASSERT_GE(g_drainPolls, kNotedPolls);
    // A spinning drain polls again within microseconds; one that waits, no
    // sooner than its pause, however loaded the machine.
    const std::chrono::steady_clock::duration apart(g_drainPollAt[kNotedPolls - 1] - g_drainPollAt[0]);
    EXPECT_GE(apart, (kNotedPolls - 1) * std::chrono::milliseconds(50))
        << kNotedPolls << " polls within " << std::chrono::duration_cast<std::chrono::microseconds>(apart).count()
        << " us";
    EXPECT_EQ(capture.logger.count("pipe drain: cannot wait for its"), 1u);
    EXPECT_TRUE(capture.logger.contains(std::strerror(EINVAL)));
}

namespace {

// A poll of the drain that fails every other call, until told to stop; the
// calls that work wait at most 10 ms, so the drain keeps coming round.
std::atomic<bool> g_pollFlickers{true};
std::atomic<int> g_flickerCalls{0};
std::atomic<int> g_flickerFailures{0};
std::atomic<uint64_t> g_spellNowMs{1'000'000};

int flickeringDrainPoll(pollfd *fds, nfds_t count, int timeoutMs) {
    if (g_flickerCalls.fetch_add(1) % 2 == 0 && g_pollFlickers) {
        ++g_flickerFailures;
        errno = ENOMEM;
        return -1;
    }
    return poll(fds, count, timeoutMs < 0 ? 10 : std::min(timeoutMs, 10));
}

uint64_t spellClock() {
    return g_spellNowMs.load();
}

bool waitUntil(const std::function<bool()> &done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Whether no drain thread of an earlier run is left: its spell, and the
// pipes it holds, are its own.
bool noDrainThread() {
    for (const auto &task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::string name;
        std::getline(std::ifstream(task.path() / "comm"), name);
        if (name == "Sched. func.")
            return false;
    }
    return true;
}

} // namespace

// A poll that fails off and on is one spell: said when it begins, not again
// at each failure that follows a poll that worked (30 failures, 3 s of the
// drain's pauses), and once more, with the count, when it has worked for the
// quiet time.
TEST(CommandRunnerTest, ADrainPollThatFailsOffAndOnIsSaidOncePerSpell) {
    unsetenv("ORVEX_COMMAND_DIR");
    const DrainScripts scripts;
    ASSERT_TRUE(waitUntil(noDrainThread)) << "an earlier drain thread is still there";
    LogCapture capture;
    g_pollFlickers = true;
    g_flickerCalls = 0;
    g_flickerFailures = 0;
    thrd_setMonotonicSource(spellClock);
    orvex::command_runner::setDrainPoll(flickeringDrainPoll);
    const pid_t silent = pidIn(CommandRunner().run({scripts.silent()}).output);
    const bool failedOften = waitUntil([] { return g_flickerFailures >= 30; });
    g_pollFlickers = false;
    const int calls = g_flickerCalls;
    waitUntil([&] { return g_flickerCalls >= calls + 2; }); // no failure in flight
    const int failures = g_flickerFailures;
    const size_t linesInSpell = capture.logger.count("pipe drain:");
    g_spellNowMs += 60'000;
    const bool ended = waitUntil([&] { return capture.logger.contains("pipe drain: waits for its pipes again"); });
    orvex::command_runner::setDrainPoll(nullptr);
    thrd_setMonotonicSource(nullptr);
    if (silent > 0)
        kill(silent, SIGKILL);

    ASSERT_GT(silent, 0);
    ASSERT_TRUE(failedOften);
    EXPECT_EQ(linesInSpell, 1u) << failures << " failures";
    EXPECT_EQ(capture.logger.count("pipe drain: cannot wait for its"), 1u);
    ASSERT_TRUE(ended) << "the spell's end was not said";
    EXPECT_TRUE(capture.logger.contains(std::to_string(failures - 1) + " failures since the last line"));
}
