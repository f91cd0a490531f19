// orvex-ipc kept off the CPU (SIGSTOP) at the moments of a client's life
// where a stall of a second or more has to be survived, as on a loaded
// device: a handshake whose answer comes late, an announcement that waits
// unread, the last message of a client that ends. The clients are the real
// event handler and cmdtool (eventhandler_service.hpp); what is checked is
// what a client sees: the service answers, a SET takes effect.
//
// Each moment is found from the queues (a message waiting in a pair, read
// with mq_getattr) and by holding the client as well, never by waiting a
// while; the stalls themselves are the fixed lengths the moments need.

#include "eventhandler_service.hpp"
#include "ipc_queues.hpp"
#include "utilities/testing/ProcessState.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <mqueue.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using e2e::eventually;
using e2e::readFile;
using evtest::BIN;
using ipctest::Process;

using ipctest::waitingIn;

// Messages waiting for the hub on the request pair.
long requestsWaiting() {
    return waitingIn(mq::misoName(0));
}

// Whether a client has sent something on a pair of its own that the hub has
// not read.
bool unreadOnAClientPair() {
    for (uint32_t h = 1; h < IPC_PAIR_COUNT; ++h) {
        if (waitingIn(mq::misoName(h)) > 0)
            return true;
    }
    return false;
}

class HubStall : public evtest::ServiceFixture {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(evtest::ServiceFixture::SetUp());
        // The responder says it is ready before its handshake is done: only
        // once the hub lists its pid is every handle request a test sees
        // the one of the client it starts.
        const std::string listed = "pid(" + std::to_string(responder.pid()) + ")";
        ASSERT_TRUE(eventually([&] {
            return readFile(root / "var/volatile/ipc/status").find(listed) != std::string::npos;
        })) << readFile(root / "hub.log");
    }

    void TearDown() override {
        // Nothing is left stopped: the fixture ends its processes with SIGTERM first.
        for (Process *p : {&hub, &service, &client})
            p->signal(SIGCONT);
        client.signal(SIGTERM);
        client.wait(3000);
        client.stop();
        evtest::ServiceFixture::TearDown();
    }

    // SIGSTOP, and until every thread of the process stands still.
    static ::testing::AssertionResult hold(Process &p) {
        p.signal(SIGSTOP);
        const pid_t pid = p.pid();
        return orvex::testing::waitForProc(
            pid, "the stopped state T in all its threads",
            [pid] {
                std::error_code ec;
                for (const auto &task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
                    const char state = orvex::testing::procState(pid_t(std::stoi(task.path().filename().string())));
                    if (state != 'T' && state != '\0')
                        return false;
                }
                return !ec;
            },
            60000ms);
    }

    // Starts a client with start() while the hub is held and holds the hub
    // again right after it answered that client's handle request: the
    // client is held from its request until the answer waits for it, so
    // nothing it sends on its own pair is read before the hub is held.
    void holdHubAfterHandshake(Process &asker, const std::function<void()> &start) {
        ASSERT_TRUE(hold(hub));
        ASSERT_EQ(requestsWaiting(), 0);
        ASSERT_NO_FATAL_FAILURE(start());
        ASSERT_TRUE(eventually([] { return requestsWaiting() > 0; })) << "no handle request\n" << stuckReport();
        ASSERT_TRUE(hold(asker));
        hub.signal(SIGCONT);
        ASSERT_TRUE(eventually([] { return requestsWaiting() == 0 && waitingIn(mq::mosiName(0)) > 0; }))
            << "the hub did not answer the handle request\n"
            << stuckReport();
        ASSERT_TRUE(hold(hub));
        asker.signal(SIGCONT);
    }

    // The test's own restart of the service, named in the test's output
    // and report. Only a service that was running until this kill is
    // started again: one that had ended by itself fails the test here.
    void restartService(int restart) {
        service.signal(SIGKILL);
        ASSERT_EQ(service.wait(60000), 128 + SIGKILL) << "the service ended before the test's kill\n" << log();
        service.stop();
        const std::string why = "killed by the test (restart " + std::to_string(restart) + ")";
        RecordProperty("service_start_" + std::to_string(starts + 1), why);
        std::printf("orvex-eventhandler started again: %s\n", why.c_str());
        ASSERT_NO_FATAL_FAILURE(startService());
    }

    // Whether the hub's status lists no reserved pair (a handle given and
    // not yet claimed): a reservation it held has been claimed or has lapsed.
    bool noReservedPair() const {
        const std::string status = readFile(root / "var/volatile/ipc/status");
        return !status.empty() && status.find(" pid(0)") == std::string::npos;
    }

    static std::vector<std::string> cmdtoolSend(const std::vector<std::string> &args) {
        std::vector<std::string> argv{BIN + "/cmdtool", "send"};
        argv.insert(argv.end(), args.begin(), args.end());
        return argv;
    }

    fs::path clientOut() const { return root / "client.out"; }

    Process client;
};

