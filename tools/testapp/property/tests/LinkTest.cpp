// The older client against raw hub-side queues: the handshake on each pair,
// what a received frame does, and the out-ring's room.
#include <ipc/PairLock.hpp>
#include <testapp/tcmd_message.hpp>
#include <testapp/tipc.hpp>

#include "LogCapture.hpp"
#include "PairChild.hpp"
#include "QueueMemory.hpp"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

class LinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The pairs' lock files, as the hub makes them, below a root of the
        // test's own.
        char dir[] = "/tmp/tipc-link-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        root = dir;
        setenv("ORVEX_ROOT", dir, 1);
        for (uint32_t h = 1; h < IPC_PAIR_COUNT; ++h)
            ASSERT_TRUE(locks[h] = ipc::openPairLockFile(h));
        ASSERT_TRUE(ipctest::waitForQueueMemory());
        for (uint32_t h : {0u, 3u})
            ASSERT_EQ(hub[h].create(h), 0u);
    }
    void TearDown() override {
        client.queue.close();
        client.lock.release();
        for (auto &q : hub) {
            q.close();
            q.unlink();
        }
        for (auto &lock : locks)
            lock.reset();
        std::filesystem::remove_all(root);
        unsetenv("ORVEX_ROOT");
    }
    // Types of the frames waiting on the hub's side of pair h.
    std::vector<uint32_t> arrived(uint32_t h) {
        std::vector<uint32_t> types;
        ipc_msg_t msg;
        while (hub[h].receive(msg) > 0)
            types.push_back(msg.type);
        return types;
    }
    static void record(const ipc_msg_t *frame, void *arg) {
        static_cast<std::vector<uint32_t> *>(arg)->push_back(frame->type);
    }

    std::string root;
    std::array<orvex::UniqueFd, IPC_PAIR_COUNT> locks;
    ipctest::LogCapture log;
    mq::Queue hub[4];
    tipc_client_t client;
};

TEST_F(LinkTest, HandshakeOnPairZeroThenOnTheAssignedPair) {
    client.address = 0x11604010007ULL;
    std::strcpy(client.name, "hwtest");
    ASSERT_EQ(tipc_attach(&client), 0u);
    EXPECT_EQ(arrived(0), (std::vector<uint32_t>{eIpcMsg_handleRequest}));

    ASSERT_EQ(hub[0].send(ipc_controlMsg32(eIpcMsg_handle, 3)), 0u);
    EXPECT_EQ(tipc_receive(&client, nullptr, nullptr), 0u);
    EXPECT_EQ(client.handle, 3u);
    // The request pair is left without a close, which would tell the hub
    // that this client asks no more.
    EXPECT_EQ(arrived(0), std::vector<uint32_t>{});
    ipc_msg_t msg;
    ASSERT_GT(hub[3].receive(msg), 0);
    EXPECT_EQ(msg.type, eIpcMsg_address);
    uint64_t address = 0;
    EXPECT_TRUE(ipc_payloadU64(msg, address));
    EXPECT_EQ(address, 0x11604010007ULL);
    ASSERT_GT(hub[3].receive(msg), 0);
    EXPECT_EQ(msg.type, eIpcMsg_deprecated);
    EXPECT_EQ(msg.length, 7u);
    EXPECT_STREQ(reinterpret_cast<const char *>(msg.payload), "hwtest");
    EXPECT_EQ(arrived(3), std::vector<uint32_t>{}); // never a pid
}

// The older client takes its pair's lock as every client does: a pair
// whose lock another process holds is not opened, and the client asks anew.
TEST_F(LinkTest, APairWhoseLockAnotherHoldsIsNotOpened) {
    const pid_t holder = ipctest::childOnPair(3, ipctest::pair_child_e::take);
    ASSERT_GT(holder, 0);
    client.handle = 3;
    EXPECT_EQ(tipc_attach(&client), uint32_t(eErr_flag_unavailable));
    EXPECT_FALSE(client.queue.isOpen());
    EXPECT_EQ(client.handle, 0u);
    EXPECT_EQ(arrived(3), std::vector<uint32_t>{});
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    client.handle = 3; // the holder is gone: its lock with it
    EXPECT_EQ(tipc_attach(&client), 0u);
    EXPECT_EQ(arrived(3), (std::vector<uint32_t>{eIpcMsg_address, eIpcMsg_deprecated}));
}

