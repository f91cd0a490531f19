// ipc::Service against a stand-in hub: the test creates the queue pairs and
// the pid file itself and plays the hub's side of every exchange.
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <set>
#include <sys/wait.h>
#include <unistd.h>

#include "LogCapture.hpp"
#include "PairChild.hpp"
#include "QueueMemory.hpp"
#include "ipc/PairLock.hpp"
#include "ipc/Queue.hpp"
#include "ipc/Service.hpp"
#include "utilities/DevicePath.hpp"
#include "utilities/ThreadUtils.hpp"
#include "utilities/testing/ThreadHold.hpp"

namespace {

using namespace std::chrono_literals;

constexpr IpcAddress OWN = 0x11604010001ULL; // Vorn F, index 1

// The monotonic clock of the code under test: the real one plus the steps
// the test took, or (held) the real one of the start plus the steps only;
// the real one again when it goes.
class SteppedClock {
public:
    enum class flow_e { real, held };

    explicit SteppedClock(flow_e flow = flow_e::real) {
        s_offsetMs = 0;
        s_heldAtMs = flow == flow_e::held ? realMs() : 0;
        thrd_setMonotonicSource([] { return (s_heldAtMs != 0 ? s_heldAtMs.load() : realMs()) + s_offsetMs.load(); });
    }
    ~SteppedClock() { thrd_setMonotonicSource(nullptr); }
    SteppedClock(const SteppedClock &) = delete;
    SteppedClock &operator=(const SteppedClock &) = delete;
    void step(uint64_t ms) { s_offsetMs += ms; }

private:
    static uint64_t realMs() {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        return uint64_t(now.tv_sec) * 1000 + uint64_t(now.tv_nsec) / 1000000;
    }

    static inline std::atomic<uint64_t> s_offsetMs{0};
    static inline std::atomic<uint64_t> s_heldAtMs{0};
};

// Runs body in a child process and returns what it wrote (up to 255 bytes).
// The child does nothing else: no test assertion runs in it.
std::string inChild(const std::function<std::string()> &body) {
    int out[2];
    if (pipe(out) != 0)
        return "pipe failed";
    const pid_t pid = fork();
    if (pid == 0) {
        close(out[0]);
        const std::string said = body();
        (void)!write(out[1], said.data(), std::min<size_t>(said.size(), 255));
        _exit(0);
    }
    close(out[1]);
    std::string said;
    char chunk[256];
    for (ssize_t n; (n = read(out[0], chunk, sizeof chunk)) > 0;)
        said.append(chunk, size_t(n));
    close(out[0]);
    waitpid(pid, nullptr, 0);
    return said;
}

// Who holds pair h's lock, as another process sees it (a process's own lock
// never shows to itself). Asked often, while the client's threads run: the
// child only opens, asks and writes, and allocates nothing, since a child
// forked beside an allocating thread can find the sanitizer's allocator
// locked for good.
pid_t holderSeenFromOutside(uint32_t h) {
    const std::string path = ipc::pairLockPath(h);
    int out[2];
    if (pipe(out) != 0)
        return -1;
    const pid_t child = fork();
    if (child == 0) {
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        pid_t holder = -1;
        if (fd >= 0 && fcntl(fd, F_GETLK, &lock) == 0)
            holder = lock.l_type == F_UNLCK ? 0 : lock.l_pid;
        (void)!write(out[1], &holder, sizeof holder);
        _exit(0);
    }
    close(out[1]);
    pid_t holder = -1;
    if (child < 0 || read(out[0], &holder, sizeof holder) != ssize_t(sizeof holder))
        holder = -1;
    close(out[0]);
    if (child > 0)
        waitpid(child, nullptr, 0);
    return holder;
}

class RawHub : public ::testing::Test {
protected:
    void SetUp() override {
        char dir[] = "/tmp/ipc-client-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        m_root = dir;
        setenv("ORVEX_ROOT", dir, 1);
        // Other programs of the same user may hold queue memory for a while.
        for (int attempt = 0; attempt < 5; ++attempt) {
            ASSERT_TRUE(ipctest::waitForQueueMemory());
            bool all = true;
            for (uint32_t h = 0; h < IPC_PAIR_COUNT; ++h)
                all = pairs[h].create(h) == 0 && all;
            if (all)
                break;
            for (auto &pair : pairs) {
                pair.close();
                pair.unlink();
            }
        }
        for (auto &pair : pairs)
            ASSERT_TRUE(pair.isOpen());
        // The pairs' lock files, as the hub makes them (it never locks them).
        for (uint32_t h = 1; h < IPC_PAIR_COUNT; ++h)
            ASSERT_TRUE(locks[h] = ipc::openPairLockFile(h));
        writePid(getpid());
    }

    void TearDown() override {
        if (ipc::Service::instance() != nullptr)
            service_stop();
        for (auto &pair : pairs) {
            pair.close();
            pair.unlink();
        }
        if (m_child > 0) {
            kill(m_child, SIGKILL);
            waitpid(m_child, nullptr, 0);
        }
        std::filesystem::remove_all(m_root);
        unsetenv("ORVEX_ROOT");
    }