// A handshake whose answer comes so late that the client asks again: the
// hub then answers twice. Every later client, the restarted service among
// them, must still get a pair of its own. The service is restarted twice,
// each time once no pair is left reserved (so a pair handed out before may
// be handed out again), and asked by its start and by one more client.
TEST_F(HubStall, AHandshakeAskedTwiceLeavesNoClientWithoutItsPair) {
    ASSERT_NO_FATAL_FAILURE(startService());
    ASSERT_TRUE(hold(hub));
    ASSERT_TRUE(client.start(cmdtoolSend({"--kind", "GET_REQ", "--level", "40", "--wait", "60000", "--replies", "1",
                                          "EVENT_HANDLER>1", "0", "NAME"}),
                             clientOut().string()));
    ASSERT_TRUE(eventually([] { return requestsWaiting() > 0; })) << "no handle request\n" << stuckReport();
    // The hub stays held until the client, a second without an answer, asks again.
    ASSERT_TRUE(eventually([] { return requestsWaiting() > 1; })) << "the client did not ask again";
    hub.signal(SIGCONT);
    EXPECT_EQ(client.wait(90000), 0) << readFile(clientOut());
    EXPECT_NE(readFile(clientOut()).find("GET_RSP from EVENT_HANDLER>1"), std::string::npos) << readFile(clientOut());

    for (int restart = 1; restart <= 2; ++restart) {
        // Restarted once no pair is reserved any more: a pair handed out
        // before, and named by an answer that may still wait on the request
        // pair, is free to be handed out again.
        ASSERT_TRUE(eventually([&] { return noReservedPair(); })) << readFile(root / "var/volatile/ipc/status");
        ASSERT_NO_FATAL_FAILURE(restartService(restart)) << "restart " << restart;
        EXPECT_NE(get("0", "NAME").find("GET_RSP from EVENT_HANDLER>1"), std::string::npos)
            << "restart " << restart << stuckReport();
    }
}

// The service's address and pid wait unread on its new pair for longer than
// the hub gives a reserved pair to be claimed.
TEST_F(HubStall, AnAnnouncementThatWaitsUnreadKeepsItsPair) {
    ASSERT_NO_FATAL_FAILURE(holdHubAfterHandshake(service, [&] { ASSERT_NO_FATAL_FAILURE(launchService()); }));
    const auto heldSince = std::chrono::steady_clock::now();
    ASSERT_TRUE(eventually(unreadOnAClientPair)) << "the service announced nothing\n" << log();
    std::this_thread::sleep_until(heldSince + 6s);
    hub.signal(SIGCONT);
    ASSERT_NO_FATAL_FAILURE(awaitService());
}

// A client that sends a SET and ends while the hub is held: its send said
// success, so the SET reaches the service once the hub runs again.
TEST_F(HubStall, TheLastMessageOfAClientThatEndedIsDelivered) {
    ASSERT_NO_FATAL_FAILURE(startService());
    ASSERT_NO_FATAL_FAILURE(holdHubAfterHandshake(client, [&] {
        ASSERT_TRUE(client.start(cmdtoolSend({"--kind", "SET_REQ", "--level", "40", "--wait", "0", "EVENT_HANDLER>1",
                                              "0", "NAME", "2:text=R0"}),
                                 clientOut().string()));
    }));
    ASSERT_EQ(client.wait(90000), 0) << readFile(clientOut());
    hub.signal(SIGCONT);
    // "R0" with its terminating zero, as the service's short name.
    std::string name;
    EXPECT_TRUE(e2e::waitUntil(
        [&] {
            name = get("0", "NAME");
            return name.find("2:hex=523000") != std::string::npos;
        },
        60s, 500ms))
        << name << log() << stuckReport();
}

} // namespace
