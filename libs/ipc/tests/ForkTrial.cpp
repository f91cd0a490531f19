// One trial of a client that forks, in a process of its own (started by
// ClientForkTest.cpp under a watchdog): the trial plays the hub itself, with
// queues and lock files in a root folder of its own, and runs a client
// (ipc::Service) beside it.
//
//   ipc_fork_trial ends stop|exit|return
//       Under traffic both ways, the client forks children that end with
//       service_stop(), with exit(), or by returning from main: first one
//       forked while the client's listener is inside the message callback
//       (it holds the service's lock), then 100 more, one every 10 ms. Each
//       child has an alarm: one that has not ended by then counts as hung.
//   ipc_fork_trial after-open miso|mosi
//       Another thread forks right after mq_open returned the client's
//       queue of its pair (the one to the hub, or the one from it), before
//       the open goes on: the child looks whether it has that descriptor.
//
// Prints what it saw on standard error; exit status 0 when all went well.
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <mqueue.h>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "QueueMemory.hpp"
#include "ipc/PairLock.hpp"
#include "ipc/Queue.hpp"
#include "ipc/Service.hpp"
#include "log/testing/ForkTrial.hpp"
#include "utilities/DevicePath.hpp"
#include "utilities/Path.hpp"

namespace {

using namespace std::chrono_literals;

constexpr IpcAddress kOwn = 0x11604010001ULL;
constexpr uint32_t kPair = 3;
// How long a child may take to end before it counts as hung.
constexpr unsigned kChildLimitS = 10;
using orvex::log::testing::waitFor;

// The client's queue whose open forks (its name), the descriptor mq_open
// returned for it, and the thread that forks then.
std::string g_forkAfterOpenOf;
std::atomic<bool> g_openReturned{false};
std::atomic<mqd_t> g_openedFd{-1};
std::atomic<pid_t> g_forkerTid{0};
// Written once that open goes on; the forking thread waits for it last.
int g_goesOn[2] = {-1, -1};

} // namespace

// Every mq_open of the trial (the client's and the stand-in hub's) comes
// here. Right after the real one returned the queue named in
// g_forkAfterOpenOf, the forking thread is let go, and this open goes on
// only once that thread sleeps: in a fork that waits for a lock this open
// holds, or, the fork done, on its child's answer.
extern "C" mqd_t mq_open(const char *name, int flags, ...) {
    using open_t = mqd_t (*)(const char *, int, ...);
    static const auto real = reinterpret_cast<open_t>(dlsym(RTLD_NEXT, "mq_open"));
    mqd_t fd;
    if ((flags & O_CREAT) != 0) {
        va_list more;
        va_start(more, flags);
        const mode_t mode = va_arg(more, mode_t);
        mq_attr *attr = va_arg(more, mq_attr *);
        va_end(more);
        fd = real(name, flags, mode, attr);
    } else {
        fd = real(name, flags);
    }
    if (fd >= 0 && !g_forkAfterOpenOf.empty() && g_forkAfterOpenOf == name && !g_openReturned.load()) {
        const int error = errno;
        g_openedFd = fd;
        g_openReturned = true;
        orvex::log::testing::waitUntilAsleep(g_forkerTid.load());
        (void)!write(g_goesOn[1], "g", 1);
        errno = error;
    }
    return fd;
}

namespace {

// The stand-in hub: the pairs' queues and lock files below a root folder of
// its own, and a pid file naming this process. Its thread answers every
// handle request with kPair and, with traffic, keeps the pair busy both
// ways.
class StandInHub {
public:
    bool setUp() {
        char dir[] = "/tmp/ipc-fork-trial-XXXXXX";
        if (mkdtemp(dir) == nullptr)
            return false;
        m_root = dir;
        setenv("ORVEX_ROOT", dir, 1);
        if (!ipctest::waitForQueueMemory())
            return false;
        for (uint32_t h = 0; h < IPC_PAIR_COUNT; ++h) {
            if (m_pairs[h].create(h) != 0)
                return false;
            if (h > 0 && !(m_locks[h] = ipc::openPairLockFile(h)))
                return false;
        }
        return Path(orvex::devicePath("/var/run/ipc.pid"), Path::type_e::file).write(std::to_string(getpid())) ==
               eErr_flag_ok;
    }

