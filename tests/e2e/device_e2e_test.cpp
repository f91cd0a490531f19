// The whole device as `make run` starts it (CommSystem with Options::device):
// vorn-sim, orvex-ipc, vorn-f-app and orvex-communication in their own
// network namespace, driven by a TCP client with text commands. A zone
// volume goes to the simulated DSP, is answered, saved and kept over a
// restart, also when the application is killed while it saves.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "comm_system.hpp"
#include "device_suite.hpp"
#include "command/cmdstr.hpp"
#include "e2e_support.hpp"

using namespace commtest;
namespace fs = std::filesystem;

namespace {

// CRC-32 (reflected 0xEDB88320, start 0xFFFFFFFF, inverted), bit by bit.
uint32_t crc32(const std::string &text) {
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char byte : text) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

TEST(DeviceCrc, KnownAnswer) {
    EXPECT_EQ(crc32("123456789"), 0xCBF43926u);
}

struct Answer {
    std::string line;
    std::string value; // field 4
    bool crcOk = false;
};

// One answer line "#|dst|src|kind^address^command|value|CRC|\r\n"; its CRC-32
// covers everything after the "#" up to and including the "|" before it.
Answer parseAnswer(const std::string &received) {
    Answer a;
    const size_t end = received.find("\r\n");
    if (received.rfind("#|", 0) != 0 || end == std::string::npos)
        return a;
    a.line = received.substr(0, end + 2);
    std::vector<std::string> fields;
    std::stringstream in(a.line.substr(0, end));
    for (std::string f; std::getline(in, f, '|');)
        fields.push_back(f);
    if (fields.size() != 6)
        return a;
    a.value = fields[4];
    const size_t crcAt = a.line.rfind('|', end - 2) + 1;
    char expected[9];
    std::snprintf(expected, sizeof(expected), "%08X", crc32(a.line.substr(1, crcAt - 1)));
    a.crcOk = fields[5] == expected;
    return a;
}

// The start of a long text, for failure messages.
std::string head(const std::string &text) {
    return text.size() <= 600 ? text : text.substr(0, 600) + " ...";
}

std::vector<std::string> words(const std::string &text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string w; in >> w;)
        out.push_back(w);
    return out;
}

// The address and code of a text command's record, as the library parses it.
cmd_record_t recordOf(const std::string &line) {
    cmdstr_msg_t msg{};
    cmdstr_parseGenerated(&msg, line.data(), line.size());
    return msg.cmd;
}

// The tag-1 16-bit value of the record with this address and code in a run
// of records (a settings file), if there is one.
std::optional<int16_t> storedValue(const std::string &file, const cmd_record_t &want) {
    auto u16 = [&](size_t at) { return uint16_t(uint8_t(file[at]) << 8 | uint8_t(file[at + 1])); };
    size_t pos = 0;
    while (pos + 8 <= file.size()) {
        const uint32_t address = uint32_t(u16(pos)) << 16 | u16(pos + 2);
        const uint16_t code = u16(pos + 4), len = u16(pos + 6);
        if (pos + 8 + len > file.size())
            return std::nullopt;
        if (address == want.address && code == want.code) {
            for (size_t p = pos + 8; p + 4 <= pos + 8 + len;) {
                const uint16_t plen = u16(p + 2);
                if (uint8_t(file[p + 1]) == 1 && plen == 2 && p + 6 <= pos + 8 + len)
                    return int16_t(u16(p + 4));
                p += 4 + plen;
            }
        }
        pos += 8 + len;
    }
    return std::nullopt;
}

class DeviceE2E : public DeviceSuite<DeviceE2E> {
protected:
    Answer request(const std::string &line) {
        int fd = tcpConnect();
        if (fd < 0)
            return {};
        sendAll(fd, line);
        const Answer answer = readAnswer(fd);
        close(fd);
        return answer;
    }

