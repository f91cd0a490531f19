// Who may change the services' own NAME, ADDRESS and VERSION from the
// network. The event handler and the voice file player run behind the
// communication service; a UDP client sends every combination of code, record
// address, destination (the service itself or ALL>0), form (binary at levels
// 10, 40 and 50, text) and reads both services' values back after each
// request, and once more after both have restarted. Only a record whose
// address lies below 0x01000000 is the service's own; a channel's NAME
// broadcast to everybody must leave the services alone.

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <command/cmd_helpers.hpp>
#include <command/cmd_processor.hpp>
#include <command/cmdstr.hpp>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "comm_system.hpp"

using namespace commtest;

namespace {

namespace fs = std::filesystem;

// Runs a table of SET requests against two live services and compares what they hold with a local
// model after each row. Client turns requests into datagrams and picks each service's answer out
// of what comes back; outcome() reduces that answer to a status. The test works out the expected
// status first and changes the model only where it is 0, so a refused request that still took
// effect shows up in the next expectHolds(). The rows build on each other: an accepted ADDRESS
// moves the index that later requests are sent to.
constexpr uint32_t kClientType = eCmd_deviceType_CLIENT;

// What the test believes one service holds.
struct Service {
    const char *program;
    uint32_t product;
    // Follows every acknowledged ADDRESS request, because requests are sent to this index. If the
    // model and the service disagree, the usual sign is a missing answer and not a wrong value.
    uint16_t index = 1;
    std::string name, shortName, version;
};

struct Values {
    std::string name, shortName, version;
    uint16_t index = 0;
    uint32_t product = 0;
};

// A file that cannot be opened reads as an empty string, so a caller can poll for content before
// the file exists.
std::string readFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string text(const cmd_record_t &r, uint8_t tag) {
    // The zeroed buffer makes an entry that is not found read as an empty string, which then fails
    // the comparison in expectHolds().
    char buf[64] = {};
    uint16_t count = 0;
    cmd_listGetString(r.paramList, r.paramListLen, tag, buf, &count, sizeof buf);
    return buf;
}

cmd_record_t record(uint32_t address, uint16_t code) {
    cmd_record_t r{};
    r.address = address;
    r.code = code;
    return r;
}

void addText(cmd_record_t &r, uint8_t tag, const std::string &s) {
    // The element count includes the terminating zero: "n4" is added as three one-byte elements.
    cmd_listAddArray(r.paramList, &r.paramListLen, tag, s.c_str(), 1, uint16_t(s.size() + 1));
}

// A UDP client of the communication service: one datagram per message each way.
class Client {
public:
    Client() : m_fd(udpSocket()) {}
    ~Client() { close(m_fd); }
    bool ok() const { return m_fd >= 0; }

    // Sends one binary message of records; its message number.
    uint16_t send(uint8_t kind, uint32_t dstType, uint16_t dstIndex, uint16_t level,
                  const std::vector<cmd_record_t> &records) {
        auto msg = std::make_unique<cmd_msg_t>();
        msg->dstType = dstType;
        msg->dstIndex = dstIndex;
        msg->srcType = kClientType;
        msg->srcIndex = 0;
        msg->accessLevel = level;
        // Numbers run from 1 to 4095 and then start at 1 again, so 0 is never used: 4095 % 4095 +
        // 1 is 1. The number is what ties an answer to its request.
        m_number = uint16_t(m_number % 0xFFF + 1);
        msg->flags = cmd_msgFlags(kind, m_number);
        msg->cmdListLen = 0;
        for (const cmd_record_t &r : records)
            cmd_msgAppendRecord(msg.get(), &r, 0);
        // The buffer is sized for the largest message behind a four-byte head. len goes in as the
        // room available and comes back as the length written, to which the datagram is then cut.
        std::string wire(4 + eCmd_msgMax, '\0');
        wire[0] = 0x02;
        uint32_t len = eCmd_msgMax;
        cmd_msgSerialise(msg.get(), reinterpret_cast<uint8_t *>(wire.data()) + 4, &len);
        wire.resize(4 + len);
        sendUdp(m_fd, wire);
        return m_number;
    }
    void sendText(const std::string &line) { sendUdp(m_fd, line); }

