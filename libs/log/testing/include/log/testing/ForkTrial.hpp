#pragma once
// Test support: trials of forks beside log lines, one trial a process.
//
// The test side starts a trial program under a watchdog (runTrial): an
// alarm set before exec ends a trial that hangs, so a deadlock fails the
// test instead of hanging it. The trial side arranges the moment with the
// helpers below; every child it forks sets an alarm of its own first.
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <string>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "log/Log.hpp"

namespace orvex::log::testing {

// How long a trial, or a child of one, may take before it counts as hung.
constexpr unsigned kTrialLimitS = 60;

struct TrialResult {
    bool hung = false;  // ended by the watchdog
    int status = -1;    // exit status; -1 when it did not exit
    std::string report; // what it wrote to standard error
};

// Runs program with arguments, standard output to /dev/null and standard
// error to a file that becomes the report.
inline TrialResult runTrial(const std::string &program, const std::vector<std::string> &arguments,
                            unsigned limitS = kTrialLimitS) {
    TrialResult result;
    char reportPath[] = "/tmp/orvex-fork-trial-XXXXXX";
    const int report = ::mkstemp(reportPath);
    if (report < 0) {
        result.report = "no report file";
        return result;
    }
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char *> args;
    for (std::string &arg : argv)
        args.push_back(arg.data());
    args.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, STDIN_FILENO);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(report, STDERR_FILENO);
        ::alarm(limitS); // kept across exec
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    int status = 0;
    while (pid > 0 && ::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (pid > 0 && WIFEXITED(status))
        result.status = WEXITSTATUS(status);
    result.hung = pid > 0 && WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM;
    if (pid > 0 && WIFSIGNALED(status) && !result.hung)
        result.report = "ended by signal " + std::to_string(WTERMSIG(status)) + "\n";
    char buffer[4096];
    ::lseek(report, 0, SEEK_SET);
    for (ssize_t n; (n = ::read(report, buffer, sizeof buffer)) > 0;)
        result.report.append(buffer, static_cast<size_t>(n));
    ::close(report);
    ::unlink(reportPath);
    return result;
}

// What a trial wrote, and whether the watchdog ended it.
inline std::string described(const TrialResult &result) {
    return result.report + (result.hung ? "(the trial hung)" : "");
}

// Waits until another thread sets flag; false when it has not within limitS.
inline bool waitFor(const std::atomic<bool> &flag, unsigned limitS = 20) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limitS);
    while (!flag.load()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::yield();
    }
    return true;
}

inline pid_t threadId() {
    return static_cast<pid_t>(::syscall(SYS_gettid));
}

// Waits until thread tid of this process sleeps in the kernel (a write to
// a full pipe, a wait for a lock); false when it has not within limitS.
inline bool waitUntilAsleep(pid_t tid, unsigned limitS = 20) {
    const std::string path = "/proc/self/task/" + std::to_string(tid) + "/stat";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limitS);
    while (std::chrono::steady_clock::now() < deadline) {
        char stat[512];
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        const ssize_t n = fd >= 0 ? ::read(fd, stat, sizeof stat - 1) : -1;
        if (fd >= 0)
            ::close(fd);
        if (n > 0) {
            const std::string text(stat, static_cast<size_t>(n));
            const size_t close = text.rfind(')');
            if (close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'S')
                return true;
        }
        std::this_thread::yield();
    }
    return false;
}

// Forks a child that sets its alarm, runs body and ends with status 0.
inline pid_t forkChild(const std::function<void()> &body) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::alarm(kTrialLimitS);
        body();
        std::fflush(stdout);
        ::_exit(0);
    }
    return pid;
}

// Waits for a child (it has its alarm); whether it ended with status 0.
inline bool reaped(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A pipe that becomes standard output, made small and filled, so that the
// next write to standard output waits until the trial reads it.
inline int fullStandardOutput() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return -1;
    ::fcntl(ends[1], F_SETPIPE_SZ, 4096);
    ::fcntl(ends[1], F_SETFL, O_NONBLOCK);
    const char block[512] = {'.'};
    while (::write(ends[1], block, sizeof block) > 0) {
    }
    ::fcntl(ends[1], F_SETFL, 0);
    std::fflush(stdout);
    ::dup2(ends[1], STDOUT_FILENO);
    ::close(ends[1]);
    return ends[0];
}

// Reads fd (a pipe or a datagram socket) until done() holds and nothing more
// comes at once; everything read.
inline std::string drainUntil(int fd, const std::function<bool()> &done) {
    std::string out;
    char buffer[8192];
    for (bool finished = false;;) {
        pollfd ready{fd, POLLIN, 0};
        const int n = ::poll(&ready, 1, finished ? 0 : 20);
        if (n > 0) {
            const ssize_t got = ::read(fd, buffer, sizeof buffer);
            if (got > 0) {
                out.append(buffer, static_cast<size_t>(got));
                continue;
            }
            if (got == 0)
                return out;
        }
        if (finished)
            return out;
        finished = done();
    }
}

inline int countOf(const std::string &text, const std::string &what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// The line a trial's child logs once, and what its output then holds.
inline std::string childText(pid_t child) {
    return "fork trial: child " + std::to_string(child) + " logs";
}

// Forks a child beside a line that another thread writes and that waits
// inside its sink (or for a lock a sink takes): started by blockedLine,
// whose thread reports its id first. The child logs its line once. Then
// `release` lets the line go, and output() collects what the sinks wrote
// until done. Whether the fork came back at all is the point: a fork that
// waits for the line hangs (nothing lets it go before the fork returns).
// Prints what it saw to standard error; 0 when the child logged once.
struct BesideALine {
    std::function<void(std::atomic<pid_t> &tid)> blockedLine;
    std::function<void()> inChildFirst; // before the child logs (a lock it holds)
    std::function<void()> release;      // in the parent, after the fork
    std::function<std::string(const std::function<bool()> &done)> output;
};

inline int forkBesideALine(const char *mode, const BesideALine &trial) {
    std::atomic<pid_t> tid{0};
    std::atomic<bool> lineDone{false};
    std::thread line([&] {
        trial.blockedLine(tid);
        lineDone = true;
    });
    while (tid.load() == 0)
        std::this_thread::yield();
    const bool arranged = waitUntilAsleep(tid.load());
    const pid_t child = forkChild([&] {
        if (trial.inChildFirst)
            trial.inChildFirst();
        log_notice("%s", childText(::getpid()).c_str());
    });
    if (trial.release)
        trial.release();
    bool childEnded = false;
    int status = 0;
    const std::string out = trial.output([&] {
        if (!childEnded && child > 0 && ::waitpid(child, &status, WNOHANG) == child)
            childEnded = true;
        return lineDone.load() && (child <= 0 || childEnded);
    });
    line.join();
    const bool ended = childEnded && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    const int lines = child > 0 ? countOf(out, childText(child)) : 0;
    std::fprintf(stderr, "%s: the line %s asleep at the fork; child %s, its line %d times\n", mode,
                 arranged ? "was" : "was not", ended ? "ended" : "failed", lines);
    return arranged && ended && lines == 1 ? 0 : 1;
}

} // namespace orvex::log::testing
