// The whole Vorn U device as `make run MODEL=U` starts it (CommSystem with
// Options::model U): vorn-sim as a Vorn U board, orvex-ipc, vorn-u-app and
// orvex-communication, driven by TCP clients with text commands and by a
// binary client of the hub.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <future>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "comm_system.hpp"
#include "device_suite.hpp"
#include "e2e_support.hpp"

using namespace commtest;
namespace fs = std::filesystem;

namespace {

std::vector<std::string> words(const std::string &text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string w; in >> w;)
        out.push_back(w);
    return out;
}

// A text line to the device VORN_U>1.
std::string line(const std::string &kind, const std::string &address, const std::string &command,
                 const std::string &value = "") {
    return "#|VORN_U>1|CLIENT|" + kind + "^" + address + "^" + command + "|" + value + "|U|\r\n";
}

class DeviceUE2E : public DeviceSuite<DeviceUE2E> {
public:
    static CommSystem::Options deviceOptions() { return {.device = true, .model = CommSystem::Options::Model::U}; }

protected:
    // The first answer line to the lines sent on one connection ("" when none came).
    std::string ask(const std::string &lines, std::chrono::milliseconds timeout = 60s) {
        int fd = tcpConnect();
        if (fd < 0)
            return {};
        sendAll(fd, lines);
        const std::string answer = readTextLine(fd, timeout);
        close(fd);
        return answer;
    }

    // The value field of an answer line.
    static std::string valueOf(const std::string &answer) {
        std::vector<std::string> fields;
        std::stringstream in(answer);
        for (std::string f; std::getline(in, f, '|');)
            fields.push_back(f);
        return fields.size() > 4 ? fields[4] : "";
    }

    std::optional<int> blockWord(int type, int channel, int stage, size_t word) {
        auto w =
            words(sys->simctl({"sharc-block", std::to_string(type), std::to_string(channel), std::to_string(stage)}));
        if (w.size() < 77 || w[0] != "ok")
            return std::nullopt;
        return std::stoi(w[1 + word]);
    }
};

TEST_F(DeviceUE2E, ZoneVolumeReachesTheDspAndIsKeptOverARestart) {
    EXPECT_NE(e2e::readFile(fs::path(sys->root()) / "var/volatile/orvexid.json").find("\"device\": \"vorn-u\""),
              std::string::npos);
    EXPECT_EQ(e2e::readFile(fs::path(sys->root()) / "tmp/dev_type"), "eVORNMCU_Type_U");

    const std::string set = ask(deviceSetLine("-12", 1, "VORN_U"));
    EXPECT_NE(set.find("GET_RSP^ZONE>1>VOLUME>1^VOLUME"), std::string::npos) << set;
    EXPECT_EQ(valueOf(set), "-12.00") << set;
    EXPECT_EQ(blockWord(12, 1, 1, 2), -1200) << sys->simctl({"sharc-block", "12", "1", "1"});

    ASSERT_EQ(sys->stopApp(SIGTERM, 30s), 0) << logs();
    EXPECT_NE(sys->appLog().find("end exit handler"), std::string::npos);
    restartApp();
    const std::string after = ask(deviceGetLine(1, "VORN_U"));
    EXPECT_EQ(valueOf(after), "-12.00") << after;
    EXPECT_EQ(blockWord(12, 1, 1, 2), -1200);
}

// Model U has twelve line inputs: the twelfth answers, a thirteenth does not
// exist (no answer; the GET after it is the first line back).
TEST_F(DeviceUE2E, TwelveLineInputs) {
    const std::string twelve = ask(line("GET_REQ", "INPUT_LINE>12>VOLUME>1", "VOLUME"));
    EXPECT_NE(twelve.find("GET_RSP^INPUT_LINE>12>VOLUME>1^VOLUME"), std::string::npos) << twelve;
    const std::string thirteen = ask(line("GET_REQ", "INPUT_LINE>13>VOLUME>1", "VOLUME") + deviceGetLine(1, "VORN_U"));
    EXPECT_NE(thirteen.find("GET_RSP^ZONE>1>VOLUME>1^VOLUME"), std::string::npos) << thirteen;

    // The same channel's name over the hub, as a binary client asks.
    const std::string name =
        e2e::cmdtoolSend({"--kind", "GET_REQ", "--replies", "1", "--wait", "60000", "VORN_U>1", "0x4400000B", "NAME"});
    EXPECT_NE(name.find("GET_RSP"), std::string::npos) << name;
    EXPECT_NE(name.find("1:hex=4C696E6520496E313200 "), std::string::npos) << name; // "Line In12"
}

