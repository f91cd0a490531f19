// The hardware test application on the simulated board, started as the
// production line starts it: the board-type hand-off, the start-up against
// vorn-sim (window, cores, default pass, board header), the deferred save,
// and the exit by signal or by the board MCU.
#include "comm_system.hpp"
#include "e2e_support.hpp"
#include "utilities/testing/ProcessState.hpp"

#include <testapp/tprop_store.hpp>
#include <testapp/tset_defaults.hpp>
#include <testapp/tset_file.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

using namespace commtest;
using orvex::testing::processAlive;
namespace fs = std::filesystem;

// How long the start-up may take on a loaded machine (it waits some 6 s itself).
constexpr auto kStartUp = 120s;

CommSystem::Options hwtestOptions(std::vector<std::string> simArguments = {}, bool reachesMainloop = true) {
    CommSystem::Options options;
    options.waitForMainloop = reachesMainloop;
    options.device = true;
    options.communication = false;
    const char *program = std::getenv("HWTEST_PROGRAM");
    options.program = program != nullptr ? program : "hwtest_f";
    options.simArguments = std::move(simArguments);
    return options;
}

void writeBoardType(const std::string &root, const std::string &text) {
    std::ofstream(root + "/tmp/dev_type.new") << text;
    fs::rename(root + "/tmp/dev_type.new", root + "/tmp/dev_type");
}

// Waits for the application to end by itself: its exit status, or -1.
int waitExit(CommSystem &sys, std::chrono::milliseconds timeout) {
    // A signal the application ignores before its handlers are set up would
    // end it: 0 only probes.
    const auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline) {
        if (::kill(sys.appPid(), 0) != 0)
            break;
        int status = 0;
        if (::waitpid(sys.appPid(), &status, WNOHANG) == sys.appPid())
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        std::this_thread::sleep_for(20ms);
    }
    return -1;
}

// The default pass of the start-up on an I/O board of type 1, as the DSP log
// shows it (words 1 to 3 of each block).
std::string defaultPass() {
    std::string pass;
    auto add = [&](int type, int channel, int stage, int w1, int w2, int w3) {
        pass += (pass.empty() ? "" : "; ") + std::to_string(type) + " " + std::to_string(channel) + " " +
                std::to_string(stage) + " " + std::to_string(w1) + " " + std::to_string(w2) + " " + std::to_string(w3);
    };
    for (int k = 0; k < 4; ++k) {
        add(32, 182 + k, 3, 0, 0, 0);
        add(8, 182 + k, 3, 0, 275 + k, 275 + k);
    }
    add(29, 181, 0, 1, 0, 0);
    add(14, 181, 0, 1, 1000, 0);
    add(27, 181, 0, 1, 1000, 0);
    for (int channel = 93; channel <= 172; ++channel)
        add(12, channel, 0, 0, -9000, 50);
    for (int zone = 1; zone <= 32; ++zone)
        add(12, zone, 1, 0, -9000, 50);
    return pass;
}

std::vector<std::string> items(const std::string &list) {
    std::vector<std::string> out;
    for (size_t from = 0; from <= list.size();) {
        const size_t end = std::min(list.find("; ", from), list.size());
        out.push_back(list.substr(from, end - from));
        from = end + 2;
    }
    return out;
}

// The zone volumes of a saved.bin, replayed into the model: false when the
// file does not replay cleanly.
bool savedZoneVolume(const std::string &root, int zone, int16_t &volume) {
    const std::string bytes = e2e::readFile(root + "/mnt/settings/saved.bin");
    if (bytes.empty() || tset_loadDefaults() != 0)
        return false;
    std::lock_guard lock(tprop_settings.mutex);
    if (tset_replay(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size()) != 0)
        return false;
    volume = tprop_settings.store.zone[zone - 1].volume;
    return true;
}

// The first answer, waited for up to waitMs.
std::string setZoneVolume(int zone, int centiDb, int waitMs = 60000) {
    char address[16];
    std::snprintf(address, sizeof address, "0x200C%04X", zone - 1);
    return e2e::cmdtoolSend({"--replies=1", "--wait=" + std::to_string(waitMs), "VORN_F>1", address, "VOLUME",
                             "1:i16=" + std::to_string(centiDb)});
}