    void writePid(pid_t pid) {
        Path(orvex::devicePath("/var/run/ipc.pid"), Path::type_e::file).write(std::to_string(pid));
    }
    void removePid() { std::filesystem::remove(orvex::devicePath("/var/run/ipc.pid")); }

    void start(IpcAddress address = OWN) {
        ASSERT_EQ(service_start(address, "/var/run/ipc.pid", [this](const ipc_msg_t &msg) { collect(msg); }), 0);
    }

    void collect(const ipc_msg_t &msg) {
        std::lock_guard<std::mutex> lock(m_inboxMutex);
        m_inbox.push_back(msg);
        m_inboxChanged.notify_all();
    }

    std::vector<ipc_msg_t> waitInbox(size_t count, std::chrono::milliseconds limit = 2000ms) {
        std::unique_lock<std::mutex> lock(m_inboxMutex);
        m_inboxChanged.wait_for(lock, limit, [&] { return m_inbox.size() >= count; });
        return m_inbox;
    }

    // The next message the client sent on pair h, waiting up to limit. The
    // address and pid the client repeats on its own pair are passed over
    // unless asked for.
    bool next(uint32_t h, ipc_msg_t &msg, int limitMs = 2000, bool announcements = false) {
        for (;;) {
            pollfd wait{pairs[h].rxFd(), POLLIN, 0};
            if (poll(&wait, 1, limitMs) != 1 || pairs[h].receive(msg) <= 0)
                return false;
            if (h == 0 && msg.type == eIpcMsg_handleRequest)
                m_request = msg;
            if (h == 0 || (msg.type != eIpcMsg_pid && msg.type != eIpcMsg_address) || announcements)
                return true;
        }
    }
    // The next address the client announced on pair h (0 when none came).
    uint64_t nextAddress(uint32_t h, int limitMs = 2000) {
        ipc_msg_t msg;
        uint64_t address = 0;
        while (next(h, msg, limitMs, true))
            if (msg.type == eIpcMsg_address && ipc_payloadU64(msg, address))
                return address;
        return 0;
    }

    // The hub's answer to the last handle request seen: the request's
    // header, context included, with the handle.
    ipc_msg_t answer(uint32_t h) const {
        ipc_msg_t msg = m_request;
        msg.type = eIpcMsg_handle;
        msg.length = sizeof h;
        std::memcpy(msg.payload, &h, sizeof h);
        return msg;
    }

    uint32_t nextType(uint32_t h, int limitMs = 2000) {
        ipc_msg_t msg;
        return next(h, msg, limitMs) ? msg.type : 0;
    }

    void toClient(uint32_t h, const ipc_msg_t &msg) { ASSERT_EQ(pairs[h].send(msg), 0u); }

    // The full handshake of a client that gets pair h (answered here unless
    // the answer waits already).
    void handshake(uint32_t h, IpcAddress address = OWN, bool requestSeen = false, bool answerNow = true) {
        if (!requestSeen) {
            ASSERT_EQ(nextType(0), eIpcMsg_handleRequest);
        }
        if (answerNow)
            toClient(0, answer(h));
        ipc_msg_t msg;
        ASSERT_TRUE(next(h, msg, 2000, true));
        uint64_t announced = 0;
        ASSERT_EQ(msg.type, eIpcMsg_address);
        ASSERT_TRUE(ipc_payloadU64(msg, announced));
        EXPECT_EQ(announced, address);
        ASSERT_TRUE(next(h, msg, 2000, true));
        uint32_t pid = 0;
        ASSERT_EQ(msg.type, eIpcMsg_pid);
        ASSERT_TRUE(ipc_payloadU32(msg, pid));
        EXPECT_EQ(pid_t(pid), getpid());
        for (int i = 0; i < 100 && !ipc::Service::instance()->isOpen(); ++i)
            std::this_thread::sleep_for(10ms);
        ASSERT_EQ(ipc::Service::instance()->handle(), h);
        // It left the request pair without a close there, which would tell
        // the hub that it asks no more.
        EXPECT_EQ(pairs[0].rxWaiting(), 0);
    }

    static ipc_msg_t data(uint32_t type, const char *text) {
        ipc_msg_t msg = ipc_controlMsg(type);
        msg.length = uint32_t(std::strlen(text));
        std::memcpy(msg.payload, text, msg.length);
        return msg;
    }

