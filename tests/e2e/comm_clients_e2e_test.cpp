// End-to-end tests of orvex-communication under clients that misbehave:
// one that stops reading, one that pipelines binary requests, many that come
// and go, websocket peers that vanish, and a flood of garbage. No client may
// stall the others or lose answers.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <deque>
#include <fstream>
#include <sstream>
#include <thread>

#include "comm_system.hpp"
#include "e2e_support.hpp"

using namespace commtest;

namespace {

struct Fd {
    int fd;
    explicit Fd(int f) : fd(f) {}
    Fd(Fd &&o) noexcept : fd(o.fd) { o.fd = -1; }
    ~Fd() {
        if (fd >= 0)
            close(fd);
    }
    operator int() const { return fd; }
};

std::string bytes(std::initializer_list<int> b) {
    std::string s;
    for (int v : b)
        s.push_back(static_cast<char>(v));
    return s;
}

// A binary GET_REQ in the idc frame carrying its message number.
std::string binaryGet(uint8_t number) {
    return bytes({0x02, 0x00, 0x00, 0x00,                             // idc head
                  0x01, 0x16, 0x04, 0x01,   0x00, 0x01,               // to VORN_F>1
                  0x00, 0x02, 0x10, 0x00,   0x00, 0x00,               // from CLIENT
                  0x00, 0x28, 0x00, number,                           // level 40, GET_REQ with its number
                  0x10, 0x01, 0x00, 0x01,   0x17, 0x70, 0x00, 0x00}); // one record, no parameters
}

// Reads answers to binary GETs (28 bytes each, as the responder echoes them)
// until count have come; their message numbers in arrival order.
std::vector<int> readBinaryAnswers(int fd, size_t count, std::chrono::milliseconds timeout) {
    std::string got;
    auto deadline = Clock::now() + timeout;
    while (got.size() < count * 28) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd p{fd, POLLIN, 0};
        if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0)
            break;
        char buf[1024];
        ssize_t n = recv(fd, buf, sizeof(buf), 0);
        if (n <= 0)
            break;
        got.append(buf, static_cast<size_t>(n));
    }
    std::vector<int> numbers;
    for (size_t i = 0; i + 28 <= got.size(); i += 28) {
        if (got.compare(i, 4, bytes({0x02, 0, 0, 0})) != 0 || (static_cast<uint8_t>(got[i + 18]) >> 5) != 2)
            return {-1};
        numbers.push_back(static_cast<uint8_t>(got[i + 19]));
    }
    return numbers;
}