// Each write of the default pass waits 3 or 4 ms for the DSP and goes on
// without it. On the simulated board that wait counts the simulated cores'
// passes (the window's own clock), so a loaded machine that keeps the
// simulator off a CPU loses no block: the log opens with the whole pass.
TEST(HwtestE2E, StartsOnItsBoardWritesTheHeaderAndRunsTheDefaultPass) {
    CommSystem sys(hwtestOptions());
    ASSERT_TRUE(sys.start()) << sys.appLog();
    const std::string log = sys.appLog();
    EXPECT_NE(log.find("Vorn_F wait for file"), std::string::npos) << log;
    EXPECT_NE(log.find("Vorn_F detected"), std::string::npos) << log;
    EXPECT_NE(log.find("[app]: Start app hw test"), std::string::npos) << log;
    EXPECT_EQ(log.find("Can not init"), std::string::npos) << log;

    EXPECT_EQ(sys.simValue("sharc-layout"), "test");
    EXPECT_EQ(sys.simValue("sharc-word 0"), "7548");
    EXPECT_EQ(sys.simValue("sharc-word 4"), "31") << "a Dante module is fitted";
    EXPECT_EQ(sys.simValue("sharc-word 8"), "4");
    EXPECT_EQ(sys.simValue("sharc-word 12"), "1");
    EXPECT_EQ(sys.simValue("sharc-word 20"), "1") << "ARM ready";
    EXPECT_EQ(sys.simValue("sharc-word 24"), "1") << "I/O-board type";
    const std::string since = sys.simValue("sharc-log since 1 3");
    const std::vector<std::string> expected = items(defaultPass());
    const size_t blocks = since.find(' ');
    ASSERT_NE(blocks, std::string::npos) << since;
    const std::vector<std::string> logged = items(since.substr(blocks + 1));
    ASSERT_GE(logged.size(), expected.size()) << since;
    EXPECT_EQ(std::vector<std::string>(logged.begin(), logged.begin() + static_cast<long>(expected.size())), expected)
        << since;
    EXPECT_NE(sys.simValue("mcu writes").find('5'), std::string::npos) << "device status 5 (operational)";
}

TEST(HwtestE2E, WithoutADanteModuleTheComponentMaskIs29) {
    CommSystem sys(hwtestOptions({"--dante", "off"}));
    ASSERT_TRUE(sys.start()) << sys.appLog();
    EXPECT_EQ(sys.simValue("sharc-word 4"), "29");
    EXPECT_EQ(sys.simValue("sharc-word 12"), "0");
}

TEST(HwtestE2E, BoardTypeHandOff) {
    // The file written late is taken: 3.0 s after the first check it lands
    // between the 31st and the 32nd (100 ms apart; the last one is the 33rd,
    // at 3.2 s). On the model-U board's text the program sleeps before it
    // touches any hardware; without a file it ends with status 1.
    {
        CommSystem::Options options = hwtestOptions();
        CommSystem sys(options);
        std::string root;
        sys.setPrepare([&](const std::string &r) {
            root = r;
            fs::remove(r + "/tmp/dev_type");
        });
        std::thread writer;
        sys.setBeforeApp([&] {
            writer = std::thread([&] {
                e2e::waitUntil([&] { return sys.appLog().find("wait for file") != std::string::npos; }, 30s);
                std::this_thread::sleep_for(3000ms);
                writeBoardType(root, "eVORNMCU_Type_F");
            });
            return true;
        });
        const bool started = sys.start();
        writer.join();
        EXPECT_TRUE(started) << sys.appLog();
        EXPECT_EQ(sys.appLog().find("ERROR waiting"), std::string::npos) << sys.appLog();
    }
    {
        CommSystem sys(hwtestOptions({}, false));
        sys.setPrepare([](const std::string &r) { writeBoardType(r, "eVORNMCU_Type_U"); });
        ASSERT_TRUE(sys.start());
        EXPECT_TRUE(sys.waitForAppLog("Vorn_F go to sleep", 30s)) << sys.appLog();
        std::this_thread::sleep_for(500ms);
        EXPECT_TRUE(processAlive(sys.appPid())) << "it sleeps";
        EXPECT_EQ(sys.appLog().find("detected"), std::string::npos);
        EXPECT_EQ(sys.simValue("spi stats").rfind("messages 0", 0), 0u) << sys.simValue("spi stats");
        const std::string i2c = sys.simValue("i2c stats");
        EXPECT_EQ(i2c.find_first_of("123456789"), std::string::npos) << i2c;
        EXPECT_EQ(sys.stopApp(SIGKILL, 10s), 128 + SIGKILL);
    }
    {
        CommSystem sys(hwtestOptions({}, false));
        sys.setPrepare([](const std::string &r) { fs::remove(r + "/tmp/dev_type"); });
        ASSERT_TRUE(sys.start());
        EXPECT_EQ(waitExit(sys, 30s), 1) << sys.appLog();
        EXPECT_NE(sys.appLog().find("ERROR waiting for creation file dev_type"), std::string::npos) << sys.appLog();
    }
}

