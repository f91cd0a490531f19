// The hub's pass driven directly, with raw queues playing the clients and a
// stepped clock for the time-outs.
#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <map>
#include <mutex>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>

#include "Hub.hpp"
#include "LogCapture.hpp"
#include "QueueMemory.hpp"
#include "Status.hpp"
#include "ipc/PairLock.hpp"
#include "ipc/Service.hpp"
#include "utilities/ThreadUtils.hpp"

namespace {

constexpr IpcAddress VORN_F = 0x1160401;
constexpr IpcAddress CLIENT_TYPE = 0x3000;

// The hub's clock moves only when a test steps it: a fork or a pass that a
// loaded machine delays must not bring on a check the test did not ask for.
std::atomic<uint64_t> s_offsetMs{0};
std::atomic<uint64_t> s_baseMs{0};
uint64_t steppedClock() {
    return s_baseMs.load() + s_offsetMs.load();
}

// A child that lives until it is killed; one that a failed check left
// behind is killed and reaped at the end of the test. It plays a client
// process: told to, it takes a pair's lock (lockAs), as a client does before
// it opens the pair.
struct ChildPipes {
    int command = -1; // the parent writes a handle here
    int reply = -1;   // the child answers 'y' or 'n'
};
std::map<pid_t, ChildPipes> s_children;

struct LiveChild {
    LiveChild() : LiveChild([] {}) {}
    // Runs first in the child, which then takes locks when told until it is
    // killed.
    template <typename Body> explicit LiveChild(Body body) {
        int command[2], reply[2];
        if (pipe2(command, O_CLOEXEC) != 0 || pipe2(reply, O_CLOEXEC) != 0)
            ADD_FAILURE() << "no pipes for a child";
        pid = fork();
        if (pid == 0) {
            body();
            static ipc::PairLock lock; // the only opener of the lock files here
            uint32_t handle = 0;
            while (read(command[0], &handle, sizeof handle) == sizeof handle) {
                const char said = handle == 0 ? (lock.release(), 'y') : lock.take(handle) ? 'y' : 'n';
                (void)!write(reply[1], &said, 1);
            }
            for (;;)
                pause();
        }
        close(command[0]);
        close(reply[1]);
        s_children[pid] = ChildPipes{command[1], reply[0]};
    }
    // No child at all.
    explicit LiveChild(std::nullptr_t) : pid(0) {}
    LiveChild(LiveChild &&other) noexcept : pid(std::exchange(other.pid, 0)) {}
    LiveChild &operator=(LiveChild &&other) noexcept {
        end();
        pid = std::exchange(other.pid, 0);
        return *this;
    }
    LiveChild(const LiveChild &) = delete;
    ~LiveChild() { end(); }
    void end() {
        if (pid <= 0)
            return;
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        if (auto it = s_children.find(pid); it != s_children.end()) {
            close(it->second.command);
            close(it->second.reply);
            s_children.erase(it);
        }
        pid = 0;
    }
    pid_t pid;
};

// Child pid takes pair h's lock (0: lets go of the one it holds); true when
// it holds it. The hub sees it held once this returns.
bool lockAs(pid_t pid, uint32_t h) {
    const auto it = s_children.find(pid);
    if (it == s_children.end())
        return false;
    char said = 'n';
    return write(it->second.command, &h, sizeof h) == sizeof h && read(it->second.reply, &said, 1) == 1 && said == 'y';
}

// A child that holds pair h's lock.
LiveChild holdingLock(uint32_t h) {
    LiveChild child;
    if (!lockAs(child.pid, h))
        ADD_FAILURE() << "the child could not take the lock of pair " << h;
    return child;
}

class HubTest : public ::testing::Test {
protected:
    explicit HubTest(uint64_t askAfterMs = hub::GONE_CHECK_MS) : hub(askAfterMs) {}

    void SetUp() override {
        // The pairs' lock files live below a root of the test's own.
        char dir[] = "/tmp/ipc-hub-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        root = dir;
        setenv("ORVEX_ROOT", dir, 1);
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        s_baseMs = uint64_t(now.tv_sec) * 1000 + uint64_t(now.tv_nsec) / 1000000;
        s_offsetMs = 0;
        thrd_setMonotonicSource(steppedClock);
        // Other programs of the same user may hold queue memory for a while.
        for (int attempt = 0; attempt < 5; ++attempt) {
            ASSERT_TRUE(ipctest::waitForQueueMemory());
            hub.createQueues();
            if (std::all_of(hub.table.begin(), hub.table.end(), [](auto &q) { return q->queue.isOpen(); }))
                break;
            hub.destroyQueues();
        }
        for (uint32_t h = 0; h < IPC_PAIR_COUNT; ++h)
            ASSERT_EQ(clients[h].openClient(h), 0u);
        log.clear();
    }
    void TearDown() override {
        for (auto &client : clients)
            client.close();
        hub.destroyQueues();
        for (auto &holder : holders)
            holder.end();
        thrd_setMonotonicSource(nullptr);
        std::filesystem::remove_all(root);
        unsetenv("ORVEX_ROOT");
    }

    // Passes until nothing moves.
    void pump() {
        for (int i = 0; i < 200; ++i) {
            hub.wait(0);
            if (!hub.pass())
                return;
        }
    }
    void step(uint64_t ms) { s_offsetMs += ms; }

    // A control client (pair 1) sends to a device client (pair 2) that takes
    // nothing, until the device's queue and ring are full and the sender's
    // last message waits in its receive slot.
    void stallDeviceBehindFullQueue() {
        connect(1, CLIENT_TYPE << 16 | 1);
        connect(2, VORN_F << 16 | 1);
        for (uint32_t tag = 0; tag < 64; ++tag) {
            send(1, data(VORN_F << 16, tag, IPC_PAYLOAD_MAX));
            pump();
        }
    }

    // Whether a wait with no time limit ends by itself. One that has not
    // ended after 10 s is ended by a message of a type the hub drops
    // silently, on a pair no client uses, and counts as not ended.
    bool unboundedWaitEnds() {
        std::mutex mutex;
        std::condition_variable over;
        bool ended = false, rescued = false;
        std::thread watchdog([&] {
            std::unique_lock<std::mutex> lock(mutex);
            if (over.wait_for(lock, std::chrono::seconds(10), [&] { return ended; }))
                return;
            rescued = true;
            ipc_msg_t ignored = ipc_controlMsg(eIpcMsg_data);
            ignored.type = 9;
            clients[10].send(ignored);
        });
        hub.wait(-1);
        {
            std::lock_guard<std::mutex> lock(mutex);
            ended = true;
        }
        over.notify_all();
        watchdog.join();
        return !rescued;
    }

    void send(uint32_t h, const ipc_msg_t &msg) { ASSERT_EQ(clients[h].send(msg), 0u); }
    // A client process on pair h: a child that holds the pair's lock and
    // names itself there (holders[h]). Its pid.
    pid_t connect(uint32_t h, IpcAddress address, bool announceAddress = true) {
        holders[h] = holdingLock(h);
        const pid_t pid = holders[h].pid;
        if (announceAddress)
            send(h, named(ipc_controlMsg64(eIpcMsg_address, address), pid));
        send(h, named(ipc_controlMsg32(eIpcMsg_pid, uint32_t(pid)), pid));
        pump();
        pump();
        return pid;
    }
    // A control message that names its sender, as the client library's do.
    static ipc_msg_t named(ipc_msg_t msg, pid_t pid) {
        ipc_setSender(msg, uint32_t(pid));
        return msg;
    }
    // The handle of the next answer waiting on the request pair, as a client
    // takes it; -1 when none waits.
    int takeAnswer() {
        ipc_msg_t msg;
        uint32_t handle = 0;
        if (clients[0].receive(msg) <= 0 || msg.type != eIpcMsg_handle || !ipc_payloadU32(msg, handle))
            return -1;
        return int(handle);
    }
    // The full handshake of a client of the library on pair h, as process pid:
    // the pair's lock, address and pid.
    void announce(uint32_t h, IpcAddress address, pid_t pid) {
        lockAs(pid, h); // a process that is no child of the test takes none
        send(h, named(ipc_controlMsg64(eIpcMsg_address, address), pid));
        send(h, named(ipc_controlMsg32(eIpcMsg_pid, uint32_t(pid)), pid));
    }
    std::vector<int32_t> pids() const {
        std::vector<int32_t> all;
        for (uint32_t h = 1; h < IPC_PAIR_COUNT; ++h)
            all.push_back(hub.table[h]->pid);
        return all;
    }
    static ipc_msg_t data(IpcAddress destination, uint32_t tag, uint32_t length = 8) {
        ipc_msg_t msg = ipc_controlMsg(eIpcMsg_data);
        msg.destination = destination;
        msg.length = length;
        std::memset(msg.payload, 0, length);
        std::memcpy(msg.payload, &tag, sizeof tag);
        return msg;
    }
    // Tags of the data messages waiting for client h.
    std::vector<uint32_t> inbox(uint32_t h) {
        std::vector<uint32_t> tags;
        ipc_msg_t msg;
        while (clients[h].receive(msg) > 0) {
            uint32_t tag = 0;
            std::memcpy(&tag, msg.payload, sizeof tag);
            tags.push_back(msg.type == eIpcMsg_handle ? 1000 + tag : tag);
        }
        return tags;
    }