pid_t startPython(const std::string &script, const std::string &output) {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    char *argv[] = {const_cast<char *>("/usr/bin/python3"), const_cast<char *>(script.c_str()), nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &fa, nullptr, argv, environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    return pid;
}

class CommClients : public ::testing::Test {
protected:
    void startSystem(CommSystem::Options options = {}) {
        sys = std::make_unique<CommSystem>(options);
        ASSERT_TRUE(sys->start()) << sys->serviceLog();
    }
    void TearDown() override {
        if (HasFailure() && sys)
            std::cerr << "---- service log (end)\n"
                      << sys->serviceLog().substr(sys->serviceLog().size() > 20000 ? sys->serviceLog().size() - 20000
                                                                                   : 0)
                      << std::endl;
        sys.reset();
    }
    std::unique_ptr<CommSystem> sys;
};

TEST_F(CommClients, AClientThatNeverReadsIsClosedAndTheOthersAreAnsweredThroughout) {
    ASSERT_NO_FATAL_FAILURE(startSystem({.updatesPerSecond = 20}));
    Fd stalled(tcpConnectWithReceiveBuffer(4096));
    ASSERT_GE(stalled, 0);
    Fd other(tcpConnect());
    ASSERT_GE(other, 0);

    // The other client asks every 100 ms while the stalled one's backlog grows
    // (20 updates of 1,400 bytes per second) until the service gives up on it.
    std::chrono::microseconds slowest{0};
    int asked = 0;
    auto deadline = Clock::now() + 40s;
    bool closed = false;
    Clock::time_point closedAt;
    while (Clock::now() < deadline && (!closed || Clock::now() - closedAt < 2s)) {
        readFor(other, 0ms); // the updates it receives meanwhile
        auto start = Clock::now();
        ASSERT_TRUE(sendAll(other, getLine("GAIN", 1 + asked % 9)));
        std::string answer = readUntil(other, "GET_RSP^ZONE>" + std::to_string(1 + asked % 9) + "^GAIN|0|", 2s);
        ASSERT_NE(answer.find("GET_RSP"), std::string::npos) << "request " << asked;
        auto took = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start);
        slowest = std::max(slowest, took);
        ++asked;
        if (!closed && sys->serviceLog().find("the client does not read its answers") != std::string::npos) {
            closed = true;
            closedAt = Clock::now();
        }
        std::this_thread::sleep_for(100ms);
    }
    ASSERT_TRUE(closed) << "the stalled client was never closed";
    // Had the stalled client's backlog held the others up, an answer would
    // have waited for it to be given up (its oldest block 2 s old); a loaded
    // machine's scheduling delays stay far below that.
    EXPECT_LT(slowest, std::chrono::microseconds(1000000)) << "over " << asked << " requests";
    // Its connection has ended: what reached it is followed by the end of the stream.
    EXPECT_TRUE(closedWithin(stalled, 60s));
    EXPECT_EQ(e2e::countOf(sys->serviceLog(), "the client does not read its answers"), 1u) << "one log line";
    // Its slot is free again.
    Fd next(tcpConnect());
    ASSERT_TRUE(sendAll(next, getLine("GAIN", 3)));
    EXPECT_NE(readUntil(next, "GET_RSP^ZONE>3", 60s).find("GET_RSP"), std::string::npos);
}

TEST_F(CommClients, PipelinedBinaryRequestsAreAllAnsweredInOrder) {
    ASSERT_NO_FATAL_FAILURE(startSystem());
    Fd c(tcpConnect());
    ASSERT_GE(c, 0);
    int one = 1;
    setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    for (size_t count : {2u, 8u}) {
        std::string stream;
        std::vector<int> expected;
        for (size_t i = 0; i < count; ++i) {
            stream += binaryGet(static_cast<uint8_t>(i + 1));
            expected.push_back(static_cast<int>(i + 1));
        }
        ASSERT_TRUE(sendAll(c, stream));
        EXPECT_EQ(readBinaryAnswers(c, count, 60s), expected) << count << " in one write";
        // The same split at every byte boundary.
        if (count != 8)
            continue;
        for (size_t cut = 1; cut < stream.size(); ++cut) {
            ASSERT_TRUE(sendAll(c, stream.substr(0, cut)));
            std::this_thread::sleep_for(1ms);
            ASSERT_TRUE(sendAll(c, stream.substr(cut)));
            ASSERT_EQ(readBinaryAnswers(c, count, 60s), expected) << "cut at " << cut;
        }
    }
}

TEST_F(CommClients, ClientsThatComeAndGoAreNeverRefused) {
    ASSERT_NO_FATAL_FAILURE(startSystem());
    std::deque<Fd> open;
    for (int cycle = 0; cycle < 2000; ++cycle) {
        if (open.size() == 9)
            open.pop_front(); // closes the oldest; the next client comes at once
        open.emplace_back(tcpConnect());
        ASSERT_GE(open.back(), 0);
        // A round trip on every fourth: the clients are served, and no
        // connection waits in a full listen queue (its backlog is 10).
        if (cycle % 4 == 3) {
            ASSERT_TRUE(sendAll(open.back(), getLine("GAIN", 2)));
            ASSERT_NE(readUntil(open.back(), "ZONE>2", 60s).find("GET_RSP"), std::string::npos) << cycle;
        }
    }
    // The last nine are served, and the service refused nobody.
    for (auto &c : open) {
        ASSERT_TRUE(sendAll(c, getLine("GAIN", 4)));
        EXPECT_NE(readUntil(c, "ZONE>4", 60s).find("GET_RSP"), std::string::npos);
    }
    EXPECT_EQ(sys->serviceLog().find("No free client connections"), std::string::npos);
}