    Answer readAnswer(int fd) {
        // The answer is the zone's GET_RSP line; an update the device
        // broadcasts meanwhile (its start-up is paced, on a loaded machine
        // it may still be announcing) can come before it.
        std::string got = readUntil(fd, "GET_RSP^", 60s);
        const size_t rsp = got.find("GET_RSP^");
        const size_t at = rsp == std::string::npos ? 0 : got.rfind("#|", rsp);
        while (rsp != std::string::npos && at != std::string::npos && got.find("\r\n", at) == std::string::npos) {
            const std::string more = readUntil(fd, "\r\n", 60s);
            if (more.empty())
                break;
            got += more;
        }
        return at == std::string::npos ? Answer{} : parseAnswer(got.substr(at));
    }

    // A 32-bit word of a kept DSP block (word 0 holds the type), if the block exists.
    std::optional<int> blockWord(int type, int channel, int stage, size_t word) {
        auto w =
            words(sys->simctl({"sharc-block", std::to_string(type), std::to_string(channel), std::to_string(stage)}));
        if (w.size() < 77 || w[0] != "ok")
            return std::nullopt;
        return std::stoi(w[1 + word]);
    }

    fs::path settings(const char *name) const { return fs::path(sys->root()) / "mnt/settings" / name; }

    // Restarts the application and waits until it answers again.
};