// "ALL_GPIO" names the twelve GPOs: one answer line with twelve values, and
// the I/O board's outputs 12 to 23 switched.
TEST_F(DeviceUE2E, AllGpioSetsTheTwelveGpos) {
    std::string ones = "TRUE";
    for (int i = 1; i < 12; ++i)
        ones += "^TRUE";
    const std::string answer = ask(line("SET_REQ", "ALL_GPIO", "GPO_ENABLE", ones));
    EXPECT_NE(answer.find("GET_RSP^ALL_GPIO^GPO_ENABLE"), std::string::npos) << answer;
    EXPECT_EQ(valueOf(answer), ones) << answer;
    EXPECT_TRUE(e2e::waitUntil([&] { return sys->simValue("io get output") == std::to_string(0x00FFF000); }, 60s))
        << sys->simValue("io get output") << "\n"
        << answer << "\n"
        << logs();

    ask(line("SET_REQ", "ALL_GPIO", "GPO_ENABLE",
             "FALSE^FALSE^FALSE^FALSE^FALSE^FALSE^FALSE^FALSE^FALSE^FALSE^FALSE^FALSE"));
    EXPECT_TRUE(e2e::waitUntil([&] { return sys->simValue("io get output") == "0"; }, 60s))
        << sys->simValue("io get output");

    // Thirteen values for twelve GPOs: the twelve are set and answered, the
    // thirteenth names nothing.
    const std::string thirteen = ask(line("SET_REQ", "ALL_GPIO", "GPO_ENABLE", ones + "^TRUE"));
    EXPECT_EQ(valueOf(thirteen), ones) << thirteen;
    EXPECT_TRUE(e2e::waitUntil([&] { return sys->simValue("io get output") == std::to_string(0x00FFF000); }, 60s));
    ask(line("SET_REQ", "ALL_GPIO", "GPO_ENABLE",
             "FALSE^FALSE^FALSE^FALSE^FALSE^FALSE^FALSE^FALSE^FALSE^FALSE^FALSE^FALSE"));
    EXPECT_TRUE(e2e::waitUntil([&] { return sys->simValue("io get output") == "0"; }, 60s))
        << sys->simValue("io get output");
}

// A contact closed on the I/O board is announced as GPI 1's GPI_VALUE
// (0x08960000) to the hub's clients.
TEST_F(DeviceUE2E, ClosedContactIsAnnouncedAsTheGpisValue) {
    const auto gpiOpen = [] {
        const std::string got = e2e::cmdtoolSend(
            {"--kind", "GET_REQ", "--replies", "1", "--wait", "30000", "VORN_U>1", "0x08960000", "GPI_VALUE"});
        return got.find("GPI_VALUE 1:hex=00") != std::string::npos;
    };
    // The listener's GET answer says whether it listened before the contact
    // closed: a round in which it came too late (a loaded machine) is run
    // again from an open contact.
    std::string seen;
    for (int round = 0; round < 5; ++round) {
        ASSERT_EQ(sys->simControl("io set inputs 0"), "ok");
        ASSERT_TRUE(e2e::waitUntil(gpiOpen, 60s)) << "the device never saw the contact open";
        auto listener = std::async(std::launch::async, [] {
            return e2e::cmdtoolSend({"--kind", "GET_REQ", "--wait", "30000", "VORN_U>1", "0x08960000", "GPI_VALUE"});
        });
        std::this_thread::sleep_for(1s);
        ASSERT_EQ(sys->simControl("io set inputs 1"), "ok");
        seen = listener.get();
        const size_t answer = seen.find("GET_RSP");
        if (answer != std::string::npos && seen.find("GPI_VALUE 1:hex=00", answer) != std::string::npos)
            break;
    }
    const size_t update = seen.find("SET_UPD");
    ASSERT_NE(update, std::string::npos) << seen;
    EXPECT_NE(seen.find("0x08960000 GPI_VALUE", update), std::string::npos) << seen;
    ASSERT_EQ(sys->simControl("io set inputs 0"), "ok");
}