    std::string root;
    ipctest::LogCapture log;
    hub::Hub hub;
    std::array<mq::Queue, IPC_PAIR_COUNT> clients;
    std::array<LiveChild, IPC_PAIR_COUNT> holders{LiveChild(nullptr), LiveChild(nullptr), LiveChild(nullptr),
                                                  LiveChild(nullptr), LiveChild(nullptr), LiveChild(nullptr),
                                                  LiveChild(nullptr), LiveChild(nullptr), LiveChild(nullptr),
                                                  LiveChild(nullptr), LiveChild(nullptr)};
};

using Tags = std::vector<uint32_t>;

TEST_F(HubTest, HandlesAreGivenInOrderAndTheEleventhGetsNone) {
    std::vector<LiveChild> askers(11);
    for (const LiveChild &asker : askers)
        send(0, named(ipc_controlMsg(eIpcMsg_handleRequest), asker.pid));
    pump();
    EXPECT_EQ(inbox(0), (Tags{1001, 1002, 1003, 1004, 1005, 1006, 1007, 1008, 1009, 1010, 1000}));
    for (uint32_t h = 1; h < IPC_PAIR_COUNT; ++h)
        EXPECT_EQ(hub.table[h]->pid, hub::PID_RESERVED);

    send(5, ipc_controlMsg(eIpcMsg_handleRequest));
    pump();
    EXPECT_EQ(log.count("received handle request on queue: 5"), 1u);
    EXPECT_TRUE(inbox(5).empty());
    EXPECT_TRUE(inbox(0).empty());
}

TEST_F(HubTest, DataGoesToEveryMatchingClientButTheSender) {
    connect(1, CLIENT_TYPE << 16 | 1);
    connect(2, CLIENT_TYPE << 16 | 2);
    connect(3, VORN_F << 16 | 1);
    connect(4, VORN_F << 16 | 2);
    connect(6, 0, false); // never announced an address
    ASSERT_EQ(log.count("client (pid: "), 5u);
    ASSERT_EQ(log.count("client address changed on queue[3] ==>  0x0000011604010001"), 1u);
    // The client's repeat of its address, about once a second, says nothing;
    // a change does.
    for (int repeat = 0; repeat < 3; ++repeat)
        send(3, named(ipc_controlMsg64(eIpcMsg_address, VORN_F << 16 | 1), holders[3].pid));
    pump();
    EXPECT_EQ(log.count("client address changed on queue[3]"), 1u);
    send(3, named(ipc_controlMsg64(eIpcMsg_address, VORN_F << 16 | 7), holders[3].pid));
    pump();
    EXPECT_EQ(log.count("client address changed on queue[3] ==>  0x0000011604010007"), 1u);
    send(3, named(ipc_controlMsg64(eIpcMsg_address, VORN_F << 16 | 1), holders[3].pid));
    pump();
    EXPECT_EQ(log.count("client address changed on queue[3]"), 3u);

    struct Case {
        uint32_t from;
        IpcAddress destination;
        std::array<bool, IPC_PAIR_COUNT> reached;
    } cases[] = {
        {2, 0, {false, true, false, true, true, false, true}},
        {1, VORN_F << 16, {false, false, false, true, true, false, false}},
        {1, 2, {false, false, true, false, true, false, false}},
        {3, VORN_F << 16 | 2, {false, false, false, false, true, false, false}},
        {1, IPC_ADDRESS_NONE, {false, false, false, false, false, false, true}},
        {1, 0x7777ULL << 16 | 9, {}},
    };
    uint32_t tag = 1;
    for (const Case &c : cases) {
        send(c.from, data(c.destination, tag));
        pump();
        for (uint32_t h = 1; h < IPC_PAIR_COUNT; ++h)
            EXPECT_EQ(inbox(h), c.reached[h] ? Tags{tag} : Tags{}) << "case " << tag << " pair " << h;
        ++tag;
    }
}

TEST_F(HubTest, InvalidAndMalformedMessagesAreReportedAndDropped) {
    connect(1, CLIENT_TYPE << 16 | 1);
    connect(2, CLIENT_TYPE << 16 | 2);
    log.clear();
    send(1, ipc_controlMsg(eIpcMsg_serverStopped));
    pump();
    EXPECT_EQ(log.count("client sent an invalid IPC message: type [32774]"), 1u);
    send(1, ipc_controlMsg(9));
    pump();
    EXPECT_EQ(log.lines().size(), 1u); // type 9: nothing

    ipc_msg_t tooLong = data(0, 7);
    tooLong.length = 100000;
    ASSERT_EQ(clients[1].send(&tooLong, IPC_MSG_MAX), 0u);
    ipc_msg_t truncated = data(0, 8, 200);
    ASSERT_EQ(clients[1].send(&truncated, IPC_HEADER_SIZE + 10), 0u);
    ASSERT_EQ(clients[1].send("tiny", 4), 0u);
    ipc_msg_t shortAddress = ipc_controlMsg32(eIpcMsg_address, 5); // 4 bytes, not 8
    send(1, shortAddress);
    send(1, ipc_controlMsg32(eIpcMsg_pid, 0));
    send(1, ipc_controlMsg32(eIpcMsg_pid, uint32_t(-7)));
    send(1, data(0, 9));
    pump();
    EXPECT_EQ(log.count("dropping malformed IPC message"), 6u);
    EXPECT_EQ(inbox(2), Tags{9});
    EXPECT_EQ(hub.table[1]->pid, holders[1].pid);
    EXPECT_EQ(hub.table[1]->address, CLIENT_TYPE << 16 | 1);
}

TEST_F(HubTest, AStalledClientFillsQueueAndRingThenTheMessageIsDroppedAfterOneSecond) {
    connect(1, CLIENT_TYPE << 16 | 1);
    connect(2, VORN_F << 16 | 1); // stalls
    connect(3, VORN_F << 16 | 2); // keeps reading
    Tags toThree;
    uint32_t tag = 0;
    // 20 in the queue, one taken out of the ring, 42 full messages in it.
    for (; tag < 63; ++tag) {
        send(1, data(VORN_F << 16, tag, IPC_PAYLOAD_MAX));
        pump();
        for (uint32_t got : inbox(3))
            toThree.push_back(got);
    }
    EXPECT_FALSE(hub.table[1]->pending);
    EXPECT_EQ(hub.table[2]->ring.size(), 42 * IPC_MSG_MAX);
    EXPECT_TRUE(hub.table[2]->sendLoaded);

    send(1, data(VORN_F << 16, tag, IPC_PAYLOAD_MAX));
    pump();
    EXPECT_TRUE(hub.table[1]->pending);
    EXPECT_EQ(inbox(3), Tags{tag});
    step(1001);
    hub.pass();
    EXPECT_FALSE(hub.table[1]->pending);
    EXPECT_EQ(log.count("message couldn't be sent to all queues, discarded after timeout"), 1u);

    // The stalled client gets exactly what fitted, in order.
    Tags toTwo;
    for (int i = 0; i < 200 && toTwo.size() < 63; ++i) {
        for (uint32_t got : inbox(2))
            toTwo.push_back(got);
        pump();
    }
    ASSERT_EQ(toTwo.size(), 63u);
    for (uint32_t i = 0; i < 63; ++i)
        EXPECT_EQ(toTwo[i], i);
    EXPECT_EQ(toThree.size(), 63u);
}

TEST_F(HubTest, ALateButSuccessfulDeliveryIsNotATimeout) {
    stallDeviceBehindFullQueue();
    ASSERT_TRUE(hub.table[1]->pending);
    step(1500);
    ipc_msg_t msg;
    ASSERT_GT(clients[2].receive(msg), 0); // room again
    hub.wait(0);
    hub.pass();
    EXPECT_FALSE(hub.table[1]->pending);
    EXPECT_EQ(log.count("discarded after timeout"), 0u);
}

// The worker waits with no time limit: every deadline of a pass, and a stop,
// must end the wait by themselves.
TEST_F(HubTest, AWaitWithNoLimitEndsAtEachDeadlineAndOnStop) {
    stallDeviceBehindFullQueue();
    ASSERT_TRUE(hub.table[1]->pending);
    step(1001);
    EXPECT_TRUE(unboundedWaitEnds());
    hub.pass();
    EXPECT_EQ(log.count("discarded after timeout"), 1u);

    send(0, ipc_controlMsg(eIpcMsg_handleRequest));
    pump();
    ASSERT_EQ(inbox(0), Tags{1003});
    step(5001);
    EXPECT_TRUE(unboundedWaitEnds());
    hub.pass();
    EXPECT_EQ(hub.table[3]->pid, hub::PID_FREE);

    hub.requestStop();
    EXPECT_TRUE(unboundedWaitEnds());
    EXPECT_TRUE(hub.stopRequested());
}

// While nothing can move (the stalled client's queue and ring full, the
// sender's next message held back behind the one in its slot) a wait lasts
// its whole time; the moment the stalled client takes a message, the wait
// for room ends, with no clock stepped.
TEST_F(HubTest, AWaitSleepsWhileNothingCanMoveAndEndsWhenRoomAppears) {
    stallDeviceBehindFullQueue();
    ASSERT_TRUE(hub.table[1]->pending);
    send(1, data(VORN_F << 16, 64, IPC_PAYLOAD_MAX));
    const auto start = std::chrono::steady_clock::now();
    hub.wait(300);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(290));

