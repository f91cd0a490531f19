// End-to-end tests of orvex-communication: real hub, real service, a
// responder standing in for the device, and clients on TCP, UDP, multicast,
// websocket (python3-websockets) and pseudo-terminals.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <thread>

#include "comm_system.hpp"
#include "e2e_support.hpp"

using namespace commtest;

namespace {

// How long an answer or a log line may take on a loaded machine: every wait
// ends as soon as what it waits for arrives.
constexpr auto kAnswer = std::chrono::seconds(20);

// Closes a descriptor at the end of a scope.
struct Fd {
    int fd;
    explicit Fd(int f) : fd(f) {}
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

// A binary GET_REQ in the idc frame with the given access level word.
std::string binaryGet(uint16_t level) {
    return bytes({0x02,       0x00,         0x00, 0x00,                           // idc head
                  0x01,       0x16,         0x04, 0x01, 0x00, 0x01,               // to VORN_F>1
                  0x00,       0x02,         0x10, 0x00, 0x00, 0x00,               // from CLIENT
                  level >> 8, level & 0xFF, 0x00, 0x07,                           // level, GET_REQ #7
                  0x10,       0x01,         0x00, 0x01, 0x17, 0x70, 0x00, 0x00}); // one record, no parameters
}

// Runs a Python script with Debian's interpreter (which has python3-websockets); its pid.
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

class CommE2E : public ::testing::Test {
protected:
    void startSystem(CommSystem::Options options = {}) {
        sys = std::make_unique<CommSystem>(options);
        ASSERT_TRUE(sys->start()) << sys->serviceLog();
    }
    void TearDown() override {
        if (HasFailure() && sys)
            std::cerr << "---- service log\n" << sys->serviceLog().substr(0, 20000) << std::endl;
        sys.reset();
    }
    std::unique_ptr<CommSystem> sys;
};

TEST_F(CommE2E, TcpTextAndBinaryRoundTrips) {
    ASSERT_NO_FATAL_FAILURE(startSystem());
    Fd c(tcpConnect());
    ASSERT_GE(c, 0);
    // A line split over two segments is one request with one answer.
    std::string line = getLine();
    ASSERT_TRUE(sendAll(c, line.substr(0, 20)));
    std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(sendAll(c, line.substr(20)));
    std::string reply = readUntil(c, "\n", kAnswer);
    EXPECT_EQ(reply.rfind("#|CLIENT|VORN_F>1|GET_RSP^ZONE>1^GAIN|0|", 0), 0u) << reply;
    EXPECT_EQ(readFor(c, 300ms), "") << "one request, one answer";

    // Two lines in one segment: two answers.
    ASSERT_TRUE(sendAll(c, getLine("GAIN", 2) + getLine("GAIN", 3)));
    reply = readUntil(c, "ZONE>3", kAnswer);
    EXPECT_NE(reply.find("ZONE>2^GAIN"), std::string::npos) << reply;
    EXPECT_NE(reply.find("ZONE>3^GAIN"), std::string::npos) << reply;

    // Binary: forwarded, answered in the idc frame; an internal access level arrives capped at 49.
    std::string get = binaryGet(50);
    ASSERT_TRUE(sendAll(c, get.substr(0, 9)));
    std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(sendAll(c, get.substr(9)));
    reply = readUntil(c, std::string(1, '\x70') + bytes({0, 0}), kAnswer);
    ASSERT_EQ(reply.size(), get.size()) << reply;
    EXPECT_EQ(reply.substr(0, 4), bytes({0x02, 0, 0, 0}));
    EXPECT_EQ(static_cast<uint8_t>(reply[16]) << 8 | static_cast<uint8_t>(reply[17]), 49);
    EXPECT_EQ(static_cast<uint8_t>(reply[18]) >> 5, 2) << "GET_RSP";

    // A binary block without the whole header is refused, and the connection keeps serving.
    ASSERT_TRUE(sendAll(c, bytes({0x02, 0x01, 0x00, 0x00, 0x05})));
    ASSERT_TRUE(sendAll(c, getLine()));
    EXPECT_NE(readUntil(c, "\n", kAnswer).find("GET_RSP"), std::string::npos);
    EXPECT_TRUE(sys->waitForLog("unkown message type: 0x01", kAnswer));
}

TEST_F(CommE2E, RepliesAndBroadcastsFollowTheRoutingTable) {
    ASSERT_NO_FATAL_FAILURE(startSystem({.rs232 = true, .rs485 = true}));
    Fd a(tcpConnect()), b(tcpConnect());
    Fd mc(multicastListener());
    Fd udp(udpSocket());
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);

