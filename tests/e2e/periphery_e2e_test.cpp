// The device's periphery on the whole device as `make run` starts it
// (CommSystem with Options::device): a snapshot file applied on a client's
// text request reaches the simulated DSP and drives an I/O-board output once;
// a time-server change over binary TCP writes chrony's configuration under
// the root, restarts the daemon through the recording stand-ins and has the
// device probe the new server. Bad requests are refused and change nothing.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <thread>

#include "CmdTool.hpp"
#include "comm_system.hpp"
#include "command/cmd_helpers.hpp"
#include "command/cmdstr.hpp"
#include "device_suite.hpp"
#include "e2e_support.hpp"

using namespace commtest;
namespace fs = std::filesystem;

namespace {

constexpr uint32_t kVornF = 0x01160401;
constexpr uint32_t kClient = 0x00021000;
// Result status of a refused record as the answer carries it.
constexpr uint16_t kStatusNotFound = 404;    // a file that cannot be opened
constexpr uint16_t kStatusUnsupported = 501; // not a snapshot file
constexpr uint16_t kStatusInvalid = 416;     // a value outside its limits
constexpr uint16_t kStatusAccess = 401;      // the requester's level is too low
constexpr uint16_t kTimeserverLevel = 40;    // what a binary client of this test carries
constexpr const char *kSnapshots = "mnt/data/public/settings/snapshots";

void writeFile(const fs::path &path, const std::string &text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

std::vector<std::string> lines(const std::string &text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

// The record a text line stands for, value included, as the device parses it.
cmd_record_t recordOf(const std::string &line) {
    auto msg = std::make_unique<cmdstr_msg_t>();
    cmdstr_parseGenerated(msg.get(), line.data(), line.size());
    return msg->cmd;
}

std::string textLine(const std::string &kind, const std::string &what, const std::string &value) {
    return "#|VORN_F>1|CLIENT|" + kind + "^" + what + "|" + value + "|U|\r\n";
}

// A snapshot file: magic "O_S", version 1, a 16-byte header, the records.
std::string snapshotFile(const std::vector<cmd_record_t> &records) {
    std::string out("O_S\x01\x00\x10", 6);
    out.resize(16, '\0');
    const cmdtool::Bytes body = cmdtool::recordsToBytes(records);
    return out + std::string(body.begin(), body.end());
}

cmd_record_t u8Record(cmd_record_t record, uint8_t value) {
    record.paramListLen = 0;
    cmd_listAddU8(record.paramList, &record.paramListLen, 1, value);
    return record;
}

// An answer to a binary request: its kind and its first record.
struct Reply {
    uint8_t kind = 0xFF;
    cmd_record_t record{};
};

// The tag's parameter of a record, as bytes.
std::string param(const cmd_record_t &record, uint8_t tag) {
    for (uint32_t at = 0; at + 4 <= record.paramListLen;) {
        const uint8_t *p = record.paramList + at;
        const uint16_t len = cmd_getBe16(p + 2);
        if (at + 4 + len > record.paramListLen)
            break;
        if (p[1] == tag)
            return std::string(reinterpret_cast<const char *>(p + 4), len);
        at += 4 + len;
    }
    return {};
}

uint16_t status(const Reply &reply) {
    const std::string s = param(reply.record, 1);
    return s.size() == 2 ? uint16_t(uint8_t(s[0]) << 8 | uint8_t(s[1])) : 0;
}

class Periphery : public DeviceSuite<Periphery> {
protected:
    fs::path root() const { return sys->root(); }
    std::string commands() const { return e2e::readFile(root() / "var/log/commands.log"); }
    // The recorded commands after the first `from` lines that concern chrony.
    std::vector<std::string> chronyCommands(size_t from) const {
        std::vector<std::string> out;
        const std::vector<std::string> all = lines(commands());
        for (size_t i = from; i < all.size(); ++i)
            if (all[i].find("chrony") != std::string::npos)
                out.push_back(all[i]);
        return out;
    }

    // A text request; the first answer line, empty when none came (a
    // refused text SET is not answered).
    std::string text(const std::string &line, std::chrono::milliseconds wait = 60s) {
        const int fd = tcpConnect();
        if (fd < 0)
            return {};
        sendAll(fd, line);
        std::string got = readTextLine(fd, wait);
        close(fd);
        return got;
    }

    // A binary request of one record at the given level; the answer of its
    // number (SET_ACK, SET_NAK, GET_RSP or GET_NAK), if one came.
    std::optional<Reply> binary(uint8_t kind, const cmd_record_t &record, uint16_t level) {
        static uint16_t s_number = 100;
        const uint16_t number = ++s_number;
        cmdtool::Bytes msg;
        std::string error;
        if (!cmdtool::buildRequest(kind, level, kVornF, 1, kClient, 0, {record}, &msg, &error))
            return std::nullopt;
        cmd_putBe16(msg.data() + 14, cmd_msgFlags(kind, number));
        const int fd = tcpConnect();
        if (fd < 0)
            return std::nullopt;
        sendAll(fd, std::string("\x02\x00\x00\x00", 4) + std::string(msg.begin(), msg.end()));
        std::string got;
        std::optional<Reply> reply;
        for (auto deadline = Clock::now() + 20s; !reply && Clock::now() < deadline;) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 200) > 0) {
                char buf[4096];
                const ssize_t n = recv(fd, buf, sizeof buf, 0);
                if (n <= 0)
                    break;
                got.append(buf, size_t(n));
            }
            reply = findReply(got, number);
        }
        close(fd);
        return reply;
    }