    ipc_msg_t taken;
    ASSERT_GT(clients[2].receive(taken), 0);
    EXPECT_TRUE(unboundedWaitEnds());
    EXPECT_TRUE(hub.pass());
    EXPECT_TRUE(hub.table[2]->backlog());
}

// A hub that asks after its clients' processes only once an hour: within a
// test, only a process descriptor tells it that a client's process ended.
class HubToldOfProcessEndsTest : public HubTest {
protected:
    HubToldOfProcessEndsTest() : HubTest(60 * 60 * 1000) {}
};

// The system tells the hub when a client's process ends: its pair is freed
// then, with the clock stepped well past the usual interval of asking but
// not to this hub's, which counts from the hub's start. The process is
// reaped, so kill would tell too if it were asked: the process descriptor,
// not kill, freed the pair.
TEST_F(HubToldOfProcessEndsTest, APairIsFreedWhenItsClientsProcessEnds) {
    const pid_t child = connect(3, VORN_F << 16 | 1);
    EXPECT_EQ(hub.table[3]->pid, child);
    holders[3].end();
    step(100 * hub::GONE_CHECK_MS);
    EXPECT_TRUE(unboundedWaitEnds());
    hub.pass();
    EXPECT_EQ(hub.table[3]->pid, hub::PID_FREE);
    EXPECT_EQ(log.count("Client[3] stopped (pid: " + std::to_string(child) + "), closing queue"), 1u);
}

// A client whose process gives no descriptor (it ended right after it named
// itself, before it was watched) is asked after with kill, once an interval,
// counted from the hub's start: not at the first pass.
TEST_F(HubToldOfProcessEndsTest, WithoutADescriptorTheFirstAskComesOneIntervalAfterTheStart) {
    holders[4] = holdingLock(4);
    const pid_t gone = holders[4].pid;
    send(4, named(ipc_controlMsg32(eIpcMsg_pid, uint32_t(gone)), gone));
    hub.wait(0);
    hub.pass();
    ASSERT_EQ(hub.table[4]->pid, gone);
    holders[4].end();
    pump();
    EXPECT_EQ(hub.table[4]->pid, gone);
    step(59 * 60 * 1000);
    pump();
    EXPECT_EQ(hub.table[4]->pid, gone);
    step(60 * 1000);
    pump();
    EXPECT_EQ(hub.table[4]->pid, hub::PID_FREE);
}

