// hwtest_u on the simulated board, started as the production line starts it
// on a root without a board-type file: the board detection, the board-type
// file it writes for hwtest_f, the hand-off between the two builds on one
// board, and the model-U start-up's own steps.
#include "comm_system.hpp"
#include "e2e_support.hpp"
#include "utilities/testing/ProcessState.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>

namespace {

using namespace commtest;
using orvex::testing::processAlive;
namespace fs = std::filesystem;

// How long the start-up may take on a loaded machine (it waits some 6 s itself).
constexpr auto kStartUp = 120s;
constexpr const char *kOldContent = "eVORNMCU_Type_NotDefined, and an older and longer text";

std::string programOf(const char *variable, const char *fallback) {
    const char *program = std::getenv(variable);
    return program != nullptr ? program : fallback;
}

// A simulated Vorn U (vorn-sim --board-type U --io-board-type 2) whose root
// starts without a board-type file; more vorn-sim arguments override the board.
CommSystem::Options hwtestUOptions(std::vector<std::string> simArguments = {}, bool reachesMainloop = true) {
    CommSystem::Options options;
    options.device = true;
    options.communication = false;
    options.model = CommSystem::Options::Model::U;
    options.program = programOf("HWTEST_U_PROGRAM", "hwtest_u");
    options.simArguments = std::move(simArguments);
    options.waitForMainloop = reachesMainloop;
    return options;
}

std::string devTypePath(const std::string &root) {
    return root + "/tmp/dev_type";
}

void writeOld(const std::string &root) {
    std::ofstream(devTypePath(root), std::ios::binary) << kOldContent;
}

// Waits for the application to end by itself: its exit status, or -1.
int waitExit(CommSystem &sys, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline) {
        int status = 0;
        if (::waitpid(sys.appPid(), &status, WNOHANG) == sys.appPid())
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        std::this_thread::sleep_for(20ms);
    }
    return -1;
}

bool noSpiTraffic(const CommSystem &sys) {
    return sys.simValue("spi stats").rfind("messages 0", 0) == 0;
}

// The board-type file for every board-type byte: exactly the enumerator's
// name, no line end; a longer old file is replaced whole; a link planted at
// the file's name is replaced and its target left as it was. Only board type
// 1 goes on; every other one parks before touching the hardware.
TEST(HwtestUE2E, TheBoardTypeFileForEveryBoardTypeByte) {
    struct Case {
        const char *boardType;
        const char *text;
        bool plantLink;
    };
    const Case cases[] = {
        {"1", "eVORNMCU_Type_U", false},          {"3", "eVORNMCU_Type_F", false},
        {"0", "eVORNMCU_Type_NotDefined", false}, {"2", "eVORNMCU_Type_NotDefined", false},
        {"4", "eVORNMCU_Type_NotDefined", true},  {"255", "eVORNMCU_Type_NotDefined", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string("--board-type ") + c.boardType);
        CommSystem sys(hwtestUOptions({"--board-type", c.boardType}, false));
        std::string target;
        sys.setPrepare([&](const std::string &root) {
            ASSERT_FALSE(fs::exists(devTypePath(root))) << "the root starts without a board-type file";
            if (c.plantLink) {
                target = root + "/tmp/planted";
                std::ofstream(target, std::ios::binary) << kOldContent;
                fs::create_symlink(target, devTypePath(root));
            } else {
                writeOld(root);
            }
        });
        ASSERT_TRUE(sys.start());
        const bool runs = std::string(c.boardType) == "1";
        ASSERT_TRUE(sys.waitForAppLog(runs ? "Vorn_U detected" : "Vorn_U go to sleep", 30s)) << sys.appLog();
        const std::string path = devTypePath(sys.root());
        EXPECT_EQ(e2e::readFile(path), c.text);
        EXPECT_FALSE(fs::is_symlink(path));
        if (c.plantLink) {
            EXPECT_EQ(e2e::readFile(target), kOldContent) << "the link's target is untouched";
        }
        if (!runs) {
            std::this_thread::sleep_for(500ms);
            EXPECT_TRUE(processAlive(sys.appPid())) << "it sleeps";
            EXPECT_EQ(sys.appLog().find("detected"), std::string::npos) << sys.appLog();
            EXPECT_TRUE(noSpiTraffic(sys)) << sys.simValue("spi stats");
        }
        EXPECT_EQ(sys.stopApp(SIGKILL, 10s), 128 + SIGKILL);
    }
}

