/*
 * Keeps a list of programs running through the ProcessControl interface. startStopped spawns each
 * entry whose pid is -1, and reap puts -1 back once a child's end has been collected, so a program
 * is started again only after reap has seen it end. startAt and restarts carry the history that
 * decides the next delay. terminateApps does its own reaping while it waits and starts nothing.
 */
#include "Supervisor.hpp"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include "log/Log.hpp"
#include "utilities/SignalSafe.hpp"
#include "utilities/ThreadUtils.hpp"
#include "utilities/Utils.hpp"

namespace monitor {

namespace {

constexpr int64_t kNsPerMs = 1000000;
constexpr int64_t kNsPerS = 1000000000;
// A program that ends sooner than this after its planned start counts as a quick end.
constexpr int64_t kQuickEnd = 60 * kNsPerS;
constexpr int64_t kFirstDelay = 100 * kNsPerMs;
constexpr int64_t kRetryDelay = 5 * kNsPerS;
constexpr int64_t kSlowDelay = 60 * kNsPerS;
constexpr int kQuickRetries = 4;
constexpr int64_t kStopWait = 10 * kNsPerS;
constexpr uint32_t kStopStepMs = 500;

} // namespace

void monitor_signalSet(sigset_t &set) {
    sigemptyset(&set);
    sigaddset(&set, SIGCHLD);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGQUIT);
}

// Returns in the parent at once: the delay is slept in the child, so a program still waiting for
// its start already has a pid and can be signalled. The strings are prepared before the fork
// because the child may not allocate.
pid_t SystemProcessControl::spawn(const std::vector<std::string> &argv, int64_t delayNs) {
    std::vector<char *> args;
    for (const std::string &arg : argv)
        args.push_back(const_cast<char *>(arg.c_str()));
    // execv finds the end of the list by this null pointer. The other entries point into argv's
    // own strings, which outlive the call.
    args.push_back(nullptr);
    const std::string failText = "-monitor- [E]: cannot execute " + argv[0] + ": ";
    timespec start{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    if (delayNs > 0) {
        start.tv_sec += time_t(delayNs / kNsPerS);
        start.tv_nsec += long(delayNs % kNsPerS);
        // Both parts are below one second, so one carry is enough: 950000000 ns plus a delay of
        // 100 ms gives 1050000000, which becomes one second more and 50000000 ns.
        if (start.tv_nsec >= kNsPerS) {
            start.tv_sec += 1;
            start.tv_nsec -= kNsPerS;
        }
    }
    sigset_t signals;
    monitor_signalSet(signals);

    // No fork handler runs (_Fork): the child needs none of what they
    // mend, and a fork of the monitor's start path waits for nothing held
    // by its other threads.
    const pid_t pid = ::_Fork();
    // Covers the parent's two cases, the child's id and -1 for a failed fork.
    if (pid != 0)
        return pid;

    // The child: nothing that takes a lock or allocates.
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    // An ignored signal stays ignored across execv, so SIGPIPE must be reset here or the program
    // would inherit the monitor's setting.
    for (int sig : {SIGCHLD, SIGINT, SIGTERM, SIGQUIT, SIGPIPE})
        sigaction(sig, &standard, nullptr);
    // Unblocked only after the defaults are back, so a SIGTERM during the sleep ends the child
    // rather than running a handler copied from the monitor. The mask would otherwise also pass to
    // the program.
    sigprocmask(SIG_UNBLOCK, &signals, nullptr);
    // The deadline is absolute, so a sleep resumed after EINTR does not lengthen the delay;
    // without a delay it has already passed and the call returns at once.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &start, nullptr) == EINTR) {
    }
    ::execv(args[0], args.data());
    const int error = errno;
    char line[64];
    size_t n = 0;
    // Gives a constant, untranslated text, without the locale lookup of strerror; null for an
    // unknown number.
    const char *text = strerrordesc_np(error);
    line[n++] = '(';
    n += orvex::formatDecimal(line + n, static_cast<unsigned long long>(error));
    line[n++] = ')';
    line[n++] = '\n';
    // Said only if the monitor's output has room for it now: a child that
    // waited on a full pipe would never end, and never be started again.
    pollfd room{STDOUT_FILENO, POLLOUT, 0};
    if (::poll(&room, 1, 0) == 1 && (room.revents & POLLOUT) != 0) {
        [[maybe_unused]] ssize_t ignored = ::write(STDOUT_FILENO, failText.data(), failText.size());
        if (text)
            ignored = ::write(STDOUT_FILENO, text, std::strlen(text));
        ignored = ::write(STDOUT_FILENO, line, n);
    }
    ::_exit(error);
}

int SystemProcessControl::kill(pid_t pid, int signal) {
    return ::kill(pid, signal);
}

