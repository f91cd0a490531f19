#include "utilities/CommandRunner.hpp"
#include "CommandRunnerHooks.hpp"
#include "PipeDrain.hpp"
#include "utilities/Access.hpp"
#include "utilities/SpawnAttributes.hpp"
#include "utilities/UniqueFd.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "log/Log.hpp"

extern char **environ;

namespace orvex {

namespace {

constexpr int kNotStarted = 127;

std::string baseName(const std::string &program) {
    const size_t slash = program.rfind('/');
    return slash == std::string::npos ? program : program.substr(slash + 1);
}

// The stand-in that replaces program under ORVEX_COMMAND_DIR (folder).
std::string standInPath(const std::string &folder, const std::string &program) {
    return folder + "/" + baseName(program);
}

bool standInRunnable(const std::string &path) {
    return pathAllows(path, X_OK);
}

using Clock = std::chrono::steady_clock;

// Writing into a pipe whose reader has gone raises SIGPIPE: the feeding
// thread holds it blocked and takes a pending one off before unblocking.
class SigpipeGuard {
public:
    SigpipeGuard() {
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        m_wasPending = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &pipe, &m_old);
    }
    ~SigpipeGuard() {
        if (!m_wasPending && sigismember(&m_old, SIGPIPE) != 1) {
            sigset_t pipe;
            sigemptyset(&pipe);
            sigaddset(&pipe, SIGPIPE);
            const timespec now{0, 0};
            while (sigtimedwait(&pipe, nullptr, &now) < 0 && errno == EINTR) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &m_old, nullptr);
    }
    SigpipeGuard(const SigpipeGuard &) = delete;
    SigpipeGuard &operator=(const SigpipeGuard &) = delete;

private:
    sigset_t m_old{};
    bool m_wasPending = false;
};

enum class exchange_e { done, timedOut, stopped };

// Without a process descriptor the exchange looks again whether the command
// has ended every kEndCheck while one of its pipes is open: their end, which
// most often comes with the exit, wakes it sooner. Once both have ended the
// exit is due at any moment, and it looks after kFirstEndStep, then after
// steps that double up to kEndCheck: a fixed step would add most of itself
// to every short command.
constexpr std::chrono::microseconds kFirstEndStep{50};
constexpr std::chrono::microseconds kEndCheck{20'000};

// Whether the command has ended, without reaping it: while it is not reaped
// its pid, the id of its group, stays its own. A command that was reaped
// elsewhere (SIGCHLD ignored, a handler of the process) has ended too.
bool commandEnded(pid_t pid) {
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
        if (errno != EINTR)
            return true;
    }
    return info.si_pid == pid;
}

int pidfdOpen(pid_t pid) {
#ifdef SYS_pidfd_open
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    errno = ENOSYS;
    return -1;
#endif
}

std::atomic<command_runner::ProcessFdOpener> g_processFdOpener{nullptr};
std::atomic<command_runner::EndCheckObserver> g_endCheckObserver{nullptr};

// A descriptor that turns readable when the command ends; invalid when the
// system has none or the command is gone already.
orvex::UniqueFd openProcessFd(pid_t pid) {
    const command_runner::ProcessFdOpener opener = g_processFdOpener.load();
    return orvex::UniqueFd(opener ? opener(pid) : pidfdOpen(pid));
}

// What ends an exchange: the command's end, a deadline or a stop.
struct ExchangeEnd {
    pid_t pid;          // done once it has ended, whoever still holds its pipes
    int processFd = -1; // readable once pid has ended; negative: none
    std::optional<Clock::time_point> deadline;
    int stopFd = -1; // negative: none
};

// Feeds the input (when there is a pipe for it) and reads both output pipes
// until the command ends, the deadline (if any) passes or stopFd turns
// readable. A command that has ended is done, also when its deadline has
// passed or its stop has come: it is not to be killed.
exchange_e exchange(RunPipes &pipes, const std::string &input, std::string &output, std::string &errors,
                    const ExchangeEnd &end) {
    pollfd fds[5] = {{pipes.get(RunPipes::outRead), POLLIN, 0},
                     {pipes.get(RunPipes::errRead), POLLIN, 0},
                     {pipes.get(RunPipes::inWrite), POLLOUT, 0},
                     {end.stopFd, POLLIN, 0},
                     {end.processFd, POLLIN, 0}};
    std::string *sinks[2] = {&output, &errors};
    size_t written = 0;
    if (input.empty())
        pipes.close(RunPipes::inWrite);
    if (pipes.get(RunPipes::inWrite) < 0)
        fds[2].fd = -1;
    const command_runner::EndCheckObserver observer = g_endCheckObserver.load();
    std::chrono::microseconds step = kEndCheck;
    int open = 2;
    char buffer[4096];
    for (;;) {
        if (commandEnded(end.pid))
            return exchange_e::done;
        if (fds[3].fd >= 0 && fds[3].revents != 0)
            return exchange_e::stopped;
        std::optional<std::chrono::microseconds> wait;
        if (end.deadline) {
            const auto left = std::chrono::ceil<std::chrono::microseconds>(*end.deadline - Clock::now());
            if (left.count() <= 0)
                return exchange_e::timedOut;
            wait = left;
        }
        const bool endCheck = fds[4].fd < 0 && (!wait || *wait > step);
        if (endCheck) {
            wait = step;
            if (observer)
                observer(step);
        }
        timespec timeout{};
        if (wait) {
            timeout.tv_sec = static_cast<time_t>(wait->count() / 1'000'000);
            timeout.tv_nsec = static_cast<long>(wait->count() % 1'000'000 * 1000);
        }
        const int ready = ::ppoll(fds, 5, wait ? &timeout : nullptr, nullptr);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            return exchange_e::done; // cannot wait here: the caller's wait for the exit does
        }
        if (endCheck && ready == 0 && open == 0)
            step = std::min(step * 2, kEndCheck);
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0)
                sinks[i]->append(buffer, static_cast<size_t>(n));
            else if (n == 0 || errno != EINTR) {
                fds[i].fd = -1;
                if (--open == 0)
                    step = kFirstEndStep;
            }
        }
        if (fds[2].fd >= 0 && fds[2].revents != 0) {
            const ssize_t n = ::write(fds[2].fd, input.data() + written, input.size() - written);
            if (n > 0)
                written += static_cast<size_t>(n);
            if ((n < 0 && errno != EINTR && errno != EAGAIN) || written == input.size()) {
                fds[2].fd = -1; // all fed, or the program stopped reading: end of its input
                pipes.close(RunPipes::inWrite);
            }
        }
    }
}