// The board MCU cannot be read: status 1, and the old file stays as it was.
TEST(HwtestUE2E, AnUnreadableBoardMcuEndsWithStatus1AndLeavesTheFileAlone) {
    for (const char *fault : {"mcu fail-reg 8 1000", "i2c fail 0x62 1000"}) {
        SCOPED_TRACE(fault);
        CommSystem sys(hwtestUOptions({}, false));
        sys.setPrepare(writeOld);
        sys.setBeforeApp([&] { return sys.simControl(fault).rfind("ok", 0) == 0; });
        ASSERT_TRUE(sys.start());
        EXPECT_EQ(waitExit(sys, 30s), 1) << sys.appLog();
        EXPECT_NE(sys.appLog().find("VORNMCU get_board_info failed"), std::string::npos) << sys.appLog();
        EXPECT_EQ(e2e::readFile(devTypePath(sys.root())), kOldContent);
    }
}

// A folder planted at the file's name cannot be replaced: status 1, the
// folder and its content stay, and no temporary file is left behind.
TEST(HwtestUE2E, AFileThatCannotBeWrittenEndsWithStatus1) {
    CommSystem sys(hwtestUOptions({}, false));
    sys.setPrepare([](const std::string &root) {
        fs::create_directories(devTypePath(root));
        std::ofstream(devTypePath(root) + "/kept") << kOldContent;
    });
    ASSERT_TRUE(sys.start());
    EXPECT_EQ(waitExit(sys, 30s), 1) << sys.appLog();
    EXPECT_NE(sys.appLog().find("ERROR opening file dev_type"), std::string::npos) << sys.appLog();
    EXPECT_EQ(e2e::readFile(devTypePath(sys.root()) + "/kept"), kOldContent);
    for (const auto &entry : fs::directory_iterator(sys.root() + "/tmp"))
        EXPECT_EQ(entry.path().filename().string().rfind("dev_type.", 0), std::string::npos) << entry.path();
}

// Both builds started on one board: exactly one drives the hardware.
TEST(HwtestUE2E, OnAModelFBoardHwtestUParksAndHwtestFRuns) {
    CommSystem sys(hwtestUOptions({"--board-type", "F", "--io-board-type", "1", "--dante-channels", "64"}, false));
    ASSERT_TRUE(sys.start());
    ASSERT_TRUE(sys.waitForAppLog("Vorn_U go to sleep", 30s)) << sys.appLog();
    EXPECT_TRUE(noSpiTraffic(sys)) << "hwtest_u parked before any hardware: " << sys.simValue("spi stats");
    ASSERT_GT(sys.startSecondProgram(programOf("HWTEST_F_PROGRAM", "hwtest_f"), "hwtest_f.log"), 0);
    EXPECT_TRUE(e2e::waitUntil(
        [&] { return e2e::readFile(sys.root() + "/hwtest_f.log").find("Start mainloop") != std::string::npos; },
        kStartUp))
        << e2e::readFile(sys.root() + "/hwtest_f.log");
    EXPECT_NE(e2e::readFile(sys.root() + "/hwtest_f.log").find("Vorn_F detected"), std::string::npos);
    EXPECT_TRUE(processAlive(sys.appPid())) << "hwtest_u still sleeps";
    EXPECT_EQ(sys.appLog().find("detected"), std::string::npos) << sys.appLog();
}