    ipctest::LogCapture log;
    std::array<mq::Queue, IPC_PAIR_COUNT> pairs;
    std::array<orvex::UniqueFd, IPC_PAIR_COUNT> locks;
    std::string m_root;
    pid_t m_child = 0;
    ipc_msg_t m_request = ipc_controlMsg(eIpcMsg_handleRequest);
    std::mutex m_inboxMutex;
    std::condition_variable m_inboxChanged;
    std::vector<ipc_msg_t> m_inbox;
};

TEST_F(RawHub, HandshakeAnnouncesAddressAndPidOnTheAssignedPair) {
    start();
    handshake(4);
    EXPECT_EQ(log.count("IPC Client started"), 1u);
}

// Threads of this process whose system name is name.
size_t threadsNamed(const std::string &name) {
    size_t count = 0;
    for (const auto &task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string line;
        if (std::getline(comm, line) && line == name)
            ++count;
    }
    return count;
}

// Whether every thread of that name has left this process within limit. A
// joined thread is gone at once natively; under a user-mode emulator the
// system's thread may outlive the join by a moment.
bool threadsGone(const std::string &name, std::chrono::milliseconds limit = 10s) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (threadsNamed(name) != 0) {
        if (std::chrono::steady_clock::now() >= until)
            return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// The listener's thread run by the machine only after the thread wrapper's
// start window, or only after the clean-up wait that follows it.
class LateListener : public RawHub, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(LateListener, TheServiceStartsWithOneListenerAndOneSenderAndConnects) {
    orvex::testing::threadHold_arm(GetParam(), 1); // the sender starts first
    start();
    EXPECT_EQ(threadsNamed("IPC listener"), 1u);
    EXPECT_EQ(threadsNamed("IPC sender"), 1u);
    handshake(4);
    service_stop();
    // A thread still on the service now runs on freed memory, which the
    // sanitizer build reports.
    orvex::testing::threadHold_release();
    EXPECT_TRUE(orvex::testing::threadHold_waitEnded(10000));
    EXPECT_TRUE(threadsGone("IPC listener"));
    EXPECT_TRUE(threadsGone("IPC sender"));
}

INSTANTIATE_TEST_SUITE_P(PastTheWindowAndPastTheCleanUpWait, LateListener, ::testing::Values(1500u, 7000u));

// The listener's body begins but is stalled, as a loaded machine stalls it,
// until the thread wrapper has given up on it; it then reports running
// before it reaches a cancellation point.
TEST_F(RawHub, AListenerThatMissesItsStartIsEndedAndStartedAgain) {
    std::atomic<bool> stalled{false};
    log.onLine([&](const orvex::log::testing::LogLine &line) {
        if (line.text != "Thread IPC listener start" || stalled.exchange(true))
            return;
        int cancelState = 0;
        pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &cancelState);
        while (!log.contains("Thread IPC listener: Timeout waiting for thread to start"))
            std::this_thread::sleep_for(1ms);
        pthread_setcancelstate(cancelState, nullptr);
    });
    start();
    const auto texts = log.texts();
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "Thread IPC listener start"), 2);
    EXPECT_EQ(threadsNamed("IPC listener"), 1u);
    EXPECT_EQ(threadsNamed("IPC sender"), 1u);
    handshake(4);
}