TEST_F(DeviceE2E, ZoneVolumeReachesTheDspIsSavedOnStopAndKeptOverARestart) {
    ASSERT_EQ(request(deviceGetLine()).value, "-90.00"); // the default: a first start
    // The interface carries the board MCU's MAC: no address change, no reboot.
    const std::string commands = e2e::readFile(fs::path(sys->root()) / "var/log/commands.log");
    EXPECT_EQ(commands.find("reboot"), std::string::npos) << commands;
    EXPECT_EQ(commands.find("address"), std::string::npos) << commands;
    EXPECT_NE(e2e::readFile(fs::path(sys->root()) / "var/volatile/orvexid.json").find("\"device\": \"vorn-f\""),
              std::string::npos);

    // The zone volume goes in whole decibels (step 100): the text SET is
    // answered with the stored value, which the DSP's volume block (type 12)
    // holds in word 2 (bytes 8 to 11).
    const Answer set = request(deviceSetLine("-12"));
    EXPECT_NE(set.line.find("GET_RSP^ZONE>1>VOLUME>1^VOLUME"), std::string::npos) << set.line;
    EXPECT_EQ(set.value, "-12.00") << set.line;
    EXPECT_TRUE(set.crcOk) << set.line;
    EXPECT_EQ(blockWord(12, 1, 1, 2), -1200) << sys->simctl({"sharc-block", "12", "1", "1"});

    // -12.5 dB is off the step: refused, and a refused text SET is not
    // answered, so the first line back is the GET's, with the value unchanged.
    int fd = tcpConnect();
    ASSERT_GE(fd, 0);
    sendAll(fd, deviceSetLine("-12.5") + deviceGetLine());
    const Answer get = readAnswer(fd);
    close(fd);
    EXPECT_NE(get.line.find("GET_RSP^ZONE>1>VOLUME>1^VOLUME"), std::string::npos) << get.line;
    EXPECT_EQ(get.value, "-12.00") << get.line;
    EXPECT_TRUE(get.crcOk) << get.line;
    EXPECT_EQ(blockWord(12, 1, 1, 2), -1200);

    // SIGTERM: the exit handler disables the output stages, mutes the DACs,
    // halts both cores and saves at once (long before the save deadline).
    sys->simctl({"sharc-log", "mark"});
    ASSERT_EQ(sys->stopApp(SIGTERM, 30s), 0) << logs();
    const std::string log = sys->appLog();
    EXPECT_NE(log.find("start exit handler"), std::string::npos) << log;
    EXPECT_NE(log.find("end exit handler"), std::string::npos) << log;
    // Every output stage was disabled: the DSP took the request, or it did
    // not answer within the 4 ms and the handler said so. The late answer
    // then lands while the handler waits for the next channel, which takes
    // it for its own: that channel may be missing too. The log writes ten
    // such lines a second in full and counts the rest ("... repeated N
    // times", written at the latest when the application ends), so each
    // counted time-out stands for up to two channels it does not name.
    std::set<int> disabled;
    std::stringstream entries(sys->simctl({"sharc-log", "since"}));
    std::string ok, count;
    entries >> ok >> count;
    for (std::string entry; std::getline(entries, entry, ';');) {
        auto w = words(entry);
        if (w.size() >= 2)
            disabled.insert(std::stoi(w[1]));
    }
    auto late = [&](int channel) {
        return log.find("output stage disable chan " + std::to_string(channel) + " ") != std::string::npos;
    };
    size_t counted = 0;
    const std::string repeated = "output stage disable chan ";
    for (size_t at = log.find(repeated); at != std::string::npos; at = log.find(repeated, at + 1)) {
        const std::string line = log.substr(at, log.find('\n', at) - at);
        const size_t times = line.find(" repeated ");
        if (times != std::string::npos)
            counted += std::stoul(line.substr(times + 10));
    }
    std::vector<int> unnamed;
    for (int channel = 93; channel <= 180; ++channel)
        if (!disabled.count(channel) && !late(channel) && !late(channel - 1))
            unnamed.push_back(channel);
    EXPECT_LE(unnamed.size(), 2 * counted) << "output stages not disabled, " << unnamed.size() << " of them beyond "
                                           << counted << " counted time-outs; the first "
                                           << (unnamed.empty() ? 0 : unnamed.front()) << "\n"
                                           << log;
    for (int dac = 0; dac < 8; ++dac) {
        auto w = words(sys->simctl({"dac", std::to_string(dac), "reg", "0", "3"}));
        ASSERT_EQ(w.size(), 2u) << sys->simctl({"dac", std::to_string(dac), "reg", "0", "3"});
        EXPECT_EQ(std::stoul(w[1], nullptr, 0), 0x11u) << "DAC " << dac;
    }
    for (const char *word : {"52", "5240"})
        EXPECT_EQ(words(sys->simctl({"sharc-word", word})).back(), "7") << "command word at " << word;
    const cmd_record_t volume = recordOf(deviceGetLine());
    EXPECT_EQ(storedValue(e2e::readFile(settings("vorn.sav")), volume), -1200);

    // A new start replays the file and the refresh writes the block again.
    sys->simctl({"sharc-log", "mark"});
    restartApp();
    const Answer after = request(deviceGetLine());
    EXPECT_EQ(after.value, "-12.00") << after.line;
    EXPECT_TRUE(after.crcOk) << after.line;
    const std::string refreshed = sys->simctl({"sharc-log", "since", "2", "1"});
    EXPECT_NE(refreshed.find("12 1 1 -1200;"), std::string::npos) << head(refreshed);
}