TEST(HwtestUE2E, OnAModelUBoardHwtestURunsAndHwtestFParks) {
    CommSystem sys(hwtestUOptions());
    ASSERT_TRUE(sys.start()) << sys.appLog();
    EXPECT_NE(sys.appLog().find("Vorn_U detected"), std::string::npos) << sys.appLog();
    EXPECT_EQ(sys.appLog().find("Can not init"), std::string::npos) << sys.appLog();
    ASSERT_GT(sys.startSecondProgram(programOf("HWTEST_F_PROGRAM", "hwtest_f"), "hwtest_f.log"), 0);
    EXPECT_TRUE(e2e::waitUntil(
        [&] { return e2e::readFile(sys.root() + "/hwtest_f.log").find("Vorn_F go to sleep") != std::string::npos; },
        30s))
        << e2e::readFile(sys.root() + "/hwtest_f.log");
    EXPECT_EQ(e2e::readFile(sys.root() + "/hwtest_f.log").find("detected"), std::string::npos);
}

// A model-U main board with a model-F I/O board: the file is written, then
// the start-up names both device types and ends with status 1.
TEST(HwtestUE2E, AModelFIoBoardEndsTheStartUpAfterTheFileWasWritten) {
    CommSystem sys(hwtestUOptions({"--io-board-type", "1"}, false));
    ASSERT_TRUE(sys.start());
    EXPECT_EQ(waitExit(sys, kStartUp), 1) << sys.appLog();
    const std::string log = sys.appLog();
    const size_t mismatch = log.find("[app]: IO_board VORN_F does not match VORN_U firmware");
    EXPECT_NE(mismatch, std::string::npos) << log;
    EXPECT_NE(log.find("[app]: Can not init device", mismatch), std::string::npos) << log;
    EXPECT_EQ(e2e::readFile(devTypePath(sys.root())), "eVORNMCU_Type_U");
}

// The frames of `io log` ("<us> cmd <code> <second> w|r <hex>; ...") in order.
struct IoFrame {
    int command = 0;
    bool write = false;
    std::string hex;
};

std::vector<IoFrame> ioFrames(const std::string &log) {
    std::vector<IoFrame> frames;
    size_t at = 0;
    while (at < log.size()) {
        size_t end = log.find("; ", at);
        if (end == std::string::npos)
            end = log.size();
        std::istringstream in(log.substr(at, end - at));
        std::string us, cmd, second, dir;
        IoFrame f;
        if (in >> us >> cmd >> f.command >> second >> dir) {
            f.write = dir == "w";
            in >> f.hex;
            frames.push_back(f);
        }
        at = end + 2;
    }
    return frames;
}