    // A websocket client (an independent implementation) waits for one frame.
    std::string script = sys->root() + "/ws_client.py";
    std::ofstream(script) << R"(
import asyncio, sys, websockets
async def main():
    async with websockets.connect("ws://10.77.0.2:80/") as ws:
        print("open", flush=True)
        msg = await asyncio.wait_for(ws.recv(), 60)
        print("binary" if isinstance(msg, bytes) else "text", msg.hex() if isinstance(msg, bytes) else msg, flush=True)
asyncio.run(main())
)";
    std::string wsOut = sys->root() + "/ws_client.out";
    pid_t ws = startPython(script, wsOut);
    ASSERT_GT(ws, 0);
    auto wsOutput = [&] { return e2e::readFile(wsOut); };
    for (int i = 0; i < 1200 && wsOutput().find("open") == std::string::npos; ++i)
        std::this_thread::sleep_for(50ms);
    ASSERT_NE(wsOutput().find("open"), std::string::npos) << wsOutput();

    // Client a sets a value: the answer goes to a only; the update to everybody on the network.
    ASSERT_TRUE(sendAll(a, setLine("VOLUME", "-10")));
    std::string gotA = readUntil(a, bytes({0xFF, 0xFF, 0xFF, 0xF6}), kAnswer);
    EXPECT_NE(gotA.find("SET_ACK^ZONE>1^VOLUME|-10|"), std::string::npos) << gotA;
    std::string update = bytes({0x02, 0x00, 0x00, 0x00});
    EXPECT_NE(gotA.find(update), std::string::npos);
    std::string gotB = readUntil(b, bytes({0xFF, 0xFF, 0xFF, 0xF6}), kAnswer);
    EXPECT_EQ(gotB.find("SET_ACK"), std::string::npos) << "a reply reaches only its asker";
    EXPECT_EQ(gotB.substr(0, 4), update);
    std::string gotMc = readUntil(mc, bytes({0xFF, 0xFF, 0xFF, 0xF6}), kAnswer);
    EXPECT_EQ(gotMc.substr(0, 4), update);
    int status = 0;
    waitpid(ws, &status, 0);
    EXPECT_NE(wsOutput().find("binary 02000000"), std::string::npos) << wsOutput();
    // Serial ports carry text only: no binary update reached them.
    EXPECT_EQ(readFor(sys->rs232.master, 200ms), "");
    EXPECT_EQ(readFor(sys->rs485.master, 50ms), "");

    // A UDP request is answered to the requester, not to the multicast group.
    ASSERT_TRUE(sendUdp(udp, getLine()));
    std::string gotUdp = readUntil(udp, "\n", kAnswer);
    EXPECT_NE(gotUdp.find("GET_RSP^ZONE>1^GAIN"), std::string::npos) << gotUdp;
    EXPECT_EQ(readFor(mc, 300ms), "");
    // A zero-length datagram is ignored; the next one is served.
    sendUdp(udp, "");
    ASSERT_TRUE(sendUdp(udp, getLine("GAIN", 4)));
    EXPECT_NE(readUntil(udp, "\n", kAnswer).find("ZONE>4"), std::string::npos);

    // A text message with an empty reference reaches both serial ports and no network client.
    ASSERT_TRUE(sendAll(a, setLine("MUTE", "TRUE")));
    std::string s232 = readUntil(sys->rs232.master, "\n", kAnswer);
    std::string s485 = readUntil(sys->rs485.master, "\n", kAnswer);
    EXPECT_NE(s232.find("SET_UPD^ZONE>1^MUTE|TRUE|"), std::string::npos) << s232;
    EXPECT_NE(s485.find("SET_UPD^ZONE>1^MUTE|TRUE|"), std::string::npos) << s485;
    std::string restA = readUntil(a, "SET_ACK^ZONE>1^MUTE", kAnswer);
    restA += readFor(a, 300ms);
    EXPECT_NE(restA.find("SET_ACK^ZONE>1^MUTE"), std::string::npos);
    EXPECT_EQ(restA.find("SET_UPD^ZONE>1^MUTE"), std::string::npos);
}

