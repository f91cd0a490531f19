// orvex-ipc with real client processes, each test under its own root.
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <map>
#include <memory>
#include <mqueue.h>
#include <random>
#include <sched.h>
#include <sstream>
#include <sys/prctl.h>
#include <thread>

#include "QueueMemory.hpp"
#include "e2e_support.hpp"
#include "ipc/Message.hpp"
#include "ipc/Queue.hpp"
#include "ipc_process.hpp"
#include "ipc_queues.hpp"
#include "utilities/testing/ProcessState.hpp"

namespace {

using ipctest::Process;
using orvex::testing::processAlive;
namespace fs = std::filesystem;

using e2e::countOf;
using e2e::readFile;

using e2e::eventually;

// Read once when the test binary loads. Unset variables fall back to the current directory, so the
// binaries are then looked for where the tests were started.
const std::string BIN = std::getenv("ORVEX_BIN_DIR") ? std::getenv("ORVEX_BIN_DIR") : ".";
const std::string TEST_BIN = std::getenv("ORVEX_TEST_BIN_DIR") ? std::getenv("ORVEX_TEST_BIN_DIR") : ".";

// Whether any of the 22 queues exists.
bool anyQueueLeft() {
    for (uint32_t h = 0; h < IPC_PAIR_COUNT; ++h) {
        for (const std::string &name : {mq::mosiName(h), mq::misoName(h)}) {
            // Opened without O_CREAT, so the probe cannot create the queue it looks for. The first
            // hit closes its descriptor and ends the search.
            const mqd_t fd = mq_open(name.c_str(), O_RDONLY);
            if (fd >= 0) {
                mq_close(fd);
                return true;
            }
        }
    }
    return false;
}

// Gives each test its own root directory and keeps every process it starts. startHub and client
// only start a process; runningHub and connected also wait until it can be used, so tests that
// send messages go through these two.
class HubE2E : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
        // string literal.
        char dir[] = "/tmp/ipc-e2e-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        root = dir;
        // Child processes inherit the environment, so this must be set before a hub or client
        // starts. setenv keeps its own copy of the text, and dir may go out of scope.
        setenv("ORVEX_ROOT", dir, 1);
    }
    void TearDown() override {
        // The clients are let go first, then the hubs. SIGTERM gives a hub the chance to remove
        // its queues and pid file itself, and stop() comes only after up to three seconds of
        // waiting.
        clients.clear();
        for (auto &hub : hubs) {
            hub->signal(SIGTERM);
            hub->wait(3000);
            hub->stop();
        }
        // Message queues live in the kernel's IPC namespace and not below root, so remove_all does
        // not reach them. Left behind, they would carry over into the next test.
        ipctest::unlinkAllQueues();
        fs::remove_all(root);
        unsetenv("ORVEX_ROOT");
    }

    fs::path pidFile() const { return root / "var/run/ipc.pid"; }
    fs::path statusFile() const { return root / "var/volatile/ipc/status"; }
    fs::path hubLog() const { return root / "hub.log"; }

    // Returns without waiting for the hub to serve. The reference stays good when hubs grows,
    // because the vector holds pointers. All hubs of a test use the same log file.
    Process &startHub(const std::function<void()> &beforeExec = {}) {
        hubs.push_back(std::make_unique<Process>());
        EXPECT_TRUE(hubs.back()->start({BIN + "/orvex-ipc"}, hubLog(), beforeExec));
        return *hubs.back();
    }
    // Started and serving: its status file is written after the queues exist.
    // Another program of the same user may take the queue memory between
    // the check and the hub's start: then the hub is started again.
    Process &runningHub(const std::function<void()> &beforeExec = {}) {
        for (int attempt = 0;; ++attempt) {
            EXPECT_TRUE(ipctest::waitForQueueMemory());
            // A hub that ended leaves its status file behind. Without the removal the wait below
            // would be satisfied by the old file before the new hub has its queues.
            fs::remove(statusFile());
            // The log also holds lines of earlier hubs, so only an increase counts. If one attempt
            // has already failed the count starts at 1, and the next attempt succeeds if it is
            // still 1.
            const size_t shortOfMemory = countOf(readFile(hubLog()), "(Too many open files)");
            Process &hub = startHub(beforeExec);
            EXPECT_TRUE(eventually([&] { return fs::exists(statusFile()); })) << readFile(hubLog());
            // Attempts run from 0 to 4. The fifth hub is returned whatever the log says, which
            // ends the loop.
            if (countOf(readFile(hubLog()), "(Too many open files)") == shortOfMemory || attempt == 4)
                return hub;
            hub.signal(SIGTERM);
            hub.wait(3000);
        }
    }

    // Does not wait for a pair; connected does that. The address is passed in hex, as the tool
    // parses it, and remembered under the process so that connected can look it up.
    Process &client(IpcAddress address, bool echo = false) {
        clients.push_back(std::make_unique<Process>());
        char hex[24];
        std::snprintf(hex, sizeof hex, "%llx", (unsigned long long)address);
        std::vector<std::string> argv{TEST_BIN + "/ipc_client_tool", hex};
        if (echo)
            argv.push_back("--echo");
        EXPECT_TRUE(clients.back()->start(argv));
        addresses[clients.back().get()] = address;
        return *clients.back();
    }
    // A client that got its pair and whose address the hub took; returns the
    // handle. The client tells its address after it got the pair, and the
    // hub reads its clients' queues in turn: until it read that message, a
    // message for the address finds nobody. The status file (rewritten each
    // second from the hub's table) shows when it did.
    int connected(Process &process) {
        const std::string line = process.readLine("open ");
        EXPECT_FALSE(line.empty()) << readFile(hubLog());
        // 0 stands for failure here, as clients get handles from 1 up. Returning early also spares
        // the wait for a status entry that cannot match.
        if (line.empty())
            return 0;
        const int handle = std::atoi(line.c_str() + 5);
        // Handle and pid together identify the entry: after a reconnect or a takeover the same
        // pair number may still be listed with its former owner.
        const std::string entry = "queue " + std::to_string(handle) + " pid(" + std::to_string(process.pid()) + ")";
        // The status file shows addresses in decimal, while the client tool reads and writes hex:
        // 11604010001 appears there as 1194068082689.
        const std::string address = "address         : " + std::to_string(addresses[&process]);
        EXPECT_TRUE(eventually([&] {
            const std::string status = readFile(statusFile());
            const size_t at = status.find(entry);
            if (at == std::string::npos)
                return false;
            // The search is limited to this pair's own block, from its entry up to the next "queue
            // " or the end of the file. Otherwise an address listed under another pair would
            // count.
            const size_t next = status.find("queue ", at + entry.size());
            return status.substr(at, next == std::string::npos ? std::string::npos : next - at).find(address) !=
                   std::string::npos;
        })) << readFile(statusFile());
        return handle;
    }

    fs::path root;
    std::vector<std::unique_ptr<Process>> hubs;
    std::vector<std::unique_ptr<Process>> clients;
    std::map<const Process *, IpcAddress> addresses;
};

