// Meters and paging of the whole device as `make run` starts it (CommSystem
// with Options::device): binary TCP clients talk to vorn-f-app through
// orvex-communication and orvex-ipc, the levels and the paging words live in
// the simulated SHARC of vorn-sim.
//
// Meters: a subscriber's stream messages follow the levels set in the
// simulator, a client that did not subscribe gets the VU_VALUE updates but
// no stream. Paging: two stations request, start, keep alive, pre-empt and
// stop; every client sees each PAGING_STATUS change and the simulated DSP
// follows.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <sstream>
#include <thread>

#include "comm_system.hpp"
#include "command/command.hpp"
#include "device_suite.hpp"
#include "e2e_support.hpp"

using namespace commtest;

namespace {

constexpr uint32_t kVornF = 0x01160401; // VORN_F>1
constexpr uint32_t kClient = 0x00021000;
constexpr uint32_t kZoneVu = 0x202B0000;      // ZONE / VU, zone in the low byte
constexpr uint32_t kInputLineVu = 0x442B0000; // INPUT_LINE / VU
constexpr uint32_t kInputLine = 0x44000000;   // the paging sources: INPUT_LINE 0 and 1
constexpr uint32_t kZone = 0x20000000;
constexpr uint32_t kPagingAddress = 0x20220000; // ZONE / PAGING, request number in the low byte
constexpr uint16_t kMeterPort = 8713;

std::string head(const std::string &text) {
    return text.size() <= 3000 ? text : text.substr(text.size() - 3000);
}

uint16_t be16(const uint8_t *p) {
    return uint16_t(p[0] << 8 | p[1]);
}
uint32_t be32(const uint8_t *p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// One record as a client receives it, with the header of its message.
struct Received {
    uint8_t kind = 0;
    uint32_t srcType = 0;
    uint32_t address = 0;
    uint16_t code = 0;
    std::string list; // the parameter list

    // The data of a parameter by tag, read straight from the wire form.
    std::optional<std::string> field(uint8_t tag) const {
        for (size_t at = 0; at + 4 <= list.size();) {
            const auto *p = reinterpret_cast<const uint8_t *>(list.data() + at);
            const size_t len = be16(p + 2);
            if (at + 4 + len > list.size())
                return std::nullopt;
            if (p[1] == tag)
                return list.substr(at + 4, len);
            at += 4 + len;
        }
        return std::nullopt;
    }
    int64_t number(uint8_t tag, bool isSigned = true) const {
        const auto f = field(tag);
        if (!f || f->empty() || f->size() > 4)
            return INT64_MIN;
        uint32_t v = 0;
        for (unsigned char c : *f)
            v = v << 8 | c;
        if (!isSigned)
            return v;
        const unsigned bits = unsigned(f->size()) * 8;
        return bits == 32 ? int64_t(int32_t(v)) : int64_t(v) - ((v >> (bits - 1)) ? (int64_t(1) << bits) : 0);
    }
    std::vector<int32_t> i32Array(uint8_t tag) const {
        std::vector<int32_t> out;
        const auto f = field(tag);
        for (size_t i = 0; f && i + 4 <= f->size(); i += 4)
            out.push_back(int32_t(be32(reinterpret_cast<const uint8_t *>(f->data() + i))));
        return out;
    }
};

// A binary client on the device's TCP port. The service frames every command
// message as 02 00 00 00 and the 16-byte header, then the records, with no
// length: a record boundary followed by the frame mark starts the next
// message, records that follow without one belong to the current message.
class Client {
public:
    Client(uint32_t type, uint16_t index) : m_fd(tcpConnect()), m_type(type), m_index(index) {}
    ~Client() {
        if (m_fd >= 0)
            close(m_fd);
    }
    bool connected() const { return m_fd >= 0; }
    // Connected and answered once: from then on the service counts the
    // connection among those that get the updates.
    bool ready() {
        cmd_record_t get{};
        get.address = kPagingAddress;
        get.code = eCmd_code_PAGING_STATUS;
        return connected() && send(eCmd_msgKind_GET_REQ, get) &&
               waitFor(
                   [](const Received &r) {
                       return r.kind == eCmd_msgKind_GET_RSP && r.code == eCmd_code_PAGING_STATUS &&
                              r.address == kPagingAddress;
                   },
                   20s);
    }

    // One request message of one record (level 40, a station's).
    bool send(uint8_t kind, const cmd_record_t &record) {
        cmd_msg_t msg{};
        msg.dstType = kVornF;
        msg.dstIndex = 1;
        msg.srcType = m_type;
        msg.srcIndex = m_index;
        msg.accessLevel = eCmd_accessLevel_service;
        msg.flags = cmd_msgFlags(kind, ++m_number);
        if (cmd_msgAppendRecord(&msg, &record, 0) != 0)
            return false;
        uint8_t wire[eCmd_msgMax];
        uint32_t len = sizeof wire;
        if (cmd_msgSerialise(&msg, wire, &len) != 0)
            return false;
        return sendAll(m_fd, std::string("\x02\x00\x00\x00", 4) + std::string(reinterpret_cast<char *>(wire), len));
    }

    // The first record not taken yet that satisfies match, reading on until
    // one comes; it is taken. Every record read is kept in all().
    std::optional<Received> waitFor(const std::function<bool(const Received &)> &match,
                                    std::chrono::milliseconds timeout) {
        const auto at = waitForAt(match, timeout, 0);
        return at ? std::optional<Received>(m_all[*at]) : std::nullopt;
    }
    // As waitFor, among the records from index from of all() on: its index.
    std::optional<size_t> waitForAt(const std::function<bool(const Received &)> &match,
                                    std::chrono::milliseconds timeout, size_t from) {
        const auto deadline = Clock::now() + timeout;
        for (;;) {
            m_taken.resize(m_all.size());
            for (size_t i = from; i < m_all.size(); ++i) {
                if (!m_taken[i] && match(m_all[i])) {
                    m_taken[i] = true;
                    return i;
                }
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0 || !readSome(int(left)))
                return std::nullopt;
        }
    }
    // Takes in what arrives within the time.
    void drain(std::chrono::milliseconds time) {
        const auto deadline = Clock::now() + time;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0 || !readSome(int(left)))
                return;
        }
    }
    const std::vector<Received> &all() const { return m_all; }
    // Bytes that fit no frame (a parse fault shows here).
    size_t junk() const { return m_junk; }
    // The last records read, for failure messages: kind, address, code.
    std::string describe() const {
        std::ostringstream out;
        out << m_all.size() << " records, " << m_junk << " junk bytes; last:";
        for (size_t i = m_all.size() > 40 ? m_all.size() - 40 : 0; i < m_all.size(); ++i)
            out << ' ' << int(m_all[i].kind) << '/' << std::hex << m_all[i].address << '/' << std::dec << m_all[i].code;
        return out.str();
    }

private:
    bool readSome(int timeoutMs) {
        pollfd p{m_fd, POLLIN, 0};
        if (poll(&p, 1, timeoutMs) <= 0)
            return false;
        char buf[8192];
        const ssize_t n = read(m_fd, buf, sizeof buf);
        if (n <= 0)
            return false;
        m_pending.append(buf, size_t(n));
        parse();
        return true;
    }
    void parse() {
        static const std::string kMark("\x02\x00\x00\x00", 4);
        for (;;) {
            const auto *p = reinterpret_cast<const uint8_t *>(m_pending.data());
            if (m_pending.compare(0, 4, kMark) == 0 || (m_pending.size() < 4 && kMark.rfind(m_pending, 0) == 0)) {
                if (m_pending.size() < 20)
                    return;
                m_kind = cmd_msgKind(be16(p + 4 + 14));
                m_srcType = be32(p + 4 + 6);
                m_inMessage = true;
                m_pending.erase(0, 20);
                continue;
            }
            if (!m_inMessage) {
                if (m_pending.empty())
                    return;
                m_pending.erase(0, 1);
                ++m_junk;
                continue;
            }
            if (m_pending.size() < 8)
                return;
            const size_t len = be16(p + 6);
            if (m_pending.size() < 8 + len)
                return;
            Received r;
            r.kind = m_kind;
            r.srcType = m_srcType;
            r.address = be32(p);
            r.code = be16(p + 4);
            r.list = m_pending.substr(8, len);
            m_all.push_back(std::move(r));
            m_pending.erase(0, 8 + len);
        }
    }