TEST_F(RawHub, NoFreePairOrBadAssignmentMeansAskingAgain) {
    start();
    ASSERT_EQ(nextType(0), eIpcMsg_handleRequest);
    // Without an own pair nothing is sent (nor kept to be lost later).
    EXPECT_EQ(ipc::Service::send(data(eIpcMsg_data, "early")), int(eErr_flag_unavailable));
    // No pair free, twice: said once, and the start line is not repeated.
    for (int round = 0; round < 2; ++round) {
        toClient(0, answer(0));
        EXPECT_EQ(nextType(0), eIpcMsg_close);
        EXPECT_EQ(nextType(0), eIpcMsg_handleRequest);
    }
    EXPECT_EQ(log.count("IPC: no free queue, waiting for one"), 1u);
    EXPECT_EQ(log.count("IPC Client started"), 1u);
    // A handle that does not exist is refused, not opened.
    toClient(0, ipc_controlMsg32(eIpcMsg_handle, 11));
    ipc_msg_t shortAnswer = ipc_controlMsg(eIpcMsg_handle);
    toClient(0, shortAnswer);
    for (int i = 0; i < 100 && log.count("IPC Server sent an invalid message: type [32773]") < 2; ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(log.count("IPC Server sent an invalid message: type [32773]"), 2u);
    EXPECT_EQ(ipc::Service::instance()->handle(), 0u);
    // Unanswered, the request is repeated.
    EXPECT_EQ(nextType(0, 3000), eIpcMsg_close);
    handshake(6);
    // Once it held a pair, a new wait is said again.
    ipc_msg_t refused = ipc_controlMsg32(eIpcMsg_handle, 0);
    ipc_setSender(refused, uint32_t(getpid()));
    toClient(6, refused);
    ASSERT_EQ(nextType(0), eIpcMsg_handleRequest);
    toClient(0, answer(0));
    EXPECT_EQ(nextType(0), eIpcMsg_close);
    EXPECT_EQ(log.count("IPC: no free queue, waiting for one"), 2u);
}

// Answers on the shared request pair are interchangeable: the client takes
// the first one it reads, whoever asked for it, and reads no further answer
// meant for the clients that asked beside it.
TEST_F(RawHub, TheFirstAnswerOnTheRequestPairIsTaken) {
    start();
    ASSERT_EQ(nextType(0), eIpcMsg_handleRequest);
    EXPECT_EQ(ipc_senderPid(m_request), uint32_t(getpid()));
    ipc_msg_t another = answer(7);
    ipc_setSender(another, uint32_t(getpid()) + 1);
    toClient(0, another);
    toClient(0, answer(8));
    handshake(7, OWN, true, false);
    ipc_msg_t left;
    ASSERT_GT(pairs[0].takeBack(left), 0);
    uint32_t handle = 0;
    EXPECT_TRUE(ipc_payloadU32(left, handle));
    EXPECT_EQ(handle, 8u);
    EXPECT_FALSE(next(8, left, 100));
}

// The hub tells a client whose pair another live process holds with an
// assignment of no handle on that pair, naming the client. It leaves the
// pair without a close (which would free the other's pair) and asks anew;
// the same assignment naming another process is not its own.
TEST_F(RawHub, ARefusedClientLeavesThePairWithoutClosingItAndAsksAgain) {
    start();
    handshake(3);
    ipc_msg_t notOurs = ipc_controlMsg32(eIpcMsg_handle, 0);
    ipc_setSender(notOurs, uint32_t(getpid()) + 1);
    toClient(3, notOurs);
    ipc_msg_t refused = ipc_controlMsg32(eIpcMsg_handle, 0);
    ipc_setSender(refused, uint32_t(getpid()));
    toClient(3, refused);
    EXPECT_EQ(nextType(0), eIpcMsg_handleRequest);
    EXPECT_EQ(log.count("IPC queue 3 belongs to another client, asking for a new handle"), 1u);
    ipc_msg_t msg;
    while (next(3, msg, 0, true))
        EXPECT_NE(msg.type, eIpcMsg_close);
    handshake(5, OWN, true);
}

// A pair whose lock another process holds is that process's: the client
// that read its handle never opens its queues and asks again.
TEST_F(RawHub, APairWhoseLockAnotherHoldsIsNotOpened) {
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    m_child = fork();
    if (m_child == 0) {
        ipc::PairLock lock;
        const char said = lock.take(4) ? 'y' : 'n';
        (void)!write(ready[1], &said, 1);
        pause();
        _exit(0);
    }
    char said = 'n';
    ASSERT_EQ(read(ready[0], &said, 1), 1);
    ASSERT_EQ(said, 'y');
    close(ready[0]);
    close(ready[1]);
    ASSERT_EQ(ipc::pairLockHolder(locks[4].get()), m_child);

    start();
    ASSERT_EQ(nextType(0), eIpcMsg_handleRequest);
    toClient(0, answer(4));
    EXPECT_EQ(nextType(0), eIpcMsg_handleRequest);
    ipc_msg_t msg;
    EXPECT_FALSE(next(4, msg, 0, true));
    EXPECT_EQ(log.count("IPC queue 4 belongs to another client, asking for a new handle"), 1u);
    handshake(5, OWN, true);
    EXPECT_EQ(ipc::pairLockHolder(locks[4].get()), m_child);
}

// A lock file's descriptor is current only while the file it is open on
// stands at its path: removed, or replaced by a new file, it is not.
TEST_F(RawHub, ALockFileIsCurrentOnlyWhileItStandsAtItsPath) {
    EXPECT_TRUE(ipc::pairLockFileIsCurrent(locks[3].get(), 3));
    EXPECT_FALSE(ipc::pairLockFileIsCurrent(locks[3].get(), 4));
    ASSERT_EQ(std::filesystem::remove(ipc::pairLockPath(3)), true);
    EXPECT_FALSE(ipc::pairLockFileIsCurrent(locks[3].get(), 3));
    orvex::UniqueFd made = ipc::openPairLockFile(3);
    ASSERT_TRUE(made);
    EXPECT_FALSE(ipc::pairLockFileIsCurrent(locks[3].get(), 3));
    EXPECT_TRUE(ipc::pairLockFileIsCurrent(made.get(), 3));
    EXPECT_FALSE(ipc::pairLockFileIsCurrent(-1, 3));
}

// The client repeats its address and pid on its own pair about once a
// second, so a hub that lost track of the pair hears of it again and an
// address forged in its name lasts no longer; every control message names
// the client.
TEST_F(RawHub, TheClientRepeatsItsAddressAndPidOnItsOwnPair) {
    start();
    handshake(2);
    ipc_msg_t msg;
    ASSERT_TRUE(next(2, msg, 10000, true));
    ASSERT_EQ(msg.type, eIpcMsg_address);
    uint64_t address = 0;
    ASSERT_TRUE(ipc_payloadU64(msg, address));
    EXPECT_EQ(address, OWN);
    EXPECT_EQ(ipc_senderPid(msg), uint32_t(getpid()));
    ASSERT_TRUE(next(2, msg, 10000, true));
    ASSERT_EQ(msg.type, eIpcMsg_pid);
    uint32_t pid = 0;
    ASSERT_TRUE(ipc_payloadU32(msg, pid));
    EXPECT_EQ(pid_t(pid), getpid());
    EXPECT_EQ(ipc_senderPid(msg), uint32_t(getpid()));
    // A changed address is the one repeated.
    EXPECT_EQ(ipc::Service::setAddress(OWN + 5), 0);
    EXPECT_EQ(nextAddress(2), OWN + 5);
    EXPECT_EQ(nextAddress(2, 10000), OWN + 5);
}

TEST_F(RawHub, DataReachesTheCallbackAndBadMessagesAreDropped) {
    start();
    handshake(2);
    toClient(2, data(eIpcMsg_data, "first"));
    toClient(2, data(3, "ignored"));
    toClient(2, ipc_controlMsg32(eIpcMsg_pid, 1));
    ipc_msg_t tooLong = data(eIpcMsg_data, "x");
    tooLong.length = 5000;
    ASSERT_EQ(pairs[2].send(&tooLong, IPC_HEADER_SIZE + 1), 0u);
    ipc_msg_t truncated = data(eIpcMsg_data, "0123456789");
    ASSERT_EQ(pairs[2].send(&truncated, IPC_HEADER_SIZE + 4), 0u);
    ASSERT_EQ(pairs[2].send("short", 5), 0u);
    toClient(2, data(eIpcMsg_text, "second"));

    const auto inbox = waitInbox(2);
    ASSERT_EQ(inbox.size(), 2u);
    EXPECT_EQ(inbox[0].type, eIpcMsg_data);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(inbox[0].payload), inbox[0].length), "first");
    EXPECT_EQ(inbox[1].type, eIpcMsg_text);
    EXPECT_EQ(log.count("IPC Server sent an invalid message: type [32775]"), 1u);
    EXPECT_EQ(log.count("IPC message dropped"), 3u);
    EXPECT_EQ(log.count("[3]"), 0u);
}