// Clients of the library that ask together, as the device's services do at
// its start, beside a client of the older handshake (no sender named, its
// name instead of its pid): each reads the first answer it finds on the
// request pair and holds that pair after its one request, and the older
// client takes up no pair but its own. The clients' clocks stand still (the
// stepped clock is never stepped in them), so none asks twice, however late
// a loaded machine runs it.
TEST_F(HubTest, ClientsThatAskTogetherEachHoldAPairAfterOneRequest) {
    std::filesystem::create_directories(root + "/var/run");
    std::ofstream(root + "/var/run/ipc.pid") << getpid();

    LiveChild olderClient;
    send(0, named(ipc_controlMsg(eIpcMsg_handleRequest), olderClient.pid)); // the older client
    constexpr uint32_t kClients = IPC_PAIR_COUNT - 2;
    std::vector<LiveChild> children;
    children.reserve(kClients);
    for (uint32_t i = 0; i < kClients; ++i)
        children.emplace_back([i] {
            if (service_start(CLIENT_TYPE << 16 | (i + 1), "/var/run/ipc.pid", ipc::MessageCallback{}) != 0)
                _exit(3);
        });
    // Bounded for a machine that runs the children late; with the clients
    // connected it ends at once.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // All the requests wait before the hub reads the first: the answers then
    // come out together, and every client races every other for them.
    while (hub.table[0]->queue.rxWaiting() < long(kClients + 1) && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(hub.table[0]->queue.rxWaiting(), long(kClients + 1));
    int older = -1;
    auto connected = [&] {
        return std::count_if(hub.table.begin(), hub.table.end(), [](auto &q) { return q->pid > 0; });
    };
    while ((connected() < long(kClients) || older < 0) && std::chrono::steady_clock::now() < giveUp) {
        hub.wait(20);
        hub.pass();
        if (older < 0 && (older = takeAnswer()) > 0) {
            ASSERT_TRUE(lockAs(olderClient.pid, uint32_t(older)));
            send(uint32_t(older), named(ipc_controlMsg64(eIpcMsg_address, VORN_F << 16 | 9), olderClient.pid));
            ipc_msg_t name = ipc_controlMsg(eIpcMsg_deprecated);
            name.length = 9;
            std::memcpy(name.payload, "hwtest_f", 9);
            send(uint32_t(older), named(name, olderClient.pid));
        }
    }
    pump();
    ASSERT_GT(older, 0);
    EXPECT_EQ(hub.table[uint32_t(older)]->pid, hub::PID_DEPRECATED);
    EXPECT_EQ(hub.table[uint32_t(older)]->address, VORN_F << 16 | 9);
    for (uint32_t i = 0; i < kClients; ++i) {
        const pid_t pid = children[i].pid;
        const auto held = std::find_if(hub.table.begin(), hub.table.end(), [pid](auto &q) { return q->pid == pid; });
        ASSERT_NE(held, hub.table.end()) << "client " << i << " holds no pair";
        EXPECT_EQ((*held)->address, CLIENT_TYPE << 16 | (i + 1)) << "client " << i;
    }
    // One request each and one answer each: none asked again, none was left
    // over or taken back, nobody was refused.
    EXPECT_EQ(log.count("give handle"), size_t(kClients + 1));
    EXPECT_EQ(log.count("give handle 0"), 0u);
    EXPECT_EQ(clients[0].rxWaiting(), 0);
    EXPECT_EQ(log.count("ignored, the queue belongs to pid"), 0u);
}

// A client that asked twice (the hub was held up past its wait) finds one
// answer: the other is taken back, since only one asker waits, and its pair
// is free again. An asker that ends before it reads its answer leaves none
// behind, and one that ends after it read, before it named itself, leaves no
// pair reserved.
TEST_F(HubTest, AnswersNobodyNeedsAreTakenBackAndTheirPairsFreed) {
    LiveChild client;
    const pid_t self = client.pid;
    send(0, named(ipc_controlMsg(eIpcMsg_handleRequest), self));
    send(0, named(ipc_controlMsg(eIpcMsg_close), self)); // gave up waiting
    send(0, named(ipc_controlMsg(eIpcMsg_handleRequest), self));
    pump();
    const int first = takeAnswer();
    ASSERT_GT(first, 0);
    EXPECT_EQ(takeAnswer(), -1);
    announce(uint32_t(first), CLIENT_TYPE << 16 | 1, self);
    pump();
    std::vector<int32_t> expected(IPC_PAIR_COUNT - 1, hub::PID_FREE);
    expected[size_t(first - 1)] = self;
    EXPECT_EQ(pids(), expected);
    const uint32_t next = first == 1 ? 2 : 1;

    LiveChild unread;
    send(0, named(ipc_controlMsg(eIpcMsg_handleRequest), unread.pid));
    pump();
    EXPECT_EQ(hub.table[next]->pid, hub::PID_RESERVED);
    unread.end();
    step(hub::ASKER_CHECK_MS);
    pump();
    EXPECT_EQ(takeAnswer(), -1);
    EXPECT_EQ(hub.table[next]->pid, hub::PID_FREE);

    LiveChild silent;
    send(0, named(ipc_controlMsg(eIpcMsg_handleRequest), silent.pid));
    pump();
    ASSERT_EQ(takeAnswer(), int(next));
    step(hub::ASKER_CHECK_MS);
    pump();
    EXPECT_EQ(hub.table[next]->pid, hub::PID_RESERVED);
    silent.end();
    step(hub::ASKER_CHECK_MS);
    pump();
    EXPECT_EQ(hub.table[next]->pid, hub::PID_FREE);
    EXPECT_EQ(log.count("queue[" + std::to_string(next) + "]: no client announced itself, freeing queue"), 1u);
    EXPECT_EQ(pids(), expected);
}

// Answers are interchangeable: a client whose own request the hub has not
// read yet may take the answer to another's. That asker still waits, and the
// answer to the late request is its own, not one to take back.
TEST_F(HubTest, AnAskerWhoseAnswerAnotherTookGetsTheNextOne) {
    LiveChild asker, early;
    send(0, named(ipc_controlMsg(eIpcMsg_handleRequest), asker.pid));
    pump();
    ASSERT_EQ(takeAnswer(), 1); // read by the early client
    announce(1, CLIENT_TYPE << 16 | 1, early.pid);
    pump();
    ASSERT_EQ(hub.table[1]->pid, early.pid);
    send(0, named(ipc_controlMsg(eIpcMsg_handleRequest), early.pid));
    pump();
    step(hub::ASKER_CHECK_MS);
    pump();
    EXPECT_EQ(takeAnswer(), 2);
    EXPECT_EQ(hub.table[2]->pid, hub::PID_RESERVED);
}

// The same while the early client has taken its pair's lock but not yet named
// itself there when its own request is read: the answer it read no longer
// waits on the request pair, so its request is answered for the asker whose
// answer it took (once, that asker waited a whole second and asked again).
TEST_F(HubTest, AnAskerWhoseAnswerAnotherTookAndLockedGetsTheNextOne) {
    LiveChild asker, early;
    send(0, named(ipc_controlMsg(eIpcMsg_handleRequest), asker.pid));
    pump();
    ASSERT_EQ(takeAnswer(), 1); // read by the early client
    ASSERT_TRUE(lockAs(early.pid, 1));
    send(0, named(ipc_controlMsg(eIpcMsg_handleRequest), early.pid));
    pump();
    EXPECT_EQ(takeAnswer(), 2);
    EXPECT_EQ(hub.table[2]->pid, hub::PID_RESERVED);
}

// What one process can cost. Each of the cases below once left pairs
// reserved for as long as some asker lived, until later clients found none.
class HubAskerCostTest : public HubTest {
protected:
    size_t reserved() const {
        return size_t(
            std::count_if(hub.table.begin() + 1, hub.table.end(), [](auto &q) { return q->pid == hub::PID_RESERVED; }));
    }
    // One request named pid, answered and passed through the hub's settling.
    void ask(pid_t pid) {
        send(0, named(ipc_controlMsg(eIpcMsg_handleRequest), pid));
        pump();
    }
    // The clients after them: each asks, reads a pair and names itself there.
    // The pairs they hold.
    std::vector<int> laterClientsConnect(std::vector<LiveChild> &later) {
        std::vector<int> held;
        for (uint32_t i = 0; i < later.size(); ++i) {
            ask(later[i].pid);
            const int h = takeAnswer();
            EXPECT_GT(h, 0) << "later client " << i << " got no pair";
            if (h <= 0)
                continue;
            announce(uint32_t(h), CLIENT_TYPE << 16 | (i + 1), later[i].pid);
            pump();
            EXPECT_EQ(hub.table[uint32_t(h)]->pid, later[i].pid);
            held.push_back(h);
        }
        return held;
    }
};

// A client that cannot open the pair it read asks again, over and over: it
// has let go of the answer it read each time, and holds one reservation at
// most. Four clients after it each hold a pair.
TEST_F(HubAskerCostTest, AClientThatAsksAgainAfterReadingHoldsOneReservationAtMost) {
    LiveChild failing;
    for (int round = 0; round < 2 * int(IPC_PAIR_COUNT); ++round) {
        ask(failing.pid);
        ASSERT_GT(takeAnswer(), 0) << "round " << round;
        pump();
        EXPECT_LE(reserved(), 1u) << "round " << round;
    }
    std::vector<LiveChild> later(4);
    const std::vector<int> held = laterClientsConnect(later);
    EXPECT_EQ(held.size(), 4u);
    EXPECT_LE(reserved(), 1u);
    EXPECT_EQ(log.count("give handle 0"), 0u);
}

// Clients killed between reading an answer and naming themselves hold
// nothing, also while another asker lives: here one that asked and never
// reads. That one may hold one pair; the clients after them connect.
TEST_F(HubAskerCostTest, AskersThatEndedHoldNoneWhileAnotherAskerLives) {
    LiveChild waiting;
    ask(waiting.pid);
    // Each killed client reads the first answer that waits (answers are
    // interchangeable): one is always left for the one that waits.
    for (uint32_t i = 0; i < IPC_PAIR_COUNT - 2; ++i) {
        LiveChild killed;
        ask(killed.pid);
        ASSERT_GT(takeAnswer(), 0) << "killed client " << i;
        killed.end();
        step(hub::ASKER_CHECK_MS);
        pump();
        EXPECT_LE(reserved(), 1u) << "killed client " << i;
    }
    EXPECT_EQ(clients[0].rxWaiting(), 1); // the answer left for the one that waits
    EXPECT_EQ(reserved(), 1u);
    std::vector<LiveChild> later(3);
    EXPECT_EQ(laterClientsConnect(later).size(), 3u);
}

// A client that stopped while it asked sends its close on the request pair
// and lives on: it holds nothing, and the answer it read is freed at once. It
// counts as an asker again once it asks again.
TEST_F(HubAskerCostTest, ACloseOnTheRequestPairEndsTheAsker) {
    LiveChild stopped;
    ask(stopped.pid);
    ASSERT_EQ(takeAnswer(), 1);
    pump();
    EXPECT_EQ(reserved(), 1u);
    send(0, named(ipc_controlMsg(eIpcMsg_close), stopped.pid));
    pump();
    EXPECT_EQ(reserved(), 0u);
    EXPECT_EQ(log.count("queue[1]: no client announced itself, freeing queue"), 1u);

    ask(stopped.pid);
    ASSERT_GT(takeAnswer(), 0);
    step(hub::ASKER_CHECK_MS);
    pump();
    EXPECT_EQ(reserved(), 1u);
}

// Every pair reserved by answers that were read and never taken up, by
// clients that live on without naming themselves: the next clients still
// connect, each as it asks.
TEST_F(HubAskerCostTest, ReadButUnclaimedAnswersNeverStopALaterClient) {
    std::vector<LiveChild> silent(IPC_PAIR_COUNT - 1);
    for (auto &child : silent) {
        ask(child.pid);
        ASSERT_GT(takeAnswer(), 0);
        send(0, named(ipc_controlMsg(eIpcMsg_close), child.pid)); // gave up
        pump();
    }
    std::vector<LiveChild> later(IPC_PAIR_COUNT - 1);
    EXPECT_EQ(laterClientsConnect(later).size(), later.size());
    EXPECT_EQ(log.count("give handle 0"), 0u);
}

// A pair freed while a live asker may still have read its answer is handed
// out last: that client, late to name itself, finds it free and takes it.
TEST_F(HubAskerCostTest, AFreedAnswerThatALiveClientMayHoldIsHandedOutLast) {
    LiveChild slow, killed;
    ask(slow.pid);
    ASSERT_EQ(takeAnswer(), 1); // read by the slow client
    ask(killed.pid);            // its answer (2) is read by nobody yet
    killed.end();
    step(hub::ASKER_CHECK_MS);
    pump();
    // One asker lives and two answers are out: the one read is freed.
    EXPECT_EQ(hub.table[1]->pid, hub::PID_FREE);
    LiveChild next;
    ask(next.pid);
    EXPECT_NE(hub.table[1]->pid, hub::PID_RESERVED);
    announce(1, CLIENT_TYPE << 16 | 1, slow.pid);
    pump();
    EXPECT_EQ(hub.table[1]->pid, slow.pid);
    EXPECT_EQ(log.count("ignored, the queue belongs to pid"), 0u);
}

// A process that redoes the handshake while it holds a pair (it lets go of
// the pair's lock and asks anew) holds one pair: the one it held is free
// again once it asks, and a request of a process that still holds a pair's
// lock (one read late) hands out nothing.
TEST_F(HubAskerCostTest, AProcessThatAsksAgainHoldsOnePair) {
    LiveChild client;
    ask(client.pid);
    ASSERT_EQ(takeAnswer(), 1);
    announce(1, CLIENT_TYPE << 16 | 1, client.pid);
    pump();
    ASSERT_EQ(hub.table[1]->pid, client.pid);
    ask(client.pid); // late: it still holds pair 1
    EXPECT_EQ(takeAnswer(), -1);
    EXPECT_EQ(reserved(), 0u);

    ASSERT_TRUE(lockAs(client.pid, 0));
    ask(client.pid);
    const int again = takeAnswer();
    ASSERT_GT(again, 0);
    announce(uint32_t(again), CLIENT_TYPE << 16 | 2, client.pid);
    pump();
    EXPECT_EQ(std::count_if(hub.table.begin(), hub.table.end(), [&](auto &q) { return q->holder() == client.pid; }), 1);
    EXPECT_EQ(hub.table[uint32_t(again)]->pid, client.pid);
}

// While no pair is free the hub says so once, until it hands out a pair again.
TEST_F(HubAskerCostTest, NoFreePairIsSaidOncePerEpisode) {
    for (uint32_t h = 1; h < IPC_PAIR_COUNT; ++h)
        connect(h, CLIENT_TYPE << 16 | h);
    std::vector<LiveChild> waiting(3);
    for (int round = 0; round < 3; ++round)
        for (auto &child : waiting) {
            ask(child.pid);
            EXPECT_EQ(takeAnswer(), 0);
            send(0, named(ipc_controlMsg(eIpcMsg_close), child.pid));
            pump();
        }
    EXPECT_EQ(log.count("no free queue for a new client"), 1u);
    const pid_t leaving = holders[4].pid;
    holders[4].end();
    send(4, named(ipc_controlMsg(eIpcMsg_close), leaving));
    pump();
    ask(waiting[0].pid);
    EXPECT_EQ(takeAnswer(), 4);
    announce(4, CLIENT_TYPE << 16 | 4, waiting[0].pid);
    ask(waiting[1].pid);
    EXPECT_EQ(takeAnswer(), 0);
    EXPECT_EQ(log.count("no free queue for a new client"), 2u);
}

// A pair belongs to the process that holds its lock. Frames of any other
// process (a forged close, address, name or pid, stamped with its own pid or
// the owner's, or not stamped) leave the pair as it was, put nothing in the
// owner's queue, and are said once for the episode. A pid named on a
// reservation whose lock nobody holds takes nothing.
TEST_F(HubTest, OnlyTheLockHolderChangesItsPair) {
    LiveChild forger;
    const pid_t owner = connect(1, CLIENT_TYPE << 16 | 1);
    ipc_msg_t name = ipc_controlMsg(eIpcMsg_deprecated);
    name.length = 9;
    std::memcpy(name.payload, "hwtest_f", 9);
    const ipc_msg_t forged[] = {
        named(ipc_controlMsg64(eIpcMsg_address, VORN_F << 16 | 9), forger.pid),
        ipc_controlMsg64(eIpcMsg_address, VORN_F << 16 | 9),
        named(ipc_controlMsg32(eIpcMsg_pid, uint32_t(forger.pid)), forger.pid),
        named(ipc_controlMsg32(eIpcMsg_pid, uint32_t(forger.pid)), owner),
        named(ipc_controlMsg32(eIpcMsg_pid, uint32_t(getpid())), forger.pid),
        named(ipc_controlMsg(eIpcMsg_close), forger.pid),
        ipc_controlMsg(eIpcMsg_close),
        named(name, forger.pid),
    };
    for (const ipc_msg_t &msg : forged)
        send(1, msg);
    pump();
    EXPECT_EQ(hub.table[1]->pid, owner);
    EXPECT_EQ(hub.table[1]->address, CLIENT_TYPE << 16 | 1);
    EXPECT_TRUE(hub.table[1]->name.empty());
    EXPECT_TRUE(inbox(1).empty());
    EXPECT_EQ(log.count("ignored, the queue belongs to pid " + std::to_string(owner)), 1u);

    send(0, named(ipc_controlMsg(eIpcMsg_handleRequest), forger.pid));
    pump();
    ASSERT_EQ(takeAnswer(), 2);
    send(2, named(ipc_controlMsg32(eIpcMsg_pid, uint32_t(getpid())), forger.pid));
    send(2, named(ipc_controlMsg32(eIpcMsg_pid, uint32_t(forger.pid)), forger.pid));
    pump();
    EXPECT_EQ(hub.table[2]->pid, hub::PID_RESERVED);
    EXPECT_EQ(hub.table[2]->holder(), 0);
}

// The hub kept off the processor for longer than a reservation used to last,
// right after it answered: the client's announcement waits unread in its pair
// and is taken, not thrown away with the pair.
TEST_F(HubTest, AnAnnouncementThatWaitsUnreadKeepsItsReservation) {
    LiveChild client;
    send(0, named(ipc_controlMsg(eIpcMsg_handleRequest), client.pid));
    pump();
    ASSERT_EQ(takeAnswer(), 1);
    announce(1, VORN_F << 16 | 1, client.pid);
    step(hub::RESERVATION_TIMEOUT_MS + 1000);
    pump();
    EXPECT_EQ(hub.table[1]->pid, client.pid);
    EXPECT_EQ(hub.table[1]->address, VORN_F << 16 | 1);
    EXPECT_EQ(log.count("no client announced itself"), 0u);
}

// A client that sends and ends at once: what it sent is delivered before its
// pair is freed; what was meant for it is dropped with the pair.
TEST_F(HubTest, AClientThatEndsRightAfterItsSendsHasThemDelivered) {
    const pid_t child = connect(1, CLIENT_TYPE << 16 | 1);
    connect(2, VORN_F << 16 | 1);
    for (uint32_t tag = 0; tag < 5; ++tag)
        send(1, data(VORN_F << 16, tag));
    send(2, data(CLIENT_TYPE << 16 | 1, 99));
    holders[1].end();
    step(hub::GONE_CHECK_MS);
    pump();
    EXPECT_EQ(inbox(2), (Tags{0, 1, 2, 3, 4}));
    EXPECT_EQ(hub.table[1]->pid, hub::PID_FREE);
    EXPECT_EQ(log.count("Client[1] stopped (pid: " + std::to_string(child) + "), closing queue"), 1u);
    EXPECT_TRUE(inbox(1).empty());
}

TEST_F(HubTest, AClosedPairIsEmptiedForItsNextClient) {
    connect(1, CLIENT_TYPE << 16 | 1);
    connect(2, VORN_F << 16 | 1);
    for (uint32_t tag = 0; tag < 30; ++tag) {
        send(1, data(VORN_F << 16, tag, IPC_PAYLOAD_MAX));
        pump();
    }
    ASSERT_GT(hub.table[2]->ring.size(), 0u);
    const pid_t leaving = holders[2].pid;
    holders[2].end(); // its lock goes, and the hub reads its close after
    send(2, named(ipc_controlMsg(eIpcMsg_close), leaving));
    pump();
    EXPECT_EQ(log.count("client closed queue 2"), 1u);
    EXPECT_EQ(hub.table[2]->pid, hub::PID_FREE);
    EXPECT_EQ(hub.table[2]->ring.size(), 0u);
    EXPECT_TRUE(inbox(2).empty());

    send(0, ipc_controlMsg(eIpcMsg_handleRequest));
    pump();
    EXPECT_EQ(inbox(0), Tags{1002});
    connect(2, VORN_F << 16 | 7);
    send(1, data(VORN_F << 16, 99));
    pump();
    EXPECT_EQ(inbox(2), Tags{99});
}

TEST_F(HubTest, PairsOfGoneOrSilentClientsAreFreed) {
    connect(1, CLIENT_TYPE << 16 | 1);
    holders[1].end();
    step(20);
    pump();
    EXPECT_EQ(log.count("Client[1] stopped (pid: "), 1u);
    EXPECT_EQ(hub.table[1]->pid, hub::PID_FREE);

    // A handle taken but never followed by a pid.
    send(0, ipc_controlMsg(eIpcMsg_handleRequest));
    pump();
    EXPECT_EQ(inbox(0), Tags{1001});
    step(4000);
    pump();
    EXPECT_EQ(hub.table[1]->pid, hub::PID_RESERVED);
    step(1100);
    pump();
    EXPECT_EQ(hub.table[1]->pid, hub::PID_FREE);

    // Deprecated pairs: kept while their process lives, freed once it is gone.
    connect(2, VORN_F << 16 | 1);
    send(2, named(ipc_controlMsg(eIpcMsg_deprecated), holders[2].pid));
    connect(3, VORN_F << 16 | 2);
    send(3, named(ipc_controlMsg(eIpcMsg_deprecated), holders[3].pid));
    pump();
    holders[3].end();
    step(10000);
    pump();
    EXPECT_EQ(log.count("set deprecated queue"), 2u);
    EXPECT_EQ(hub.table[2]->pid, hub::PID_DEPRECATED);
    EXPECT_EQ(hub.table[3]->pid, hub::PID_FREE);
    connect(1, CLIENT_TYPE << 16 | 1); // a deprecated pair still receives
    send(1, data(VORN_F << 16, 5));
    pump();
    EXPECT_EQ(inbox(2), Tags{5});
}

// The older handshake: handle, the pair's lock, address, then 0x8003 with the
// client's name, never a pid. Such a pair stays routed however long its
// holder lives, and is freed by its own 0x8002 or when its holder ends (its
// lock goes with it); the next start of the same name connects.
TEST_F(HubTest, ADeprecatedPairStaysWhileItsHolderLives) {
    auto nameMsg = [](const char *name, pid_t pid) {
        ipc_msg_t msg = ipc_controlMsg(eIpcMsg_deprecated);
        msg.length = uint32_t(std::strlen(name) + 1);
        std::memcpy(msg.payload, name, msg.length);
        return named(msg, pid);
    };
    auto olderHandshake = [&](uint32_t h, IpcAddress address, const char *name) {
        holders[h] = LiveChild();
        const pid_t pid = holders[h].pid;
        send(0, named(ipc_controlMsg(eIpcMsg_handleRequest), pid));
        pump();
        ASSERT_EQ(inbox(0), Tags{1000 + h});
        ASSERT_TRUE(lockAs(pid, h));
        send(h, named(ipc_controlMsg64(eIpcMsg_address, address), pid));
        send(h, nameMsg(name, pid));
        pump();
        pump();
    };
    olderHandshake(1, VORN_F << 16 | 1, "hwtest_f");
    olderHandshake(2, VORN_F << 16 | 2, "other");
    connect(3, CLIENT_TYPE << 16 | 1);
    EXPECT_EQ(log.count("freeing queue"), 0u);

    step(10000);
    pump();
    EXPECT_EQ(hub.table[1]->pid, hub::PID_DEPRECATED);
    EXPECT_EQ(hub.table[1]->name, "hwtest_f");
    send(3, data(VORN_F << 16 | 1, 7));
    pump();
    EXPECT_EQ(inbox(1), Tags{7});

    // Its own 0x8002 frees it.
    const pid_t leaving = holders[2].pid;
    holders[2].end();
    send(2, named(ipc_controlMsg(eIpcMsg_close), leaving));
    pump();
    EXPECT_EQ(hub.table[2]->pid, hub::PID_FREE);
    EXPECT_EQ(log.count("client closed queue 2"), 1u);

    // Crashed: its pair goes with its process, and its next start connects.
    holders[1].end();
    step(hub::GONE_CHECK_MS);
    pump();
    EXPECT_EQ(hub.table[1]->pid, hub::PID_FREE);
    olderHandshake(1, VORN_F << 16 | 1, "hwtest_f");
    send(3, data(VORN_F << 16 | 1, 8));
    pump();
    EXPECT_EQ(inbox(1), Tags{8});
    EXPECT_EQ(hub.table[1]->pid, hub::PID_DEPRECATED);
}

// A client of the older handshake that names itself in its frames (the test
// applications'), holding its pair's lock: its pair is its process's, kept
// while that process lives and freed when it ends, and another process's
// frames leave it as it was.
TEST_F(HubTest, AnOlderClientThatNamesItselfHoldsItsPairWhileItsProcessLives) {
    LiveChild older, other;
    send(0, named(ipc_controlMsg(eIpcMsg_handleRequest), older.pid));
    pump();
    ASSERT_EQ(takeAnswer(), 1);
    ASSERT_TRUE(lockAs(older.pid, 1));
    ipc_msg_t name = ipc_controlMsg(eIpcMsg_deprecated);
    name.length = 9;
    std::memcpy(name.payload, "hwtest_f", 9);
    send(1, named(ipc_controlMsg64(eIpcMsg_address, VORN_F << 16 | 1), older.pid));
    send(1, named(name, older.pid));
    pump();
    EXPECT_EQ(hub.table[1]->pid, hub::PID_DEPRECATED);
    send(1, named(ipc_controlMsg64(eIpcMsg_address, VORN_F << 16 | 2), other.pid));
    send(1, named(name, other.pid));
    send(1, named(ipc_controlMsg(eIpcMsg_close), other.pid));
    pump();
    EXPECT_EQ(hub.table[1]->pid, hub::PID_DEPRECATED);
    EXPECT_EQ(hub.table[1]->address, VORN_F << 16 | 1);
    // Said once for the episode; nothing lands in the older client's queue.
    EXPECT_EQ(log.count("ignored, the queue belongs to pid " + std::to_string(older.pid)), 1u);
    EXPECT_TRUE(inbox(1).empty());

    const pid_t gone = older.pid;
    older.end();
    step(hub::GONE_CHECK_MS);
    pump();
    EXPECT_EQ(hub.table[1]->pid, hub::PID_FREE);
    EXPECT_EQ(log.count("Client[1] stopped (pid: " + std::to_string(gone) + "), closing queue"), 1u);
}

// A client's clean exit: its close, said while it still holds the pair's
// lock, then the lock let go of, or its process ended with it. The pair stays
// its own until then, and is freed as closed, with no warning; also when the
// hub looks at the locks before it has read the close.
TEST_F(HubTest, ACloseFromTheHolderIsItsCleanExit) {
    const pid_t first = connect(1, CLIENT_TYPE << 16 | 1);
    const pid_t second = connect(2, CLIENT_TYPE << 16 | 2);
    const pid_t third = connect(3, CLIENT_TYPE << 16 | 3);
    send(1, named(ipc_controlMsg(eIpcMsg_close), first));
    send(2, named(ipc_controlMsg(eIpcMsg_close), second));
    pump();
    EXPECT_EQ(hub.table[1]->pid, first);
    EXPECT_EQ(hub.table[2]->pid, second);

    ASSERT_TRUE(lockAs(first, 0));
    send(3, named(ipc_controlMsg(eIpcMsg_close), third));
    ASSERT_TRUE(lockAs(third, 0));
    hub::server_snapshot(hub, true); // a look at the locks
    holders[2].end();
    step(hub::GONE_CHECK_MS);
    pump();
    for (uint32_t h = 1; h <= 3; ++h) {
        EXPECT_EQ(hub.table[h]->pid, hub::PID_FREE);
        EXPECT_EQ(log.count("client closed queue " + std::to_string(h)), 1u);
    }
    EXPECT_EQ(log.count("stopped"), 0u);
}

// Lock files removed or replaced under the running hub (its run folder made
// anew). The hub makes them anew at its next look, says so once, and a
// newcomer takes a pair on the new files; a process that still holds its lock
// on an old file keeps its pair, which is handed to nobody else until that
// process takes the new file's lock or lets go.
struct LockFilesGone {
    const char *name;
    void (*gone)(const std::string &path);
};

class HubLockFilesTest : public HubTest, public ::testing::WithParamInterface<LockFilesGone> {};

TEST_P(HubLockFilesTest, AreMadeAnewAndTheirOldHoldersKeepTheirPairs) {
    const pid_t owner = connect(1, CLIENT_TYPE << 16 | 1);
    LiveChild lockOnly; // holds pair 2 and has not named itself yet
    ASSERT_TRUE(lockAs(lockOnly.pid, 2));
    for (uint32_t h = 1; h < IPC_PAIR_COUNT; ++h)
        GetParam().gone(ipc::pairLockPath(h));
    for (int look = 0; look < 3; ++look)
        hub::server_snapshot(hub, true);
    // New files are handed out once they have stood at their paths a while.
    step(hub::LOCK_SETTLE_MS);

    LiveChild newcomer;
    send(0, named(ipc_controlMsg(eIpcMsg_handleRequest), newcomer.pid));
    pump();
    ASSERT_EQ(takeAnswer(), 3);
    ASSERT_TRUE(lockAs(newcomer.pid, 3));
    announce(3, CLIENT_TYPE << 16 | 3, newcomer.pid);
    pump();
    EXPECT_EQ(hub.table[3]->pid, newcomer.pid);
    EXPECT_EQ(hub.table[1]->pid, owner);
    send(3, data(CLIENT_TYPE << 16 | 1, 7));
    pump();
    EXPECT_EQ(inbox(1), Tags{7});
    EXPECT_EQ(log.count("lock file(s) of queue(s) 1 2 3 4 5 6 7 8 9 10 removed or replaced, made anew"), 1u);

    // The owner moves to the new file; the other lets go: its pair is the
    // next one handed out, the owner's stays its own.
    ASSERT_TRUE(lockAs(owner, 0));
    ASSERT_TRUE(lockAs(owner, 1));
    ASSERT_TRUE(lockAs(lockOnly.pid, 0));
    LiveChild next;
    send(0, named(ipc_controlMsg(eIpcMsg_handleRequest), next.pid));
    pump();
    EXPECT_EQ(takeAnswer(), 2);
    EXPECT_EQ(hub.table[1]->pid, owner);
    EXPECT_EQ(log.count("stopped"), 0u);
    EXPECT_EQ(log.count("made anew"), 1u);
}

const LockFilesGone LOCK_FILES_GONE[] = {
    {"Removed", [](const std::string &path) { ASSERT_EQ(unlink(path.c_str()), 0); }},
    {"Replaced",
     [](const std::string &path) {
         const std::string fresh = path + ".new";
         std::ofstream(fresh).put('\0');
         ASSERT_EQ(rename(fresh.c_str(), path.c_str()), 0);
     }},
};

INSTANTIATE_TEST_SUITE_P(Files, HubLockFilesTest, ::testing::ValuesIn(LOCK_FILES_GONE),
                         [](const ::testing::TestParamInfo<LockFilesGone> &info) {
                             return std::string(info.param.name);
                         });

// A holder may move its lock to a file that stood at the path only between
// two looks of the hub: the file at the path replaced twice, or moved away
// and back. The hub, which sees no lock on any file it knows, neither frees
// the pair nor hands it out until the file at the path has stood there for
// LOCK_SETTLE_MS; by then the holder has moved to it. Messages keep reaching
// the holder, and nothing is said of it.
struct Churn {
    const char *name;
    void (*churn)(const std::string &path, pid_t owner);
};

class HubLockChurnTest : public HubTest, public ::testing::WithParamInterface<Churn> {};

// Something new at path in one step, as the run folder made anew does.
void replaceFile(const std::string &path) {
    std::ofstream(path + ".new").put('\0');
    ASSERT_EQ(rename((path + ".new").c_str(), path.c_str()), 0);
}

// The file system's clock has moved past the ctime of the file at path, so a
// rename of that file now shows in its ctime (the clock of some file systems
// moves in ticks of a few milliseconds).
void fileClockPast(const std::string &path) {
    struct stat file = {};
    ASSERT_EQ(stat(path.c_str(), &file), 0);
    const std::string probe = path + ".clock";
    for (;;) {
        std::ofstream(probe).put('\0');
        struct stat now = {};
        ASSERT_EQ(stat(probe.c_str(), &now), 0);
        std::filesystem::remove(probe);
        if (now.st_ctim.tv_sec != file.st_ctim.tv_sec || now.st_ctim.tv_nsec != file.st_ctim.tv_nsec)
            return;
        std::this_thread::yield();
    }
}

TEST_P(HubLockChurnTest, AHolderThatMovedKeepsItsPair) {
    const pid_t owner = connect(1, CLIENT_TYPE << 16 | 1);
    connect(2, CLIENT_TYPE << 16 | 2);
    step(hub::LOCK_SETTLE_MS);
    hub::server_snapshot(hub, true); // a look
    GetParam().churn(ipc::pairLockPath(1), owner);

    LiveChild newcomer;
    send(0, named(ipc_controlMsg(eIpcMsg_handleRequest), newcomer.pid));
    pump();
    EXPECT_EQ(takeAnswer(), 3);
    send(2, data(CLIENT_TYPE << 16 | 1, 7));
    send(1, named(ipc_controlMsg64(eIpcMsg_address, CLIENT_TYPE << 16 | 1), owner)); // its repeat
    pump();
    hub::server_snapshot(hub, true);
    EXPECT_EQ(hub.table[1]->pid, owner);
    EXPECT_EQ(inbox(1), Tags{7});

    // The holder moves to the file at the path: the pair stays its own.
    ASSERT_TRUE(lockAs(owner, 0));
    ASSERT_TRUE(lockAs(owner, 1));
    step(hub::LOCK_SETTLE_MS);
    hub::server_snapshot(hub, true);
    EXPECT_EQ(hub.table[1]->pid, owner);
    EXPECT_EQ(log.count("stopped"), 0u);
    EXPECT_EQ(log.count("ignored"), 0u);
}

const Churn CHURNS[] = {
    {"ReplacedTwice",
     [](const std::string &path, pid_t owner) {
         replaceFile(path);
         ASSERT_TRUE(lockAs(owner, 0));
         ASSERT_TRUE(lockAs(owner, 1)); // on a file the hub never sees
         replaceFile(path);
     }},
    {"MovedAwayAndBack",
     [](const std::string &path, pid_t owner) {
         fileClockPast(path);
         ASSERT_EQ(rename(path.c_str(), (path + ".away").c_str()), 0);
         std::ofstream(path).put('\0');
         ASSERT_TRUE(lockAs(owner, 0));
         ASSERT_TRUE(lockAs(owner, 1));
         ASSERT_EQ(rename((path + ".away").c_str(), path.c_str()), 0);
     }},
};

INSTANTIATE_TEST_SUITE_P(Files, HubLockChurnTest, ::testing::ValuesIn(CHURNS),
                         [](const ::testing::TestParamInfo<Churn> &info) { return std::string(info.param.name); });

// Whatever someone who can write the run folder puts at a lock path: the hub
// follows no link and keeps only a regular file of its own user. The path
// takes its own pair out of service, said once; the other pairs are handed
// out. Once the thing is gone, the pair's file is made anew and handed out
// when it has stood there LOCK_SETTLE_MS.
struct Unusable {
    const char *name;
    void (*put)(const std::string &path);
    const char *why; // the cause said, nullptr: depends on the test's privileges
};

class HubUnusableLockPathTest : public HubTest, public ::testing::WithParamInterface<Unusable> {
protected:
    void ask(pid_t pid) {
        send(0, named(ipc_controlMsg(eIpcMsg_handleRequest), pid));
        pump();
    }
};

TEST_P(HubUnusableLockPathTest, TakesOnlyItsPairOutAndIsSaidOnce) {
    const std::string path = ipc::pairLockPath(1);
    ASSERT_EQ(unlink(path.c_str()), 0);
    GetParam().put(path);
    LiveChild first, second, third, fourth;
    ask(first.pid);
    EXPECT_EQ(takeAnswer(), 2);
    step(hub::LOCK_SETTLE_MS);
    ask(second.pid);
    EXPECT_EQ(takeAnswer(), 3);
    EXPECT_EQ(log.count("couldn't use " + path + " ("), 1u);
    if (GetParam().why != nullptr)
        EXPECT_EQ(log.count("couldn't use " + path + " (" + GetParam().why + ")"), 1u);
    EXPECT_FALSE(std::filesystem::exists(path + ".target")); // nothing made through a link

    std::filesystem::remove(path);
    ask(third.pid);
    EXPECT_EQ(takeAnswer(), 4); // pair 1's new file has only just been made
    EXPECT_EQ(log.count("lock file(s) of queue(s) 1 removed or replaced, made anew"), 1u);
    step(hub::LOCK_SETTLE_MS);
    ask(fourth.pid);
    EXPECT_EQ(takeAnswer(), 1);
    EXPECT_EQ(log.count("couldn't use"), 1u);
}

const Unusable UNUSABLE[] = {
    {"Folder", [](const std::string &path) { ASSERT_EQ(mkdir(path.c_str(), 0700), 0); }, "Is a directory"},
    {"SymbolicLink", [](const std::string &path) { ASSERT_EQ(symlink((path + ".target").c_str(), path.c_str()), 0); },
     "Too many levels of symbolic links"},
    {"Fifo", [](const std::string &path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); }, "Invalid argument"},
    // Refused by the open (no privileges) or by the owner check (root's).
    {"FileOfAnotherUser",
     [](const std::string &path) {
         std::ofstream(path).put('\0');
         ASSERT_EQ(chown(path.c_str(), 65533, 65533), 0);
         ASSERT_EQ(chmod(path.c_str(), 0600), 0);
     },
     nullptr},
};