// A pair kept across a stop of the hub whose lock file was replaced since:
// when another process took the new file's lock, the client does not reopen
// the pair and asks for a new one; when nobody did, it takes the new file's
// lock and reopens its pair.
TEST_F(LinkTest, AKeptPairWhoseLockFileWasReplacedIsReopenedOnlyOnTheNewFilesLock) {
    client.handle = 3;
    ASSERT_EQ(tipc_attach(&client), 0u);
    ASSERT_EQ(tipc_close(&client), 0u); // the hub stopped: lock and handle kept
    arrived(3);
    for (bool newcomer : {true, false}) {
        SCOPED_TRACE(newcomer ? "newcomer" : "nobody");
        // A new file at the path, made (and with a newcomer, locked) by
        // another process.
        locks[3].reset();
        ASSERT_TRUE(std::filesystem::remove(ipc::pairLockPath(3)));
        const pid_t maker =
            ipctest::childOnPair(3, newcomer ? ipctest::pair_child_e::makeAndTake : ipctest::pair_child_e::make);
        ASSERT_GT(maker, 0);
        client.handle = 3;
        if (newcomer) {
            EXPECT_EQ(tipc_attach(&client), uint32_t(eErr_flag_unavailable));
            EXPECT_FALSE(client.queue.isOpen());
            EXPECT_EQ(client.handle, 0u);
            EXPECT_EQ(arrived(3), std::vector<uint32_t>{});
            // Taken again for the next round, on the file the newcomer holds.
            kill(maker, SIGKILL);
            waitpid(maker, nullptr, 0);
            client.handle = 3;
            ASSERT_EQ(tipc_attach(&client), 0u);
            ASSERT_EQ(tipc_close(&client), 0u);
            arrived(3);
            continue;
        }
        EXPECT_EQ(tipc_attach(&client), 0u);
        EXPECT_EQ(arrived(3), (std::vector<uint32_t>{eIpcMsg_address, eIpcMsg_deprecated}));
        // The client's lock is on the file now at the path, as another
        // process sees it.
        // (The path is made before the fork: the child allocates nothing.)
        const pid_t self = getpid();
        const std::string path = ipc::pairLockPath(3);
        const pid_t looker = fork();
        if (looker == 0) {
            const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
            _exit(fd >= 0 && ipc::pairLockHolder(fd) == self ? 0 : 1);
        }
        int status = -1;
        ASSERT_EQ(waitpid(looker, &status, 0), looker);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        kill(maker, SIGKILL);
        waitpid(maker, nullptr, 0);
    }
}