    int m_fd;
    uint32_t m_type;
    uint16_t m_index;
    uint16_t m_number = 0;
    std::string m_pending;
    bool m_inMessage = false;
    uint8_t m_kind = 0;
    uint32_t m_srcType = 0;
    std::vector<Received> m_all;
    std::vector<bool> m_taken;
    size_t m_junk = 0;
};

cmd_record_t subscriberGet(uint32_t address, std::optional<uint8_t> viaIpc) {
    cmd_record_t r{};
    r.address = address;
    r.code = eCmd_code_SUBSCRIBER;
    if (viaIpc)
        cmd_listAddU8(r.paramList, &r.paramListLen, 1, *viaIpc);
    return r;
}

struct Paging {
    uint8_t mode;
    std::vector<uint32_t> zones;
    uint8_t priority = 10;
    uint32_t source = kInputLine;
    int16_t gain = -600;
    uint16_t owner = 1; // the station's owner index (owner type: CLIENT)
};

cmd_record_t pagingSet(uint32_t requestAddress, const Paging &p) {
    cmd_record_t r{};
    r.address = requestAddress;
    r.code = eCmd_code_PAGING;
    uint16_t &len = r.paramListLen;
    cmd_listAddU8(r.paramList, &len, 1, p.mode);
    cmd_listAddI32(r.paramList, &len, 2, int32_t(p.source));
    cmd_listAddU8(r.paramList, &len, 3, p.priority);
    cmd_listAddU16(r.paramList, &len, 4, uint16_t(p.gain));
    // Zones as whole-channel addresses of group ZONE.
    std::vector<uint32_t> zones;
    for (uint32_t z : p.zones)
        zones.push_back(kZone | z);
    cmd_listAddArray(r.paramList, &len, 5, zones.data(), 4, uint16_t(zones.size()));
    cmd_listAddArray(r.paramList, &len, 6, nullptr, 4, 0);
    cmd_listAddI32(r.paramList, &len, 7, int32_t(kClient));
    cmd_listAddU16(r.paramList, &len, 8, p.owner);
    return r;
}