    void run(bool traffic) {
        m_thread = std::thread([this, traffic] { serve(traffic); });
    }

    // Whether the client has named its address and pid on its pair.
    bool waitForClient() { return waitFor(m_clientOnPair); }

    ~StandInHub() {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        for (auto &pair : m_pairs) {
            pair.close();
            pair.unlink();
        }
        if (!m_root.empty())
            std::filesystem::remove_all(m_root);
    }

private:
    void serve(bool traffic) {
        ipc_msg_t msg;
        ipc_msg_t data = ipc_controlMsg(eIpcMsg_data);
        data.length = 64;
        while (!m_stop) {
            const bool busy = traffic && m_clientOnPair;
            pollfd waits[3] = {{m_pairs[0].rxFd(), POLLIN, 0},
                               {m_pairs[kPair].rxFd(), POLLIN, 0},
                               {busy ? m_pairs[kPair].txFd() : -1, POLLOUT, 0}};
            poll(waits, 3, 10);
            if (m_pairs[0].receive(msg) > 0 && msg.type == eIpcMsg_handleRequest) {
                msg.type = eIpcMsg_handle;
                msg.length = sizeof kPair;
                std::memcpy(msg.payload, &kPair, sizeof kPair);
                m_pairs[0].send(msg);
            }
            while (m_pairs[kPair].receive(msg) > 0) {
                if (msg.type == eIpcMsg_pid)
                    m_clientOnPair = true;
            }
            if (traffic && m_clientOnPair)
                m_pairs[kPair].send(data);
        }
    }