constexpr IpcAddress VORN_F_1 = 0x11604010001ULL;
constexpr IpcAddress VORN_F_2 = 0x11604010002ULL;
constexpr IpcAddress CLIENT_1 = 0x30000001ULL;

TEST_F(HubE2E, ClientsExchangeMessagesRoutedByAddress) {
    runningHub();
    Process &a = client(VORN_F_1);
    Process &b = client(VORN_F_2);
    Process &c = client(CLIENT_1);
    const int ha = connected(a), hb = connected(b), hc = connected(c);
    EXPECT_NE(ha, hb);
    EXPECT_NE(hb, hc);

    a.writeLine("send 11604010002 to b only");
    EXPECT_EQ(a.readLine("sent "), "sent 0");
    EXPECT_EQ(b.readLine("recv "), "recv 11604010001 to b only");
    // Destination 0 reaches all clients but the sender. For c it is the first message expected, so
    // a stray copy of the one meant for b alone would show up in its place.
    b.writeLine("send 0 to everybody");
    EXPECT_EQ(a.readLine("recv "), "recv 11604010002 to everybody");
    EXPECT_EQ(c.readLine("recv "), "recv 11604010002 to everybody");
    c.writeLine("send 11604010000 every vorn f"); // the type with index 0
    EXPECT_EQ(a.readLine("recv "), "recv 30000001 every vorn f");
    EXPECT_EQ(b.readLine("recv "), "recv 30000001 every vorn f");
    EXPECT_EQ(c.readLine("recv ", 300), ""); // never back to the sender

    // The file is rewritten periodically, so the test waits for a complete one before taking the
    // copy it checks. Four is one more than the three client pids looked for below.
    ASSERT_TRUE(eventually([&] { return countOf(readFile(statusFile()), "pid(") == 4; }));
    const std::string status = readFile(statusFile());
    EXPECT_NE(status.find("Active Queues (3):"), std::string::npos) << status;
    for (Process *p : {&a, &b, &c})
        EXPECT_NE(status.find(" pid(" + std::to_string(p->pid()) + ")"), std::string::npos) << status;
    EXPECT_NE(status.find("address         : " + std::to_string(VORN_F_1)), std::string::npos) << status;
}