class LiveE2E : public DeviceSuite<LiveE2E> {
protected:
    // A word of the SHARC window as the simulator holds it.
    long word(size_t offset) const {
        std::istringstream in(sys->simctl({"sharc-word", std::to_string(offset)}));
        std::string ok;
        long v = LONG_MIN;
        in >> ok >> v;
        return v;
    }
    // The DSP's paging switch of a zone: the word the application leaves
    // after the zone's paging block (+56 of the zone's area).
    long pagingOn(unsigned zone) const { return word(5420 + 60 * zone + 56); }
    // Waits until the zone's paging switch reads want.
    bool waitPaging(unsigned zone, long want) const {
        return e2e::waitUntil([&] { return pagingOn(zone) == want; }, 30s);
    }
    // Word n of a kept DSP block.
    std::optional<long> blockWord(int type, int channel, int stage, size_t n) const {
        std::istringstream in(
            sys->simctl({"sharc-block", std::to_string(type), std::to_string(channel), std::to_string(stage)}));
        std::string ok;
        in >> ok;
        if (ok != "ok")
            return std::nullopt;
        long v = 0;
        for (size_t i = 0; i <= n; ++i)
            if (!(in >> v))
                return std::nullopt;
        return v;
    }
};

// ---- meters ----

bool isStream(const Received &r) {
    return r.code == eCmd_code_SUBSCRIPTION_GROUP;
}