TEST_F(DeviceE2E, UpdateRequestNeedsABinaryClientAndGoesToTheMonitor) {
    const fs::path manual = fs::path(sys->root()) / "var/volatile/orvex-monitor/manual/update";
    std::error_code ec;
    fs::remove(manual, ec);
    auto status = [] {
        return e2e::cmdtoolSend(
            {"--kind", "GET_REQ", "--replies", "1", "--wait", "60000", "VORN_F>1", "0x00000000", "UPDATE_STATUS"});
    };
    const std::string before = status();
    ASSERT_NE(before.find("GET_RSP"), std::string::npos) << before;
    EXPECT_NE(before.find("UPDATE_STATUS 1:hex=00 "), std::string::npos) << before;

    // A text command carries level 10: nothing is written. Its answer (if
    // any) comes before the GET's.
    int fd = tcpConnect();
    ASSERT_GE(fd, 0);
    sendAll(fd, "#|VORN_F>1|CLIENT|SET_REQ^NONE>1^UPDATE_REQUEST_DIRECT|fw/vorn-1.6.0.json|U|\r\n");
    sendAll(fd, deviceGetLine());
    EXPECT_NE(readUntil(fd, "VOLUME|", 60s).find("VOLUME|"), std::string::npos);
    close(fd);
    // A binary client at level 10 is refused for its level.
    const std::string low = e2e::cmdtoolSend({"--level", "10", "--replies", "1", "--wait", "60000", "VORN_F>1",
                                              "0x00000000", "UPDATE_REQUEST_DIRECT", "1:text=fw/vorn-1.6.0.json"});
    EXPECT_NE(low.find("SET_NAK"), std::string::npos) << low;
    EXPECT_FALSE(fs::exists(manual));
    EXPECT_NE(status().find("UPDATE_STATUS 1:hex=00 "), std::string::npos);

    // Level 40: the text goes unchanged into the monitor's request entry.
    const std::string set = e2e::cmdtoolSend({"--level", "40", "--replies", "1", "--wait", "60000", "VORN_F>1",
                                              "0x00000000", "UPDATE_REQUEST_DIRECT", "1:text=fw/vorn-1.6.0.json"});
    EXPECT_EQ(set.find("SET_NAK"), std::string::npos) << set << logs();
    EXPECT_EQ(e2e::readFile(manual), "fw/vorn-1.6.0.json");
    const std::string after = status();
    EXPECT_NE(after.find("UPDATE_STATUS 1:hex=04 "), std::string::npos) << after;
    EXPECT_TRUE(sys->waitForAppLog("requesting install of update at: fw/vorn-1.6.0.json", 60s));

    // A path the monitor would not fetch is refused at once.
    fs::remove(manual, ec);
    const std::string bad = e2e::cmdtoolSend({"--level", "40", "--replies", "1", "--wait", "60000", "VORN_F>1",
                                              "0x00000000", "UPDATE_REQUEST_DIRECT", "1:text=../../etc/passwd"});
    EXPECT_NE(bad.find("SET_NAK"), std::string::npos) << bad;
    EXPECT_FALSE(fs::exists(manual));
}

TEST_F(DeviceE2E, KillDuringTheDeadlineSaveKeepsTheOldOrTheNewValue) {
    const cmd_record_t volume = recordOf(deviceGetLine());
    ASSERT_EQ(request(deviceSetLine("-14")).value, "-14.00");
    // Saved after the deadline (3 s after the change).
    auto deadline = Clock::now() + 20s;
    while (storedValue(e2e::readFile(settings("vorn.sav")), volume) != -1400 && Clock::now() < deadline)
        std::this_thread::sleep_for(50ms);
    ASSERT_EQ(storedValue(e2e::readFile(settings("vorn.sav")), volume), -1400) << logs();

    std::string previous = "-14.00";
    // The kill lands at the first file event of the save: its temporary file
    // is created, vorn.sav not yet replaced. (The save's later moments are
    // covered by the settings file's own crash test, a thousand rounds.)
    const int killAt[] = {1};
    for (size_t round = 0; round < std::size(killAt); ++round) {
        SCOPED_TRACE("kill at file event " + std::to_string(killAt[round]));
        const std::string value = std::to_string(-20 - int(round)) + ".00";
        e2e::SaveWatch watch(settings(""));
        ASSERT_EQ(request(deviceSetLine(value)).value, value);
        const bool inSave = watch.waitEvents(killAt[round], 20s);
        EXPECT_EQ(sys->stopApp(SIGKILL, 10s), 128 + SIGKILL);
        EXPECT_TRUE(inSave) << "no save seen";
        restartApp();
        const Answer after = request(deviceGetLine());
        EXPECT_TRUE(after.value == previous || after.value == value)
            << "after the kill: " << after.line << " (old " << previous << ", new " << value << ")\n"
            << logs();
        previous = after.value;
    }
}

} // namespace