// Every control frame names the process, so the hub knows who asked and
// whose pair it is; an assignment of no handle on its own pair is read by
// the name it carries, as the shared client reads it.
TEST_F(LinkTest, ControlFramesNameTheProcessAndARefusalIsReadByName) {
    client.address = 0x42;
    std::strcpy(client.name, "hwtest");
    ASSERT_EQ(tipc_attach(&client), 0u);
    ASSERT_EQ(hub[0].send(ipc_controlMsg32(eIpcMsg_handle, 3)), 0u);
    EXPECT_EQ(tipc_receive(&client, nullptr, nullptr), 0u);
    ipc_msg_t msg;
    for (uint32_t h : {0u, 3u, 3u}) { // request; address, name
        ASSERT_GT(hub[h].receive(msg), 0);
        EXPECT_EQ(ipc_senderPid(msg), uint32_t(getpid())) << "type " << msg.type;
    }

    // Meant for another process that announced itself here: not this one's.
    ipc_msg_t another = ipc_controlMsg32(eIpcMsg_handle, 0);
    ipc_setSender(another, uint32_t(getpid()) + 1);
    ASSERT_EQ(hub[3].send(another), 0u);
    EXPECT_EQ(tipc_receive(&client, nullptr, nullptr), 0u);
    EXPECT_TRUE(client.queue.isOpen());
    EXPECT_EQ(client.handle, 3u);
    EXPECT_EQ(arrived(3), std::vector<uint32_t>{});

    // Another live process holds the pair: leave it without a close, which
    // would free that process's pair, and ask anew.
    ipc_msg_t refused = ipc_controlMsg32(eIpcMsg_handle, 0);
    ipc_setSender(refused, uint32_t(getpid()));
    ASSERT_EQ(hub[3].send(refused), 0u);
    EXPECT_EQ(tipc_receive(&client, nullptr, nullptr), 0u);
    EXPECT_FALSE(client.queue.isOpen());
    EXPECT_EQ(client.handle, 0u);
    EXPECT_EQ(arrived(3), std::vector<uint32_t>{});
    EXPECT_EQ(log.count("IPC queue 3 belongs to another client, asking for a new handle"), 1u);
}

TEST_F(LinkTest, OnlyDataFramesReachTheHandlingAndMalformedOnesAreDropped) {
    client.handle = 3;
    ASSERT_EQ(tipc_attach(&client), 0u);
    arrived(3);
    std::vector<uint32_t> handled;

    ipc_msg_t text = ipc_controlMsg(eIpcMsg_text);
    text.length = 4;
    std::memcpy(text.payload, "GET", 4);
    ASSERT_EQ(hub[3].send(text), 0u);
    EXPECT_EQ(tipc_receive(&client, record, &handled), 16u);

    // A length field beyond the bytes the queue delivered.
    ipc_msg_t lying = ipc_controlMsg(eIpcMsg_data);
    lying.length = 100;
    ASSERT_EQ(hub[3].send(&lying, IPC_HEADER_SIZE + 10), 0u);
    EXPECT_EQ(tipc_receive(&client, record, &handled), 16u);
    EXPECT_EQ(log.count("IPC message dropped: payload length beyond the bytes received"), 1u);

    ipc_msg_t data = ipc_controlMsg(eIpcMsg_data);
    data.length = 16;
    ASSERT_EQ(hub[3].send(data), 0u);
    EXPECT_EQ(tipc_receive(&client, record, &handled), 0u);
    EXPECT_EQ(handled, std::vector<uint32_t>{eIpcMsg_data});

    // After the hub's 0x8002 the next 0x8000 announces address 0.
    client.address = 0x42;
    ASSERT_EQ(hub[3].send(ipc_controlMsg(eIpcMsg_close)), 0u);
    EXPECT_EQ(tipc_receive(&client, record, &handled), 0u);
    ASSERT_EQ(hub[3].send(ipc_controlMsg(eIpcMsg_addressRequest)), 0u);
    EXPECT_EQ(tipc_receive(&client, record, &handled), 0u);
    ipc_msg_t msg;
    ASSERT_GT(hub[3].receive(msg), 0);
    uint64_t address = 1;
    EXPECT_TRUE(ipc_payloadU64(msg, address));
    EXPECT_EQ(address, 0u);

    // The hub stops: detached, handle kept for the next probe.
    ASSERT_EQ(hub[3].send(ipc_controlMsg(eIpcMsg_serverStopped)), 0u);
    EXPECT_EQ(tipc_receive(&client, record, &handled), 0u);
    EXPECT_FALSE(client.queue.isOpen());
    EXPECT_EQ(client.handle, 3u);
}