// The running model-U start-up: the direction word once, after the pins are
// enabled and before the first input poll; the apply-all's order on the I/O
// board and the DSP; the model-U property set over the hub.
TEST(HwtestUE2E, TheModelUStartUpOnItsBoard) {
    CommSystem sys(hwtestUOptions());
    ASSERT_TRUE(sys.start()) << sys.appLog();
    // The apply-all may still be under way once the device answers: its
    // last write (the DSP's generator after TALK_OVER) is waited for.
    std::vector<int> types;
    auto firstOf = [&](int type) { return std::find(types.begin(), types.end(), type) - types.begin(); };
    auto generatorWritten = [&] {
        return firstOf(17) < std::ptrdiff_t(types.size()) &&
               std::find(types.begin() + firstOf(17), types.end(), 14) != types.end();
    };
    for (const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);;) {
        types.clear();
        const std::string since = sys.simValue("sharc-log since 1 1");
        std::istringstream blocks(since.substr(std::min(since.find(' '), since.size())));
        for (std::string block; std::getline(blocks, block, ';');) {
            std::istringstream words(block);
            int type = 0;
            if (words >> type)
                types.push_back(type);
        }
        if (generatorWritten() || std::chrono::steady_clock::now() > deadline)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(sys.simValue("io get direction"), std::to_string(0x00FFF000));

    const std::vector<IoFrame> frames = ioFrames(sys.simValue("io log"));
    int lastEnable = -1, firstDirection = -1, directions = 0, firstPoll = -1;
    for (int i = 0; i < int(frames.size()); ++i) {
        const IoFrame &f = frames[size_t(i)];
        if (f.command == 33 && f.write && firstDirection < 0)
            lastEnable = i;
        if (f.command == 31 && f.write) {
            ++directions;
            if (firstDirection < 0)
                firstDirection = i;
        }
        if (f.command == 48 && firstPoll < 0)
            firstPoll = i;
    }
    EXPECT_GE(lastEnable, 0) << "the 24 pins were enabled";
    EXPECT_GT(firstDirection, lastEnable);
    EXPECT_GT(firstPoll, firstDirection) << "the direction word before the first poll";
    EXPECT_EQ(directions, 1) << sys.simValue("io log");

    // The apply-all's I/O-board part after the poll, in its order: the 12
    // GPIs' analog configurations (TRIGGER_VOLTAGE), the 12 GPOs' output
    // configurations on pins 12..23 (GPO_TRIGGER, GPO_TYPE), then one
    // direction read per GPO enable (ENABLE).
    std::string order;
    for (size_t i = size_t(std::max(firstPoll, 0)); i < frames.size(); ++i) {
        const IoFrame &f = frames[i];
        const char step = f.command == 37 && f.write   ? 'T'
                          : f.command == 35 && f.write ? 'O'
                          : f.command == 30            ? 'E'
                                                       : 0;
        if (step != 0 && (order.empty() || order.back() != step))
            order += step;
    }
    EXPECT_EQ(order, "TOE") << sys.simValue("io log");
    EXPECT_EQ(std::count_if(frames.begin(), frames.end(), [](const IoFrame &f) { return f.command == 37 && f.write; }),
              12);
    EXPECT_EQ(std::count_if(frames.begin(), frames.end(), [](const IoFrame &f) { return f.command == 30; }), 12);

    // The apply-all's DSP part in its order (`sharc-log since`): the first
    // block of each step comes after the first of the step before it, and the
    // generator is written last (after the default pass's own generator block).
    const struct {
        int block;
        const char *step;
    } steps[] = {{29, "ENABLE (source)"}, {31, "SOURCEMAP (zone reset)"},
                 {12, "VOLUME"},          {6, "COMPRESSOR"},
                 {9, "ANTI_FEEDBACK"},    {10, "DELAY"},
                 {25, "ANTI_PHASE"},      {17, "TALK_OVER"}};
    for (size_t i = 1; i < std::size(steps); ++i) {
        EXPECT_LT(firstOf(steps[i].block), std::ptrdiff_t(types.size())) << steps[i].step << " was written";
        EXPECT_LT(firstOf(steps[i - 1].block), firstOf(steps[i].block))
            << steps[i - 1].step << " before " << steps[i].step;
    }
    ASSERT_FALSE(types.empty());
    EXPECT_NE(std::find(types.begin() + firstOf(17), types.end(), 14), types.end()) << "GENERATOR after TALK_OVER";

    const std::string name =
        e2e::cmdtoolSend({"--kind", "GET_REQ", "--replies", "1", "--wait", "60000", "VORN_U>1", "0x4400000B", "NAME"});
    EXPECT_NE(name.find("GET_RSP"), std::string::npos) << name;
    EXPECT_NE(name.find("1:hex=4C696E6520496E313200 "), std::string::npos) << name; // "Line In12"
    const std::string thirteenth =
        e2e::cmdtoolSend({"--kind", "GET_REQ", "--replies", "1", "--wait", "60000", "VORN_U>1", "0x4400000C", "NAME"});
    EXPECT_NE(thirteenth.find("GET_NAK"), std::string::npos) << thirteenth;
    EXPECT_NE(thirteenth.find("NAME 1:hex=0194"), std::string::npos) << thirteenth; // error 148 (0x94)
}

} // namespace
