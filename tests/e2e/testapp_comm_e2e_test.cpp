// The test applications' link behind the communication service: what a TCP
// client's requests look like when they reach testapp-link-host.
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <sstream>
#include <thread>

#include "comm_system.hpp"

namespace {

using namespace commtest;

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
    std::ifstream in(sys.root() + "/responder.log");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

size_t countOf(const std::string &text, const std::string &needle) {
    size_t n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        ++n;
    return n;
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
    reply += readFor(c, 300ms);
    EXPECT_NE(responderLog(sys).find("set 20200000 5001 level 49"), std::string::npos)
        << responderLog(sys) << sys.serviceLog();
    bool acked = false;
    for (size_t at = reply.find(bytes({0x02, 0, 0, 0})); at != std::string::npos && at + 18 < reply.size();
         at = reply.find(bytes({0x02, 0, 0, 0}), at + 1))
        acked |= (static_cast<uint8_t>(reply[at + 18]) >> 5) == 7;
    EXPECT_TRUE(acked) << "SET_ACK";

    // Text goes to the hub as text, which this client does not take.
    const size_t sets = countOf(responderLog(sys), "set ");
    ASSERT_TRUE(sendAll(c, setLine("GAIN", "1")));
    std::this_thread::sleep_for(700ms);
    EXPECT_EQ(countOf(responderLog(sys), "set "), sets) << responderLog(sys);
    ::close(c);
}

} // namespace