TEST_F(LiveE2E, SubscriberGetsItsStreamMovingWithTheLevelsOthersOnlyTheUpdates) {
    Client subscriber(kClient, 21), other(kClient, 22);
    ASSERT_TRUE(subscriber.ready() && other.ready());

    // Zone 5 (cell 5) and input line 2 (cell 34) of stream 0, by IPC.
    ASSERT_TRUE(subscriber.send(eCmd_msgKind_GET_REQ, subscriberGet(kZoneVu | 5, 1)));
    auto answer = subscriber.waitFor([](const Received &r) { return r.code == eCmd_code_SUBSCRIBER; }, 20s);
    ASSERT_TRUE(answer) << logs();
    EXPECT_EQ(answer->kind, eCmd_msgKind_GET_RSP);
    EXPECT_EQ(answer->address, kZoneVu | 5);
    EXPECT_EQ(answer->field(1), std::string(1, '\0')) << "stream 0 as one raw byte";
    EXPECT_EQ(answer->number(2, false), 5) << "cell";
    const uint32_t group = uint32_t(answer->number(3, false));
    EXPECT_EQ(group >> 16, (239u << 8) + 200u) << std::hex << group;
    ASSERT_TRUE(subscriber.send(eCmd_msgKind_GET_REQ, subscriberGet(kInputLineVu | 2, 1)));
    answer = subscriber.waitFor([](const Received &r) { return r.code == eCmd_code_SUBSCRIBER; }, 20s);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->kind, eCmd_msgKind_GET_RSP);
    EXPECT_EQ(answer->number(2, false), 34);

    // An address without a meter is refused.
    ASSERT_TRUE(subscriber.send(eCmd_msgKind_GET_REQ, subscriberGet(kInputLine, 1)));
    answer = subscriber.waitFor([](const Received &r) { return r.code == eCmd_code_SUBSCRIBER; }, 20s);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->kind, eCmd_msgKind_GET_NAK);

    // The levels in the simulated DSP: -20.00 dB and -30.50 dB (whole dB,
    // truncated toward zero: -30).
    ASSERT_EQ(sys->simctl({"sharc-zone", "5", "level", "-2000"}).substr(0, 2), "ok");
    ASSERT_EQ(sys->simctl({"sharc-level", "in", "2", "-3050"}).substr(0, 2), "ok");
    auto streamHolds = [](int32_t zone5, int32_t line2) {
        return [=](const Received &r) {
            if (!isStream(r) || r.address != 0)
                return false;
            const auto cells = r.i32Array(1);
            return cells.size() == 35 && cells[5] == zone5 && cells[34] == line2;
        };
    };
    auto stream = subscriber.waitFor(streamHolds(-2000, -3000), 30s);
    ASSERT_TRUE(stream) << "no stream with the new levels; " << subscriber.all().size() << " records\n" << logs();
    EXPECT_EQ(stream->kind, eCmd_msgKind_SET_UPD);
    EXPECT_EQ(stream->srcType, kVornF);
    EXPECT_EQ(stream->i32Array(1)[32], -8500) << "an input at -120 dB shows the floor of -85 dB";

    // The meters move on.
    ASSERT_EQ(sys->simctl({"sharc-zone", "5", "level", "-600"}).substr(0, 2), "ok");
    ASSERT_EQ(sys->simctl({"sharc-level", "in", "2", "-199"}).substr(0, 2), "ok");
    EXPECT_TRUE(subscriber.waitFor(streamHolds(-600, -100), 30s)) << logs();

    // Every client gets the VU_VALUE updates; only the subscriber a stream.
    auto vuUpdate = [](const Received &r) {
        return r.kind == eCmd_msgKind_SET_UPD && r.code == eCmd_code_VU_VALUE && r.address == (kZoneVu | 5) &&
               r.number(1) == -6;
    };
    EXPECT_TRUE(other.waitFor(vuUpdate, 30s)) << other.all().size() << " records at the other client";
    EXPECT_TRUE(subscriber.waitFor(vuUpdate, 5s) ||
                std::any_of(subscriber.all().begin(), subscriber.all().end(), vuUpdate));
    other.drain(1s);
    for (const Received &r : other.all())
        ASSERT_FALSE(isStream(r)) << "a stream reached a client that did not subscribe";
    EXPECT_EQ(other.junk(), 0u);
    EXPECT_EQ(subscriber.junk(), 0u);
}

