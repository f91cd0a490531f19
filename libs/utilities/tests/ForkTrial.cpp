// One trial of a fork that lands at a chosen moment of the command runner's
// work, in a process of its own: what the runner sets up once per process
// (its pipe drain) is set up afresh in each trial. Every child it forks
// logs a line and runs a command that leaves a helper (so it uses a drain
// of its own), then ends; each is waited for under a watchdog, and one that
// has not ended in time is killed and counted as hung.
//
//   fork_trial first-use     one thread forks without pause while another
//                            makes the drain's first use
//   fork_trial thread-fails  the drain's thread cannot be started while a
//                            thread inside the logger (its lock held) forks
//   fork_trial slow-line     a fork while the drain's thread writes a line
//                            through a slow logger
//   fork_trial held-lock     a thread that holds the logger's lock, outside
//                            any line, forks while the runner's failed
//                            thread start logs (and waits for that lock)
//
// Prints what it saw; exit status 0 when every child worked.
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <string>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "../src/CommandRunnerHooks.hpp"
#include "log/Log.hpp"
#include "log/testing/ForkTrial.hpp"
#include "utilities/CommandRunner.hpp"

extern "C" {
int __real_pthread_create(pthread_t *tid, const pthread_attr_t *attr, void *(*start)(void *), void *arg);
int __wrap_pthread_create(pthread_t *tid, const pthread_attr_t *attr, void *(*start)(void *), void *arg);
}

