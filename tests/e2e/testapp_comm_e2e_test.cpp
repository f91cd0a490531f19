// The test applications' link behind the communication service: what a TCP
// client's requests look like when they reach testapp-link-host.
#include <gtest/gtest.h>
#include <memory>

#include "comm_system.hpp"
#include "e2e_support.hpp"

namespace {

using namespace commtest;
using e2e::countOf;

std::string bytes(std::initializer_list<int> b) {
    std::string s;
    for (int v : b)
        s.push_back(static_cast<char>(v));
    return s;
}

// A binary SET_REQ of the ROUTE of zone 1 (one byte) in the idc frame, with
// the given access level word.
std::string binarySet(uint16_t level, uint8_t value) {
    return bytes({0x02,       0x00,         0x00, 0x00,                         // idc head
                  0x01,       0x16,         0x04, 0x01, 0x00, 0x01,             // to VORN_F>1
                  0x00,       0x02,         0x10, 0x00, 0x00, 0x00,             // from CLIENT
                  level >> 8, level & 0xFF, 0x80, 0x07,                         // level, SET_REQ #7
                  0x20,       0x20,         0x00, 0x00, 0x13, 0x89, 0x00, 0x05, // record head
                  0x00,       0x01,         0x00, 0x01, value});                // tag 1, one byte
}

std::string responderLog(const CommSystem &sys) {
    return e2e::readFile(sys.root() + "/responder.log");
}

TEST(TestappComm, OutsideRequestsArriveCappedAndTextNever) {
    CommSystem::Options options;
    options.responder = {"testapp-link-host", "1"};
    CommSystem sys(options);
    ASSERT_TRUE(sys.start()) << sys.serviceLog();
    const int c = tcpConnect();
    ASSERT_GE(c, 0);

    // A binary SET that claims an internal level arrives with 49 and is
    // answered (sent again until the service's own IPC client is attached).
    std::string reply;
    for (int i = 0; i < 50 && responderLog(sys).find("set ") == std::string::npos; ++i) {
        ASSERT_TRUE(sendAll(c, binarySet(60, 5)));
        reply += readFor(c, 200ms);
    }
    EXPECT_NE(responderLog(sys).find("set 20200000 5001 level 49"), std::string::npos)
        << responderLog(sys) << sys.serviceLog();
    // The host tells the SET before it handles and answers it: the answer
    // comes after the line.
    auto acked = [&] {
        for (size_t at = reply.find(bytes({0x02, 0, 0, 0})); at != std::string::npos && at + 18 < reply.size();
             at = reply.find(bytes({0x02, 0, 0, 0}), at + 1))
            if ((static_cast<uint8_t>(reply[at + 18]) >> 5) == 7)
                return true;
        return false;
    };
    for (const auto deadline = Clock::now() + 60s; !acked() && Clock::now() < deadline;)
        reply += readFor(c, 200ms);
    EXPECT_TRUE(acked()) << "SET_ACK";

    // Text goes to the hub as text, which this client does not take. A
    // binary SET sent after it marks when the text would have arrived: the
    // connection's requests reach the host in their order.
    const size_t sets = countOf(responderLog(sys), "set ");
    ASSERT_TRUE(sendAll(c, setLine("GAIN", "1")));
    ASSERT_TRUE(sendAll(c, binarySet(60, 6)));
    EXPECT_TRUE(e2e::eventually([&] { return countOf(responderLog(sys), "set ") > sets; }))
        << "the SET after the text\n"
        << responderLog(sys);
    EXPECT_EQ(countOf(responderLog(sys), "set "), sets + 1) << responderLog(sys);
    ::close(c);
}

} // namespace