// The multicast subscriber: the stream as a datagram to the group the answer
// names, port 8713, on the device's network.
TEST_F(LiveE2E, MulticastSubscriberGetsTheStreamAsDatagrams) {
    Client client(kClient, 23);
    ASSERT_TRUE(client.ready());
    ASSERT_TRUE(client.send(eCmd_msgKind_GET_REQ, subscriberGet(kZoneVu | 7, std::nullopt)));
    auto answer = client.waitFor([](const Received &r) { return r.code == eCmd_code_SUBSCRIBER; }, 20s);
    ASSERT_TRUE(answer) << logs();
    ASSERT_EQ(answer->kind, eCmd_msgKind_GET_RSP);
    const uint32_t group = uint32_t(answer->number(3, false));
    // 239.200.c.d: c.d the last two octets of the device's address.
    in_addr deviceIp{};
    inet_pton(AF_INET, kServiceIp, &deviceIp);
    EXPECT_EQ(group, (239u << 24 | 200u << 16) | (ntohl(deviceIp.s_addr) & 0xFFFFu)) << std::hex << group;

    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(kMeterPort);
    a.sin_addr.s_addr = htonl(group);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    ip_mreq req{};
    req.imr_multiaddr.s_addr = htonl(group);
    req.imr_interface = deviceIp;
    ASSERT_EQ(setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &req, sizeof req), 0);

    ASSERT_EQ(sys->simctl({"sharc-zone", "7", "level", "-4400"}).substr(0, 2), "ok");
    // Word 2 little-endian, the message header from the device to all as
    // SET_UPD, one SUBSCRIPTION_GROUP record at stream 0 with the cells.
    bool seen = false;
    std::string last;
    const auto deadline = Clock::now() + 30s;
    while (!seen && Clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 1000) <= 0)
            continue;
        uint8_t buf[2048];
        const ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n < 20 + 12)
            continue;
        last.assign(reinterpret_cast<char *>(buf), size_t(n));
        const uint16_t cells = uint16_t((be16(buf + 20 + 10)) / 4);
        ASSERT_EQ(size_t(n), 20u + 12u + 4u * cells);
        EXPECT_EQ(std::string(reinterpret_cast<char *>(buf), 4), std::string("\x02\x00\x00\x00", 4));
        EXPECT_EQ(be32(buf + 4), 0u);
        EXPECT_EQ(be32(buf + 10), kVornF);
        EXPECT_EQ(be16(buf + 18), 0xC000);
        EXPECT_EQ(be32(buf + 20), 0u) << "stream 0";
        EXPECT_EQ(be16(buf + 24), eCmd_code_SUBSCRIPTION_GROUP);
        seen = cells > 7 && int32_t(be32(buf + 32 + 4 * 7)) == -4400;
    }
    close(fd);
    EXPECT_TRUE(seen) << "no datagram with zone 7 at -44 dB; last " << last.size() << " bytes\n" << logs();
}

// ---- paging ----

bool pagingStatus(const Received &r, uint32_t zone, uint8_t mode) {
    return r.kind == eCmd_msgKind_SET_UPD && r.code == eCmd_code_PAGING_STATUS && r.address == zone &&
           r.number(1) == mode;
}

