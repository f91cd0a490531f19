// Who reads a pair, with the real orvex-ipc and clients that misbehave
// beside healthy ones. Each row sets up one kind of trouble; then every
// healthy client must hold a pair, a ticker's broadcast must reach each of
// them whole, and at no moment (sampled from /proc/PID/fd throughout) may two
// processes have one pair's client-bound queue open, or one process two.
#include <atomic>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <mqueue.h>
#include <mutex>
#include <poll.h>
#include <random>
#include <sched.h>
#include <set>
#include <sys/mman.h>
#include <sys/wait.h>
#include <thread>

#include "LogCapture.hpp"
#include "QueueMemory.hpp"
#include "e2e_support.hpp"
#include "ipc/Message.hpp"
#include "ipc/PairLock.hpp"
#include "ipc/Queue.hpp"
#include "ipc/Service.hpp"
#include "ipc_process.hpp"
#include "ipc_queues.hpp"
#include "utilities/UniqueFd.hpp"

namespace {

using e2e::eventually;
using e2e::readFile;
using ipctest::Process;
using ipctest::waitingIn;
namespace fs = std::filesystem;

const std::string BIN = std::getenv("ORVEX_BIN_DIR") ? std::getenv("ORVEX_BIN_DIR") : ".";
const std::string TEST_BIN = std::getenv("ORVEX_TEST_BIN_DIR") ? std::getenv("ORVEX_TEST_BIN_DIR") : ".";
constexpr IpcAddress CLIENT = 0x30000000ULL;
constexpr int TICKS = 20;

// The pairs 1..10 whose client-bound queue process pid has open.
std::set<uint32_t> pairsOpenIn(pid_t pid) {
    std::set<uint32_t> open;
    std::error_code error;
    for (const auto &entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
        std::error_code linkError;
        const std::string target = fs::read_symlink(entry.path(), linkError).string();
        for (uint32_t h = 1; h < IPC_PAIR_COUNT && !linkError; ++h)
            if (target == mq::mosiName(h))
                open.insert(h);
    }
    return open;
}

// Samples every few milliseconds who has which client-bound queue open, and
// keeps the worst it saw.
class ReaderWatch {
public:
    ReaderWatch() : m_thread([this] { run(); }) {}
    ~ReaderWatch() {
        m_stop = true;
        m_thread.join();
    }
    void add(pid_t pid) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_pids.insert(pid);
    }
    // The most processes seen at once on one pair, and the most pairs seen
    // open at once in one process.
    size_t mostReadersOfAPair() {
        sample();
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_mostReaders;
    }
    size_t mostPairsOfAProcess() {
        sample();
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_mostPairs;
    }
    // The first sample that saw a pair open in two processes, or nothing.
    std::string firstShared() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_firstShared;
    }