TEST_F(HubE2E, TheEleventhClientWaitsUntilAKilledClientsPairIsFree) {
    runningHub();
    std::vector<Process *> ten;
    std::vector<int> handles;
    for (int i = 0; i < 10; ++i)
        ten.push_back(&client(CLIENT_1 + 1 + i));
    // All ten are started before the first wait, so they compete for pairs and the handles come in
    // no fixed order. Hence the sort before the comparison with 1 to 10.
    for (Process *p : ten)
        handles.push_back(connected(*p));
    std::sort(handles.begin(), handles.end());
    EXPECT_EQ(handles, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));

    Process &eleventh = client(CLIENT_1 + 20);
    EXPECT_EQ(eleventh.readLine("open ", 700), "");

    // Until it is waited for, a killed process remains a zombie that still holds its pid, so the
    // wait comes before the eleventh client is expected to get in.
    ten[3]->signal(SIGKILL);
    EXPECT_EQ(ten[3]->wait(), 128 + SIGKILL); // reaped, as the monitor would
    const int freed = connected(eleventh);
    // After the sort, handles[3] need not belong to ten[3], so the freed number is checked against
    // the hub's log and not against the list.
    EXPECT_GE(freed, 1);
    EXPECT_NE(readFile(hubLog()).find("Client[" + std::to_string(freed) + "] stopped (pid: "), std::string::npos);

    // The newcomer is reachable on the pair the killed client had.
    ten[0]->writeLine("send 30000015 hello eleven");
    EXPECT_EQ(eleventh.readLine("recv "), "recv 30000002 hello eleven");
}

TEST_F(HubE2E, ClientsReconnectToARestartedHub) {
    Process &first = runningHub();
    Process &a = client(VORN_F_1);
    Process &b = client(VORN_F_2);
    connected(a);
    connected(b);

    first.signal(SIGTERM);
    // Waiting for the exit comes first: only then has the hub finished its cleanup, and the queues
    // and pid file can be checked without a race.
    EXPECT_EQ(first.wait(), 0);
    EXPECT_FALSE(anyQueueLeft());
    EXPECT_FALSE(fs::exists(pidFile()));
    EXPECT_TRUE(fs::exists(statusFile())); // keeps its last content
    EXPECT_NE(a.readLine("closed"), "");
    EXPECT_NE(b.readLine("closed"), "");
    // Sent while no pair is open, so it fails at once. It must not be delivered after the
    // reconnect either: b's next message is expected to be the one sent after the restart.
    a.writeLine("send 0 nobody there");
    EXPECT_EQ(a.readLine("sent "), "sent 256");

    runningHub();
    connected(a);
    connected(b);
    a.writeLine("send 11604010002 after restart");
    EXPECT_EQ(b.readLine("recv "), "recv 11604010001 after restart");
}

TEST_F(HubE2E, ASecondInstanceLeavesTheFirstAlone) {
    runningHub();
    // Uses startHub because runningHub would delete the first hub's status file and then wait for
    // one from an instance that is meant to exit.
    Process &second = startHub();
    EXPECT_EQ(second.wait(), 255);
    EXPECT_EQ(countOf(readFile(hubLog()), "IPC instance already running"), 1u);

    Process &a = client(VORN_F_1);
    Process &b = client(VORN_F_2);
    connected(a);
    connected(b);
    a.writeLine("send 11604010002 still routing");
    EXPECT_EQ(b.readLine("recv "), "recv 11604010001 still routing");
}