// A stopped status (mode 0) comes from a stop, a pre-emption, a request not
// started in time, or a paging not kept alive: the last looks the same as
// the others. The test marks the stations' streams before each action and
// takes only a status read after the mark that the action's own sequence
// shows. A paging it keeps alive right before stopping or pre-empting it
// could still lapse (a test kept off its core for 7.7 s): the device logs
// the lapse before it announces it, so a stopped status seen with no lapse
// logged since that keep-alive is the action's own.
TEST_F(LiveE2E, TwoStationsRequestStartPreemptAndStop) {
    Client a(kClient, 31), b(kClient, 32);
    ASSERT_TRUE(a.ready() && b.ready());
    // The answer to a station's PAGING request: its kind.
    auto answered = [](Client &station) -> int {
        auto r = station.waitFor(
            [](const Received &x) {
                return x.code == eCmd_code_PAGING && (x.kind == eCmd_msgKind_SET_ACK ||
                                                      x.kind == eCmd_msgKind_SET_NAK || x.kind == eCmd_msgKind_GET_RSP);
            },
            20s);
        return r ? r->kind : -1;
    };
    // A place in both stations' streams: the records read so far, or the
    // records after one seen.
    struct Mark {
        size_t a = 0, b = 0;
    };
    auto mark = [&] { return Mark{a.all().size(), b.all().size()}; };
    struct Seen {
        Received record; // as station A got it
        Mark after;
    };
    // Both clients see a zone's status change after since: the record, or
    // none (the failure reported).
    auto bothSee = [&](uint32_t zone, uint8_t mode, const char *what, Mark since) -> std::optional<Seen> {
        SCOPED_TRACE(what);
        auto match = [=](const Received &r) { return pagingStatus(r, zone, mode); };
        auto atA = a.waitForAt(match, 30s, since.a);
        auto atB = b.waitForAt(match, 30s, since.b);
        EXPECT_TRUE(atA) << "station A saw no PAGING_STATUS " << zone << " mode " << int(mode) << "\n"
                         << a.describe() << "\n"
                         << logs();
        EXPECT_TRUE(atB) << "station B saw no PAGING_STATUS " << zone << " mode " << int(mode) << "\n" << b.describe();
        if (!atA || !atB)
            return std::nullopt;
        return Seen{a.all()[*atA], Mark{*atA + 1, *atB + 1}};
    };
    // The lapses of a zone's keep-alive the application has logged.
    auto lapses = [&](unsigned zone) {
        return e2e::countOf(sys->appLog(), "Timeout paging keep alive zone " + std::to_string(zone) + "\n");
    };
    auto keepAlive = [&](std::vector<uint32_t> zones) {
        ASSERT_TRUE(a.send(eCmd_msgKind_SET_REQ, pagingSet(kPagingAddress, {.mode = 3, .zones = zones, .owner = 31})));
        ASSERT_EQ(answered(a), eCmd_msgKind_SET_ACK) << logs();
    };

    // Station A asks for zones 1 and 2, starts and keeps alive.
    Mark before = mark();
    ASSERT_TRUE(a.send(eCmd_msgKind_SET_REQ, pagingSet(kPagingAddress, {.mode = 2, .zones = {1, 2}, .owner = 31})));
    EXPECT_EQ(answered(a), eCmd_msgKind_SET_ACK) << logs();
    const auto requested = bothSee(1, 2, "requested", before);
    ASSERT_TRUE(requested);
    EXPECT_EQ(requested->record.number(2, false), kInputLine);
    EXPECT_EQ(requested->record.number(3), 10);
    EXPECT_EQ(requested->record.number(6, false), 31) << "owner index";
    ASSERT_TRUE(bothSee(2, 2, "requested", before));
    EXPECT_EQ(pagingOn(1), 0) << "a request alone does not switch the DSP";

    before = mark();
    ASSERT_TRUE(a.send(eCmd_msgKind_SET_REQ, pagingSet(kPagingAddress, {.mode = 1, .zones = {1, 2}, .owner = 31})));
    EXPECT_EQ(answered(a), eCmd_msgKind_SET_ACK);
    ASSERT_TRUE(bothSee(1, 1, "started", before));
    ASSERT_TRUE(bothSee(2, 1, "started", before));
    EXPECT_TRUE(waitPaging(1, 1));
    EXPECT_TRUE(waitPaging(2, 1));
    // Zone 2's paging block carries A's source (INPUT_LINE 0: DSP channel 93).
    EXPECT_EQ(blockWord(18, 3, 1, 4), 93);

    before = mark();
    ASSERT_NO_FATAL_FAILURE(keepAlive({1, 2}));
    ASSERT_TRUE(bothSee(1, 3, "kept alive", before));
    ASSERT_TRUE(bothSee(2, 3, "kept alive", before));

    // Station B, same priority, other source: refused, nothing changes.
    const Paging bEqual{.mode = 2, .zones = {2}, .priority = 10, .source = kInputLine | 1, .gain = -300, .owner = 32};
    ASSERT_TRUE(b.send(eCmd_msgKind_SET_REQ, pagingSet(kPagingAddress | 1, bEqual)));
    EXPECT_EQ(answered(b), eCmd_msgKind_SET_NAK);
    EXPECT_EQ(pagingOn(2), 1);
    // B cannot stop A's paging either.
    ASSERT_TRUE(b.send(eCmd_msgKind_SET_REQ,
                       pagingSet(kPagingAddress | 1, {.mode = 0, .zones = {1}, .source = 0, .gain = 0, .owner = 32})));
    EXPECT_EQ(answered(b), eCmd_msgKind_SET_NAK);
    EXPECT_EQ(pagingOn(1), 1);

    // B with a higher priority (5) through its own request address takes
    // zone 2: A's paging there is switched off in the DSP with A's record,
    // and B's request follows in the same turn.
    size_t lapsed = lapses(2);
    ASSERT_NO_FATAL_FAILURE(keepAlive({1, 2}));
    sys->simctl({"sharc-log", "mark"});
    before = mark();
    Paging bHigher = bEqual;
    bHigher.priority = 5;
    ASSERT_TRUE(b.send(eCmd_msgKind_SET_REQ, pagingSet(kPagingAddress | 1, bHigher)));
    EXPECT_EQ(answered(b), eCmd_msgKind_SET_ACK);
    // Switched off before the request was answered (not later by a time-out).
    EXPECT_EQ(pagingOn(2), 0) << "A's paging still sounds in zone 2";
    const auto preempted = bothSee(2, 0, "pre-empted", before);
    ASSERT_TRUE(preempted);
    ASSERT_EQ(lapses(2), lapsed) << "A's paging in zone 2 lapsed before B's request: its stop does not show the "
                                    "pre-emption\n"
                                 << logs();
    const auto taken = bothSee(2, 2, "requested by B", preempted->after);
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->record.number(6, false), 32);
    EXPECT_EQ(taken->record.number(3), 5);
    EXPECT_EQ(blockWord(18, 3, 1, 4), 93) << "switched off with A's source";
    EXPECT_EQ(pagingOn(1), 1) << "zone 1 stays A's";
    // A keeps zone 1 alive while B's request waits.
    ASSERT_NO_FATAL_FAILURE(keepAlive({1}));

    // B never starts: its request falls back to idle by itself (about
    // 2.2 s), without touching the DSP.
    ASSERT_TRUE(bothSee(2, 0, "request timed out", taken->after));
    EXPECT_TRUE(sys->waitForAppLog("Timeout paging req zone 2", 60s));
    EXPECT_EQ(pagingOn(2), 0);
    const std::string since = sys->simctl({"sharc-log", "since", "4", "1"});
    EXPECT_EQ(since.find("18 3 1 94"), std::string::npos) << "B's source never reached zone 2: " << head(since);

    // A stops zone 1.
    lapsed = lapses(1);
    ASSERT_NO_FATAL_FAILURE(keepAlive({1}));
    before = mark();
    ASSERT_TRUE(a.send(eCmd_msgKind_SET_REQ,
                       pagingSet(kPagingAddress, {.mode = 0, .zones = {1}, .source = 0, .gain = 0, .owner = 31})));
    EXPECT_EQ(answered(a), eCmd_msgKind_SET_ACK);
    const auto stopped = bothSee(1, 0, "stopped", before);
    ASSERT_TRUE(stopped);
    ASSERT_EQ(lapses(1), lapsed) << "A's paging in zone 1 lapsed before its stop: the stop is not seen\n" << logs();
    EXPECT_EQ(stopped->record.number(3), 100) << "idle priority";
    EXPECT_TRUE(waitPaging(1, 0));
    EXPECT_EQ(a.junk() + b.junk(), 0u);
}