// Kills the command's group: the command and what it started that is still
// in the group. The command is not reaped yet, so its pid, the group's id,
// cannot have been taken by another process. (The spawn fails when the
// child cannot make its group, so there is always one.)
void killGroup(pid_t pid) {
    ::kill(-pid, SIGKILL);
}

// Reads what an ended command left in its output pipe: once its end has been
// seen, all that it wrote is there, so no wait is needed. Returns whether
// the pipe has ended too; if not, something the command left running holds
// it, and what that writes later is not the command's.
bool readLeftOver(int fd, std::string &sink) {
    int available = 0;
    if (::ioctl(fd, FIONREAD, &available) != 0)
        available = 0;
    char buffer[4096];
    while (available > 0) {
        const ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, static_cast<size_t>(available)));
        if (n > 0) {
            sink.append(buffer, static_cast<size_t>(n));
            available -= static_cast<int>(n);
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    pollfd state{fd, POLLIN, 0};
    return ::poll(&state, 1, 0) == 1 && (state.revents & POLLHUP) != 0 && (state.revents & POLLIN) == 0;
}

std::atomic<CommandRunnerInterface *> g_runner{nullptr};

// The result of a command that could not be started, and its log line,
// both naming the program: why (an errno value) and what failed.
CommandResult notStarted(const std::string &program, int error, const std::string &what) {
    CommandResult result;
    result.status = kNotStarted;
    result.startError = error;
    result.errors = "command runner: cannot start " + program + ": " + what + "\n";
    log_error("command runner: cannot start %s: %s", program.c_str(), what.c_str());
    return result;
}