    std::string m_root;
    std::array<mq::Queue, IPC_PAIR_COUNT> m_pairs;
    std::array<orvex::UniqueFd, IPC_PAIR_COUNT> m_locks;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_clientOnPair{false};
};

// The callback of the client: each message is answered; when a hold is
// asked for, the listener stays inside until the fork it waits for is done.
std::atomic<bool> g_holdNext{false};
std::atomic<bool> g_inCallback{false};
std::atomic<bool> g_forked{false};

void onMessage(const ipc_msg_t &msg) {
    if (g_holdNext.exchange(false)) {
        g_inCallback = true;
        waitFor(g_forked);
    }
    const uint8_t reply[8] = {};
    ipc::Service::send(reply, sizeof reply, &msg, eIpcMsg_data, 100000000ULL);
}

enum class end_e { stop, exit, back };

// The trial's own part, kept apart from main's frame: a child that returns
// from main leaves it behind (its threads are the parent's).
struct Ends {
    StandInHub hub;
    std::atomic<bool> stop{false};
    std::thread sender;
    std::vector<pid_t> children;
    bool heldArranged = false;
};

// The child's end; in a child that returns from main, it returns.
void endChild(end_e end) {
    alarm(kChildLimitS);
    if (end == end_e::stop) {
        service_stop();
        _exit(0);
    }
    if (end == end_e::exit)
        std::exit(0);
}

// Forks; in the child, ends it unless it returns from main (true then).
bool forkChild(Ends &trial, end_e end) {
    const pid_t pid = fork();
    if (pid == 0) {
        endChild(end);
        return true;
    }
    if (pid > 0)
        trial.children.push_back(pid);
    return false;
}

int endsTrial(end_e end, const char *name) {
    auto trial = std::make_unique<Ends>();
    if (!trial->hub.setUp()) {
        std::fprintf(stderr, "ends %s: no stand-in hub\n", name);
        return 1;
    }
    trial->hub.run(true);
    if (service_start(kOwn, "/var/run/ipc.pid", onMessage) != 0 || !trial->hub.waitForClient()) {
        std::fprintf(stderr, "ends %s: the client did not come up\n", name);
        return 1;
    }
    trial->sender = std::thread([&stop = trial->stop] {
        ipc_msg_t data = ipc_controlMsg(eIpcMsg_data);
        data.length = 64;
        while (!stop)
            ipc::Service::send(data, 100000000ULL);
    });

    // A fork while the listener is inside the callback, holding the
    // service's lock.
    g_holdNext = true;
    trial->heldArranged = waitFor(g_inCallback);
    const bool inHeldChild = forkChild(*trial, end);
    g_forked = true;
    if (inHeldChild) {
        (void)trial.release();
        return 0;
    }
    for (int i = 0; i < 100; ++i) {
        if (forkChild(*trial, end)) {
            (void)trial.release();
            return 0;
        }
        std::this_thread::sleep_for(10ms);
    }

    int hung = 0;
    int failed = 0;
    for (const pid_t child : trial->children) {
        int status = 0;
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        if (WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM)
            ++hung;
        else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            ++failed;
    }
    trial->stop = true;
    trial->sender.join();
    service_stop();
    std::fprintf(stderr, "ends %s: listener %s in the callback at the first fork; %zu children, %d hung, %d failed\n",
                 name, trial->heldArranged ? "was" : "was not", trial->children.size(), hung, failed);
    return trial->heldArranged && hung == 0 && failed == 0 && trial->children.size() == 101 ? 0 : 1;
}

int afterOpenTrial(const std::string &queue) {
    StandInHub hub;
    if (!hub.setUp()) {
        std::fprintf(stderr, "after-open %s: no stand-in hub\n", queue.c_str());
        return 1;
    }
    int answer[2];
    if (pipe(answer) != 0 || pipe(g_goesOn) != 0)
        return 1;
    std::atomic<bool> forkerReady{false};
    char has = '?';
    std::thread forker([&] {
        g_forkerTid = orvex::log::testing::threadId();
        forkerReady = true;
        if (!waitFor(g_openReturned))
            return;
        const pid_t child = fork();
        if (child == 0) {
            const char said = fcntl(g_openedFd.load(), F_GETFD) >= 0 ? 'y' : 'n';
            (void)!write(answer[1], &said, 1);
            _exit(0);
        }
        if (child < 0 || read(answer[0], &has, 1) != 1)
            has = '?';
        if (child > 0)
            waitpid(child, nullptr, 0);
        char go;
        (void)!read(g_goesOn[0], &go, 1);
    });
    waitFor(forkerReady);
    g_forkAfterOpenOf = queue == "miso" ? mq::misoName(kPair) : mq::mosiName(kPair);
    hub.run(false);
    const bool up = service_start(kOwn, "/var/run/ipc.pid", ipc::MessageCallback{}) == 0 && hub.waitForClient();
    forker.join();
    service_stop();
    std::fprintf(stderr, "after-open %s: client %s; a fork right after the open of %s: the child %s\n", queue.c_str(),
                 up ? "up" : "not up", g_forkAfterOpenOf.c_str(),
                 has == 'y'   ? "has the queue"
                 : has == 'n' ? "has no queue"
                              : "did not answer");
    return up && has == 'n' ? 0 : 1;
}

} // namespace

int main(int argc, char **argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    const std::string how = argc > 2 ? argv[2] : "";
    if (mode == "ends" && how == "stop")
        return endsTrial(end_e::stop, "stop");
    if (mode == "ends" && how == "exit")
        return endsTrial(end_e::exit, "exit");
    if (mode == "ends" && how == "return")
        return endsTrial(end_e::back, "return");
    if (mode == "after-open" && (how == "miso" || how == "mosi"))
        return afterOpenTrial(how);
    std::fprintf(stderr, "usage: ipc_fork_trial ends stop|exit|return | after-open miso|mosi\n");
    return 2;
}