INSTANTIATE_TEST_SUITE_P(Paths, HubUnusableLockPathTest, ::testing::ValuesIn(UNUSABLE),
                         [](const ::testing::TestParamInfo<Unusable> &info) { return std::string(info.param.name); });

// The status shows every pair whose lock is held, with the holder's pid: a
// client of the library, one of the older handshake (named by its name, never
// its pid), and processes that hold a lock without having named themselves.
// It also says how many clients wait for a pair, counting those that closed
// the request pair between two requests, as the older clients do.
TEST_F(HubAskerCostTest, TheStatusShowsEveryHeldPairAndTheClientsWaiting) {
    const pid_t library = connect(1, CLIENT_TYPE << 16 | 1);
    holders[2] = holdingLock(2);
    const pid_t older = holders[2].pid;
    ipc_msg_t name = ipc_controlMsg(eIpcMsg_deprecated);
    name.length = 9;
    std::memcpy(name.payload, "hwtest_f", 9);
    send(2, named(ipc_controlMsg64(eIpcMsg_address, VORN_F << 16 | 1), older));
    send(2, named(name, older));
    pump();
    ASSERT_EQ(hub.table[2]->pid, hub::PID_DEPRECATED);
    std::vector<LiveChild> lockOnly(IPC_PAIR_COUNT - 3);
    for (uint32_t i = 0; i < lockOnly.size(); ++i)
        ASSERT_TRUE(lockAs(lockOnly[i].pid, i + 3));

    std::vector<LiveChild> waiting(3);
    for (auto &client : waiting) {
        ask(client.pid);
        EXPECT_EQ(takeAnswer(), 0);
        send(0, named(ipc_controlMsg(eIpcMsg_close), client.pid));
        pump();
    }
    const hub::ServerStatus status = hub::server_snapshot(hub, true);
    ASSERT_EQ(status.active.size(), size_t(IPC_PAIR_COUNT - 1));
    EXPECT_EQ(status.active[0].pid, library);
    EXPECT_EQ(status.active[1].pid, older);
    for (uint32_t i = 0; i < lockOnly.size(); ++i) {
        EXPECT_EQ(status.active[i + 2].id, i + 3);
        EXPECT_EQ(status.active[i + 2].pid, lockOnly[i].pid);
    }
    const std::string text = hub::server_formatStatus(status);
    EXPECT_NE(text.find("\n  \n  Clients Waiting (3)\n"), std::string::npos) << text;

    // A client refused a pair that has not asked again for a while waits no more.
    step(hub::RESERVATION_TIMEOUT_MS + 1);
    const std::string later = hub::server_formatStatus(hub::server_snapshot(hub, true));
    EXPECT_NE(later.find("Clients Waiting (0)"), std::string::npos) << later;
}