    // An answer of this number in the received frames: the idc head
    // 02 00 00 00, the 16-byte header from the device, and a whole first
    // record when the answer has one.
    static std::optional<Reply> findReply(const std::string &got, uint16_t number) {
        const auto *b = reinterpret_cast<const uint8_t *>(got.data());
        for (size_t at = 0; at + 20 <= got.size(); ++at) {
            if (got.compare(at, 4, std::string("\x02\x00\x00\x00", 4)) != 0 || cmd_getBe32(b + at + 10) != kVornF)
                continue;
            const uint16_t flags = cmd_getBe16(b + at + 18);
            const uint8_t kind = cmd_msgKind(flags);
            if (cmd_msgNumber(flags) != number || (kind != eCmd_msgKind_SET_ACK && kind != eCmd_msgKind_SET_NAK &&
                                                   kind != eCmd_msgKind_GET_RSP && kind != eCmd_msgKind_GET_NAK))
                continue;
            Reply reply;
            reply.kind = kind;
            if (kind == eCmd_msgKind_SET_ACK)
                return reply;
            const size_t rec = at + 20;
            if (rec + 8 > got.size())
                return std::nullopt;
            const uint16_t len = cmd_getBe16(b + rec + 6);
            if (rec + 8 + len > got.size())
                return std::nullopt;
            reply.record.address = cmd_getBe32(b + rec);
            reply.record.code = cmd_getBe16(b + rec + 4);
            reply.record.paramListLen = len;
            std::memcpy(reply.record.paramList, b + rec + 8, len);
            return reply;
        }
        return std::nullopt;
    }

    std::string simWord(const std::vector<std::string> &request) {
        std::istringstream in(sys->simctl(request));
        std::string ok, value;
        in >> ok >> value;
        return ok == "ok" ? value : "";
    }
    // Word 2 of a zone's volume block (type 12, stage 1) in the DSP.
    std::string dspVolume(int channel) {
        std::istringstream in(sys->simctl({"sharc-block", "12", std::to_string(channel), "1"}));
        std::string word;
        for (int i = 0; i < 4 && in >> word; ++i) {
        }
        return word;
    }
    // Output-set frames (command 0x51) the I/O board received since its log was cleared.
    size_t outputFrames() { return e2e::countOf(sys->simctl({"io", "log"}), "cmd 51 "); }

    bool waitFor(const std::function<bool()> &condition, std::chrono::seconds limit) {
        return e2e::waitUntil(condition, limit, 50ms);
    }
};