TEST_F(CommE2E, SerialRequestsAreAnsweredOnTheirPort) {
    ASSERT_NO_FATAL_FAILURE(startSystem({.rs232 = true, .rs485 = true}));
    // A request in two pieces, 50 ms apart.
    std::string line = getLine();
    ASSERT_EQ(write(sys->rs232.master, line.data(), 15), 15);
    std::this_thread::sleep_for(50ms);
    ASSERT_EQ(write(sys->rs232.master, line.data() + 15, line.size() - 15), static_cast<ssize_t>(line.size() - 15));
    std::string reply = readUntil(sys->rs232.master, "\n", kAnswer);
    EXPECT_EQ(reply.rfind("#|CLIENT|VORN_F>1|GET_RSP^ZONE>1^GAIN|0|", 0), 0u) << reply;
    EXPECT_EQ(readFor(sys->rs485.master, 200ms), "") << "the answer goes to the asking port only";

    // Garbage and a line with a tab are dropped; the next line on RS485 is served there.
    std::string junk = "\x01\x02garbage#|VORN_F>1|CLIENT|GET_REQ^ZONE>1^\tGAIN||U|\r\n" + getLine("GAIN", 5);
    ASSERT_EQ(write(sys->rs485.master, junk.data(), junk.size()), static_cast<ssize_t>(junk.size()));
    reply = readUntil(sys->rs485.master, "\n", kAnswer);
    EXPECT_NE(reply.find("GET_RSP^ZONE>5^GAIN"), std::string::npos) << reply;
    EXPECT_EQ(readFor(sys->rs485.master, 300ms), "");
}

TEST_F(CommE2E, EleventhTcpClientIsRefusedAndSlotsAreReused) {
    ASSERT_NO_FATAL_FAILURE(startSystem());
    std::vector<std::unique_ptr<Fd>> clients;
    for (int i = 0; i < 10; ++i) {
        clients.push_back(std::make_unique<Fd>(tcpConnect()));
        ASSERT_GE(*clients.back(), 0);
        // Each connection is in its slot before the next one comes.
        ASSERT_TRUE(sendAll(*clients.back(), getLine()));
        ASSERT_NE(readUntil(*clients.back(), "\n", kAnswer).find("GET_RSP"), std::string::npos) << i;
    }
    Fd eleventh(tcpConnect());
    ASSERT_GE(eleventh, 0);
    EXPECT_TRUE(closedWithin(eleventh, kAnswer));
    EXPECT_TRUE(sys->waitForLog("No free client connections", kAnswer));
    for (auto &c : clients) {
        ASSERT_TRUE(sendAll(*c, getLine("GAIN", 9)));
        EXPECT_NE(readUntil(*c, "\n", kAnswer).find("ZONE>9"), std::string::npos);
    }

    // The client in slot 3 asks (the answer comes late) and leaves; a new client takes slot 3.
    ASSERT_TRUE(sendAll(*clients[3], getLine("ROUTE")));
    std::this_thread::sleep_for(50ms);
    clients[3].reset();
    ASSERT_TRUE(sys->waitForLog("Close connection 3", kAnswer));
    Fd newcomer(tcpConnect());
    ASSERT_GE(newcomer, 0);
    ASSERT_TRUE(sys->waitForLog("Client Ip", kAnswer));
    EXPECT_EQ(readFor(newcomer, 1200ms).find("ROUTE"), std::string::npos) << "the old client's answer is dropped";
    ASSERT_TRUE(sendAll(newcomer, getLine("GAIN", 6)));
    EXPECT_NE(readUntil(newcomer, "\n", kAnswer).find("ZONE>6"), std::string::npos);
}