TEST_F(CommClients, DeadWebsocketPeersLoseTheirSlotsLiveListenersKeepThem) {
    ASSERT_NO_FATAL_FAILURE(startSystem({.wsIdleMs = 2000}));
    // A live client that only listens: its library answers the service's pings.
    std::string script = sys->root() + "/ws_listener.py";
    std::ofstream(script) << R"(
import asyncio, websockets
async def main():
    async with websockets.connect("ws://10.77.0.2:80/", ping_interval=None) as ws:
        print("open", flush=True)
        try:
            await asyncio.wait_for(ws.recv(), 7)
            print("unexpected message", flush=True)
        except asyncio.TimeoutError:
            pass
        await ws.send("#|VORN_F>1|CLIENT|GET_REQ^ZONE>1^GAIN||U|\r\n")
        reply = await asyncio.wait_for(ws.recv(), 3)
        print("still served", reply.decode(errors="replace").strip(), flush=True)
asyncio.run(main())
)";
    std::string out = sys->root() + "/ws_listener.out";
    pid_t py = startPython(script, out);
    ASSERT_GT(py, 0);

    // A dead peer: the handshake, then silence; it reads nothing and answers no ping.
    Fd dead(tcpConnect(80));
    ASSERT_GE(dead, 0);
    ASSERT_TRUE(sendAll(dead, "GET / HTTP/1.1\r\nHost: 10.77.0.2\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                              "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n"));
    std::string handshake = readUntil(dead, "\r\n\r\n", 60s);
    ASSERT_NE(handshake.find("101"), std::string::npos) << handshake;
    auto start = Clock::now();
    // Ping after half the idle time-out, closed after the whole of it.
    EXPECT_TRUE(closedWithin(dead, 5s));
    EXPECT_GE(Clock::now() - start, 1500ms);

    int status = 0;
    waitpid(py, &status, 0);
    std::string text = e2e::readFile(out);
    EXPECT_NE(text.find("still served #|CLIENT|VORN_F>1|GET_RSP^ZONE>1^GAIN|0|"), std::string::npos) << text;
    EXPECT_TRUE(sys->waitForLog("ws connection closed", 60s));
}

TEST_F(CommClients, GarbageFromOneClientGivesABoundedNumberOfLogLines) {
    ASSERT_NO_FATAL_FAILURE(startSystem());
    size_t before = e2e::countOf(sys->serviceLog(), "\n");
    // A line of the free form with a lower-case u as checksum: the check reports it, every time.
    std::string line = "#|a|b|c|d|u|\n";
    std::string batch;
    for (int i = 0; i < 100; ++i)
        batch += line;
    auto start = Clock::now();
    {
        Fd c(tcpConnect());
        ASSERT_GE(c, 0);
        for (int i = 0; i < 100; ++i)
            ASSERT_TRUE(sendAll(c, batch));
        // The connection still serves, after all of it has been read.
        ASSERT_TRUE(sendAll(c, getLine("GAIN", 5)));
        ASSERT_NE(readUntil(c, "ZONE>5", 20s).find("GET_RSP"), std::string::npos);
    }
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    ASSERT_TRUE(sys->waitForLog("repeated", 60s));
    std::string log = sys->serviceLog();
    size_t checks = e2e::countOf(log, "('U' == str[0])");
    // The first line, at most one summary per second, and the last count at the end.
    EXPECT_GE(checks, 2u);
    EXPECT_LE(checks, 2u + static_cast<size_t>(seconds) + 1u) << seconds << " s";
    EXPECT_LT(e2e::countOf(log, "\n") - before, 100u);
}

} // namespace