pid_t SystemProcessControl::reap(int &status) {
    // Gives 0 while children exist but none has ended, and -1 when there are none; both end the
    // loop in Supervisor::reap.
    return ::waitpid(-1, &status, WNOHANG);
}

Supervisor::Supervisor(ProcessControl &processes, Sleeper sleep) : m_processes(processes), m_sleep(std::move(sleep)) {}

int64_t Supervisor::nowNs() {
    return int64_t(thrd_getMonotonicMs()) * kNsPerMs;
}

bool Supervisor::anyRunning() const {
    for (const App &app : m_apps)
        if (app.pid > 0)
            return true;
    return false;
}

void Supervisor::reap() {
    int status = 0;
    pid_t pid;
    // Several ended children can be behind a single SIGCHLD, so this collects until nothing is
    // left.
    while ((pid = m_processes.reap(status)) > 0) {
        bool matched = false;
        for (App &app : m_apps) {
            if (app.pid != pid)
                continue;
            matched = true;
            const std::string name = app.fileName();
            if (WIFEXITED(status))
                log_warning("Application %s(PID:%d) exited with status %d", name.c_str(), pid, WEXITSTATUS(status));
            else if ((status & 0xff) == 0x7f)
                log_warning("Application %s(PID:%i) stopped by signal %d (%s)", name.c_str(), pid, WSTOPSIG(status),
                            strsignal(WSTOPSIG(status)));
            else if (WIFSIGNALED(status))
                log_warning("Application %s(PID:%i) killed by signal %d (%s)", name.c_str(), pid, WTERMSIG(status),
                            strsignal(WTERMSIG(status)));
            else
                log_warning("Application %s(PID:%i) stopped with unknown status", name.c_str(), pid);
            // Exactly -1, the value startStopped looks for.
            app.pid = -1;
        }
        if (!matched)
            log_warning("An unknown child %d has quit!", pid);
    }
}

void Supervisor::startStopped() {
    for (App &app : m_apps) {
        if (app.pid != -1)
            continue;
        const int64_t now = nowNs();
        const std::string name = app.fileName();
        int64_t delay;
        // startAt is the planned start, so the delay does not count as running time. A program
        // that keeps ending at once is first started after 100 ms, then four times after 5 s, then
        // after 60 s each time; a run of 60 s or more sets the count back to 0.
        if (app.startAt != 0 && now - app.startAt < kQuickEnd) {
            ++app.restarts;
            delay = app.restarts <= kQuickRetries ? kRetryDelay : kSlowDelay;
            log_info("Restarting application \"%s\" after %lld s", name.c_str(), (long long)(delay / kNsPerS));
        } else {
            app.restarts = 0;
            delay = kFirstDelay;
            log_info("Starting application \"%s\"", name.c_str());
        }
        app.startAt = now + delay;

        // Logged here rather than in the child, which must not take locks.
        std::vector<std::string> argv{app.path.str()};
        log_debug("executing application : %s", app.path.c_str());
        for (size_t i = 0; i < app.arguments.size(); ++i) {
            log_debug("          argument[%2d]: %s", int(i + 1), app.arguments[i].c_str());
            argv.push_back(app.arguments[i]);
        }
        const pid_t pid = m_processes.spawn(argv, delay);
        // After a failed spawn the pid stays -1, so the next call tries again. startAt is already
        // set, so a retry within 60 s of it counts as a quick end and gets the longer delay.
        if (pid < 0)
            utils_errnoToFlag();
        else
            app.pid = pid;
    }
}

bool Supervisor::waitAllEnded(int64_t limitNs) {
    const int64_t start = nowNs();
    for (;;) {
        // With steps of 500 ms, the 10 s limit allows about 20 rounds.
        if (nowNs() - start >= limitNs)
            return false;
        reap();
        if (!anyRunning())
            return true;
        m_sleep(kStopStepMs);
    }
}

void Supervisor::terminateApps() {
    for (const App &app : m_apps) {
        // More than a shortcut: kill with pid -1 would signal every process the monitor may
        // signal.
        if (app.pid <= 0)
            continue;
        log_info("terminating app %s (%d)", app.fileName().c_str(), app.pid);
        m_processes.kill(app.pid, SIGTERM);
    }
    if (waitAllEnded(kStopWait)) {
        log_info("terminated all apps");
        return;
    }
    for (const App &app : m_apps) {
        if (app.pid <= 0)
            continue;
        log_info("force stop app %s (%d)", app.fileName().c_str(), app.pid);
        // A pid still set here has not been reaped, so the system cannot have given it to another
        // process.
        m_processes.kill(app.pid, SIGKILL);
    }
    // When even this wait runs out, the pids stay set and anyRunning remains true.
    if (waitAllEnded(kStopWait))
        log_info("killed all apps");
}

} // namespace monitor