TEST_F(Periphery, TextSnapshotSetsTheDspAndDrivesTheOutputOnceAfterTheReplay) {
    // GPIO channel 3 becomes an output (level 40, a binary client); channel 6 stays an input.
    const cmd_record_t direction3 = recordOf(textLine("GET_REQ", "GPIO>3^GPIO_DIRECTION", ""));
    const cmd_record_t direction6 = recordOf(textLine("GET_REQ", "GPIO>6^GPIO_DIRECTION", ""));
    auto set = binary(eCmd_msgKind_SET_REQ, u8Record(direction3, 1), 40);
    ASSERT_TRUE(set && set->kind == eCmd_msgKind_SET_ACK) << logs();
    const unsigned long directions = std::stoul(simWord({"io", "get", "direction"}));
    ASSERT_EQ(directions & 0x24u, 0x04u);

    // The file switches the output off and on around a zone volume, and
    // turns channel 6 into an output, which needs level 40: a text request
    // (level 10) gets the volume and the output, not the direction.
    const std::string zone = "ZONE>3>VOLUME>1^VOLUME";
    ASSERT_NE(text(textLine("GET_REQ", zone, "")).find("|-90.00|"), std::string::npos) << logs();
    const std::vector<cmd_record_t> records = {
        recordOf(textLine("SET_REQ", "GPIO>3>GPO_TRIGGER>1^GPO_ENABLE", "FALSE")),
        recordOf(textLine("SET_REQ", zone, "-12")),
        u8Record(direction6, 1),
        recordOf(textLine("SET_REQ", "GPIO>3>GPO_TRIGGER>1^GPO_ENABLE", "TRUE")),
    };
    writeFile(root() / kSnapshots / "evening/scene.snapshot", snapshotFile(records));
    const size_t applied = e2e::countOf(sys->appLog(), "Apply snapshot done");
    ASSERT_EQ(sys->simctl({"io", "log", "clear"}), "ok\n");

    const std::string name = "settings/snapshots/evening/scene.snapshot";
    const std::string answer = text(textLine("SET_REQ", "NONE>1^APPLY_SNAPSHOT", name));
    EXPECT_NE(answer.find("APPLY_SNAPSHOT|" + name + "|"), std::string::npos) << answer << logs();
    ASSERT_TRUE(waitFor([&] { return e2e::countOf(sys->appLog(), "Apply snapshot done") > applied; }, 120s)) << logs();

    EXPECT_EQ(dspVolume(3), "-1200") << sys->simctl({"sharc-block", "12", "3", "1"});
    EXPECT_NE(text(textLine("GET_REQ", zone, "")).find("|-12.00|"), std::string::npos);
    // Held back twice during the replay, driven once after it, and on.
    EXPECT_EQ(outputFrames(), 1u) << sys->simctl({"io", "log"});
    EXPECT_EQ(std::stoul(simWord({"io", "get", "output"})) & 0x04u, 0x04u);
    EXPECT_EQ(std::stoul(simWord({"io", "get", "direction"})) & 0x20u, 0u) << "a level-40 record applied at level 10";
    char skipped[96];
    std::snprintf(skipped, sizeof skipped, "GPIO_DIRECTION (0x%08X) not executed ==> static access",
                  direction6.address);
    EXPECT_NE(sys->appLog().find(skipped), std::string::npos) << "the skipped record is logged\n" << logs();
}

