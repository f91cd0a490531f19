// orvex-ipc: the message hub of the device. One instance per device: it
// owns the queue pairs, hands them to clients, routes their messages (the
// "IPC" worker) and writes a status file once a second (main thread).
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <memory>
#include <mqueue.h>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

#include "Hub.hpp"
#include "PidFile.hpp"
#include "Server.hpp"
#include "Status.hpp"
#include "Worker.hpp"
#include "ipc/PairLock.hpp"
#include "ipc/ServerPid.hpp"
#include "ipc/Service.hpp"
#include "log/Log.hpp"
#include "utilities/DevicePath.hpp"
#include "utilities/StandardDescriptors.hpp"
#include "utilities/ThreadUtils.hpp"

namespace {

constexpr const char *PROGRAM = "orvex-ipc";
constexpr const char *VERSION = "1.1.1+381";
constexpr const char *PID_FILE = hub::SERVER_PID_FILE;
constexpr const char *STATUS_FILE = "/var/volatile/ipc/status";

std::atomic<bool> s_run{true};
volatile sig_atomic_t s_signal = 0;

void onSignal(int signal) {
    s_signal = signal;
    s_run = false;
}

void installSignalHandlers() {
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

// The kernel's per-namespace limit on messages per queue. It is a setting of
// the machine, not a device file, so it is read from the real /proc.
long mqueueMsgMax() {
    std::ifstream in("/proc/sys/fs/mqueue/msg_max");
    long value = -1;
    in >> value;
    return in ? value : -1;
}

// Queues of 20 messages need fs.mqueue.msg_max >= 20 (unless the process
// may exceed it). Tries one such queue; false after one error line when the
// setting is what stands in the way.
bool queueDepthAllowed() {
    char name[48];
    std::snprintf(name, sizeof name, "/orvex-ipc-probe-%d", int(getpid()));
    mq_attr attr{};
    attr.mq_maxmsg = IPC_QUEUE_DEPTH;
    attr.mq_msgsize = IPC_MSG_MAX;
    const mqd_t fd = mq_open(name, O_RDONLY | O_CREAT | O_EXCL | O_NONBLOCK, 0600, &attr);
    if (fd >= 0) {
        mq_close(fd);
        mq_unlink(name);
        return true;
    }
    const long msgMax = mqueueMsgMax();
    if (errno == EINVAL && msgMax >= 0 && msgMax < IPC_QUEUE_DEPTH) {
        log_critical("cannot create message queues of %ld messages: fs.mqueue.msg_max is %ld, raise it to at least "
                     "%ld (sysctl -w fs.mqueue.msg_max=%ld)",
                     IPC_QUEUE_DEPTH, msgMax, IPC_QUEUE_DEPTH, IPC_QUEUE_DEPTH);
        return false;
    }
    return true; // some other trouble: creating the pairs reports it
}

// Without the request pair no client can reach the hub: one line that names
// the cause. Queue memory is counted per user, so for EMFILE and ENOMEM the
// line gives the limit other queues of the user may be holding.
void reportRequestPairFailure(const hub::Hub &hub) {
    const int error = hub.requestPairErrno();
    const std::string name = hub.table[0]->queue.failedName();
    if (error == EMFILE || error == ENOMEM) {
        rlimit limit{};
        getrlimit(RLIMIT_MSGQUEUE, &limit);
        const std::string bytes =
            limit.rlim_cur == RLIM_INFINITY ? std::string("unlimited") : std::to_string(limit.rlim_cur) + " bytes";
        log_critical("couldn't create mq: %s (%s): the message-queue memory of this user (ulimit -q) is %s, "
                     "no client can connect; stopping",
                     name.c_str(), std::strerror(error), bytes.c_str());
        return;
    }
    log_critical("couldn't create mq: %s (%s): no client can connect; stopping", name.c_str(), std::strerror(error));
}

void statusLoop(hub::Hub &hub, hub::PidFile &pidFile, const std::string &statusPath) {
    while (s_run) {
        pidFile.keep();
        hub::server_writeStatus(hub, true, statusPath);
        for (int step = 0; step < 10 && s_run; ++step)
            usleep(100000);
    }
}

// A brief trouble at the start (a full file system, a run folder being made
// anew) is waited out for a few seconds, said once with what the hub waits
// for, rather than leaving the device without a hub until the monitor's next
// start. False when it lasted all that time; the caller says why.
constexpr uint64_t START_PATIENCE_MS = 3000;
constexpr useconds_t START_RETRY_US = 100000;

bool patiently(const std::function<bool()> &attempt, const std::function<std::string()> &what) {
    const uint64_t until = thrd_getMonotonicMs() + START_PATIENCE_MS;
    bool said = false;
    while (!attempt()) {
        if (!s_run || thrd_getMonotonicMs() >= until)
            return false;
        if (!said)
            log_warning("waiting up to %llu s for %s", (unsigned long long)(START_PATIENCE_MS / 1000), what().c_str());
        said = true;
        usleep(START_RETRY_US);
    }
    return true;
}

} // namespace

int main(int, char **argv) {
    // Before anything is opened: see StandardDescriptors.hpp.
    orvex::openClosedStandardDescriptors();
    // Each log line reaches a redirected output (a file, the monitor) at once.
    std::setvbuf(stdout, nullptr, _IOLBF, 8192);
    auto terminal = std::make_unique<orvex::log::Terminal>(orvex::log::kInfo, "-ipc- ", true);
    orvex::log::Syslog syslog(orvex::log::kInfo, "-ipc- ", false, "ipc");
    orvex::log::setLogger(terminal.get());
    log_debug("Starting %s (%s)\n  version: %s\n  build  : %s - %s\n  pid    : %d", PROGRAM, argv[0], VERSION, __DATE__,
              __TIME__, int(getpid()));

    installSignalHandlers();
    const std::string pidPath = orvex::devicePath(PID_FILE);
    hub::PidFile pidFile(pidPath);
    hub::PidFile::take_e taken = hub::PidFile::take_e::failed;
    const bool pidFileTaken = patiently(
        [&] {
            taken = pidFile.take();
            return taken != hub::PidFile::take_e::failed;
        },
        [&] { return pidPath + " (" + std::strerror(pidFile.error()) + ")"; });
    if (taken == hub::PidFile::take_e::running) {
        log_critical("IPC instance already running");
        return -1;
    }
    if (!pidFileTaken) {
        log_critical("couldn't write %s (%s): no client can find the hub; stopping", pidPath.c_str(),
                     std::strerror(pidFile.error()));
        return 1;
    }
    if (!queueDepthAllowed()) {
        pidFile.remove();
        return 1;
    }

    int status = 0;
    {
        hub::Hub hub;
        // Without pair 0 no client can reach the hub.
        if (!hub::server_createQueues(hub)) {
            reportRequestPairFailure(hub);
            pidFile.remove();
            orvex::log::setLogger(nullptr);
            return 1;
        }
        // Without any lock file the hub cannot tell who holds a pair, and
        // without its pid file no client finds it: each is waited for a few
        // seconds, then ends the hub with the cause. A lock path that cannot
        // be used takes only its own pair out of service.
        if (!patiently([&] { return hub.openLockFiles() > 0; },
                       [&] {
                           return "the lock files, " + ipc::pairLockPath(hub.lockFileFailed()) + " (" +
                                  std::strerror(hub.lockFileErrno()) + ")";
                       })) {
            log_critical("couldn't open %s (%s): no client can take a queue; stopping",
                         ipc::pairLockPath(hub.lockFileFailed()).c_str(), std::strerror(hub.lockFileErrno()));
            pidFile.remove();
            orvex::log::setLogger(nullptr);
            return 1;
        }
        hub.sayLockFileTroubles();
        // The pid file tells clients the hub is there: it is written only
        // once the request pair exists.
        if (!patiently([&] { return pidFile.write(); },
                       [&] { return pidPath + " (" + std::strerror(pidFile.error()) + ")"; })) {
            log_critical("couldn't write %s (%s): no client can find the hub; stopping", pidPath.c_str(),
                         std::strerror(pidFile.error()));
            pidFile.remove();
            orvex::log::setLogger(nullptr);
            return 1;
        }
        hub::Worker worker(hub);
        if (!worker.start()) {
            log_error("couldn't start the IPC worker");
            s_run = false;
            status = 1;
        }
        statusLoop(hub, pidFile, orvex::devicePath(STATUS_FILE));
        if (s_signal != 0)
            log_info("exit signal handler");
        log_info("stopping %s", PROGRAM);
        worker.stop();
        hub::server_destroyQueues(hub);
    }
    pidFile.remove();
    orvex::log::setLogger(nullptr);
    return status;
}