CommandResult notStarted(const std::string &program, int error) {
    return notStarted(program, error, std::strerror(error));
}

} // namespace

void command_runner::setProcessFdOpener(ProcessFdOpener opener) {
    g_processFdOpener.store(opener);
}

void command_runner::setEndCheckObserver(EndCheckObserver observer) {
    g_endCheckObserver.store(observer);
}

std::vector<std::string> missingStandIns(const std::vector<std::string> &programs) {
    std::vector<std::string> missing;
    const char *standIns = std::getenv("ORVEX_COMMAND_DIR");
    if (!standIns || !*standIns)
        return missing;
    for (const std::string &program : programs)
        if (!standInRunnable(standInPath(standIns, program)))
            missing.push_back(baseName(program));
    return missing;
}

std::string commandText(const std::vector<std::string> &argv) {
    std::string text;
    for (const std::string &arg : argv) {
        if (!text.empty())
            text += ' ';
        text += arg;
    }
    return text;
}

CommandResult CommandRunner::run(const std::vector<std::string> &argv, const CommandOptions &options) {
    if (argv.empty() || argv[0].empty())
        return notStarted("\"\"", EINVAL, "empty command");
    std::string program = argv[0];
    const char *standIns = std::getenv("ORVEX_COMMAND_DIR");
    if (standIns && *standIns) {
        program = standInPath(standIns, argv[0]);
        if (!standInRunnable(program))
            return notStarted(argv[0], ENOENT, "no stand-in " + program);
    }
    CommandResult result;

    // The pipes' ends are the run's, so a process forked meanwhile from
    // another thread closes its copies; the write ends close once the child
    // has them. A file for the input is no pipe: a copy of it holds nothing up.
    RunPipes pipes;
    orvex::UniqueFd inFile;
    if (!pipes.make(RunPipes::outRead, RunPipes::outWrite) || !pipes.make(RunPipes::errRead, RunPipes::errWrite))
        return notStarted(program, errno);
    if (options.inputFile) {
        inFile.reset(::open(options.inputFile->c_str(), O_RDONLY | O_CLOEXEC));
        if (!inFile.valid()) {
            const int error = errno;
            return notStarted(program, error, "cannot open " + *options.inputFile + ": " + std::strerror(error));
        }
    } else if (options.inputText) {
        if (!pipes.make(RunPipes::inRead, RunPipes::inWrite))
            return notStarted(program, errno);
        // The run's own pipe, made here: its flags are the runner's to set.
        ::fcntl(pipes.get(RunPipes::inWrite), F_SETFL, O_NONBLOCK);
    }
    const int inRead = inFile.valid() ? inFile.get() : pipes.get(RunPipes::inRead);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (inRead >= 0)
        posix_spawn_file_actions_adddup2(&actions, inRead, STDIN_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipes.get(RunPipes::outWrite), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pipes.get(RunPipes::errWrite), STDERR_FILENO);

    std::vector<char *> args;
    args.reserve(argv.size() + 1);
    for (const std::string &arg : argv)
        args.push_back(const_cast<char *>(arg.c_str()));
    args.push_back(nullptr);

    // A process group of its own, led by the command: a stop or a time limit
    // then ends the command together with whatever it started (an init
    // script's daemon, a tool's helpers), and the terminal's Ctrl-C, which
    // goes to the caller's foreground group, no longer reaches it directly: a
    // stop comes only through stopFd, and a command that must run to its end
    // (a flash write) does. Its signals are those a shell would start it
    // with: none blocked, none ignored that the caller ignores for itself.
    orvex::SpawnAttributes attributes(POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(attributes.get(), 0);

    pid_t pid = -1;
    const int rc = ::posix_spawnp(&pid, program.c_str(), &actions, attributes.get(), args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    pipes.close(RunPipes::outWrite);
    pipes.close(RunPipes::errWrite);
    pipes.close(RunPipes::inRead);
    inFile.reset();
    if (rc != 0)
        return notStarted(program, rc);
    // The child set its group before its exec; the parent sets it too, so no
    // kill below can come before the group exists, whichever of the two ran
    // first. Once the child has run its exec this fails (EACCES), harmlessly.
    ::setpgid(pid, pid);

    std::optional<Clock::time_point> deadline;
    if (options.timeLimit.count() > 0)
        deadline = Clock::now() + options.timeLimit;
    // The run lasts as long as the command, not as long as its pipes: what it
    // left running may hold them past its end.
    const orvex::UniqueFd processFd = openProcessFd(pid);
    exchange_e outcome;
    {
        SigpipeGuard guard;
        const std::string &input = options.inputText ? *options.inputText : std::string();
        outcome =
            exchange(pipes, input, result.output, result.errors, {pid, processFd.get(), deadline, options.stopFd});
        // Only a command that still runs at its limit or its stop is killed.
        if (outcome != exchange_e::done)
            killGroup(pid);
        pipes.close(RunPipes::inWrite);
    }

    int status = 0;
    pid_t waited;
    while ((waited = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
    }
    if (waited != pid) {
        // Reaped elsewhere (SIGCHLD ignored, SA_NOCLDWAIT, a SIGCHLD handler
        // of the process that reaps): the outcome is unknown and must not
        // read as success, nor as the program's own 127.
        log_error("command runner: lost the exit status of %s", program.c_str());
        result.status = kNotStarted;
        result.statusLost = true;
    } else if (WIFEXITED(status))
        result.status = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        result.status = 128 + WTERMSIG(status);
    else
        result.status = kNotStarted;

    // What it wrote before it ended and is still in the pipes. A pipe that
    // something it left running still holds is read on, and dropped, by the
    // drain: closing it would kill that process at its next write, and the
    // caller is not to wait for it.
    if (!readLeftOver(pipes.get(RunPipes::outRead), result.output))
        pipes.drain(RunPipes::outRead);
    if (!readLeftOver(pipes.get(RunPipes::errRead), result.errors))
        pipes.drain(RunPipes::errRead);

    // Marked whenever the kill was sent, also when the command had ended by
    // itself just before it and keeps its own status: what it had started
    // in its group was killed all the same.
    if (outcome != exchange_e::done) {
        result.timedOut = outcome == exchange_e::timedOut;
        result.stopped = outcome == exchange_e::stopped;
        if (result.timedOut)
            log_error("command runner: %s ran past its %lld ms, killed", program.c_str(),
                      static_cast<long long>(options.timeLimit.count()));
        else
            log_error("command runner: %s killed on a stop request", program.c_str());
    }
    return result;
}

CommandResult CommandRunnerStub::run(const std::vector<std::string> &argv, const CommandOptions &options) {
    std::function<CommandResult(const std::vector<std::string> &)> handler;
    CommandResult result;
    result.status = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_calls.push_back(argv);
        m_options.push_back(options);
        handler = m_handler;
        if (!handler && !argv.empty()) {
            for (const auto &[program, scripted] : m_results)
                if (program == argv[0])
                    result = scripted;
        }
    }
    return handler ? handler(argv) : result;
}

void CommandRunnerStub::setResult(const std::string &program, CommandResult result) {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto &[name, scripted] : m_results) {
        if (name == program) {
            scripted = std::move(result);
            return;
        }
    }
    m_results.emplace_back(program, std::move(result));
}

void CommandRunnerStub::setHandler(std::function<CommandResult(const std::vector<std::string> &)> handler) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_handler = std::move(handler);
}

std::vector<std::vector<std::string>> CommandRunnerStub::calls() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_calls;
}

std::vector<CommandOptions> CommandRunnerStub::callOptions() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_options;
}

void CommandRunnerStub::clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_calls.clear();
    m_options.clear();
}

CommandRunnerInterface &commandRunner() {
    static CommandRunner real;
    CommandRunnerInterface *replacement = g_runner.load();
    return replacement ? *replacement : real;
}

void setCommandRunner(CommandRunnerInterface *runner) {
    g_runner.store(runner);
}

} // namespace orvex