TEST_F(RawHub, AddressRequestAndAddressChangeAreAnswered) {
    start();
    handshake(2);
    toClient(2, ipc_controlMsg(eIpcMsg_addressRequest));
    EXPECT_EQ(nextAddress(2), OWN);

    EXPECT_EQ(ipc::Service::setAddress(0x11604010002ULL), 0);
    uint64_t address = nextAddress(2);
    if (address == OWN) // a repeat of the old one, sent just before the change
        address = nextAddress(2);
    EXPECT_EQ(address, 0x11604010002ULL);
    EXPECT_EQ(log.count("Changin IPC Address: 0x11604010001 -> 0x11604010002"), 1u);
}

// The hub said it stops: the client keeps its pair's lock and handle and
// reconnects on that pair, without a handle request (the next hub gives the
// pair to nobody else while the lock is held).
TEST_F(RawHub, AfterTheHubStopsTheClientReconnectsOnItsPair) {
    start();
    handshake(3);
    EXPECT_EQ(ipc::pairLockHolder(locks[3].get()), 0); // its own lock never shows to itself
    toClient(3, ipc_controlMsg(eIpcMsg_serverStopped));
    handshake(3, OWN, true, false);
    EXPECT_EQ(log.count("IPC server stopped"), 1u);
}

// Only a positive sign says the hub is lost: a pid file that is away says
// nothing, one that names another live process or a hub that ended does.
// A client that lost its hub keeps its pair for the next one.
TEST_F(RawHub, AHubIsTakenForLostOnlyOnAPositiveSign) {
    start();
    handshake(3);
    removePid();
    // The client repeats its pid about once a second and looks at the pid
    // file ten times meanwhile: by the repeat it has seen the file away.
    ipc_msg_t msg;
    ASSERT_TRUE(next(3, msg, 5000, true));
    ASSERT_TRUE(next(3, msg, 5000, true));
    EXPECT_EQ(msg.type, eIpcMsg_pid);
    EXPECT_TRUE(ipc::Service::instance()->isOpen());
    EXPECT_EQ(log.count("IPC server lost"), 0u);

    // A hub with another pid in the file is a new hub, even while the pair
    // of the old one still looks fine: the client reconnects on its pair.
    m_child = fork();
    if (m_child == 0) {
        pause();
        _exit(0);
    }
    writePid(m_child);
    handshake(3, OWN, true, false);
    EXPECT_EQ(log.count("IPC server lost"), 1u);

    // That hub ends: lost, and nothing to reconnect to.
    kill(m_child, SIGKILL);
    waitpid(m_child, nullptr, 0);
    m_child = 0;
    for (int i = 0; i < 500 && ipc::Service::instance()->isOpen(); ++i)
        std::this_thread::sleep_for(10ms);
    ASSERT_FALSE(ipc::Service::instance()->isOpen());
    const ipc_msg_t data1 = data(eIpcMsg_data, "x");
    EXPECT_EQ(ipc::Service::send(data1), int(eErr_flag_unavailable));
    EXPECT_EQ(ipc::Service::send(data1), int(eErr_flag_unavailable));
    EXPECT_EQ(log.count("trying access the IPC while the server is down"), 1u);
}