TEST_F(HubTest, OnlyTheOwnerMayOpenTheQueues) {
    const pid_t child = fork();
    if (child == 0) {
        // Another user, without the capabilities the test may run with (a
        // test run keeps root's under a user id of its own).
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct none[2] = {};
        if (setgid(65534) != 0 || setuid(65534) != 0 || syscall(SYS_capset, &header, none) != 0)
            _exit(2);
        for (uint32_t h = 0; h < IPC_PAIR_COUNT; ++h)
            for (const std::string &name : {mq::mosiName(h), mq::misoName(h)})
                if (mq_open(name.c_str(), O_RDONLY | O_NONBLOCK) >= 0 || errno != EACCES)
                    _exit(1);
        _exit(0);
    }
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(HubTest, StatusText) {
    const std::string idle = hub::server_formatStatus(hub::server_snapshot(hub, true));
    EXPECT_EQ(idle, "IPC status R[0] S[0]\n"
                    "  Request Queue:\n"
                    "  queue 0 pid(-1)\n"
                    "  address         : 281474976710657\n"
                    "  messages pending: no\n"
                    "  ram buffer      : 0/65536\n"
                    "  MQ TX[0/20]\n"
                    "  MQ RX[0/20]\n"
                    "  statistics      : sent[0] recv[0]\n"
                    "  \n"
                    "  Clients Waiting (0)\n"
                    "  \n"
                    "  Active Queues (0):");

    hub::ServerStatus status;
    status.totalReceived = 5;
    status.totalSent = 4;
    hub::QueueStatus pair;
    pair.id = 3;
    pair.pid = 1234;
    pair.address = VORN_F << 16 | 1;
    pair.messagesPending = true;
    pair.ramBuffer = 1528;
    pair.tx = 2;
    pair.rx = 1;
    pair.maximum = 20;
    pair.sent = 4;
    pair.received = 5;
    status.active.push_back(pair);
    const std::string text = hub::server_formatStatus(status);
    EXPECT_NE(text.find("  Active Queues (1):\n"
                        "  \n"
                        "  queue 3 pid(1234)\n"
                        "  address         : 1194068082689\n"
                        "  messages pending: yes\n"
                        "  ram buffer      : 1528/65536\n"
                        "  MQ TX[2/20]\n"
                        "  MQ RX[1/20]\n"
                        "  statistics      : sent[4] recv[5]"),
              std::string::npos)
        << text;

    // Without a running hub (pid file gone) the snapshot is all zero.
    const std::string gone = hub::server_formatStatus(hub::server_snapshot(hub, false));
    EXPECT_NE(gone.find("queue 0 pid(0)\n  address         : 0\n"), std::string::npos) << gone;
}

} // namespace