// ---- contacts: "Paging" and "Prio" ----

// A simulator request's answer without its line end.
std::string ctl(const CommSystem &sys, const std::vector<std::string> &request) {
    std::string answer = sys.simctl(request);
    while (!answer.empty() && std::isspace(static_cast<unsigned char>(answer.back())))
        answer.pop_back();
    return answer;
}

// Waits until a simulator request answers want.
bool waitAnswer(const CommSystem &sys, const std::vector<std::string> &request, const std::string &want) {
    const auto deadline = Clock::now() + 30s;
    while (ctl(sys, request) != want) {
        if (Clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

TEST_F(LiveE2E, ContactsFollowTheDspAndFeedThePriorityTriggers) {
    Client station(kClient, 41);
    ASSERT_TRUE(station.ready());
    // One SET of a few fields; its answer.
    auto set = [&](uint32_t address, uint16_t code, std::vector<std::pair<uint8_t, uint32_t>> u32s,
                   std::optional<uint8_t> u8Tag1 = std::nullopt) {
        cmd_record_t r{};
        r.address = address;
        r.code = code;
        if (u8Tag1)
            cmd_listAddU8(r.paramList, &r.paramListLen, 1, *u8Tag1);
        for (auto [tag, value] : u32s)
            cmd_listAddI32(r.paramList, &r.paramListLen, tag, int32_t(value));
        if (!station.send(eCmd_msgKind_SET_REQ, r))
            return -1;
        auto answer = station.waitFor(
            [=](const Received &x) {
                return x.code == code && x.address == address &&
                       (x.kind == eCmd_msgKind_SET_ACK || x.kind == eCmd_msgKind_SET_NAK);
            },
            20s);
        return answer ? int(answer->kind) : -1;
    };
    constexpr uint32_t kGpio = 0x06000000;
    // GPIO 2 and 9 as outputs; zone 8's priority slot 1 triggered by contact
    // 3 and shown on GPIO 2; zone 5's paging shown on GPIO 9.
    ASSERT_EQ(set(kGpio | 2, eCmd_code_GPIO_DIRECTION, {}, 1), eCmd_msgKind_SET_ACK) << logs();
    ASSERT_EQ(set(kGpio | 9, eCmd_code_GPIO_DIRECTION, {}, 1), eCmd_msgKind_SET_ACK);
    ASSERT_EQ(set(0x20010108, eCmd_code_PRIORITY, {{2, kGpio | 3}, {7, kGpio | 2}}, 1), eCmd_msgKind_SET_ACK) << logs();
    ASSERT_EQ(set(0x20070005, eCmd_code_PAGING_VOLUME, {{2, kGpio | 9}}), eCmd_msgKind_SET_ACK) << logs();
    auto output = [&](unsigned bit) {
        std::istringstream in(ctl(*sys, {"io", "get", "output"}));
        std::string ok;
        unsigned long v = 0;
        in >> ok >> v;
        return ok == "ok" ? int((v >> bit) & 1u) : -1;
    };
    auto waitOutput = [&](unsigned bit, int want) {
        const auto deadline = Clock::now() + 30s;
        while (output(bit) != want) {
            if (Clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(20ms);
        }
        return true;
    };

    // A contact closed on the I/O board writes the slot's trigger word; opened, it clears it.
    ASSERT_EQ(ctl(*sys, {"sharc-zone", "8", "trigger", "1"}), "ok 0");
    ASSERT_EQ(ctl(*sys, {"io", "set", "inputs", "8"}), "ok");
    EXPECT_TRUE(waitAnswer(*sys, {"sharc-zone", "8", "trigger", "1"}, "ok 1")) << logs();
    EXPECT_EQ(ctl(*sys, {"sharc-zone", "8", "trigger", "0"}), "ok 0") << "only the slot the contact triggers";
    ASSERT_EQ(ctl(*sys, {"io", "set", "inputs", "0"}), "ok");
    EXPECT_TRUE(waitAnswer(*sys, {"sharc-zone", "8", "trigger", "1"}, "ok 0"));

    // The DSP's slot-active flag drives the slot's PRIORITY output.
    ASSERT_EQ(output(2), 0);
    ASSERT_EQ(ctl(*sys, {"sharc-zone", "8", "active", "1", "1"}), "ok 1");
    EXPECT_TRUE(waitOutput(2, 1)) << logs();
    ASSERT_EQ(ctl(*sys, {"sharc-zone", "8", "active", "1", "0"}), "ok 0");
    EXPECT_TRUE(waitOutput(2, 0));

    // The DSP's paging-active word drives the zone's PAGING_VOLUME contact.
    ASSERT_EQ(output(9), 0);
    ASSERT_EQ(ctl(*sys, {"sharc-zone", "5", "paging", "1"}), "ok 1");
    EXPECT_TRUE(waitOutput(9, 1)) << logs();
    ASSERT_EQ(ctl(*sys, {"sharc-zone", "5", "paging", "0"}), "ok 0");
    EXPECT_TRUE(waitOutput(9, 0));
}

} // namespace