TEST_F(RawHub, MessagesLeaveInOrderThroughTheRingAndAFullRingTimesOut) {
    start();
    handshake(2);
    // Sends numbered messages of one length until one gives up after its
    // 100 ms time-out (that one is not sent); their lengths in lengths.
    std::vector<uint32_t> lengths;
    auto fill = [&](uint32_t length) {
        ipc_msg_t msg = ipc_controlMsg(eIpcMsg_data);
        msg.length = length;
        for (;;) {
            msg.destination = lengths.size();
            const auto before = std::chrono::steady_clock::now();
            const int result = ipc::Service::send(msg, 100000000ULL);
            if (result != 0) {
                EXPECT_EQ(result, int(eErr_flag_timeout));
                EXPECT_GE(std::chrono::steady_clock::now() - before, 100ms);
                return;
            }
            lengths.push_back(length);
        }
    };
    // 20 full messages fit into the queue, 42 into the ring and one is
    // staged by the sender; then the rest of the ring takes small ones.
    fill(IPC_PAYLOAD_MAX);
    EXPECT_GE(lengths.size(), 62u);
    EXPECT_LE(lengths.size(), 63u);
    fill(8);
    // The client's own control messages give up too, so a listener that
    // answers the hub is never stuck.
    EXPECT_EQ(ipc::Service::setAddress(OWN + 1), int(eErr_flag_timeout));

    ipc_msg_t got;
    ASSERT_TRUE(next(2, got));
    EXPECT_EQ(got.destination, 0u);
    // Room in the queue now, but older messages wait in the ring: this one
    // must come after them.
    ipc_msg_t last = ipc_controlMsg(eIpcMsg_data);
    last.destination = lengths.size();
    ASSERT_EQ(ipc::Service::send(last), 0);
    lengths.push_back(0);
    for (uint32_t expect = 1; expect < lengths.size(); ++expect) {
        ASSERT_TRUE(next(2, got)) << expect;
        ASSERT_EQ(got.destination, expect);
        ASSERT_EQ(got.length, lengths[expect]);
    }
    EXPECT_FALSE(next(2, got, 100));
}

TEST_F(RawHub, WithoutAHubSendFailsAndWarnsOnce) {
    removePid();
    start();
    const ipc_msg_t msg = data(eIpcMsg_data, "x");
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(ipc::Service::send(msg), int(eErr_flag_unavailable));
    EXPECT_EQ(log.count("trying access the IPC while the server is down"), 1u);
    ipc_msg_t request;
    EXPECT_FALSE(next(0, request, 300));
}

TEST_F(RawHub, AnUnreachableHubIsReportedOnceThenOnceAMinute) {
    // The pid file names a live hub, but its request pair is missing: the
    // client retries every 100 ms.
    pairs[0].close();
    pairs[0].unlink();
    SteppedClock clock;
    start();
    const auto logged = [&](size_t n) {
        for (auto end = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < end;) {
            if (log.count("couldn't open mq") >= n)
                return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    };
    ASSERT_TRUE(logged(1));
    // Further tries within the minute add no line.
    std::this_thread::sleep_for(800ms);
    EXPECT_EQ(log.count("couldn't open mq: /ipc_00_miso (No such file or directory)"), 1u);
    clock.step(61000);
    EXPECT_TRUE(logged(2));
    EXPECT_EQ(log.count("couldn't open mq"), 2u);

    // Once the hub is back the client connects as usual.
    ASSERT_EQ(pairs[0].create(0), 0u);
    handshake(1);
}

TEST_F(RawHub, OnlyOneServicePerProcess) {
    start();
    ipc::Service *first = ipc::Service::instance();
    EXPECT_EQ(service_start(2, "/var/run/ipc.pid", ipc::MessageCallback{}), int(eErr_flag_failed));
    EXPECT_EQ(log.count("s_service.get() == nullptr"), 1u);
    EXPECT_EQ(ipc::Service::instance(), first);
    handshake(1);
}

TEST_F(RawHub, ReplyGoesToTheRequesterWithItsContext) {
    start();
    handshake(2);
    ipc_msg_t request = data(eIpcMsg_data, "req");
    request.source = 0x11604020003ULL;
    for (uint32_t i = 0; i < sizeof request.context; ++i)
        request.context[i] = uint8_t(i + 1);
    const uint8_t answer[] = {0, 0, 0, 0, 0, 0, 0xAA};
    ASSERT_EQ(ipc::Service::send(answer, sizeof answer, &request), 0);
    ipc_msg_t got;
    ASSERT_TRUE(next(2, got));
    EXPECT_EQ(got.type, eIpcMsg_data);
    EXPECT_EQ(got.destination, request.source);
    EXPECT_EQ(got.source, OWN);
    EXPECT_EQ(std::memcmp(got.context, request.context, sizeof got.context), 0);
    ASSERT_EQ(got.length, sizeof answer);
    EXPECT_EQ(got.payload[6], 0xAA);

    // Without a request the command header names the destination.
    const uint8_t command[] = {0x01, 0x16, 0x04, 0x02, 0x00, 0x07, 0, 0};
    ASSERT_EQ(ipc::Service::send(command, sizeof command, nullptr), 0);
    ASSERT_TRUE(next(2, got));
    EXPECT_EQ(got.destination, 0x11604020007ULL);
    EXPECT_EQ(ipc::Service::send(command, IPC_PAYLOAD_MAX + 1, nullptr), int(eErr_flag_invalid));
}

TEST_F(RawHub, PayloadCallbackWithTheAddressInTwoWords) {
    std::vector<std::string> texts;
    std::mutex mutex;
    ASSERT_EQ(service_start(0x04010001u, 0x1160u, "/var/run/ipc.pid",
                            ipc::PayloadCallback([&](uint32_t type, const uint8_t *payload, uint32_t length) {
                                std::lock_guard<std::mutex> lock(mutex);
                                texts.push_back(std::to_string(type) + ":" +
                                                std::string(reinterpret_cast<const char *>(payload), length));
                            })),
              0);
    handshake(9, 0x116004010001ULL);
    toClient(9, data(eIpcMsg_text, "GET"));
    for (int i = 0; i < 200; ++i) {
        std::lock_guard<std::mutex> lock(mutex);
        if (!texts.empty())
            break;
        std::this_thread::sleep_for(10ms);
    }
    std::lock_guard<std::mutex> lock(mutex);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0], "2:GET");
}