TEST_F(CommE2E, WebsocketHasFiftySlotsAndAnswersInBinaryFrames) {
    ASSERT_NO_FATAL_FAILURE(startSystem());
    std::string script = sys->root() + "/ws_slots.py";
    std::ofstream(script) << R"(
import asyncio, websockets
URL = "ws://10.77.0.2:80/"
GET = "#|VORN_F>1|CLIENT|GET_REQ^ZONE>1^GAIN||U|\r\n"
async def main():
    conns = [await websockets.connect(URL) for _ in range(50)]
    print("opened", len(conns), flush=True)
    try:
        extra = await asyncio.wait_for(websockets.connect(URL), 3)
        print("fifty-first accepted", flush=True)
    except Exception:
        print("fifty-first refused", flush=True)
    await conns[7].close()
    await asyncio.sleep(0.5)
    again = await asyncio.wait_for(websockets.connect(URL), 3)
    await again.send(GET)
    reply = await asyncio.wait_for(again.recv(), 3)
    print("reply", type(reply).__name__, reply.decode(errors="replace").strip(), flush=True)
    # A frame with reserved bits set is a protocol error: that connection ends, the others stay.
    conns[10].transport.write(b"\xf2\x80\x00\x00\x00\x00")
    try:
        await asyncio.wait_for(conns[10].recv(), 3)
        print("malformed frame kept", flush=True)
    except websockets.ConnectionClosed:
        print("malformed frame closed", flush=True)
    except asyncio.TimeoutError:
        print("malformed frame kept", flush=True)
    await conns[3].send(GET.encode())
    reply = await asyncio.wait_for(conns[3].recv(), 3)
    print("reply", type(reply).__name__, reply.decode(errors="replace").strip(), flush=True)
asyncio.run(main())
)";
    std::string out = sys->root() + "/ws_slots.out";
    pid_t py = startPython(script, out);
    ASSERT_GT(py, 0);
    int status = 0;
    waitpid(py, &status, 0);
    std::string text = e2e::readFile(out);
    EXPECT_NE(text.find("opened 50"), std::string::npos) << text;
    EXPECT_NE(text.find("fifty-first refused"), std::string::npos) << text;
    // A freed slot is taken again; text (frame of either kind) is answered in one binary frame.
    size_t first = text.find("reply bytes #|CLIENT|VORN_F>1|GET_RSP^ZONE>1^GAIN|0|");
    EXPECT_NE(first, std::string::npos) << text;
    EXPECT_NE(text.find("reply bytes #|CLIENT|VORN_F>1|GET_RSP^ZONE>1^GAIN|0|", first + 1), std::string::npos) << text;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << text;
    EXPECT_TRUE(sys->waitForLog("ws connection closed, idx: 7", kAnswer));
    EXPECT_NE(text.find("malformed frame closed"), std::string::npos) << text;
    EXPECT_TRUE(sys->waitForLog("ws connection closed, idx: 10", kAnswer));
}

TEST_F(CommE2E, BadInputLeavesTheServiceServingAndLeaksNothing) {
    ASSERT_NO_FATAL_FAILURE(startSystem());
    pid_t pid = sys->servicePid();
    Fd probe(tcpConnect());
    ASSERT_TRUE(sendAll(probe, getLine()));
    ASSERT_NE(readUntil(probe, "\n", kAnswer).find("GET_RSP"), std::string::npos);
    std::this_thread::sleep_for(200ms);
    // The service's steady count: its IPC client holds a descriptor for a
    // moment at each look at the hub (the pid file, the hub's process), so
    // the least of a few readings.
    size_t fds = openFds(pid);
    for (int reading = 0; reading < 10; ++reading) {
        std::this_thread::sleep_for(20ms);
        fds = std::min(fds, openFds(pid));
    }
    const size_t threads = threadCount(pid);

    for (int round = 0; round < 3; ++round) {
        Fd bad(tcpConnect());
        ASSERT_GE(bad, 0);
        std::string garbage(3000, '\x05');
        sendAll(bad, garbage);
        sendAll(bad, "#" + std::string(100 * 1024, 'A')); // 100 KB without a line feed
        sendAll(bad, "\n");
        std::string lying = binaryGet(10);
        lying[26] = static_cast<char>(0xFF); // the record claims a 65535-byte list
        lying[27] = static_cast<char>(0xFF);
        sendAll(bad, lying);
        sendAll(bad, getLine().substr(0, 12)); // and vanish mid-message
    }
    // Half-open websocket handshakes and a malformed one.
    for (int i = 0; i < 3; ++i) {
        Fd ws(tcpConnect(80));
        sendAll(ws, "GET / HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\n\r\n");
        EXPECT_TRUE(closedWithin(ws, kAnswer));
    }
    ASSERT_TRUE(sendAll(probe, getLine("GAIN", 7)));
    EXPECT_NE(readUntil(probe, "\n", kAnswer).find("ZONE>7"), std::string::npos);
    ASSERT_TRUE(sys->waitForLog("Close connection", kAnswer));
    // The closed connections' descriptors and threads are given back.
    e2e::waitUntil([&] { return openFds(pid) == fds && threadCount(pid) == threads; }, 30s);
    EXPECT_EQ(openFds(pid), fds);
    EXPECT_EQ(threadCount(pid), threads);
}