// Started with standard output closed (or all three standard descriptors),
// the hub has /dev/null there before it opens anything (its pipes and
// sockets, the pairs' lock files, its pid file): its pid file holds only its
// pid, and its log goes nowhere but /dev/null.
TEST_F(HubE2E, StartedWithClosedStandardDescriptorsItsLogGoesNowhereElse) {
    const std::vector<std::vector<int>> cases{{STDOUT_FILENO}, {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}};
    for (const std::vector<int> &closed : cases) {
        SCOPED_TRACE("closed " + std::to_string(closed.size()));
        // The callback runs in the new process before exec, so the test keeps its own descriptors.
        // An open takes the lowest free number, so with 1 closed the next file opened could become
        // standard output.
        Process &hub = runningHub([closed] {
            for (const int fd : closed)
                close(fd);
        });
        EXPECT_EQ(readFile(pidFile()), std::to_string(hub.pid()));
        for (const int fd : closed)
            EXPECT_EQ(e2e::descriptorTarget(hub.pid(), fd), "/dev/null") << "descriptor " << fd;
        // Each case ends its hub, or the next round would meet a running instance.
        hub.signal(SIGTERM);
        EXPECT_EQ(hub.wait(30000), 0);
    }
}

TEST_F(HubE2E, ClientsThatDieDuringTheHandshakeDoNotBlockOthers) {
    runningHub();
    {
        // Asks twice and is gone before reading either answer.
        mq::Queue dying;
        ASSERT_EQ(dying.openClient(0), 0u);
        ASSERT_EQ(dying.send(ipc_controlMsg(eIpcMsg_handleRequest)), 0u);
        ASSERT_EQ(dying.send(ipc_controlMsg(eIpcMsg_handleRequest)), 0u);
    }
    {
        // Takes a pair and never says who it is.
        mq::Queue silent;
        ASSERT_EQ(silent.openClient(0), 0u);
        // Each try first empties the answers waiting on pair 0, among them any the dying client
        // left unread, then asks again. The first request that is accepted ends the loop.
        ASSERT_TRUE(eventually([&] {
            ipc_msg_t answer;
            while (silent.receive(answer) > 0) {
            }
            return silent.send(ipc_controlMsg(eIpcMsg_handleRequest)) == 0;
        }));
    }
    Process &a = client(VORN_F_1);
    Process &b = client(VORN_F_2);
    connected(a);
    connected(b);
    a.writeLine("send 11604010002 after the dead ones");
    EXPECT_EQ(b.readLine("recv "), "recv 11604010001 after the dead ones");
}

TEST_F(HubE2E, AStaleOrGarbagePidFileDoesNotStopTheStart) {
    // A child that has ended and been reaped yields a pid that was real but no longer belongs to a
    // running process. _exit keeps the child from running the test program's exit handlers.
    const pid_t dead = fork();
    if (dead == 0)
        _exit(0);
    waitpid(dead, nullptr, 0);
    // 0 and -1 are numbers, yet not process ids: to kill() they mean the caller's group and every
    // process it may signal, so a plain liveness probe would find them alive.
    for (const std::string &content :
         {std::to_string(dead), std::string("garbage"), std::string(""), std::string("0"), std::string("-1")}) {
        fs::create_directories(pidFile().parent_path());
        std::ofstream(pidFile()) << content;
        Process &hub = runningHub();
        EXPECT_EQ(readFile(pidFile()), std::to_string(hub.pid())) << content;
        hub.signal(SIGTERM);
        EXPECT_EQ(hub.wait(), 0);
    }
}