private:
    void sample() {
        std::set<pid_t> pids;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            pids = m_pids;
        }
        std::map<uint32_t, std::vector<pid_t>> readers;
        size_t mostPairs = 0;
        for (pid_t pid : pids) {
            const std::set<uint32_t> open = pairsOpenIn(pid);
            mostPairs = std::max(mostPairs, open.size());
            for (uint32_t h : open)
                readers[h].push_back(pid);
        }
        // The processes are read one after the other, so a pair that went
        // from one to another while the sample ran looks shared: a pair
        // counts as shared only when it still is in a second reading in the
        // opposite order, where such a move cannot show.
        for (auto &[h, pidsOnIt] : readers) {
            if (pidsOnIt.size() < 2)
                continue;
            std::vector<pid_t> still;
            for (auto pid = pidsOnIt.rbegin(); pid != pidsOnIt.rend(); ++pid)
                if (pairsOpenIn(*pid).count(h) != 0)
                    still.push_back(*pid);
            pidsOnIt = still;
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        m_mostPairs = std::max(m_mostPairs, mostPairs);
        for (const auto &[h, pidsOnIt] : readers) {
            m_mostReaders = std::max(m_mostReaders, pidsOnIt.size());
            if (pidsOnIt.size() > 1 && m_firstShared.empty()) {
                m_firstShared = "pair " + std::to_string(h) + " open in";
                for (pid_t pid : pidsOnIt)
                    m_firstShared += " " + std::to_string(pid);
            }
        }
    }
    void run() {
        while (!m_stop) {
            sample();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    std::mutex m_mutex;
    std::set<pid_t> m_pids;
    size_t m_mostReaders = 0, m_mostPairs = 0;
    std::string m_firstShared;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// A child of the test that speaks to the hub with raw queues, as a client
// of the library does step by step, so a row can stop or end it between two
// steps. Its pid goes to the watch.
class RawClient {
public:
    // Asks on the request pair (the request names pid, 0: none) and reads
    // the first answer there; then body(handle) runs in the child.
    RawClient(ReaderWatch &watch, std::function<void(uint32_t)> body, bool stamped = true) {
        m_pid = fork();
        if (m_pid == 0) {
            body(askAndRead(stamped));
            for (;;)
                pause();
        }
        watch.add(m_pid);
    }
    ~RawClient() { end(); }
    RawClient(const RawClient &) = delete;
    RawClient &operator=(const RawClient &) = delete;

    pid_t pid() const { return m_pid; }
    // Waits until the child stopped itself (or ended).
    bool waitStopped() const {
        int status = 0;
        return waitpid(m_pid, &status, WUNTRACED) == m_pid && WIFSTOPPED(status);
    }
    // Waits until the child ended, and reaps it.
    void reap() {
        if (m_pid > 0 && waitpid(m_pid, nullptr, 0) == m_pid)
            m_pid = 0;
    }
    void end() {
        if (m_pid <= 0)
            return;
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
        m_pid = 0;
    }

    // In the child: one request and the handle of the first answer read.
    static uint32_t askAndRead(bool stamped) {
        mq::Queue requests;
        if (requests.openClient(0) != 0)
            _exit(3);
        ipc_msg_t request = ipc_controlMsg(eIpcMsg_handleRequest);
        if (stamped)
            ipc_setSender(request, uint32_t(getpid()));
        requests.send(request);
        ipc_msg_t answer{};
        uint32_t handle = 0;
        for (;;) {
            pollfd wait{requests.rxFd(), POLLIN, -1};
            poll(&wait, 1, -1);
            if (requests.receive(answer) > 0 && answer.type == eIpcMsg_handle && ipc_payloadU32(answer, handle))
                return handle;
        }
    }
    // In the child: what a client of the library does with the handle it
    // read: the pair's lock first, then its queues and its names. False
    // when the lock is another's (the client would ask again).
    static bool takeUp(uint32_t handle, IpcAddress address, mq::Queue &pair) {
        static ipc::PairLock lock;
        if (handle == 0 || !lock.take(handle) || pair.openClient(handle) != 0)
            return false;
        ipc_msg_t named = ipc_controlMsg64(eIpcMsg_address, address);
        ipc_setSender(named, uint32_t(getpid()));
        pair.send(named);
        named = ipc_controlMsg32(eIpcMsg_pid, uint32_t(getpid()));
        ipc_setSender(named, uint32_t(getpid()));
        pair.send(named);
        return true;
    }

private:
    pid_t m_pid = 0;
};

// The rows below act on it from outside: its helpers are public.
class HubPairs : public ::testing::Test {
public:
    void SetUp() override {
        char dir[] = "/tmp/ipc-pairs-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        root = dir;
        setenv("ORVEX_ROOT", dir, 1);
        ASSERT_TRUE(ipctest::waitForQueueMemory());
        hub = std::make_unique<Process>();
        ASSERT_TRUE(hub->start({BIN + "/orvex-ipc"}, (root / "hub.log").string()));
        ASSERT_TRUE(eventually([&] { return fs::exists(statusFile()); }, 20000)) << readFile(root / "hub.log");
    }
    void TearDown() override {
        raw.clear();
        clients.clear();
        hub->signal(SIGTERM);
        hub->wait(3000);
        hub->stop();
        ipctest::unlinkAllQueues();
        fs::remove_all(root);
        unsetenv("ORVEX_ROOT");
    }

    fs::path statusFile() const { return root / "var/volatile/ipc/status"; }
    fs::path pidFile() const { return root / "var/run/ipc.pid"; }

    // A healthy client of the library (ipc_client_tool), started now.
    Process &client() {
        clients.push_back(std::make_unique<Process>());
        const IpcAddress address = CLIENT | clients.size();
        char hex[24];
        std::snprintf(hex, sizeof hex, "%llx", (unsigned long long)address);
        EXPECT_TRUE(clients.back()->start({TEST_BIN + "/ipc_client_tool", hex}));
        watch.add(clients.back()->pid());
        return *clients.back();
    }
    RawClient &rawClient(std::function<void(uint32_t)> body, bool stamped = true) {
        raw.push_back(std::make_unique<RawClient>(watch, std::move(body), stamped));
        return *raw.back();
    }
    // The pair the status file shows pid on, 0 when none.
    uint32_t pairShownFor(pid_t pid) {
        const std::string status = readFile(statusFile());
        for (uint32_t h = 1; h < IPC_PAIR_COUNT; ++h)
            if (status.find("queue " + std::to_string(h) + " pid(" + std::to_string(pid) + ")") != std::string::npos)
                return h;
        return 0;
    }
    // Every healthy client holds a pair: it opened one, has it open alone and
    // the hub's status shows it there with its address.
    void allHealthyHoldAPair() {
        const bool held = eventually(
            [&] {
                for (const auto &c : clients) {
                    const std::set<uint32_t> open = pairsOpenIn(c->pid());
                    if (open.size() != 1 || pairShownFor(c->pid()) != *open.begin())
                        return false;
                }
                return true;
            },
            20000);
        ASSERT_TRUE(held) << "a healthy client holds no pair\n" << readFile(statusFile());
    }
    // The pair process pid holds by the hub's word and its own open queue
    // (0: none).
    uint32_t heldBy(pid_t pid) {
        const std::set<uint32_t> open = pairsOpenIn(pid);
        return open.size() == 1 && pairShownFor(pid) == *open.begin() ? *open.begin() : 0;
    }
    // The ticker (the first healthy client) broadcasts; every other healthy
    // client must get every tick. The ticks lost in all.
    size_t ticksLost(const std::string &row) {
        Process &ticker = *clients.front();
        for (int i = 0; i < TICKS; ++i) {
            ticker.writeLine("send 0 " + row + "-" + std::to_string(i));
            EXPECT_EQ(ticker.readLine("sent "), "sent 0");
        }
        size_t lost = 0;
        for (size_t c = 1; c < clients.size(); ++c)
            for (int i = 0; i < TICKS; ++i) {
                const std::string line = clients[c]->readLine("recv ", 5000);
                if (line.empty()) {
                    lost += size_t(TICKS - i); // nothing more comes
                    break;
                }
                lost += line.find(row + "-" + std::to_string(i)) == std::string::npos;
            }
        return lost;
    }
    // Sends msg on pair h's hub-bound queue, as any process may.
    static void forge(uint32_t h, const ipc_msg_t &msg) {
        const mqd_t fd = mq_open(mq::misoName(h).c_str(), O_WRONLY | O_NONBLOCK);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(mq_send(fd, reinterpret_cast<const char *>(&msg), ipc_msgSize(msg), 0), 0);
        mq_close(fd);
    }
    static ipc_msg_t stamped(ipc_msg_t msg, pid_t pid) {
        ipc_setSender(msg, uint32_t(pid));
        return msg;
    }

    fs::path root;
    std::unique_ptr<Process> hub;
    ReaderWatch watch;
    std::vector<std::unique_ptr<Process>> clients;
    std::vector<std::unique_ptr<RawClient>> raw;
};

struct Row {
    const char *name;
    std::function<void(HubPairs &)> trouble;
};

class HubPairRows : public HubPairs, public ::testing::WithParamInterface<Row> {};

// A client stopped between reading its answer and naming itself, beside two
// that read an answer and end, with new clients after them: all ten pairs in
// demand. When it goes on, it either takes its pair first or finds it taken.
void stoppedReader(HubPairs &t, bool beside_failing_opens) {
    for (int i = 0; i < 3; ++i)
        t.client();
    t.allHealthyHoldAPair();
    RawClient &slow = t.rawClient([](uint32_t handle) {
        raise(SIGSTOP);
        // Goes on as a client does: takes the pair it read, or finds it
        // another's and asks again, until it holds one.
        mq::Queue pair;
        while (!RawClient::takeUp(handle, CLIENT | 0x99, pair)) {
            usleep(100000);
            handle = RawClient::askAndRead(true);
        }
        for (;;)
            pause(); // keeps what it took
    });
    ASSERT_TRUE(slow.waitStopped());
    if (beside_failing_opens) {
        // A client whose opens of its pair fail asks again and again.
        t.rawClient([](uint32_t) {
            for (;;) {
                usleep(100000);
                RawClient::askAndRead(true);
            }
        });
    } else {
        for (int i = 0; i < 2; ++i)
            t.rawClient([](uint32_t) { _exit(0); }).reap();
    }
    for (int i = 0; i < 4; ++i)
        t.client();
    t.allHealthyHoldAPair();
    kill(slow.pid(), SIGCONT);
    // A pair is free for it (eight live clients): it holds one.
    EXPECT_TRUE(eventually([&] { return t.heldBy(slow.pid()) != 0; }, 20000)) << readFile(t.statusFile());
}

const Row ROWS[] = {
    {"StoppedReaderBesideDeadReaders", [](HubPairs &t) { stoppedReader(t, false); }},
    {"StoppedReaderBesideFailingOpens", [](HubPairs &t) { stoppedReader(t, true); }},
    // Requests of a process that holds a pair, read late, while every pair is
    // held or reserved: the one reserved for a live asker that read its
    // answer and is slow to name itself stays its own.
    {"LateRequestOfAPairHolder",
     [](HubPairs &t) {
         for (uint32_t i = 0; i < IPC_PAIR_COUNT - 3; ++i) // eight of the ten pairs
             t.client();
         t.allHealthyHoldAPair();
         RawClient &slow = t.rawClient([](uint32_t handle) {
             raise(SIGSTOP);
             mq::Queue pair;
             RawClient::takeUp(handle, CLIENT | 0x99, pair);
             for (;;)
                 pause();
         });
         ASSERT_TRUE(slow.waitStopped());
         const pid_t holder = t.clients.front()->pid();
         for (int i = 0; i < 3; ++i)
             HubPairs::forge(0, HubPairs::stamped(ipc_controlMsg(eIpcMsg_handleRequest), holder));
         ASSERT_TRUE(eventually([] { return waitingIn(mq::misoName(0)) == 0; }, 20000));
         Process &last = t.client(); // takes the last free pair
         ASSERT_TRUE(eventually([&] { return t.heldBy(last.pid()) != 0; }, 20000));
         kill(slow.pid(), SIGCONT);
         EXPECT_TRUE(eventually([&] { return t.heldBy(slow.pid()) != 0; }, 20000)) << readFile(t.statusFile());
         EXPECT_EQ(e2e::countOf(readFile(t.root / "hub.log"), "no client announced itself"), 0u);
     }},
    // Frames any process may put on a held pair: a close, an address, a name
    // and pids, stamped with the owner's pid, another's or none.
    {"ForgedFrames",
     [](HubPairs &t) {
         t.client(); // the ticker
         Process &owner = t.client();
         Process &another = t.client();
         t.allHealthyHoldAPair();
         const uint32_t h = t.pairShownFor(owner.pid());
         const pid_t other = another.pid();
         ipc_msg_t name = ipc_controlMsg(eIpcMsg_deprecated);
         name.length = 6;
         std::memcpy(name.payload, "forge", 6);
         for (const ipc_msg_t &msg :
              {HubPairs::stamped(ipc_controlMsg(eIpcMsg_close), other),
               HubPairs::stamped(ipc_controlMsg(eIpcMsg_close), owner.pid()), ipc_controlMsg(eIpcMsg_close),
               HubPairs::stamped(ipc_controlMsg64(eIpcMsg_address, 0x777), other), HubPairs::stamped(name, other), name,
               ipc_controlMsg32(eIpcMsg_pid, uint32_t(t.hub->pid())),
               HubPairs::stamped(ipc_controlMsg32(eIpcMsg_pid, uint32_t(other)), owner.pid())})
             HubPairs::forge(h, msg);
         HubPairs::forge(0, HubPairs::stamped(ipc_controlMsg(eIpcMsg_handleRequest), owner.pid()));
         HubPairs::forge(0, HubPairs::stamped(ipc_controlMsg(eIpcMsg_close), other));
         // Once the hub has read them, the owner still gets every tick.
         ASSERT_TRUE(
             eventually([h] { return waitingIn(mq::misoName(h)) == 0 && waitingIn(mq::misoName(0)) == 0; }, 20000));
         EXPECT_EQ(t.ticksLost("forged"), 0u);
         for (int i = 0; i < 2; ++i)
             t.client();
     }},
    // Readers killed after reading an answer and not reaped (zombies), with
    // one asker that lives on: the healthy clients after them connect.
    {"ReadersKilledNotReaped",
     [](HubPairs &t) {
         t.rawClient([](uint32_t) { raise(SIGSTOP); });
         for (int i = 0; i < int(IPC_PAIR_COUNT) - 1; ++i)
             t.rawClient([](uint32_t) { raise(SIGKILL); });
         for (int i = 0; i < 3; ++i)
             t.client();
     }},
    // Requests that name nobody, every 100 ms, taking the answers they read.
    // The healthy clients start once it has asked more often than there are
    // pairs.
    {"UnstampedAsker",
     [](HubPairs &t) {
         auto *asked = static_cast<std::atomic<int> *>(
             mmap(nullptr, sizeof(std::atomic<int>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
         ASSERT_NE(asked, MAP_FAILED);
         new (asked) std::atomic<int>(1);
         t.rawClient(
             [asked](uint32_t) {
                 for (;; ++*asked) {
                     usleep(100000);
                     RawClient::askAndRead(false);
                 }
             },
             false);
         EXPECT_TRUE(eventually([asked] { return asked->load() > int(IPC_PAIR_COUNT) + 2; }, 20000));
         munmap(asked, sizeof(std::atomic<int>));
         for (int i = 0; i < 4; ++i)
             t.client();
     }},
    // The hub's pid file away for 0.3 s, with pairs free and with all full.
    {"PidFileAwayPairsFree",
     [](HubPairs &t) {
         for (int i = 0; i < 4; ++i)
             t.client();
         t.allHealthyHoldAPair();
         fs::rename(t.pidFile(), t.root / "ipc.pid.away");
         std::this_thread::sleep_for(std::chrono::milliseconds(300));
         fs::rename(t.root / "ipc.pid.away", t.pidFile());
     }},
    {"PidFileAwayPairsFull",
     [](HubPairs &t) {
         for (uint32_t i = 0; i < IPC_PAIR_COUNT - 1; ++i)
             t.client();
         t.allHealthyHoldAPair();
         fs::rename(t.pidFile(), t.root / "ipc.pid.away");
         std::this_thread::sleep_for(std::chrono::milliseconds(300));
         fs::rename(t.root / "ipc.pid.away", t.pidFile());
     }},
    // A second lock of its own pair taken and let go in a holder, with
    // every pair in demand after it: the holder's lock stays.
    {"SecondLockInAHolder",
     [](HubPairs &t) {
         t.client(); // the ticker
         Process &owner = t.client();
         t.allHealthyHoldAPair();
         owner.writeLine("lock " + std::to_string(t.pairShownFor(owner.pid())));
         EXPECT_EQ(owner.readLine("lock "), "lock refused " + std::to_string(EBUSY));
         for (uint32_t i = 3; i < IPC_PAIR_COUNT; ++i) // all nine pairs held
             t.client();
     }},
    // An address stamped with the owner's pid on the owner's pair: messages
    // to the owner's own address reach it again once it repeated its address.
    {"ForgedAddressInTheOwnersName",
     [](HubPairs &t) {
         Process &ticker = t.client();
         Process &owner = t.client();
         t.allHealthyHoldAPair();
         const uint32_t h = t.pairShownFor(owner.pid());
         HubPairs::forge(h, HubPairs::stamped(ipc_controlMsg64(eIpcMsg_address, 0x777), owner.pid()));
         ASSERT_TRUE(eventually([h] { return waitingIn(mq::misoName(h)) == 0; }, 20000));
         char hex[24];
         std::snprintf(hex, sizeof hex, "%llx", (unsigned long long)(CLIENT | 2));
         bool back = false;
         for (int i = 0; i < 200 && !back; ++i) {
             ticker.writeLine(std::string("send ") + hex + " back");
             EXPECT_EQ(ticker.readLine("sent "), "sent 0");
             back = owner.readLine("recv ", 100).find(" back") != std::string::npos;
         }
         ASSERT_TRUE(back) << "the owner's address did not come back";
         // Probes still on their way come before this last one.
         ticker.writeLine(std::string("send ") + hex + " last");
         EXPECT_EQ(ticker.readLine("sent "), "sent 0");
         while (owner.readLine("recv ", 20000).find(" last") == std::string::npos && !::testing::Test::HasFailure()) {
         }
     }},
    // A holder forks a child that does not exec and ends before it; every
    // pair goes to a client after them, the holder's too.
    {"ForkedChildOutlivesItsParent",
     [](HubPairs &t) {
         t.client(); // the ticker
         Process parent;
         ASSERT_TRUE(parent.start({TEST_BIN + "/ipc_client_tool", "30000099"}));
         t.watch.add(parent.pid());
         ASSERT_FALSE(parent.readLine("open ").empty());
         parent.writeLine("fork");
         // Said once the child's fork has returned: a child holds its
         // parent's descriptors only inside fork itself, until its fork
         // handlers close them (long enough to be seen under an emulator).
         const pid_t child = pid_t(std::atoi(parent.readLine("child ").c_str() + 6));
         ASSERT_GT(child, 0);
         t.watch.add(child);
         EXPECT_EQ(parent.readLine("child-sent "), "child-sent " + std::to_string(eErr_flag_unavailable));
         parent.writeLine("quit");
         EXPECT_EQ(parent.wait(), 0);
         EXPECT_EQ(pairsOpenIn(child), std::set<uint32_t>{});
         for (uint32_t i = 2; i < IPC_PAIR_COUNT; ++i) // all nine pairs held
             t.client();
         t.allHealthyHoldAPair();
         EXPECT_EQ(pairsOpenIn(child), std::set<uint32_t>{});
     }},
};

TEST_P(HubPairRows, EveryHealthyClientHoldsAPairAloneAndMissesNoTick) {
    const Row &row = GetParam();
    row.trouble(*this);
    if (HasFatalFailure())
        return;
    allHealthyHoldAPair();
    EXPECT_EQ(ticksLost(row.name), 0u) << readFile(statusFile()) << readFile(root / "hub.log");
    // Each held pair shown in the status is held by one healthy client.
    std::set<uint32_t> shown;
    const std::string status = readFile(statusFile());
    for (const auto &c : clients) {
        EXPECT_TRUE(shown.insert(pairShownFor(c->pid())).second) << status;
        EXPECT_EQ(e2e::countOf(status, " pid(" + std::to_string(c->pid()) + ")"), 1u) << status;
    }
    EXPECT_LE(watch.mostReadersOfAPair(), 1u) << watch.firstShared() << "\n"
                                              << status << "\n"
                                              << readFile(root / "hub.log");
    EXPECT_LE(watch.mostPairsOfAProcess(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Rows, HubPairRows, ::testing::ValuesIn(ROWS),
                         [](const ::testing::TestParamInfo<Row> &info) { return std::string(info.param.name); });

// Two runs over one root folder, in two IPC namespaces: run A's hub is
// killed and run B's hub starts in its own namespace, writing the shared pid
// file. A's clients do not reopen their pairs on the dead hub's leftover
// queues; they wait, and connect once a hub of their namespace runs.
TEST_F(HubPairs, ClientsWaitForAHubOfTheirOwnIpcNamespace) {
    ipctest::LogCapture log;
    Process &tool = client();
    ASSERT_EQ(service_start(CLIENT | 0x77, "/var/run/ipc.pid", ipc::MessageCallback{}), 0);
    struct StopService {
        ~StopService() { service_stop(); }
    } stopService;
    ipc::Service &service = *ipc::Service::instance();
    allHealthyHoldAPair();
    ASSERT_TRUE(eventually([&] { return service.isOpen() && service.handle() != 0; }, 20000));

    hub->signal(SIGKILL);
    hub->wait(5000);
    EXPECT_EQ(tool.readLine("closed", 20000), "closed");
    ASSERT_TRUE(eventually([&] { return !service.isOpen(); }, 20000));
    // A hub keeps only files of its own user (or root's) in its run folder.
    for (const auto &entry : fs::directory_iterator(root / "var/run"))
        ASSERT_EQ(chown(entry.path().c_str(), 0, 0), 0);
    Process other;
    ASSERT_TRUE(other.start({BIN + "/orvex-ipc"}, (root / "hub-b.log").string(), [] {
        // The new namespace's queue depth is a setting only root may write.
        // The hub then runs as root: the dead hub's queues, which stay, use up
        // the queue memory of the test's user.
        if (unshare(CLONE_NEWIPC) != 0 || setresuid(0, 0, 0) != 0 ||
            !(std::ofstream("/proc/sys/fs/mqueue/msg_max") << 20 << std::flush))
            _exit(90);
    }));
    ASSERT_TRUE(eventually([&] { return readFile(pidFile()).find(std::to_string(other.pid())) == 0; }, 20000))
        << readFile(root / "hub-b.log");
    ASSERT_TRUE(eventually([&] { return log.count("runs in another IPC namespace") != 0; }, 20000));
    EXPECT_EQ(log.count("IPC: the hub (pid " + std::to_string(other.pid()) + ") runs in another IPC namespace"), 1u);
    EXPECT_FALSE(service.isOpen());
    EXPECT_EQ(pairsOpenIn(tool.pid()), std::set<uint32_t>{});

    // B ends, a hub of A's namespace starts: both clients are back.
    other.signal(SIGTERM);
    EXPECT_EQ(other.wait(20000), 0);
    hub = std::make_unique<Process>();
    ASSERT_TRUE(hub->start({BIN + "/orvex-ipc"}, (root / "hub.log").string()));
    EXPECT_FALSE(tool.readLine("open ", 20000).empty());
    EXPECT_TRUE(eventually([&] { return service.isOpen() && service.handle() != 0; }, 20000));
    allHealthyHoldAPair();
}

// The hub's own edges: its lock files gone under it, clean exits, what its
// status file shows.

// Who holds the lock of the file that stands at pair h's path now (0: nobody).
pid_t holderAtPath(uint32_t h) {
    orvex::UniqueFd fd(open(ipc::pairLockPath(h).c_str(), O_RDONLY | O_CLOEXEC));
    return fd ? std::max<pid_t>(ipc::pairLockHolder(fd.get()), 0) : 0;
}

// A child that holds pair h's lock and opens nothing, until it is killed.
struct LockOnly {
    explicit LockOnly(uint32_t h) {
        pid = fork();
        if (pid == 0) {
            static ipc::PairLock lock;
            if (!lock.take(h))
                _exit(1);
            for (;;)
                pause();
        }
    }
    ~LockOnly() {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    LockOnly(const LockOnly &) = delete;
    LockOnly &operator=(const LockOnly &) = delete;
    pid_t pid;
};

// Restarted, the hub knows a client's pair from its lock at once, but routes
// to it only once the client named its address again: the row goes on when
// the new hub has heard every client's address.
void restartHub(HubPairs &t, int signal) {
    const fs::path log = t.root / "hub.log";
    const size_t named = e2e::countOf(readFile(log), "client address changed");
    t.hub->signal(signal);
    ASSERT_GE(t.hub->wait(20000), 0) << "the hub did not end";
    t.hub = std::make_unique<Process>();
    ASSERT_TRUE(t.hub->start({BIN + "/orvex-ipc"}, log.string()));
    const std::string pid = std::to_string(t.hub->pid());
    ASSERT_TRUE(eventually([&] { return readFile(t.pidFile()) == pid; }, 20000)) << readFile(log);
    ASSERT_TRUE(eventually(
        [&] { return e2e::countOf(readFile(log), "client address changed") >= named + t.clients.size(); }, 20000))
        << readFile(log);
}

// Lock files removed under the running hub, then the hub restarted. The hub
// makes them anew and says so once, and new clients connect before the
// restart. Every old holder moves its lock to the new file (or lets go and
// asks anew), so after the restart no pair has two readers and each of them
// holds a pair.
void lockFilesGoneThenRestart(HubPairs &t, const std::function<void(HubPairs &, uint32_t held)> &gone, int signal) {
    for (int i = 0; i < 3; ++i)
        t.client();
    t.allHealthyHoldAPair();
    gone(t, t.heldBy(t.clients[1]->pid()));
    const fs::path log = t.root / "hub.log";
    ASSERT_TRUE(eventually([&] { return e2e::countOf(readFile(log), "made anew") > 0; }, 20000)) << readFile(log);
    for (int i = 0; i < 2; ++i)
        t.client();
    t.allHealthyHoldAPair();
    const bool moved = eventually(
        [&] {
            for (const auto &c : t.clients)
                if (holderAtPath(t.heldBy(c->pid())) != c->pid())
                    return false;
            return true;
        },
        20000);
    ASSERT_TRUE(moved) << "a client's lock is still on a removed file\n" << readFile(t.statusFile());
    EXPECT_EQ(e2e::countOf(readFile(log), "made anew"), 1u) << readFile(log);
    restartHub(t, signal);
}

void allLockFiles(HubPairs &, uint32_t) {
    for (uint32_t h = 1; h < IPC_PAIR_COUNT; ++h)
        fs::remove(ipc::pairLockPath(h));
}

// As scripts/device-root does: the pid file goes with it, and the hub writes
// it again.
void runFolder(HubPairs &t, uint32_t) {
    fs::remove_all(t.root / "var/run");
    fs::create_directories(t.root / "var/run");
}

void heldLockFile(HubPairs &, uint32_t held) {
    fs::remove(ipc::pairLockPath(held));
}

const Row HUB_ROWS[] = {
    {"AllLockFilesRemovedThenHubKilled", [](HubPairs &t) { lockFilesGoneThenRestart(t, allLockFiles, SIGKILL); }},
    {"RunFolderReplacedThenHubStopped", [](HubPairs &t) { lockFilesGoneThenRestart(t, runFolder, SIGTERM); }},
    {"RunFolderReplacedThenHubKilled", [](HubPairs &t) { lockFilesGoneThenRestart(t, runFolder, SIGKILL); }},
    {"HeldLockFileRemovedThenHubStopped", [](HubPairs &t) { lockFilesGoneThenRestart(t, heldLockFile, SIGTERM); }},
    // A file of another user, locked by that user's process, put in place of
    // a held pair's lock file: the hub keeps no such file, and neither does
    // the holder, which keeps its pair by its lock on the old file.
    {"LockedFileOfAnotherUserOverAHeldPair",
     [](HubPairs &t) {
         t.client(); // the ticker
         Process &owner = t.client();
         t.allHealthyHoldAPair();
         ASSERT_FALSE(owner.readLine("open ").empty());
         const uint32_t h = t.pairShownFor(owner.pid());
         const std::string made = "/tmp/ipc-foreign-" + std::to_string(getpid()) + ".lock";
         int ready[2];
         ASSERT_EQ(pipe(ready), 0);
         const pid_t other = fork();
         if (other == 0) {
             // Sticky /tmp lets the other user make its file there.
             orvex::UniqueFd fd;
             struct flock lock {};
             lock.l_type = F_WRLCK;
             if (setresgid(65533, 65533, 65533) != 0 || setresuid(65533, 65533, 65533) != 0 ||
                 !(fd = orvex::UniqueFd(open(made.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600))) ||
                 fcntl(fd.get(), F_SETLK, &lock) != 0)
                 _exit(1);
             (void)!write(ready[1], "y", 1);
             for (;;)
                 pause();
         }
         close(ready[1]);
         char said = 0;
         const bool locked = read(ready[0], &said, 1) == 1;
         close(ready[0]);
         struct Reap {
             pid_t pid;
             ~Reap() {
                 kill(pid, SIGKILL);
                 waitpid(pid, nullptr, 0);
             }
         } reap{other};
         ASSERT_TRUE(locked);
         fs::rename(made, ipc::pairLockPath(h));
         const fs::path log = t.root / "hub.log";
         ASSERT_TRUE(eventually([&] { return e2e::countOf(readFile(log), "couldn't use ") != 0; }, 20000))
             << readFile(log);
         EXPECT_EQ(owner.readLine("closed", 1500), ""); // fifteen looks of the owner at its lock
         EXPECT_EQ(t.heldBy(owner.pid()), h) << readFile(t.statusFile());
         EXPECT_EQ(e2e::countOf(readFile(t.statusFile()), " pid(" + std::to_string(other) + ")"), 0u);
         EXPECT_EQ(e2e::countOf(readFile(log), "stopped"), 0u) << readFile(log);
         EXPECT_EQ(e2e::countOf(readFile(log), "couldn't use "), 1u) << readFile(log);
         // With the path cleared the owner takes the file the hub makes
         // anew, or leaves for another pair if it looked before the hub did:
         // the row ends once it holds a pair by the file at its path, so
         // that the ticks do not meet it on its way.
         fs::remove(ipc::pairLockPath(h));
         EXPECT_TRUE(eventually(
             [&] {
                 const uint32_t held = t.heldBy(owner.pid());
                 return held != 0 && holderAtPath(held) == owner.pid();
             },
             20000))
             << readFile(t.statusFile()) << readFile(log);
     }},
    // Ten clients that hold a pair each end cleanly, all together: the hub
    // sees ten closes and warns of none.
    {"TenCleanExits",
     [](HubPairs &t) {
         std::vector<std::unique_ptr<Process>> leaving;
         for (uint32_t i = 1; i < IPC_PAIR_COUNT; ++i) {
             leaving.push_back(std::make_unique<Process>());
             char hex[24];
             std::snprintf(hex, sizeof hex, "%llx", (unsigned long long)(CLIENT | 0x100 | i));
             ASSERT_TRUE(leaving.back()->start({TEST_BIN + "/ipc_client_tool", hex}));
             t.watch.add(leaving.back()->pid());
         }
         for (auto &client : leaving)
             ASSERT_FALSE(client->readLine("open ").empty());
         for (auto &client : leaving)
             client->writeLine("quit");
         for (auto &client : leaving)
             EXPECT_EQ(client->wait(), 0);
         const fs::path log = t.root / "hub.log";
         const size_t exits = leaving.size();
         EXPECT_TRUE(eventually(
             [&] {
                 const std::string text = readFile(log);
                 return e2e::countOf(text, "client closed queue") + e2e::countOf(text, "stopped (pid") >= exits;
             },
             20000));
         EXPECT_EQ(e2e::countOf(readFile(log), "client closed queue"), exits) << readFile(log);
         for (int i = 0; i < 3; ++i)
             t.client();
     }},
    // Every pair held: library clients, the test applications' older client,
    // and processes that hold a lock and opened nothing. The status shows each
    // with its pid, and the three clients that wait meanwhile; once the
    // lock-only holders end, those three connect.
    {"StatusShowsEveryHeldPair",
     [](HubPairs &t) {
         std::vector<std::unique_ptr<LockOnly>> lockOnly;
         for (uint32_t h = 5; h < IPC_PAIR_COUNT; ++h) {
             lockOnly.push_back(std::make_unique<LockOnly>(h));
             const pid_t pid = lockOnly.back()->pid;
             ASSERT_TRUE(eventually([&] { return holderAtPath(h) == pid; }, 20000));
         }
         for (int i = 0; i < 3; ++i)
             t.client();
         t.allHealthyHoldAPair();
         const std::string olderTool = TEST_BIN + "/testapp-link-host";
         ASSERT_TRUE(fs::exists(olderTool));
         Process older;
         ASSERT_TRUE(older.start({olderTool, "7"}));
         t.watch.add(older.pid());
         std::string attached; // on the request pair first, while it asks
         while ((attached = older.readLine("attached ", 20000)) == "attached 0")
             ;
         ASSERT_EQ(attached, "attached 4");
         for (int i = 0; i < 3; ++i)
             t.client();
         auto shown = [&](pid_t pid) { return " pid(" + std::to_string(pid) + ")"; };
         const bool all = eventually(
             [&] {
                 const std::string status = readFile(t.statusFile());
                 if (status.find("Clients Waiting (3)") == std::string::npos ||
                     e2e::countOf(status, shown(older.pid())) != 1)
                     return false;
                 for (size_t c = 0; c < 3; ++c)
                     if (e2e::countOf(status, shown(t.clients[c]->pid())) != 1)
                         return false;
                 for (const auto &holder : lockOnly)
                     if (e2e::countOf(status, shown(holder->pid)) != 1)
                         return false;
                 return true;
             },
             20000);
         EXPECT_TRUE(all) << readFile(t.statusFile());
         lockOnly.clear();
     }},
};

INSTANTIATE_TEST_SUITE_P(HubRows, HubPairRows, ::testing::ValuesIn(HUB_ROWS),
                         [](const ::testing::TestParamInfo<Row> &info) { return std::string(info.param.name); });

// The lock files under churn while every pair is held and one more client
// asks again and again (so the hub acts on the pairs all the time), with the
// ticker broadcasting throughout. Each row says how the files change and for
// how long. Every holder keeps its pair: the hub says no "stopped", no pair
// is ever open in two processes, and every holder gets every tick.

struct Churn {
    const char *name;
    void (*change)(const fs::path &path); // one change of one lock file
    int changes;                          // rounds of changes to all ten files
    int pauseMs;                          // after each round (0: 50 to 300 ms)
};

// A new file put over the old one in one step.
void replaceLockFile(const fs::path &path) {
    fs::path fresh = path;
    fresh += ".new";
    std::ofstream(fresh).put('\0');
    fs::rename(fresh, path);
}

class HubLockChurn : public HubPairs, public ::testing::WithParamInterface<Churn> {};

TEST_P(HubLockChurn, HoldersThatMoveKeepTheirPairs) {
    for (uint32_t i = 1; i < IPC_PAIR_COUNT; ++i) // the ticker and nine holders: every pair held
        client();
    allHealthyHoldAPair();
    const std::vector<std::unique_ptr<Process>> &holders = clients;
    Process asker; // asks again and again, for no pair is free
    ASSERT_TRUE(asker.start({TEST_BIN + "/ipc_client_tool", "300000ff"}));
    watch.add(asker.pid());

    std::mt19937 random(7);
    Process &ticker = *holders.front();
    int ticks = 0;
    auto tick = [&] {
        ticker.writeLine("send 0 churn-" + std::to_string(ticks++));
        EXPECT_EQ(ticker.readLine("sent "), "sent 0");
    };
    for (int round = 0; round < GetParam().changes; ++round) {
        for (uint32_t h = 1; h < IPC_PAIR_COUNT; ++h)
            GetParam().change(ipc::pairLockPath(h));
        // Until the next change, ticking every 10 ms.
        const int pause = GetParam().pauseMs != 0 ? GetParam().pauseMs : int(50 + random() % 251);
        const auto next = std::chrono::steady_clock::now() + std::chrono::milliseconds(pause);
        while (std::chrono::steady_clock::now() < next) {
            tick();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    // Every holder moves to the last files; then a few more ticks.
    const bool moved = eventually(
        [&] {
            for (const auto &c : holders)
                if (holderAtPath(heldBy(c->pid())) != c->pid())
                    return false;
            return true;
        },
        20000);
    EXPECT_TRUE(moved) << readFile(statusFile());
    for (int i = 0; i < 5; ++i)
        tick();
    for (size_t c = 1; c < holders.size(); ++c) {
        int lost = 0;
        for (int i = 0; i < ticks; ++i) {
            const std::string line = holders[c]->readLine("recv ", 5000);
            if (line.empty()) {
                lost += ticks - i;
                break;
            }
            // Ticks come in order; one missing shows as a later one.
            while (i < ticks && line.find(" churn-" + std::to_string(i)) == std::string::npos) {
                ++lost;
                ++i;
            }
        }
        EXPECT_EQ(lost, 0) << "holder " << c << " lost ticks of " << ticks;
    }
    const std::string log = readFile(root / "hub.log");
    EXPECT_EQ(e2e::countOf(log, "stopped"), 0u) << log;
    EXPECT_LE(watch.mostReadersOfAPair(), 1u) << watch.firstShared();
    EXPECT_LE(watch.mostPairsOfAProcess(), 1u);
    EXPECT_TRUE(pairsOpenIn(asker.pid()).empty());
}

const Churn CHURNS[] = {
    {"ReplacedOnce", replaceLockFile, 1, 1500},
    {"ReplacedAgainAndAgain", replaceLockFile, 20, 0},
};

INSTANTIATE_TEST_SUITE_P(Files, HubLockChurn, ::testing::ValuesIn(CHURNS),
                         [](const ::testing::TestParamInfo<Churn> &info) { return std::string(info.param.name); });

// The lock files removed again and again under eleven clients, each of
// which then leaves its pair and asks anew, then left alone: every pair is
// held soon after, each by one client (the hub hands out every free pair
// within about a second of the last change; the limit here leaves a loaded
// machine room).
TEST_F(HubPairs, AfterLockFilesRemovedAgainAndAgainEveryFreePairIsHandedOut) {
    for (uint32_t i = 0; i < IPC_PAIR_COUNT; ++i) // one more than there are pairs
        client();
    auto pairsHeld = [&] {
        size_t held = 0;
        for (const auto &c : clients)
            held += heldBy(c->pid()) != 0;
        return held;
    };
    ASSERT_TRUE(eventually([&] { return pairsHeld() == IPC_PAIR_COUNT - 1; }, 20000)) << readFile(statusFile());
    std::mt19937 random(11);
    for (int round = 0; round < 20; ++round) {
        for (uint32_t h = 1; h < IPC_PAIR_COUNT; ++h)
            fs::remove(ipc::pairLockPath(h));
        std::this_thread::sleep_for(std::chrono::milliseconds(50 + random() % 251));
    }
    const auto last = std::chrono::steady_clock::now();
    const bool held = eventually([&] { return pairsHeld() == IPC_PAIR_COUNT - 1; }, 4000);
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - last).count();
    EXPECT_TRUE(held) << "not every pair is held " << ms << " ms after the last removal\n"
                      << readFile(statusFile()) << readFile(root / "hub.log");
    EXPECT_LE(watch.mostReadersOfAPair(), 1u) << watch.firstShared();
    EXPECT_LE(watch.mostPairsOfAProcess(), 1u);
}

// The hub killed and a new one started at once, with ten clients that hold
// every pair: the clients still hold the dead hub's queues for a moment, and
// their queue memory keeps the new hub from making some of its own. It makes
// them as the clients let go, and each client is back on a pair (within about
// a second; the limit here leaves a loaded machine room).
TEST_F(HubPairs, AHubStartedAtOnceAfterItsPredecessorHandsOutEveryPair) {
    for (uint32_t i = 1; i < IPC_PAIR_COUNT; ++i)
        client();
    allHealthyHoldAPair();
    // The clients are held still until the new hub runs, so they still hold
    // the old queues when it makes its own.
    for (const auto &c : clients)
        c->signal(SIGSTOP);
    hub->signal(SIGKILL);
    ASSERT_GE(hub->wait(20000), 0);
    hub = std::make_unique<Process>();
    ASSERT_TRUE(hub->start({BIN + "/orvex-ipc"}, (root / "hub.log").string()));
    const std::string pid = std::to_string(hub->pid());
    const bool started = eventually([&] { return readFile(pidFile()) == pid; }, 20000);
    for (const auto &c : clients)
        c->signal(SIGCONT);
    ASSERT_TRUE(started) << readFile(root / "hub.log");
    allHealthyHoldAPair();
    EXPECT_EQ(ticksLost("restarted"), 0u) << readFile(root / "hub.log");
    EXPECT_LE(watch.mostReadersOfAPair(), 1u) << watch.firstShared();
}

} // namespace