TEST_F(RawHub, StoppingClosesThePair) {
    start();
    handshake(8);
    service_stop();
    EXPECT_EQ(nextType(8), eIpcMsg_close);
    EXPECT_EQ(ipc::Service::instance(), nullptr);
}

// One lock per pair per process: a second take of a held pair, by another
// PairLock or by opening the file as the hub does, is refused and never
// opens a descriptor whose close would drop the process's lock.
TEST_F(RawHub, ASecondLockOfAPairHeldInTheProcessIsRefusedAndDropsNothing) {
    ipc::PairLock first;
    ASSERT_TRUE(first.take(4));
    {
        ipc::PairLock second;
        EXPECT_FALSE(second.take(4));
        EXPECT_EQ(second.error(), EBUSY);
        EXPECT_TRUE(second.take(5)); // another pair is free to it
        errno = 0;
        EXPECT_FALSE(ipc::openPairLockFile(4));
        EXPECT_EQ(errno, EBUSY);
    } // the second lets go of pair 5
    EXPECT_EQ(holderSeenFromOutside(4), getpid());
    EXPECT_EQ(holderSeenFromOutside(5), 0);
    // Once the first let go, the pair is free to another of the process.
    first.release();
    ipc::PairLock third;
    EXPECT_TRUE(third.take(4));
}

// A forked child that does not exec holds nothing of its parent's pair: no
// queue or lock file descriptor, its sends fail as not connected, and the
// parent goes on on its pair with its lock.
TEST_F(RawHub, AForkedChildHoldsNothingOfItsParentsPair) {
    start();
    handshake(5);
    const std::string lockPath = ipc::pairLockPath(5);
    // This process is the stand-in hub too: its own side of the pair stays.
    const std::set<int> hubSide = {pairs[5].txFd(), pairs[5].rxFd(), locks[5].get()};
    const std::string said = inChild([&] {
        std::string open;
        for (const auto &entry : std::filesystem::directory_iterator("/proc/self/fd")) {
            std::error_code error;
            const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
            const bool ofThePair = target == mq::mosiName(5) || target == mq::misoName(5) || target == lockPath;
            if (ofThePair && hubSide.count(std::atoi(entry.path().filename().c_str())) == 0)
                open += target + " ";
        }
        return open + "send " + std::to_string(ipc::Service::send(data(eIpcMsg_data, "child")));
    });
    EXPECT_EQ(said, "send " + std::to_string(eErr_flag_unavailable));
    EXPECT_EQ(holderSeenFromOutside(5), getpid());
    ASSERT_TRUE(ipc::Service::instance()->isOpen());
    ASSERT_EQ(ipc::Service::send(data(eIpcMsg_data, "parent")), 0);
    ipc_msg_t got;
    ASSERT_TRUE(next(5, got));
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(got.payload), got.length), "parent");
}

// The pair's lock file replaced under the client, while it is on the pair
// or while it waits to reconnect after the hub stopped. When another process
// took the new file's lock, the client leaves the pair and asks anew; when
// nobody did, it takes the new file's lock and keeps its pair.
struct Replaced {
    bool atReconnect;
    bool newcomer;
};

class ReplacedLockFile : public RawHub, public ::testing::WithParamInterface<Replaced> {};

