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
#include <memory>
#include <mqueue.h>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

#include "Hub.hpp"
#include "Server.hpp"
#include "Status.hpp"
#include "Worker.hpp"
#include "ipc/PairLock.hpp"
#include "ipc/ServerPid.hpp"
#include "ipc/Service.hpp"
#include "log/Log.hpp"
#include "utilities/DevicePath.hpp"
#include "utilities/Path.hpp"
#include "utilities/StandardDescriptors.hpp"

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

// The pid file is how clients find the hub: one removed under it (the run
// folder made anew) is written again, and that said once.
void keepPidFile(const Path &pidFile, bool &said) {
    if (pidFile.exists()) {
        said = false;
        return;
    }
    const bool written = pidFile.write(std::to_string(getpid())) == eErr_flag_ok;
    if (!said)
        log_warning("%s was removed, %s", pidFile.c_str(), written ? "written again" : "and cannot be written again");
    said = !written;
}

void statusLoop(hub::Hub &hub, const Path &pidFile, const std::string &statusPath) {
    bool pidFileSaid = false;
    while (s_run) {
        keepPidFile(pidFile, pidFileSaid);
        hub::server_writeStatus(hub, hub::server_isRunning(), statusPath);
        for (int step = 0; step < 10 && s_run; ++step)
            usleep(100000);
    }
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
    if (hub::server_isRunning()) {
        log_critical("IPC instance already running");
        return -1;
    }
    if (!queueDepthAllowed())
        return 1;

    int status = 0;
    const std::string pidPath = orvex::devicePath(PID_FILE);
    Path pidFile(pidPath, Path::type_e::file);
    {
        hub::Hub hub;
        // The pid file tells clients the hub is there: it is written only
        // once the request pair exists.
        if (!hub::server_createQueues(hub)) {
            reportRequestPairFailure(hub);
            orvex::log::setLogger(nullptr);
            return 1;
        }
        // Without its lock files the hub cannot tell who holds a pair, and
        // without its pid file no client finds it: either ends it with the
        // cause, rather than a hub that answers nobody.
        if (const uint32_t failed = hub.lockFileFailed(); failed != 0) {
            log_critical("couldn't open %s (%s): no client can take a queue; stopping",
                         ipc::pairLockPath(failed).c_str(), std::strerror(hub.lockFileErrno()));
            orvex::log::setLogger(nullptr);
            return 1;
        }
        if (pidFile.write(std::to_string(getpid())) != eErr_flag_ok) {
            const int error = errno;
            log_critical("couldn't write %s (%s): no client can find the hub; stopping", pidPath.c_str(),
                         std::strerror(error));
            orvex::log::setLogger(nullptr);
            return 1;
        }
        hub::Worker worker(hub, pidPath);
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