namespace {

using Clock = std::chrono::steady_clock;

// How long a child may take.
constexpr auto kChildBound = std::chrono::seconds(30);
// How long the slow logger takes over a line once a fork has begun.
constexpr auto kSlowLine = std::chrono::milliseconds(200);

// The next pthread_create of the runner's library fails (EAGAIN) when set.
std::atomic<bool> g_failNextThread{false};
std::atomic<bool> g_threadFailed{false};

// A fork of this process has begun (its first prepare handler ran).
std::atomic<bool> g_forkBegun{false};

pid_t g_parent = 0;

using orvex::log::testing::waitFor;

// A logger with a lock of its own, as a sink that writes a file has; a
// forked child frees it when a thread it does not have held it.
class TrialLogger final : public orvex::log::Logger {
public:
    TrialLogger() : Logger(orvex::log::kDebug, "", false) {}
    ~TrialLogger() override { uninstall(); }
    void afterForkInChild() override { m_mutex.afterForkInChild(); }
    void print(const std::string &line, int) override {
        std::lock_guard<orvex::log::SinkLock> lock(m_mutex);
        if (line.find("fork here") != std::string::npos) {
            // A thread that forks while it holds the logger's lock: once the
            // runner's thread start has failed (and it logs).
            if (waitFor(g_threadFailed))
                forked = ::fork();
        } else if (slow && line.find("pipe drain:") != std::string::npos) {
            // The drain's thread inside the logger when a fork begins, and a
            // while after.
            inDrainLine = true;
            if (waitFor(g_forkBegun)) {
                const auto until = Clock::now() + kSlowLine;
                while (Clock::now() < until && !forkDone.load())
                    std::this_thread::yield();
            }
        }
        ++lines;
    }
    orvex::log::SinkLock m_mutex;
    std::atomic<int> lines{0};
    bool slow = false;
    std::atomic<bool> inDrainLine{false};
    std::atomic<bool> forkDone{false};
    pid_t forked = -1;
};

TrialLogger *g_logger = nullptr;

const std::vector<std::string> kLeavesHelper = {"/bin/sh", "-c", "sleep 0.2 &"};

// What every child does: log once, use a drain of its own, end.
[[noreturn]] void childWork() {
    log_notice("fork trial: child %d logs", static_cast<int>(::getpid()));
    const bool ran = orvex::CommandRunner().run(kLeavesHelper).ok();
    ::_exit(ran ? 0 : 1);
}

struct Outcome {
    int hung = 0;
    int failed = 0;
};

// Waits for each child up to a common deadline; kills the ones still there.
Outcome collect(const std::vector<pid_t> &children) {
    Outcome outcome;
    const auto deadline = Clock::now() + kChildBound;
    for (const pid_t child : children) {
        const int handle = static_cast<int>(::syscall(SYS_pidfd_open, child, 0));
        if (handle >= 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            pollfd ended{handle, POLLIN, 0};
            if (::poll(&ended, 1, static_cast<int>(std::max<long long>(left.count(), 0))) != 1) {
                ::kill(child, SIGKILL);
                ++outcome.hung;
            }
            ::close(handle);
        }
        int status = 0;
        if (::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            ++outcome.failed;
    }
    return outcome;
}

int report(const char *mode, size_t forks, const Outcome &outcome, bool arranged = true) {
    std::printf("%s: %zu forks, %d hung, %d failed%s\n", mode, forks, outcome.hung, outcome.failed,
                arranged ? "" : ", the moment was not reached");
    return arranged && outcome.hung == 0 && outcome.failed == 0 ? 0 : 1;
}

// Runs job on a thread of its own, detached: a child forked meanwhile
// finds it in its copy of the thread list, where a joinable one would count
// as never joined. done is set at its end.
void detached(std::function<void()> job, std::atomic<bool> &done) {
    std::thread([job = std::move(job), &done] {
        job();
        done = true;
    }).detach();
}

int firstUse() {
    constexpr size_t kMaxForks = 200;
    constexpr int kForksAfter = 4;
    std::atomic<bool> used{false};
    detached([] { orvex::CommandRunner().run(kLeavesHelper); }, used);
    std::vector<pid_t> children;
    for (int after = 0; children.size() < kMaxForks && after < kForksAfter;) {
        if (used.load())
            ++after;
        const pid_t child = ::fork();
        if (child == 0)
            childWork();
        if (child > 0)
            children.push_back(child);
    }
    return report("first-use", children.size(), collect(children));
}

int threadFails() {
    g_failNextThread = true;
    std::atomic<bool> ran{false};
    detached([] { orvex::CommandRunner().run(kLeavesHelper); }, ran);
    log_notice("fork trial: fork here");
    if (::getpid() != g_parent)
        childWork();
    if (!waitFor(ran))
        return report("thread-fails", 0, {}, false);
    std::vector<pid_t> children;
    if (g_logger->forked > 0)
        children.push_back(g_logger->forked);
    return report("thread-fails", children.size(), collect(children), g_threadFailed.load());
}

int heldLock() {
    g_logger->m_mutex.lock();
    g_failNextThread = true;
    std::atomic<bool> ran{false};
    std::atomic<pid_t> lineThread{0};
    detached(
        [&lineThread] {
            lineThread = orvex::log::testing::threadId();
            orvex::CommandRunner().run(kLeavesHelper);
        },
        ran);
    // The runner's line about its thread waits for the lock this thread holds.
    bool arranged = waitFor(g_threadFailed);
    while (arranged && lineThread.load() == 0)
        std::this_thread::yield();
    arranged = arranged && orvex::log::testing::waitUntilAsleep(lineThread.load());
    const pid_t child = ::fork();
    if (child == 0) {
        g_logger->m_mutex.unlock();
        childWork();
    }
    g_logger->m_mutex.unlock();
    std::vector<pid_t> children;
    if (child > 0)
        children.push_back(child);
    arranged = waitFor(ran) && arranged;
    return report("held-lock", children.size(), collect(children), arranged);
}

int failOnce(pollfd *fds, nfds_t count, int timeoutMs) {
    static std::atomic<bool> failed{false};
    if (!failed.exchange(true)) {
        errno = EINVAL;
        return -1;
    }
    return ::poll(fds, count, timeoutMs);
}

int slowLine() {
    g_logger->slow = true;
    orvex::command_runner::setDrainPoll(failOnce);
    orvex::CommandRunner().run({"/bin/sh", "-c", "sleep 2 &"});
    std::vector<pid_t> children;
    const bool arranged = waitFor(g_logger->inDrainLine);
    if (arranged) {
        const pid_t child = ::fork();
        if (child == 0)
            childWork();
        g_logger->forkDone = true;
        if (child > 0)
            children.push_back(child);
    }
    return report("slow-line", children.size(), collect(children), arranged);
}

} // namespace

extern "C" int __wrap_pthread_create(pthread_t *tid, const pthread_attr_t *attr, void *(*start)(void *), void *arg) {
    if (g_failNextThread.exchange(false)) {
        g_threadFailed = true;
        return EAGAIN;
    }
    return __real_pthread_create(tid, attr, start, arg);
}

int main(int argc, char **argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    g_parent = ::getpid();
    TrialLogger logger;
    g_logger = &logger;
    orvex::log::setLogger(&logger);
    // Registered after the handlers the libraries registered at load time,
    // so it runs before theirs: it marks the moment a fork begins.
    pthread_atfork([] { g_forkBegun = true; }, nullptr, nullptr);
    int status = 2;
    if (mode == "first-use")
        status = firstUse();
    else if (mode == "thread-fails")
        status = threadFails();
    else if (mode == "slow-line")
        status = slowLine();
    else if (mode == "held-lock")
        status = heldLock();
    else
        std::fprintf(stderr, "usage: fork_trial first-use|thread-fails|slow-line|held-lock\n");
    std::fflush(stdout);
    orvex::log::setLogger(nullptr);
    return status;
}
