// The test applications' IPC link (testapp-link-host) against a real
// orvex-ipc, with cmdtool as the peer, each test under its own root.
#include <algorithm>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <mqueue.h>
#include <string>
#include <thread>
#include <vector>

#include "QueueMemory.hpp"
#include "e2e_support.hpp"
#include "ipc/Message.hpp"
#include "ipc/Queue.hpp"
#include "ipc_process.hpp"

namespace {

using ipctest::Process;
namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

const std::string BIN = std::getenv("ORVEX_BIN_DIR") ? std::getenv("ORVEX_BIN_DIR") : ".";
const std::string TEST_BIN = std::getenv("ORVEX_TEST_BIN_DIR") ? std::getenv("ORVEX_TEST_BIN_DIR") : ".";

using e2e::eventually;

size_t openDescriptors(pid_t pid) {
    size_t n = 0;
    for ([[maybe_unused]] const auto &entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd"))
        ++n;
    return n;
}
// The descriptors a process keeps: the least count seen over half a second.
// A detached link opens the hub's pid file for a moment at each probe, so
// one reading may count that descriptor too.
size_t keptDescriptors(pid_t pid) {
    size_t least = openDescriptors(pid);
    for (int i = 0; i < 50; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        least = std::min(least, openDescriptors(pid));
    }
    return least;
}

class TestappLinkE2E : public ::testing::Test {
protected:
    void SetUp() override {
        char dir[] = "/tmp/testapp-link-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        root = dir;
        setenv("ORVEX_ROOT", dir, 1);
    }
    void TearDown() override {
        for (auto &p : hosts)
            p->stop();
        for (auto &hub : hubs) {
            hub->signal(SIGTERM);
            hub->wait(3000);
            hub->stop();
        }
        for (uint32_t h = 0; h < IPC_PAIR_COUNT; ++h) {
            mq_unlink(mq::mosiName(h).c_str());
            mq_unlink(mq::misoName(h).c_str());
        }
        fs::remove_all(root);
        unsetenv("ORVEX_ROOT");
    }

    fs::path statusFile() const { return root / "var/volatile/ipc/status"; }
    fs::path hubLog() const { return root / "hub.log"; }

    Process &runningHub() {
        EXPECT_TRUE(ipctest::waitForQueueMemory());
        fs::remove(statusFile());
        hubs.push_back(std::make_unique<Process>());
        EXPECT_TRUE(hubs.back()->start({BIN + "/orvex-ipc"}, hubLog()));
        EXPECT_TRUE(eventually([&] { return fs::exists(statusFile()); })) << e2e::readFile(hubLog());
        return *hubs.back();
    }
    Process &host(const std::string &index = "1") {
        hosts.push_back(std::make_unique<Process>());
        EXPECT_TRUE(hosts.back()->start({TEST_BIN + "/testapp-link-host", index}));
        return *hosts.back();
    }
    // The pair the host attached on after its handshake (pair 0 only asks
    // for one); -1 when none came within the time.
    static int attached(Process &p, int limitMs = 30000) {
        for (;;) {
            const std::string line = p.readLine("attached ", limitMs);
            if (line.empty())
                return -1;
            if (const int handle = std::atoi(line.c_str() + 9); handle > 0)
                return handle;
        }
    }
    // cmdtool send with the flags and records; its whole output. Without a
    // --wait of the caller's the tool ends at its answers or after a minute.
    Lines send(const std::vector<std::string> &args) {
        Process tool;
        std::vector<std::string> argv{BIN + "/cmdtool", "send"};
        if (std::none_of(args.begin(), args.end(), [](const std::string &a) { return a.rfind("--wait", 0) == 0; }))
            argv.push_back("--wait=60000");
        argv.insert(argv.end(), args.begin(), args.end());
        EXPECT_TRUE(tool.start(argv));
        // Until the tool ends (its output closes).
        Lines lines;
        for (std::string line; !(line = tool.readLine("", 120000)).empty();)
            lines.push_back(line);
        tool.wait();
        return lines;
    }

    fs::path root;
    std::vector<std::unique_ptr<Process>> hubs;
    std::vector<std::unique_ptr<Process>> hosts;
};

// Whether the lines hold the expected ones in this order (others between).
bool inOrder(const Lines &lines, const Lines &expected) {
    size_t at = 0;
    for (const std::string &line : lines)
        if (at < expected.size() && line.find(expected[at]) != std::string::npos)
            ++at;
    return at == expected.size();
}

std::string joined(const Lines &lines) {
    std::string all;
    for (const auto &l : lines)
        all += l + "\n";
    return all;
}

TEST_F(TestappLinkE2E, AnswersInTheOrderTheRequesterNeedsThem) {
    runningHub();
    Process &h = host("2");
    ASSERT_GT(attached(h), 0);

    // GET: the NAK of the unknown code first, then one joined GET_RSP.
    Lines out = send({"--kind=GET_REQ", "--replies=2", "VORN_F>2", "0", "1", ";", "0", "3", ";", "0", "9999"});
    EXPECT_TRUE(inOrder(out, {"GET_NAK from VORN_F>2", "9999 1:hex=0194", "GET_RSP from VORN_F>2", "VERSION", "MAC"}))
        << joined(out);

    // SET of a zone's ROUTE: the update (broadcast) before the acknowledgement,
    // whose record has no list; the value is in the image afterwards.
    out = send({"--replies=1", "VORN_F>2", "0x20200000", "5001", "1:u8=5"});
    EXPECT_TRUE(inOrder(out, {"SET_UPD from VORN_F>2 to ALL>0", "0x20200000 ROUTE 1:hex=05", "SET_ACK from VORN_F>2"}))
        << joined(out);
    EXPECT_EQ(out.back(), "  0x20200000 ROUTE") << joined(out);
    out = send({"--kind=GET_REQ", "--replies=1", "VORN_F>2", "0x20200000", "5001"});
    EXPECT_TRUE(inOrder(out, {"GET_RSP from VORN_F>2", "0x20200000 ROUTE 1:hex=05"})) << joined(out);

    // Out of its limits: refused, nothing stored.
    out = send({"--replies=1", "VORN_F>2", "0x20200000", "5001", "1:u8=30"});
    EXPECT_TRUE(inOrder(out, {"SET_NAK from VORN_F>2"})) << joined(out);

    // Level 49 is dispatched, 50 refused with 145 and never dispatched.
    out = send({"--level=49", "--replies=1", "VORN_F>2", "0x20200000", "5001", "1:u8=6"});
    EXPECT_TRUE(inOrder(out, {"SET_ACK"})) << joined(out);
    EXPECT_EQ(h.readLine("set "), "set 20200000 5001 level 40");
    EXPECT_EQ(h.readLine("set "), "set 20200000 5001 level 40");
    EXPECT_EQ(h.readLine("set "), "set 20200000 5001 level 49");
    out = send({"--level=50", "--replies=1", "VORN_F>2", "0x20200000", "5001", "1:u8=7"});
    EXPECT_TRUE(inOrder(out, {"SET_NAK from VORN_F>2", "1:hex=0191"})) << joined(out);

    // A list longer than the 712-byte record is answered 204, and the record
    // after it is still handled.
    const std::string big = "1:hex=" + std::string(2 * 1000, 'A');
    out = send({"--replies=2", "VORN_F>2", "0x20200000", "13", big, ";", "0x20200000", "5001", "1:u8=8"});
    EXPECT_TRUE(inOrder(out, {"SET_NAK from VORN_F>2", "0x20200000 13 1:hex=01CC", "SET_ACK"})) << joined(out);
    EXPECT_EQ(h.readLine("set "), "set 20200000 5001 level 40");

    // A reply is split before its records reach 1368 bytes: five screens of
    // 280 bytes each once the screen text has 256 characters.
    out = send({"--replies=1", "VORN_F>2", "0", "1000", "3:text=" + std::string(256, 'S')});
    EXPECT_TRUE(inOrder(out, {"SET_ACK"})) << joined(out);
    out = send({"--kind=GET_REQ", "--replies=2", "VORN_F>2", "0", "1000", ";", "0", "1000", ";", "0", "1000", ";", "0",
                "1000", ";", "0", "1000"});
    size_t responses = 0, records = 0;
    for (const auto &l : out) {
        responses += l.rfind("GET_RSP", 0) == 0;
        records += l.find("SCREEN 1:hex=50 2:hex=012C 3:hex=535353") != std::string::npos;
    }
    EXPECT_EQ(responses, 2u) << joined(out);
    EXPECT_EQ(records, 5u) << joined(out);

    // Another model's request gets nothing.
    out = send({"--kind=GET_REQ", "--wait=300", "VORN_U>2", "0", "1"});
    EXPECT_EQ(out.size(), 0u) << joined(out);
}

TEST_F(TestappLinkE2E, WithoutARunningHubTheLinkStaysDetachedAndLeaksNothing) {
    Process &h = host();
    ASSERT_EQ(h.readLine("detached"), "detached");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const size_t before = keptDescriptors(h.pid());
    // A pid file nobody holds (left by a hub that died).
    fs::create_directories(root / "var/run");
    std::ofstream(root / "var/run/ipc.pid") << getpid() << "\n";
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    EXPECT_EQ(h.readLine("attached ", 200), "");
    // About ten probes have run: one kept descriptor each would show.
    EXPECT_EQ(keptDescriptors(h.pid()), before);
}

TEST_F(TestappLinkE2E, StillRoutedLongAfterTheHandshake) {
    runningHub();
    Process &h = host("3");
    ASSERT_GT(attached(h), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(6000)); // past the hub's reservation time-out
    const Lines out = send({"--kind=GET_REQ", "--replies=1", "VORN_F>3", "0", "1"});
    EXPECT_TRUE(inOrder(out, {"GET_RSP from VORN_F>3", "VERSION"})) << joined(out) << e2e::readFile(hubLog());
}

TEST_F(TestappLinkE2E, AHubRestartGivesANewHandleAndALinkRestartFreesTheOldPair) {
    Process &hub = runningHub();
    Process &h = host("4");
    ASSERT_GT(attached(h), 0);
    hub.signal(SIGKILL);
    // Gone before the next hub starts: a zombie still counts as the running hub.
    ASSERT_EQ(hub.wait(60000), 128 + SIGKILL);
    EXPECT_EQ(h.readLine("detached"), "detached");
    // A killed hub leaves its queues (and their memory) behind.
    for (uint32_t q = 0; q < IPC_PAIR_COUNT; ++q) {
        mq_unlink(mq::mosiName(q).c_str());
        mq_unlink(mq::misoName(q).c_str());
    }
    runningHub();
    ASSERT_GT(attached(h), 0);
    Lines out = send({"--kind=GET_REQ", "--replies=1", "VORN_F>4", "0", "1"});
    EXPECT_TRUE(inOrder(out, {"GET_RSP from VORN_F>4"})) << joined(out);

    // Killed without a word: the host named itself in its frames, so its pair
    // is freed as its process ends, and the next host finds nothing of it.
    const std::string stopped = "stopped (pid: " + std::to_string(h.pid()) + "), closing queue";
    h.signal(SIGKILL);
    ASSERT_EQ(h.wait(60000), 128 + SIGKILL) << "the killed host is gone before its successor starts";
    EXPECT_TRUE(eventually([&] { return e2e::countOf(e2e::readFile(hubLog()), stopped) == 1; }))
        << e2e::readFile(hubLog());
    Process &again = host("4");
    ASSERT_GT(attached(again), 0);
    out = send({"--kind=GET_REQ", "--replies=1", "VORN_F>4", "0", "1"});
    size_t responses = 0;
    for (const auto &l : out)
        responses += l.rfind("GET_RSP", 0) == 0;
    EXPECT_EQ(responses, 1u) << joined(out);
}

TEST_F(TestappLinkE2E, SimultaneousHandshakesAreBothServed) {
    runningHub();
    Process tool;
    ASSERT_TRUE(tool.start({TEST_BIN + "/ipc_client_tool", "30000001"}));
    Process &h = host("5");
    const std::string open = tool.readLine("open ");
    const int handle = attached(h);
    EXPECT_FALSE(open.empty());
    EXPECT_GT(handle, 0);
    EXPECT_NE(std::atoi(open.c_str() + 5), handle);
    tool.stop();
}

} // namespace