TEST_F(Periphery, SnapshotsOutsideTheDataFolderOrUnusableAreRefusedAndApplyNothing) {
    // A valid snapshot that would set zone 4, kept outside the data folder.
    const std::string zone = "ZONE>4>VOLUME>1^VOLUME";
    const std::string before = text(textLine("GET_REQ", zone, ""));
    ASSERT_NE(before.find("GET_RSP"), std::string::npos) << logs();
    const std::string valid = snapshotFile({recordOf(textLine("SET_REQ", zone, "-6"))});
    writeFile(root() / "mnt/settings/outside.snapshot", valid);
    const fs::path snapshots = root() / kSnapshots;
    writeFile(snapshots / "plain.snapshot", "just some text, not a snapshot");
    writeFile(snapshots / "empty.snapshot", snapshotFile({}));
    std::string lying = valid;
    lying[4] = 0x40; // a header longer than the file
    writeFile(snapshots / "lying.snapshot", lying);
    fs::remove(snapshots / "link.snapshot");
    fs::create_symlink(root() / "mnt/settings/outside.snapshot", snapshots / "link.snapshot");
    const cmd_record_t apply = recordOf(textLine("GET_REQ", "NONE>1^APPLY_SNAPSHOT", ""));
    const size_t started = e2e::countOf(sys->appLog(), "Apply snapshot");

    struct Case {
        std::string name;
        uint8_t kind;
        uint16_t status;
    };
    const Case cases[] = {
        {"../../settings/outside.snapshot", eCmd_msgKind_SET_NAK, kStatusNotFound},
        {"settings/../../../settings/outside.snapshot", eCmd_msgKind_SET_NAK, kStatusNotFound},
        {"../../../etc/planted/x.snapshot", eCmd_msgKind_SET_NAK, kStatusNotFound},
        {"/mnt/settings/outside.snapshot", eCmd_msgKind_SET_NAK, kStatusNotFound},
        {"settings/snapshots/link.snapshot", eCmd_msgKind_SET_NAK, kStatusNotFound},
        {"settings/snapshots/\x01hidden.snapshot", eCmd_msgKind_SET_NAK, kStatusNotFound},
        {"settings/snapshots/missing.snapshot", eCmd_msgKind_SET_NAK, kStatusNotFound},
        {"settings/snapshots/plain.snapshot", eCmd_msgKind_SET_NAK, kStatusUnsupported},
        // A header without records, or claiming more than the file holds:
        // answered, nothing started.
        {"settings/snapshots/empty.snapshot", eCmd_msgKind_SET_ACK, 0},
        {"settings/snapshots/lying.snapshot", eCmd_msgKind_SET_ACK, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        cmd_record_t record = apply;
        record.paramListLen = 0;
        cmd_listAddString(record.paramList, &record.paramListLen, c.name.c_str(), 255);
        const auto reply = binary(eCmd_msgKind_SET_REQ, record, 40);
        ASSERT_TRUE(reply) << logs();
        EXPECT_EQ(reply->kind, c.kind);
        if (c.kind == eCmd_msgKind_SET_NAK) {
            EXPECT_EQ(status(*reply), c.status);
        }
    }
    // The same traversal as a text request: not answered.
    EXPECT_EQ(text(textLine("SET_REQ", "NONE>1^APPLY_SNAPSHOT", "../../settings/outside.snapshot"), 2s), "");

    // A snapshot applied after them marks their turn: a replay starts only
    // once the one before has ended, so one of theirs would have run first.
    writeFile(snapshots / "marker.snapshot",
              snapshotFile({recordOf(textLine("SET_REQ", "ZONE>5>VOLUME>1^VOLUME", "-6"))}));
    const size_t done = e2e::countOf(sys->appLog(), "Apply snapshot done");
    cmd_record_t marker = apply;
    marker.paramListLen = 0;
    cmd_listAddString(marker.paramList, &marker.paramListLen, "settings/snapshots/marker.snapshot", 255);
    const auto applied = binary(eCmd_msgKind_SET_REQ, marker, 40);
    ASSERT_TRUE(applied && applied->kind == eCmd_msgKind_SET_ACK) << logs();
    ASSERT_TRUE(waitFor([&] { return e2e::countOf(sys->appLog(), "Apply snapshot done") > done; }, 120s)) << logs();

    EXPECT_FALSE(fs::exists(root() / "etc/planted")) << "a folder created outside the data folder";
    // "Apply snapshot" and "Apply snapshot done" of the marker alone.
    EXPECT_EQ(e2e::countOf(sys->appLog(), "Apply snapshot"), started + 2) << logs();
    EXPECT_EQ(text(textLine("GET_REQ", zone, "")), before);
}

// A test NTP server on the device's own network: receives the device's
// probes on UDP port 123 and answers them as a server.
class NtpResponder {
public:
    NtpResponder() : m_fd(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(123);
        inet_pton(AF_INET, kServiceIp, &a.sin_addr);
        m_bound = bind(m_fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
    }
    ~NtpResponder() { close(m_fd); }
    bool bound() const { return m_bound; }
    // Waits for one client request and answers it; the request's bytes.
    std::string answerOne(std::chrono::seconds limit) {
        pollfd p{m_fd, POLLIN, 0};
        if (poll(&p, 1, int(std::chrono::milliseconds(limit).count())) <= 0)
            return {};
        uint8_t buf[512];
        sockaddr_in from{};
        socklen_t fromLen = sizeof from;
        const ssize_t n = recvfrom(m_fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr *>(&from), &fromLen);
        if (n <= 0)
            return {};
        uint8_t answer[48] = {};
        answer[0] = 0x1C; // version 3, mode 4 (server)
        answer[1] = 2;    // stratum
        sendto(m_fd, answer, sizeof answer, 0, reinterpret_cast<sockaddr *>(&from), fromLen);
        return std::string(reinterpret_cast<char *>(buf), size_t(n));
    }

private:
    int m_fd;
    bool m_bound = false;
};

TEST_F(Periphery, BinaryTimeserverSetWritesChronyRestartsItAndProbesTheServer) {
    NtpResponder ntp;
    ASSERT_TRUE(ntp.bound());
    // TIMESERVER (device group, address 0): mode, server text, zone text.
    auto timeserver = [](const std::string &server, const std::string &zone) {
        std::vector<cmd_record_t> parsed;
        std::string error;
        EXPECT_TRUE(
            cmdtool::parseRecords({"0", "TIMESERVER", "1:u8=0", "2:text=" + server, "3:text=" + zone}, &parsed, &error))
            << error;
        return parsed.empty() ? cmd_record_t{} : parsed[0];
    };
    const cmd_record_t get = recordOf(textLine("GET_REQ", "NONE>1^TIMESERVER", ""));
    const fs::path conf = root() / "etc/chrony.conf";
    const size_t lineCount = lines(commands()).size();

    const auto set = binary(eCmd_msgKind_SET_REQ, timeserver(kServiceIp, "Europe/Paris"), kTimeserverLevel);
    ASSERT_TRUE(set) << logs();
    ASSERT_EQ(set->kind, eCmd_msgKind_SET_ACK) << "status " << status(*set) << "\n" << logs();

    // chrony.conf under the root (the start-up wrote it with the default
    // pool): every earlier server or pool line commented out, the new
    // server the only live one, with the options of an address; no
    // temporary file left beside it.
    const std::string written = e2e::readFile(conf);
    std::vector<std::string> live;
    for (const std::string &line : lines(written))
        if (line.rfind("server", 0) == 0 || line.rfind("pool", 0) == 0)
            live.push_back(line);
    EXPECT_EQ(live, std::vector<std::string>{"server " + std::string(kServiceIp) + " iburst minpoll 2 prefer"})
        << written;
    EXPECT_NE(written.find("\nlogdir /var/log/chrony\n"), std::string::npos) << written;
    for (const auto &entry : fs::directory_iterator(root() / "etc"))
        EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
    // The zone link points into the zoneinfo below the root.
    std::error_code ec;
    EXPECT_EQ(fs::read_symlink(root() / "etc/localtime", ec), root() / "usr/share/zoneinfo/Europe/Paris");
    // The daemon restarted through the stand-ins: its pids asked for (none
    // here), a new one started.
    EXPECT_EQ(chronyCommands(lineCount), (std::vector<std::string>{"pidof chronyd", "chronyd"})) << commands();

    // The change forces a probe of the new server; answered, the device
    // counts it reachable and says so in TIME (tag 2).
    const std::string probe = ntp.answerOne(120s);
    ASSERT_EQ(probe.size(), 48u) << logs();
    EXPECT_EQ(uint8_t(probe[0]) & 0x07, 3) << "client mode";
    const cmd_record_t time = recordOf(textLine("GET_REQ", "NONE>1^TIME", ""));
    std::string reachable;
    EXPECT_TRUE(waitFor(
        [&] {
            auto r = binary(eCmd_msgKind_GET_REQ, time, kTimeserverLevel);
            reachable = r && r->kind == eCmd_msgKind_GET_RSP ? param(r->record, 2) : "no answer";
            return reachable == std::string(1, '\x01');
        },
        60s))
        << "TIME tag 2: " << cmdtool::toHex(cmdtool::Bytes(reachable.begin(), reachable.end()));

    // Refused: texts outside the limits (no shell text, no path as a zone,
    // no empty server) and a requester below level 40. chrony.conf, the zone
    // link, the stored value and the commands stay as they are.
    struct Case {
        std::string server, zone;
        uint16_t level, status;
    };
    const Case cases[] = {
        {"pool.ntp.org;reboot", "Europe/Paris", kTimeserverLevel, kStatusInvalid},
        {"$(reboot)", "Europe/Paris", kTimeserverLevel, kStatusInvalid},
        {"", "Europe/Paris", kTimeserverLevel, kStatusInvalid},
        {"10.77.0.9", "Mars/Olympus", kTimeserverLevel, kStatusInvalid},
        {"10.77.0.9", "../../../etc/passwd", kTimeserverLevel, kStatusInvalid},
        {"10.77.0.9", "Europe/London", 10, kStatusAccess},
    };
    const size_t commandLines = lines(commands()).size();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.server + " / " + c.zone + " at level " + std::to_string(c.level));
        const auto reply = binary(eCmd_msgKind_SET_REQ, timeserver(c.server, c.zone), c.level);
        ASSERT_TRUE(reply) << logs();
        EXPECT_EQ(reply->kind, eCmd_msgKind_SET_NAK);
        EXPECT_EQ(status(*reply), c.status);
    }
    EXPECT_EQ(e2e::readFile(conf), written);
    EXPECT_EQ(fs::read_symlink(root() / "etc/localtime", ec), root() / "usr/share/zoneinfo/Europe/Paris");
    EXPECT_EQ(chronyCommands(commandLines), std::vector<std::string>{}) << commands();
    const auto stored = binary(eCmd_msgKind_GET_REQ, get, kTimeserverLevel);
    ASSERT_TRUE(stored && stored->kind == eCmd_msgKind_GET_RSP);
    EXPECT_EQ(param(stored->record, 2), std::string(kServiceIp) + '\0');
    EXPECT_EQ(param(stored->record, 3).substr(0, 12), "Europe/Paris");
}

} // namespace