    // The answer of srcType to message `number` (any other datagram is passed over).
    std::optional<cmd_msg_t> answer(uint32_t srcType, uint16_t number, std::chrono::milliseconds timeout = 3s) {
        const auto deadline = Clock::now() + timeout;
        for (;;) {
            // Kept datagrams are searched before the socket is read, and the time left is looked
            // at only after that, so a message received just before the deadline still counts. A
            // SET_UPD is skipped even when source and number match, since it is no answer to the
            // request.
            for (auto it = m_pending.begin(); it != m_pending.end(); ++it) {
                if (it->srcType == srcType && cmd_msgNumber(it->flags) == number &&
                    cmd_msgKind(it->flags) != eCmd_msgKind_SET_UPD) {
                    cmd_msg_t m = *it;
                    m_pending.erase(it);
                    return m;
                }
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            pollfd p{m_fd, POLLIN, 0};
            if (left.count() <= 0 || poll(&p, 1, int(left.count())) <= 0)
                return std::nullopt;
            uint8_t buf[2048];
            const ssize_t n = recv(m_fd, buf, sizeof buf, 0);
            cmd_msg_t m{};
            // Text lines, which begin with '#', and datagrams that do not parse are dropped here;
            // every other message is kept, whoever sent it.
            if (n > 4 && buf[0] != '#' && cmd_msgFromWire(&m, buf + 4, uint32_t(n - 4)) == 0)
                m_pending.push_back(m);
        }
    }

    // The service's NAME, ADDRESS and VERSION as it answers them at address 0.
    std::optional<Values> values(const Service &s) {
        const uint16_t n =
            send(eCmd_msgKind_GET_REQ, s.product, s.index, 10,
                 {record(0, eCmd_code_NAME), record(0, eCmd_code_ADDRESS), record(0, eCmd_code_VERSION)});
        auto rsp = answer(s.product, n);
        if (!rsp || cmd_msgKind(rsp->flags) != eCmd_msgKind_GET_RSP)
            return std::nullopt;
        // A record missing from the response leaves its field empty or 0, so the caller sees a
        // mismatch and not a missing value.
        Values v;
        const uint8_t *cursor = rsp->cmdList;
        uint32_t remaining = rsp->cmdListLen;
        auto r = std::make_unique<cmd_record_t>();
        uint16_t count = 0;
        while (cmd_readRecord(&cursor, &remaining, r.get()) == 0) {
            if (r->code == eCmd_code_NAME) {
                v.name = text(*r, 1);
                v.shortName = text(*r, 2);
            } else if (r->code == eCmd_code_ADDRESS) {
                cmd_listGetU16(r->paramList, r->paramListLen, 1, &v.index, &count);
                cmd_listGetU32(r->paramList, r->paramListLen, 2, &v.product, &count);
            } else if (r->code == eCmd_code_VERSION) {
                v.version = text(*r, 1);
            }
        }
        return v;
    }

private:
    int m_fd;
    uint16_t m_number = 0;
    // Messages received but not yet asked for. A request to ALL>0 is answered by both services
    // under one number in either order, so the second service's answer may arrive while the first
    // is awaited and must be kept.
    std::vector<cmd_msg_t> m_pending;
};

// The status of a refusal's first entry; 0 for an acknowledgement, -1 for anything else.
int outcome(const cmd_msg_t &m) {
    if (cmd_msgKind(m.flags) == eCmd_msgKind_SET_ACK)
        return 0;
    if (cmd_msgKind(m.flags) != eCmd_msgKind_SET_NAK)
        return -1;
    const uint8_t *cursor = m.cmdList;
    uint32_t remaining = m.cmdListLen;
    auto r = std::make_unique<cmd_record_t>();
    uint16_t status = 0, count = 0;
    if (cmd_readRecord(&cursor, &remaining, r.get()) != 0 ||
        cmd_listGetU16(r->paramList, r->paramListLen, 1, &status, &count) != 0)
        return -1;
    return status;
}

// The ASSERT in here ends only this function, so callers wrap it in ASSERT_NO_FATAL_FAILURE to
// stop the test as well.
void expectHolds(Client &client, const Service &s, const std::string &row) {
    auto v = client.values(s);
    ASSERT_TRUE(v.has_value()) << row << ": " << s.program << " does not answer at index " << s.index;
    EXPECT_EQ(v->name, s.name) << row << ": " << s.program;
    EXPECT_EQ(v->shortName, s.shortName) << row << ": " << s.program;
    EXPECT_EQ(v->index, s.index) << row << ": " << s.program;
    EXPECT_EQ(v->product, s.product) << row << ": " << s.program;
    EXPECT_EQ(v->version, s.version) << row << ": " << s.program;
}

TEST(ServiceProperties, OnlyTheServicesOwnAddressesReachNameAddressAndVersion) {
    CommSystem sys({.services = {"orvex-eventhandler", "orvex-voicefileplayer"}});
    ASSERT_TRUE(sys.start()) << sys.serviceLog();
    Client client;
    ASSERT_TRUE(client.ok());
    Service services[] = {{"orvex-eventhandler", eCmd_deviceType_EVENT_HANDLER, 1, {}, {}, {}},
                          {"orvex-voicefileplayer", eCmd_deviceType_VOICE_FILE_PLAYER, 1, {}, {}, {}}};
    for (Service &s : services) {
        std::optional<Values> v;
        // No pause is needed between tries, since values() itself waits up to three seconds for an
        // answer.
        for (auto deadline = Clock::now() + 60s; !v && Clock::now() < deadline;)
            v = client.values(s);
        ASSERT_TRUE(v.has_value()) << s.program << " not on the hub\n" << sys.logOf(s.program);
        s.name = v->name;
        s.shortName = v->shortName;
        s.version = v->version;
    }
    // The names read before any SET serve as what DEFAULT must bring back, so they have to be
    // copied before the first row changes the model.
    const std::string defaultNames[] = {services[0].name, services[1].name};
    const std::string defaultShort[] = {services[0].shortName, services[1].shortName};

    // DEFAULT (of NAME) is the same request in another shape: it resets the name.
    const uint16_t codes[] = {eCmd_code_NAME, eCmd_code_ADDRESS, eCmd_code_VERSION, eCmd_code_DEFAULT};
    // The middle two sit on either side of the limit: 0x00FFFFFF is the last address that is the
    // service's own, 0x01000000 the first that is not.
    const uint32_t addresses[] = {0, 0x00FFFFFF, 0x01000000, 0x48000009};
    const int forms[] = {10, 40, 50, 0}; // binary at that level; 0: text (which carries 10)
    const int statusNotOurs = cmd_resultStatus(eErr_flag_error);
    const int statusLevel = cmd_resultStatus(eErr_flag_access);
    int row = 0;
    // The loops give 4 x 4 x 4 x 3 = 192 rows. Row 4, for example, is NAME at address 0, level 40,
    // to the event handler: it must be acknowledged and leave the name "n4" and the short name
    // "s4".
    for (uint16_t code : codes) {
        for (uint32_t address : addresses) {
            for (int form : forms) {
                for (int dst = 0; dst < 3; ++dst) { // 0, 1: a service's own address; 2: ALL>0
                    ++row;
                    std::ostringstream label;
                    label << "row " << row << " " << cmdstr_commandName(code) << " at 0x" << std::hex << address
                          << std::dec << (form ? " level " + std::to_string(form) : " text") << " to "
                          << (dst == 2 ? "ALL>0" : services[dst].program);
                    const std::string value = "n" + std::to_string(row);
                    // Each row has an index of its own, from 101 to 292, so a value read back
                    // tells which row set it.
                    const uint16_t newIndex = uint16_t(100 + row);
                    const uint32_t dstType = dst == 2 ? 0 : services[dst].product;
                    const uint16_t dstIndex = dst == 2 ? 0 : services[dst].index;

                    if (form == 0) {
                        char addr[64];
                        cmdstr_writer_t w{addr, sizeof addr, 0};
                        cmdstr_addressText(&w, address);
                        char dev[64] = "ALL>0";
                        if (dst != 2) {
                            cmdstr_writer_t d{dev, sizeof dev, 0};
                            cmdstr_deviceText(&d, dstType, dstIndex);
                        }
                        // No answer is awaited for text. At level 10 it is below what any of the
                        // codes needs, so the model stays as it is and the reading back below is
                        // the whole check.
                        client.sendText(std::string("#|") + dev + "|CLIENT|SET_REQ^" + addr + "^" +
                                        cmdstr_commandName(code) + "|" + value + "|U|\r\n");
                    } else {
                        auto r = std::make_unique<cmd_record_t>(record(address, code));
                        const Service &own = services[dst == 2 ? 0 : dst];
                        if (code == eCmd_code_NAME) {
                            addText(*r, 1, value);
                            addText(*r, 2, "s" + std::to_string(row % 1000));
                        } else if (code == eCmd_code_ADDRESS) {
                            cmd_listAddU16(r->paramList, &r->paramListLen, 1, newIndex);
                            // For ALL>0 this is the event handler's product, so the voice file
                            // player is sent a foreign one. The model never changes product: both
                            // must take the index and keep their own.
                            const uint32_t product = own.product;
                            cmd_listAddArray(r->paramList, &r->paramListLen, 2, &product, 4, 1);
                        } else if (code == eCmd_code_VERSION) {
                            addText(*r, 1, "9.9.9");
                        } else {
                            cmd_listAddU16(r->paramList, &r->paramListLen, 1, eCmd_code_NAME);
                        }
                        const uint16_t n = client.send(eCmd_msgKind_SET_REQ, dstType, dstIndex, uint16_t(form), {*r});
                        // From the network the level arrives as at most 49.
                        const int level = std::min(form, 49);
                        for (int i = 0; i < 2; ++i) {
                            Service &s = services[i];
                            if (dst != 2 && dst != i)
                                continue;
                            const int needed = code == eCmd_code_VERSION ? 50 : 40;
                            // The address is judged before the level: level 10 at 0x01000000
                            // expects statusNotOurs, not statusLevel. VERSION needs 50 but at most
                            // 49 arrives, so even the level 50 form is refused and the version
                            // never changes.
                            const int expected = address >= 0x01000000 ? statusNotOurs
                                                 : level < needed      ? statusLevel
                                                                       : 0;
                            auto a = client.answer(s.product, n);
                            ASSERT_TRUE(a.has_value()) << label.str() << ": no answer from " << s.program;
                            EXPECT_EQ(outcome(*a), expected) << label.str() << ": " << s.program;
                            if (expected != 0)
                                continue;
                            if (code == eCmd_code_NAME) {
                                s.name = value;
                                s.shortName = "s" + std::to_string(row % 1000);
                            } else if (code == eCmd_code_ADDRESS) {
                                s.index = newIndex;
                            } else if (code == eCmd_code_DEFAULT) {
                                s.name = defaultNames[i];
                                s.shortName = defaultShort[i];
                            }
                        }
                    }
                    // Both services are read after every row, also the one not addressed, so a
                    // request that reached the wrong service is noticed.
                    for (const Service &s : services)
                        ASSERT_NO_FATAL_FAILURE(expectHolds(client, s, label.str()));
                }
            }
        }
    }

    // A restart shows the same: the refused requests were not saved either.
    // The voice file player saves a few seconds after a change: a last name
    // marks when everything before it is in its file.
    for (int i = 0; i < 2; ++i) {
        Service &s = services[i];
        s.name = "final" + std::to_string(i);
        auto r = std::make_unique<cmd_record_t>(record(0, eCmd_code_NAME));
        // Only the full name is sent, and the model keeps its short name: the service must leave
        // that untouched.
        addText(*r, 1, s.name);
        const uint16_t n = client.send(eCmd_msgKind_SET_REQ, s.product, s.index, 40, {*r});
        auto a = client.answer(s.product, n);
        ASSERT_TRUE(a.has_value());
        ASSERT_EQ(outcome(*a), 0);
    }
    const std::string vfpSave = sys.root() + "/mnt/settings/voicefileplayer.sav";
    // The voice file player is services[1], hence "final1". Restarting it before this name is in
    // the file could lose changes that were accepted.
    for (auto deadline = Clock::now() + 20s; readFile(vfpSave).find("final1") == std::string::npos;) {
        ASSERT_LT(Clock::now(), deadline) << "the voice file player did not save";
        std::this_thread::sleep_for(100ms);
    }
    for (Service &s : services) {
        ASSERT_TRUE(sys.restartService(s.program)) << s.program;
        std::optional<Values> v;
        // Asking at s.index also checks that the accepted ADDRESS was saved. Row 69, to ALL>0 at
        // 0x00FFFFFF with level 50, is the last one accepted, so both services must come back at
        // index 169.
        for (auto deadline = Clock::now() + 60s; !v && Clock::now() < deadline;)
            v = client.values(s);
        ASSERT_TRUE(v.has_value()) << s.program << " does not answer at index " << s.index << " after its restart\n"
                                   << sys.logOf(s.program);
        ASSERT_NO_FATAL_FAILURE(expectHolds(client, s, "after the restart"));
    }
}

} // namespace
