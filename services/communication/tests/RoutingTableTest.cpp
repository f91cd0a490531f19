// Every row of the reply routing rules, driven against recording sinks: for
// each message the IPC client may deliver, which transport gets which block,
// to one client or to all, and which log line a dropped message leaves.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Dispatcher.hpp"
#include "ReplyRouter.hpp"
#include "log/testing/LogCapture.hpp"

namespace {

// One recorded call on a sink. The defaulted comparison covers all four fields, so comparing two
// vectors of these checks transport, target, bytes and order at once. Sends to all clients carry
// slot 0.
struct Sent {
    std::string sink;
    bool all;
    uint32_t slot;
    std::string data;
    bool operator==(const Sent &) const = default;
};

// Lets a failed comparison print readable entries. Payloads may be binary, so only their size is
// shown: a framed command to every websocket prints as "ws all [24]".
std::ostream &operator<<(std::ostream &os, const Sent &s) {
    return os << s.sink << (s.all ? " all" : " slot " + std::to_string(s.slot)) << " [" << s.data.size() << "]";
}

// Stands in for a transport. The sinks of a test append to one shared vector, which is how the
// order of sends across transports becomes visible. The vector is held by reference and must
// outlive the sinks.
class RecordingSink : public comm::ClientSink {
public:
    RecordingSink(std::string name, unsigned slots, std::vector<Sent> &log)
        : m_name(name), m_slots(slots), m_log(log) {}
    unsigned slotCount() const override { return m_slots; }
    // Keeps a copy of the bytes, so the record stays valid once the caller's buffer is gone. It
    // reports success every time, so no row here covers a failed send.
    bool sendToClient(const client_ref_t &ref, const uint8_t *data, size_t length) override {
        m_log.push_back({m_name, false, ref.slot, std::string(reinterpret_cast<const char *>(data), length)});
        return true;
    }
    void sendToAll(const uint8_t *data, size_t length) override {
        m_log.push_back({m_name, true, 0, std::string(reinterpret_cast<const char *>(data), length)});
    }

private:
    std::string m_name;
    unsigned m_slots;
    std::vector<Sent> &m_log;
};

const std::string kText = "#|CLIENT|VORN_F>1|GET_RSP^ZONE>1^GAIN|0|U|\r\n";
const std::string kCommand(20, '\x11'); // a command message (content does not matter to routing)
// The explicit length 4 is needed because the prefix contains NUL bytes; without it the string
// would end after 0x02. With the 20 command bytes the framed block is 24 bytes long. kCommand has
// to be defined above this line, since it is read during initialisation.
const std::string kFramed = std::string("\x02\x00\x00\x00", 4) + kCommand;

// The handle is stored for both server and client. Passing 0 gives a reference that names a
// transport but no client, which differs from the wholly empty client_ref_t{}.
client_ref_t ref(uint32_t origin, uint32_t slot, uint32_t handle) {
    client_ref_t r{};
    r.origin = origin;
    r.slot = slot;
    r.serverHandle = handle;
    r.clientHandle = handle;
    r.peerIp = 0x0A4D0001;
    r.peerPort = 40000;
    return r;
}

// One message with the outcome it must have. An empty expected list means the message is dropped,
// and logLine then tells whether that happens silently or with an error line.
struct Row {
    const char *name;
    bool rs232, rs485; // which serial ports are configured
    uint32_t type;
    IpcAddress destination;
    client_ref_t reference;
    std::string payload;
    std::vector<Sent> expected;
    std::string logLine; // an error line the row must leave ("" none)
};

class RoutingTable : public ::testing::TestWithParam<Row> {};

// Builds a fresh set of sinks and a router for each row, delivers one message and compares both
// the recorded sends and the captured log.
TEST_P(RoutingTable, SendsWhereTheRuleSays) {
    const Row &row = GetParam();
    // Has to exist before the message is delivered, otherwise the lines logged by the router would
    // be missed.
    orvex::log::testing::LogCapture capture;
    std::vector<Sent> sent;
    // The slot counts set the limits that some rows probe: with 10 TCP and 50 websocket slots,
    // slot 49 is the last websocket one, while TCP slot 10 and websocket slot 50 are the first
    // ones outside.
    RecordingSink rs232("rs232", 1, sent), rs485("rs485", 1, sent), tcp("tcp", 10, sent), udp("udp", 1, sent),
        ws("ws", 50, sent);
    // A serial port that is not configured is passed as a null pointer. The network sinks are
    // present in every row, so a network send that is missing from the record comes from the
    // routing rule.
    comm::Sinks sinks{row.rs232 ? &rs232 : nullptr, row.rs485 ? &rs485 : nullptr, &tcp, &udp, &ws};
    comm::ReplyRouter router(sinks);

    // Zeroed first, so the context behind the copied reference is empty and no earlier row can
    // influence this one.
    ipc_msg_t msg{};
    msg.type = row.type;
    msg.destination = row.destination;
    msg.length = static_cast<uint32_t>(row.payload.size());
    std::memcpy(msg.context, &row.reference, sizeof(row.reference));
    std::memcpy(msg.payload, row.payload.data(), row.payload.size());
    router.onIpcMessage(msg);

    // Order counts: an update that reached TCP before the websockets would fail here even with the
    // right set of receivers.
    EXPECT_EQ(sent, row.expected);
    bool found = false;
    for (const auto &l : capture.lines())
        found = found || (!row.logLine.empty() && l.text.find(row.logLine) != std::string::npos);
    // A row without a log line must be silent, so any captured line is a failure. A row with one
    // only needs a line containing that text; further lines are accepted.
    if (row.logLine.empty()) {
        for (const auto &l : capture.lines())
            ADD_FAILURE() << "unexpected log line: " << l.text;
    } else {
        EXPECT_TRUE(found) << row.logLine;
    }
}

const auto own = comm::kOwnAddress;

// A reference with a client handle leads to that one slot, where commands get the four-byte prefix
// and text goes out unchanged. Commands to address 0 go to websocket, TCP and UDP in that order.
// Text starting with # but lacking a client handle goes to the configured serial ports first and
// then depends on the origin: every websocket for eClient_ws, nothing but an error line for
// eClient_tcp. A reply for one missing serial port is dropped silently while the other is
// configured, but logged when neither is.
INSTANTIATE_TEST_SUITE_P(
    Rows, RoutingTable,
    ::testing::Values(Row{"text reply to a TCP client",
                          true,
                          true,
                          eIpcMsg_text,
                          own,
                          ref(eClient_tcp, 3, 7),
                          kText,
                          {{"tcp", false, 3, kText}},
                          ""},
                      Row{"command reply to a TCP client, idc framed",
                          true,
                          true,
                          eIpcMsg_data,
                          own,
                          ref(eClient_tcp, 3, 7),
                          kCommand,
                          {{"tcp", false, 3, kFramed}},
                          ""},
                      Row{"text reply to a UDP client",
                          false,
                          false,
                          eIpcMsg_text,
                          own,
                          ref(eClient_udp, 0, 9),
                          kText,
                          {{"udp", false, 0, kText}},
                          ""},
                      Row{"command reply to a websocket client",
                          false,
                          false,
                          eIpcMsg_data,
                          own,
                          ref(eClient_ws, 49, 4),
                          kCommand,
                          {{"ws", false, 49, kFramed}},
                          ""},
                      Row{"update to address 0: websocket, TCP, multicast, no serial port",
                          true,
                          true,
                          eIpcMsg_data,
                          0,
                          client_ref_t{},
                          kCommand,
                          {{"ws", true, 0, kFramed}, {"tcp", true, 0, kFramed}, {"udp", true, 0, kFramed}},
                          ""},
                      Row{"text with an empty reference: both serial ports, no network client",
                          true,
                          true,
                          eIpcMsg_text,
                          0,
                          client_ref_t{},
                          kText,
                          {{"rs232", true, 0, kText}, {"rs485", true, 0, kText}},
                          ""},
                      Row{"text without client handle for websocket: serial ports and every websocket",
                          true,
                          false,
                          eIpcMsg_text,
                          own,
                          ref(eClient_ws, 0, 0),
                          kText,
                          {{"rs232", true, 0, kText}, {"ws", true, 0, kText}},
                          ""},
                      Row{"text without client handle for TCP: serial ports, then no server",
                          true,
                          false,
                          eIpcMsg_text,
                          own,
                          ref(eClient_tcp, 0, 0),
                          kText,
                          {{"rs232", true, 0, kText}},
                          "pSrvr != ((void *)0)"},
                      Row{"text reply to RS232",
                          true,
                          true,
                          eIpcMsg_text,
                          own,
                          ref(eClient_rs232, 0, 5),
                          kText,
                          {{"rs232", false, 0, kText}},
                          ""},
                      Row{"text reply for RS485 while only RS232 is configured",
                          true,
                          false,
                          eIpcMsg_text,
                          own,
                          ref(eClient_rs485, 0, 5),
                          kText,
                          {},
                          ""},
                      Row{"text reply for a serial port when none is configured",
                          false,
                          false,
                          eIpcMsg_text,
                          own,
                          ref(eClient_rs232, 0, 5),
                          kText,
                          {},
                          "No valid destination"},
                      Row{"command message for a serial port",
                          true,
                          true,
                          eIpcMsg_data,
                          own,
                          ref(eClient_rs232, 0, 5),
                          kCommand,
                          {},
                          "refresh_client: pDstClient = NULL"},
                      Row{"text that does not start with # never reaches a serial port",
                          true,
                          true,
                          eIpcMsg_text,
                          own,
                          ref(eClient_tcp, 1, 2),
                          kCommand,
                          {{"tcp", false, 1, kCommand}},
                          ""},
                      Row{"TCP slot outside the table",
                          false,
                          false,
                          eIpcMsg_text,
                          own,
                          ref(eClient_tcp, 10, 2),
                          kText,
                          {},
                          "refresh_client: pDstClient = NULL"},
                      Row{"websocket slot outside the table",
                          false,
                          false,
                          eIpcMsg_text,
                          own,
                          ref(eClient_ws, 50, 2),
                          kText,
                          {},
                          "refresh_client: pDstClient = NULL"},
                      Row{"directed command message without a reference",
                          true,
                          true,
                          eIpcMsg_data,
                          own,
                          client_ref_t{},
                          kCommand,
                          {},
                          ""}),
    [](const ::testing::TestParamInfo<Row> &info) {
        // GoogleTest accepts only letters, digits and underscores in these names, so "text reply
        // to RS232" becomes text_reply_to_RS232. Names must also be unique after this step: two
        // rows that differ only in punctuation would clash. The cast matters because std::isalnum
        // is undefined for negative char values.
        std::string n;
        for (const char *p = info.param.name; *p; ++p)
            n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return n;
    });

// Sends the same message twice, with the link down and then up. The destination stays 0 and the
// reference empty, so it is an update for all network clients.
TEST(Routing, NothingIsSentWhileTheLinkIsDown) {
    std::vector<Sent> sent;
    RecordingSink rs232("rs232", 1, sent), tcp("tcp", 10, sent), udp("udp", 1, sent), ws("ws", 50, sent);
    // The router's callback captures this by reference, so the change further down takes effect
    // without building a new router.
    bool up = false;
    comm::ReplyRouter router(comm::Sinks{&rs232, nullptr, &tcp, &udp, &ws}, [&] { return up; });
    ipc_msg_t msg{};
    msg.type = eIpcMsg_data;
    msg.length = static_cast<uint32_t>(kCommand.size());
    std::memcpy(msg.payload, kCommand.data(), kCommand.size());
    router.onIpcMessage(msg);
    EXPECT_TRUE(sent.empty());
    up = true;
    router.onIpcMessage(msg);
    // Three sends are websocket, TCP and UDP; the serial port gets no commands. Six would mean
    // that the message dropped earlier had been kept and delivered late.
    EXPECT_EQ(sent.size(), 3u);
}

// Covers the free functions, which find their router through comm_setRouter instead of taking it
// as an argument.
TEST(Routing, NamedEntryPointsUseTheProcessRouter) {
    std::vector<Sent> sent;
    RecordingSink tcp("tcp", 10, sent);
    comm::ReplyRouter router(comm::Sinks{nullptr, nullptr, &tcp, nullptr, nullptr});
    comm_setRouter(&router);
    EXPECT_EQ(eth_srvr_getClient(eClient_tcp, 9).owner, &tcp);
    // Slots count from 0, so with 10 of them 9 is the last valid one and 10 must give a result
    // that converts to false.
    EXPECT_FALSE(eth_srvr_getClient(eClient_tcp, 10));
    // Takes the bare 20-byte command and adds the prefix itself, so the sink must see the 24 bytes
    // of kFramed.
    comm_sendIdc(ref(eClient_tcp, 2, 8), nullptr, eClient_tcp, reinterpret_cast<const uint8_t *>(kCommand.data()),
                 kCommand.size());
    // The router is a local object, so it is unregistered before the first ASSERT, which could
    // leave the function early and keep a dangling pointer registered for later tests.
    comm_setRouter(nullptr);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], (Sent{"tcp", false, 2, kFramed}));
}

} // namespace