TEST_P(ReplacedLockFile, TheClientHoldsTheNewFilesLockOrAsksAnew) {
    const Replaced how = GetParam();
    start();
    handshake(3);
    if (how.atReconnect) {
        removePid();
        toClient(3, ipc_controlMsg(eIpcMsg_serverStopped));
        for (int i = 0; i < 500 && ipc::Service::instance()->isOpen(); ++i)
            std::this_thread::sleep_for(10ms);
        ASSERT_FALSE(ipc::Service::instance()->isOpen());
    }
    // The new file is made by another process: no descriptor of it stays
    // here, where closing one would drop a lock.
    if (how.newcomer) {
        ASSERT_GT(m_child = ipctest::childOnPair(3, ipctest::pair_child_e::replaceLocked), 0);
    } else {
        // In one step: a look of the client between a removal and a new
        // file would find no file, and rightly let go of the pair.
        ASSERT_GT(m_child = ipctest::childOnPair(3, ipctest::pair_child_e::replace), 0);
    }
    if (how.atReconnect)
        writePid(getpid());

    if (how.newcomer) {
        ASSERT_EQ(nextType(0, 10000), eIpcMsg_handleRequest);
        EXPECT_EQ(log.count("IPC queue 3: its lock file was removed or replaced, asking for a new handle"), 1u);
        handshake(6, OWN, true);
        EXPECT_EQ(holderSeenFromOutside(3), m_child);
        return;
    }
    if (how.atReconnect)
        handshake(3, OWN, true, false);
    for (int i = 0; i < 1000 && holderSeenFromOutside(3) != getpid(); ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(holderSeenFromOutside(3), getpid());
    EXPECT_EQ(ipc::Service::instance()->handle(), 3u);
    EXPECT_EQ(pairs[0].rxWaiting(), 0);
}

INSTANTIATE_TEST_SUITE_P(OnThePairOrAtReconnect, ReplacedLockFile,
                         ::testing::Values(Replaced{false, true}, Replaced{false, false}, Replaced{true, true},
                                           Replaced{true, false}),
                         [](const ::testing::TestParamInfo<Replaced> &info) {
                             return std::string(info.param.atReconnect ? "AtReconnect" : "OnThePair") +
                                    (info.param.newcomer ? "NewcomerHoldsTheNewFile" : "NobodyHoldsTheNewFile");
                         });

// A client that waits for a pair it cannot take goes back to the request
// pair between two tries: it says why once a minute, not at every try.
//
// A request that waits a second for its answer is asked anew (a close, then
// a request, on the request pair), so the test's time never passes while one
// waits: the clock moves only by the test's steps, and each step is taken on
// the client's listener as it leaves the request pair for the pair it was
// answered, between an answer and the next request. A step between a request
// and its answer, on a machine that held the test for a few milliseconds
// before it answered, had the client ask anew.
struct Unusable {
    const char *name;
    std::function<void(RawHub &)> make; // makes pair 4 unusable
    const char *line;
    const char *heldLine;
};

class WaitingClient : public RawHub, public ::testing::WithParamInterface<Unusable> {
public:
    using RawHub::locks;
    using RawHub::m_child;
    using RawHub::pairs;

protected:
    // Both outlive the client, which the fixture stops at its tear-down.
    SteppedClock clock{SteppedClock::flow_e::held};
    std::atomic<uint64_t> stepAtLeave{0}; // the step the next leave takes
};

TEST_P(WaitingClient, SaysWhyOnceAMinute) {
    const Unusable &why = GetParam();
    why.make(*this);
    if (HasFatalFailure())
        return;
    log.onLine([this](const orvex::log::testing::LogLine &line) {
        if (line.text == "close mq " + mq::mosiName(0))
            clock.step(stepAtLeave.exchange(0));
    });
    start();
    // Five seconds of tries, ten of them.
    for (int round = 0; round < 10; ++round) {
        ASSERT_EQ(nextType(0, 5000), eIpcMsg_handleRequest) << round;
        stepAtLeave = 500;
        toClient(0, answer(4));
    }
    ASSERT_EQ(nextType(0, 5000), eIpcMsg_handleRequest);
    EXPECT_EQ(log.count(why.line), 1u);
    EXPECT_EQ(log.count(why.heldLine), 0u);
    // A minute on, said again with the count of the tries held back.
    stepAtLeave = 61000;
    toClient(0, answer(4));
    ASSERT_EQ(nextType(0, 5000), eIpcMsg_handleRequest);
    EXPECT_EQ(log.count(why.line), 2u);
    EXPECT_EQ(log.count(why.heldLine), 1u);
}

const Unusable UNUSABLE[] = {
    {"LockFileMissing", [](RawHub &) { ASSERT_TRUE(std::filesystem::remove(ipc::pairLockPath(4))); }, "couldn't lock",
     "more queue(s) found taken or unlockable"},
    {"LockAnothers",
     [](RawHub &t) {
         ASSERT_GT(static_cast<WaitingClient &>(t).m_child = ipctest::childOnPair(4, ipctest::pair_child_e::take), 0);
     },
     "IPC queue 4 belongs to another client", "more queue(s) found taken or unlockable"},
    {"QueueMissing",
     [](RawHub &t) {
         auto &pair = static_cast<WaitingClient &>(t).pairs[4];
         pair.close();
         pair.unlink();
     },
     "couldn't open mq: /ipc_04_miso", "more failed opens of a queue"},
};

INSTANTIATE_TEST_SUITE_P(Causes, WaitingClient, ::testing::ValuesIn(UNUSABLE),
                         [](const ::testing::TestParamInfo<Unusable> &info) { return std::string(info.param.name); });

// A hub of another IPC namespace (another run over the same root folder
// wrote the pid file) is not this client's: the client sends nothing on this
// namespace's queues, says so once, and connects once a hub of its own
// namespace names itself.
TEST_F(RawHub, AHubOfAnotherIpcNamespaceIsWaitedOut) {
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    m_child = fork();
    if (m_child == 0) {
        const char said = unshare(CLONE_NEWIPC) == 0 ? 'y' : 'n';
        (void)!write(ready[1], &said, 1);
        for (;;)
            pause();
    }
    char said = 'n';
    ASSERT_EQ(read(ready[0], &said, 1), 1);
    close(ready[0]);
    close(ready[1]);
    if (said != 'y')
        GTEST_SKIP() << "no new IPC namespace can be made here";
    writePid(m_child);
    start();
    for (int i = 0; i < 1000 && log.count("runs in another IPC namespace") == 0; ++i)
        std::this_thread::sleep_for(10ms);
    ASSERT_EQ(log.count("IPC: the hub (pid " + std::to_string(m_child) + ") runs in another IPC namespace"), 1u);
    EXPECT_EQ(pairs[0].rxWaiting(), 0);
    writePid(getpid());
    handshake(1);
    EXPECT_EQ(log.count("runs in another IPC namespace"), 1u);
}

} // namespace