// A forked child that does not exec sends nothing through the link: its
// frames are refused as not connected instead of going into a ring that only
// the parent's thread drains. The parent goes on.
TEST_F(LinkTest, AForkedChildsFramesAreRefusedAsNotConnected) {
    auto link = std::make_unique<tipc_link_t>();
    ASSERT_EQ(tipc_start(link.get(), 0x11604010007ULL, "hwtest", Path(root + "/no-hub.pid", Path::type_e::file),
                         nullptr, nullptr),
              0u);
    tcmd_context_t ctx;
    ctx.link = link.get();
    tcmd_msg_t msg{};
    const pid_t child = fork();
    if (child == 0) {
        const ipc_msg_t frame = ipc_controlMsg(eIpcMsg_data);
        const bool refused = tipc_ringSend(&link->client, &frame, link.get()) == eErr_flag_unavailable &&
                             tcmd_queueOut(&ctx, &msg, nullptr) == eErr_flag_unavailable;
        _exit(refused ? 0 : 1);
    }
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const ipc_msg_t frame = ipc_controlMsg(eIpcMsg_data);
    EXPECT_EQ(tipc_ringSend(&link->client, &frame, link.get()), 0u);
    tipc_stop(link.get());
}

// The IPC thread is the ring's only reader: when it posts into a full ring it
// moves the ring to the send queue first instead of waiting out its attempts.
TEST_F(LinkTest, QueueOutOnTheIpcThreadMovesTheRingInsteadOfWaiting) {
    auto link = std::make_unique<tipc_link_t>();
    link->client.handle = 3;
    ASSERT_EQ(tipc_attach(&link->client), 0u);
    arrived(3);
    ipc_msg_t frame = ipc_controlMsg(eIpcMsg_data);
    frame.length = IPC_PAYLOAD_MAX;
    while (tipc_ringSend(&link->client, &frame, link.get()) == 0u) {
    }
    tcmd_context_t ctx;
    ctx.link = link.get();
    tcmd_msg_t msg{};
    msg.cmdListLen = 1300;

    // Another thread: the bounded retry, then 4 and the message dropped.
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(tcmd_queueOut(&ctx, &msg, nullptr), 4u);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(450));
    EXPECT_EQ(log.count("tcmd: out-ring full, message dropped"), 1u);

    // The IPC thread: the ring's frames go to the send queue (until it is
    // full), which makes room for the message.
    link->ipcThread = pthread_self();
    EXPECT_EQ(tcmd_queueOut(&ctx, &msg, nullptr), 0u);
    EXPECT_EQ(link->sent.load(), 20);
    EXPECT_EQ(arrived(3).size(), 20u);
    // A message longer than one frame is refused at once.
    msg.cmdListLen = 1385;
    EXPECT_EQ(tcmd_queueOut(&ctx, &msg, nullptr), 512u);
    link->client.queue.close();
}

TEST(LinkRing, OneByteAlwaysStaysFree) {
    auto link = std::make_unique<tipc_link_t>();
    ipc_msg_t frame = ipc_controlMsg(eIpcMsg_data);
    frame.length = IPC_PAYLOAD_MAX;
    for (int i = 0; i < 42; ++i)
        ASSERT_EQ(tipc_ringSend(&link->client, &frame, link.get()), 0u);
    frame.length = 65536 - 42 * IPC_MSG_MAX - 200 - IPC_HEADER_SIZE; // leaves 200 bytes free
    ASSERT_EQ(tipc_ringSend(&link->client, &frame, link.get()), 0u);
    ASSERT_EQ(link->ring.free(), 200u);
    frame.length = 200 - IPC_HEADER_SIZE;
    EXPECT_EQ(tipc_ringSend(&link->client, &frame, link.get()), 512u);
    frame.length = 199 - IPC_HEADER_SIZE;
    EXPECT_EQ(tipc_ringSend(&link->client, &frame, link.get()), 0u);
    EXPECT_EQ(link->queued.load(), 44);
    frame.length = IPC_PAYLOAD_MAX + 1;
    link->ring.clear();
    EXPECT_EQ(tipc_ringSend(&link->client, &frame, link.get()), 512u);
}

} // namespace