TEST_F(CommE2E, LinkDownStopsRepliesAndLinkUpRejoinsTheGroup) {
    ASSERT_NO_FATAL_FAILURE(startSystem());
    Fd c(tcpConnect());
    sys->setPeerLink(false);
    ASSERT_TRUE(sys->waitForLog("Link is down", kAnswer));
    ASSERT_TRUE(sendAll(c, getLine()));
    EXPECT_EQ(readFor(c, 500ms), "") << "no replies while the link is down";
    sys->setPeerLink(true);
    // The service leaves the group and logs its join only after that.
    ASSERT_TRUE(sys->waitForLog("Leave multicast group", kAnswer));
    EXPECT_TRUE(e2e::waitUntil(
        [&] {
            const std::string log = sys->serviceLog();
            return log.find("Join multicast group", log.find("Leave multicast group")) != std::string::npos;
        },
        kAnswer))
        << "joined again after the link came back";
    Fd mc(multicastListener());
    Fd d(tcpConnect());
    ASSERT_TRUE(sendAll(d, setLine("VOLUME", "-3")));
    EXPECT_EQ(readUntil(mc, bytes({0xFF, 0xFF, 0xFF, 0xFD}), kAnswer).substr(0, 4), bytes({0x02, 0, 0, 0}));
}

TEST_F(CommE2E, AddressChangeEndsTheService) {
    ASSERT_NO_FATAL_FAILURE(startSystem());
    // Once the watch has recorded the first address, move to another one.
    ASSERT_TRUE(sys->waitForLog("Watching address 0a4d0002", 60s)) << sys->serviceLog();
    ASSERT_TRUE(sys->ip({"addr", "del", "10.77.0.2/24", "dev", sys->vethService()}));
    ASSERT_TRUE(sys->ip({"addr", "add", "10.77.0.3/24", "dev", sys->vethService()}));
    EXPECT_EQ(sys->waitServiceExit(60s), 0);
    std::string log = sys->serviceLog();
    size_t changed = log.find("Ip changed. Exit communication");
    ASSERT_NE(changed, std::string::npos) << log;
    size_t pos = changed;
    for (const char *line : {"start exit handler communication", "close RS232", "close RS485", "close ethernet",
                             "close ws sockets", "exit communication"}) {
        size_t next = log.find(line, pos);
        EXPECT_NE(next, std::string::npos) << line;
        if (next != std::string::npos)
            pos = next;
    }
}

} // namespace

namespace {

TEST_F(CommE2E, MissingIdentityFileEndsTheServiceWithCode1) {
    ASSERT_NO_FATAL_FAILURE(startSystem({.identity = false}));
    auto start = Clock::now();
    // The exit itself is the event; the limit only bounds a loaded machine.
    EXPECT_EQ(sys->waitServiceExit(60s), 1);
    EXPECT_GE(Clock::now() - start, 2s);
    EXPECT_NE(sys->serviceLog().find("ERROR waiting for creation of /var/volatile/orvexid.json"), std::string::npos);
    EXPECT_EQ(sys->serviceLog().find("init tcpserver"), std::string::npos);
}

} // namespace

namespace {

TEST_F(CommE2E, Rs485DataEnableLineRestsLowAroundReplies) {
    ASSERT_NO_FATAL_FAILURE(startSystem({.rs485 = true, .rs485Pin = true}));
    EXPECT_EQ(sys->serviceLog().find("gpio_"), std::string::npos) << "the line was requested and set";
    std::string state = sys->simctl({"gpio", "get", "2", "5"});
    EXPECT_EQ(state.rfind("ok 0 out", 0), 0u) << state;
    std::string line = getLine("GAIN", 8);
    ASSERT_EQ(write(sys->rs485.master, line.data(), line.size()), static_cast<ssize_t>(line.size()));
    EXPECT_NE(readUntil(sys->rs485.master, "\n", kAnswer).find("GET_RSP^ZONE>8^GAIN"), std::string::npos);
    EXPECT_TRUE(e2e::waitUntil(
        [&] {
            return sys->simctl({"gpio", "get", "2", "5"}).rfind("ok 0 out", 0) == 0;
        },
        30s))
        << "back to receive after the reply";
}

} // namespace