TEST(HwtestE2E, TheBoardMcuHasTheLastWordOnTheBoard) {
    {
        // A model-U main board under a model-F board-type file: it sleeps.
        CommSystem sys(hwtestOptions({"--board-type", "U"}, false));
        ASSERT_TRUE(sys.start());
        EXPECT_TRUE(sys.waitForAppLog("Vorn_F go to sleep", 30s)) << sys.appLog();
        EXPECT_NE(sys.appLog().find("ERROR boardtype is not a Vorn F"), std::string::npos) << sys.appLog();
        EXPECT_EQ(sys.appLog().find("detected"), std::string::npos);
        EXPECT_EQ(sys.stopApp(SIGKILL, 10s), 128 + SIGKILL);
    }
    {
        // The board information cannot be read: status 1.
        CommSystem sys(hwtestOptions({}, false));
        sys.setBeforeApp([&] { return sys.simControl("mcu fail-reg 8 1000").rfind("ok", 0) == 0; });
        ASSERT_TRUE(sys.start());
        EXPECT_EQ(waitExit(sys, 30s), 1) << sys.appLog();
        EXPECT_NE(sys.appLog().find("VORNMCU get_board_info failed"), std::string::npos) << sys.appLog();
    }
}

TEST(HwtestE2E, TheOtherModelsIoBoardEndsTheStartUpAfterTheDspStarted) {
    CommSystem sys(hwtestOptions({"--io-board-type", "2"}, false));
    ASSERT_TRUE(sys.start());
    EXPECT_EQ(waitExit(sys, kStartUp), 1) << sys.appLog();
    const std::string log = sys.appLog();
    const size_t mismatch = log.find("[app]: IO_board VORN_U does not match VORN_F firmware");
    EXPECT_NE(mismatch, std::string::npos) << log;
    EXPECT_NE(log.find("[app]: Can not init device", mismatch), std::string::npos) << log;
    EXPECT_EQ(sys.simValue("sharc-word 20"), "1") << "the cores were started first";
}

TEST(HwtestE2E, SigtermInABurstOfSetsSavesWholeAndLosesNoAcknowledgedChange) {
    CommSystem sys(hwtestOptions());
    ASSERT_TRUE(sys.start()) << sys.appLog();
    ASSERT_NE(setZoneVolume(1, -1200).find("SET_ACK"), std::string::npos);
    std::atomic<bool> stop{false};
    std::thread burst([&] {
        for (int i = 0; !stop; ++i)
            setZoneVolume(2, -100 * (10 + i % 50), 1000); // the stop ends the burst: not held up by it
    });
    std::this_thread::sleep_for(600ms);
    EXPECT_EQ(sys.stopApp(SIGTERM, 60s), 0) << sys.appLog();
    stop = true;
    burst.join();
    int16_t volume = 0;
    ASSERT_TRUE(savedZoneVolume(sys.root(), 1, volume)) << "saved.bin replays whole";
    EXPECT_EQ(volume, -1200) << "acknowledged within the save delay, saved by the exit";
}

TEST(HwtestE2E, TheBoardMcusShutdownRunsTheExitOnce) {
    CommSystem sys(hwtestOptions());
    ASSERT_TRUE(sys.start()) << sys.appLog();
    const std::string commands = sys.root() + "/var/log/commands.log";
    ASSERT_EQ(sys.simControl("mcu status 6").rfind("ok", 0), 0u);
    ASSERT_TRUE(
        e2e::waitUntil([&] { return e2e::readFile(commands).find("shutdown -h +0") != std::string::npos; }, 30s))
        << sys.appLog() << e2e::readFile(commands);
    struct stat before {};
    ASSERT_EQ(::stat((sys.root() + "/mnt/settings/saved.bin").c_str(), &before), 0);
    std::this_thread::sleep_for(1200ms);
    EXPECT_TRUE(processAlive(sys.appPid())) << "it waits for the power to go";
    EXPECT_EQ(sys.stopApp(SIGTERM, 30s), 0) << sys.appLog();
    EXPECT_EQ(e2e::countOf(e2e::readFile(commands), "shutdown -h +0"), 1u) << e2e::readFile(commands);
    struct stat after {};
    ASSERT_EQ(::stat((sys.root() + "/mnt/settings/saved.bin").c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "a later SIGTERM saves nothing";
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
}

} // namespace