TEST_F(HubE2E, QueuesOfTwentyNeedTheKernelSetting) {
    // A fresh IPC namespace has the kernel's default limit of 10 messages.
    // This thread (and the hub it starts) enters one and comes back after.
    struct FreshIpcNamespace {
        // Members are initialised in this order, so the way back is held before the thread leaves.
        // The destructor also runs when an ASSERT returns early, and before TearDown, which
        // therefore unlinks queues in the original namespace.
        int original = open("/proc/self/ns/ipc", O_RDONLY | O_CLOEXEC);
        bool entered = original >= 0 && unshare(CLONE_NEWIPC) == 0;
        ~FreshIpcNamespace() {
            if (entered)
                setns(original, CLONE_NEWIPC);
            if (original >= 0)
                close(original);
        }
    } fresh;
    ASSERT_TRUE(fresh.entered) << std::strerror(errno);
    std::string msgMax;
    std::ifstream("/proc/sys/fs/mqueue/msg_max") >> msgMax;
    ASSERT_EQ(msgMax, "10");
    // Without CAP_SYS_RESOURCE the setting binds, as for the device's services.
    Process &hub = startHub([] { prctl(PR_CAPBSET_DROP, CAP_SYS_RESOURCE, 0, 0, 0); });
    EXPECT_EQ(hub.wait(), 1);
    const std::string log = readFile(hubLog());
    EXPECT_EQ(countOf(log, "\n"), 1u) << log; // one line, naming the setting
    EXPECT_NE(log.find("fs.mqueue.msg_max is 10"), std::string::npos) << log;
    EXPECT_FALSE(fs::exists(pidFile()));
    EXPECT_FALSE(anyQueueLeft());
}

TEST_F(HubE2E, GarbageOnTheQueuesDoesNotDisturbTheOthers) {
    Process &hub = runningHub();
    Process &a = client(VORN_F_1);
    Process &b = client(VORN_F_2);
    const int ha = connected(a), hb = connected(b);

    // A fixed seed gives the same sequence of garbage on every run, so a failure can be repeated.
    std::mt19937 random(20261214);
    std::vector<std::unique_ptr<mq::Queue>> raw;
    for (uint32_t h = 0; h < IPC_PAIR_COUNT; ++h) {
        if (int(h) == ha || int(h) == hb)
            continue; // the garbage goes everywhere but to the two clients' own pairs
        raw.push_back(std::make_unique<mq::Queue>());
        raw.back()->openClient(h);
    }
    // A random 32-bit type would hardly ever hit one of these values, so the type is picked from a
    // list to get more messages past a first look at it.
    const uint32_t types[] = {0,      1,      2,      3,      0x7FFF, 0x8000, 0x8001,    0x8002,
                              0x8003, 0x8004, 0x8005, 0x8006, 0x8007, 0x8008, 0xFFFFFFFF};
    int exchanged = 0;
    for (int round = 0; round < 3000; ++round) {
        ipc_msg_t msg;
        auto *bytes = reinterpret_cast<uint8_t *>(&msg);
        for (size_t i = 0; i < sizeof msg; ++i)
            bytes[i] = uint8_t(random());
        msg.type = types[random() % std::size(types)];
        // Half of the messages get a length from 0 to 199 above the payload limit, near enough to
        // test both sides of it. The others keep a random 32-bit length.
        if (random() % 2)
            msg.length = random() % (IPC_PAYLOAD_MAX + 200);
        // The size sent is independent of the length field, so messages may be empty, cut off
        // inside the header or shorter than they claim.
        const size_t size = random() % (IPC_MSG_MAX + 1);
        raw[random() % raw.size()]->send(&msg, size);
        // Runs at rounds 0, 300 and so on up to 2700, which makes the ten exchanges counted after
        // the loop.
        if (round % 300 == 0) {
            const std::string text = "round " + std::to_string(round);
            a.writeLine("send 11604010002 " + text);
            EXPECT_EQ(b.readLine("recv "), "recv 11604010001 " + text);
            ++exchanged;
        }
        // A short pause every 50 rounds lets the hub catch up with the queues while the garbage
        // continues.
        if (round % 50 == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(exchanged, 10);
    EXPECT_TRUE(processAlive(hub.pid()));
    b.writeLine("send 11604010001 done");
    EXPECT_EQ(a.readLine("recv "), "recv 11604010002 done");
    // Shows that garbage really reached the hub and was rejected there; without this the test
    // could pass with none of it read.
    EXPECT_NE(readFile(hubLog()).find("dropping malformed IPC message"), std::string::npos);
}

} // namespace