// A priority entry whose output is GPO 1: the DSP's state word of the entry
// switches the GPO (the I/O board's channel 12) through the Prio thread.
TEST_F(DeviceUE2E, ZoneStateWordDrivesItsGpo) {
    const std::string set = e2e::cmdtoolSend({"--level", "49", "--replies", "1", "--wait", "60000", "VORN_U>1",
                                              "0x20010001", "PRIORITY", "7:u32=0x09000000"});
    ASSERT_NE(set.find("SET_ACK"), std::string::npos) << set;
    auto output = [&] { return sys->simValue("io get output"); };
    ASSERT_EQ(sys->simControl("sharc-zone 1 active 0 1"), "ok 1");
    EXPECT_TRUE(e2e::waitUntil([&] { return output() == std::to_string(1u << 12); }, 60s)) << output();
    ASSERT_EQ(sys->simControl("sharc-zone 1 active 0 0"), "ok 0");
    EXPECT_TRUE(e2e::waitUntil([&] { return output() == "0"; }, 60s)) << output();
}

// Killed (-9) while the deadline save writes: the next start has the old or
// the new value, never a broken file.
TEST_F(DeviceUE2E, KillDuringTheDeadlineSaveKeepsTheOldOrTheNewValue) {
    const fs::path sav = fs::path(sys->root()) / "mnt/settings/vorn.sav";
    ASSERT_EQ(valueOf(ask(deviceSetLine("-14", 2, "VORN_U"))), "-14.00");
    {
        e2e::SaveWatch saved(sav.parent_path());
        ASSERT_TRUE(saved.waitEvents(3, 20s)) << "no save of the first value";
    }
    std::this_thread::sleep_for(500ms); // the backup copy too
    e2e::SaveWatch watch(sav.parent_path());
    ASSERT_EQ(valueOf(ask(deviceSetLine("-21", 2, "VORN_U"))), "-21.00");
    const bool inSave = watch.waitEvents(1, 20s);
    EXPECT_EQ(sys->stopApp(SIGKILL, 10s), 128 + SIGKILL);
    EXPECT_TRUE(inSave) << "no save seen";
    restartApp();
    const std::string after = valueOf(ask(deviceGetLine(2, "VORN_U")));
    EXPECT_TRUE(after == "-14.00" || after == "-21.00") << after << "\n" << logs();
}

// The GPOs' states are saved at the stop and driven again by the next start.
TEST_F(DeviceUE2E, GpoStatesComeBackAfterARestart) {
    ask(line("SET_REQ", "ALL_GPIO", "GPO_ENABLE", "TRUE^FALSE^TRUE^FALSE^FALSE^FALSE^FALSE^FALSE^FALSE^FALSE^FALSE^TRUE"));
    const std::string on = std::to_string(1u << 12 | 1u << 14 | 1u << 23);
    ASSERT_TRUE(e2e::waitUntil([&] { return sys->simValue("io get output") == on; }, 60s));
    ASSERT_EQ(sys->stopApp(SIGTERM, 30s), 0) << logs();
    ASSERT_EQ(sys->simControl("io set output 0"), "ok");
    restartApp();
    EXPECT_EQ(sys->simValue("io get output"), on);
    ask(line("SET_REQ", "ALL_GPIO", "GPO_ENABLE",
             "FALSE^FALSE^FALSE^FALSE^FALSE^FALSE^FALSE^FALSE^FALSE^FALSE^FALSE^FALSE"));
}

} // namespace
