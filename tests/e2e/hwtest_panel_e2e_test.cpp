// The hardware test application's Dante names, front panel, status LEDs and
// load figures on the simulated board, as the production line runs it: the
// requests go through orvex-ipc (`cmdtool send`), the module, the dial, the
// display and the lines are the simulator's (vorn-simctl).
#include "comm_system.hpp"
#include "e2e_support.hpp"
#include "panel_support.hpp"
#include "utilities/testing/ProcessState.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>

namespace {

using namespace commtest;
using orvex::testing::processAlive;
namespace fs = std::filesystem;

CommSystem::Options hwtest(std::vector<std::string> simArguments = {}, bool reachesMainloop = true) {
    CommSystem::Options options;
    options.device = true;
    options.communication = false;
    options.waitForMainloop = reachesMainloop;
    const char *program = std::getenv("HWTEST_PROGRAM");
    options.program = program != nullptr ? program : "hwtest_f";
    options.simArguments = std::move(simArguments);
    return options;
}

// The names of the application's threads.
std::multiset<std::string> threadNames(pid_t pid) {
    std::multiset<std::string> names;
    std::error_code ec;
    for (const auto &task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        std::ifstream in(task.path() / "comm");
        std::string name;
        if (std::getline(in, name))
            names.insert(name);
    }
    return names;
}

std::string hexOf(const std::string &text) {
    std::string out;
    char byte[3];
    for (unsigned char c : text) {
        std::snprintf(byte, sizeof byte, "%02X", c);
        out += byte;
    }
    return out;
}

std::string addressOf(uint32_t address) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", address);
    return text;
}

// The answer of a GET of NAME at the address, through the hub.
std::string getName(uint32_t address) {
    return e2e::cmdtoolSend(
        {"--kind", "GET_REQ", "--replies", "1", "--wait", "60000", "VORN_F>1", addressOf(address), "NAME"});
}
// The record of a GET of NAME's answer (its address and fields), "" without
// one. Updates the device broadcast meanwhile (meter LOADs) may come first.
std::string nameRecord(const std::string &answer) {
    const size_t header = answer.find("GET_RSP");
    const size_t at = header == std::string::npos ? header : answer.find('\n', header);
    if (at == std::string::npos)
        return "";
    // The answer's record lines (indented) up to the next message, if any.
    size_t end = at + 1;
    while (end < answer.size() && answer.compare(end, 2, "  ") == 0) {
        const size_t next = answer.find('\n', end);
        end = next == std::string::npos ? answer.size() : next + 1;
    }
    return answer.substr(at + 1, end - at - 1);
}
// Whether the answer of a GET of NAME carries name as its first field.
bool answersName(const std::string &answer, const std::string &name) {
    return answer.find("GET_RSP") != std::string::npos &&
           answer.find("1:hex=" + hexOf(name) + "00 ") != std::string::npos;
}
std::string setName(uint32_t address, const std::string &name, const std::string &shortName) {
    return e2e::cmdtoolSend({"--kind", "SET_REQ", "--replies", "1", "--wait", "60000", "VORN_F>1", addressOf(address),
                             "NAME", "1:text=" + name, "2:text=" + shortName});
}

constexpr uint32_t kDanteRx = 0x48000000;
constexpr uint32_t kDanteTx = 0x68000000;

// The module of this test has 8 channels a side: the model's 64 go beyond it.
class HwtestDanteE2E : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        sys = std::make_unique<CommSystem>(hwtest({"--dante-channels", "8"}));
        ASSERT_TRUE(sys->start()) << sys->appLog();
        // The start-up's name exchange is through once the module's names are the model's.
        ASSERT_TRUE(e2e::waitUntil([] { return answersName(getName(kDanteRx + 7), moduleName("rx", 8)); }, 30s))
            << getName(kDanteRx + 7) << sys->appLog();
    }
    static void TearDownTestSuite() { sys.reset(); }
    void SetUp() override { ASSERT_NE(sys, nullptr); }

    static std::string moduleName(const std::string &side, int channel) {
        return sys->simValue("dante name " + side + " " + std::to_string(channel));
    }
    static std::string stat(const std::string &name) {
        std::istringstream in(sys->simValue("dante stats"));
        for (std::string key, value; in >> key >> value;)
            if (key == name)
                return value;
        return "";
    }

    static std::unique_ptr<CommSystem> sys;
};
std::unique_ptr<CommSystem> HwtestDanteE2E::sys;

TEST_F(HwtestDanteE2E, TheModulesNamesReachTheModelAndTheModelsTheModule) {
    // The network renames receive channel 3: the NAME of Dante input 3.
    ASSERT_EQ(sys->simControl("dante notify rx 3 Stage L"), "ok");
    EXPECT_TRUE(e2e::waitUntil([] { return answersName(getName(kDanteRx + 2), "Stage L"); }, 60s))
        << getName(kDanteRx + 2);

    // A SET of a Dante output's NAME renames the module's transmit channel.
    const std::string answer = setName(kDanteTx + 4, "Foyer", "Foy");
    ASSERT_NE(answer.find("SET_ACK"), std::string::npos) << answer;
    EXPECT_TRUE(e2e::waitUntil([] { return moduleName("tx", 5) == "Foyer"; }, 60s)) << sys->simValue("dante names tx");
    EXPECT_TRUE(answersName(getName(kDanteTx + 4), "Foyer"));
}

TEST_F(HwtestDanteE2E, RenamesOutsideTheChannelsChangeNothing) {
    // Index 8 is the module's channel count: stored in the model, nothing sent.
    const std::string taken = stat("names");
    const std::string txBefore = sys->simValue("dante names tx");
    ASSERT_NE(setName(kDanteTx + 8, "Spare", "Sp").find("SET_ACK"), std::string::npos);
    EXPECT_TRUE(answersName(getName(kDanteTx + 8), "Spare"));

    // Channel numbers 0 and 65 from the network: no input renamed.
    std::vector<std::string> before;
    for (uint32_t k : {0u, 2u, 7u, 8u, 63u}) {
        before.push_back(nameRecord(getName(kDanteRx + k)));
        ASSERT_FALSE(before.back().empty()) << "input " << k;
    }
    for (const char *command : {"dante notify rx 0 X", "dante notify rx 65 X"})
        ASSERT_EQ(sys->simControl(command), "ok") << command;
    // A rename that is taken marks the end of the two.
    ASSERT_EQ(sys->simControl("dante notify rx 2 Marker"), "ok");
    ASSERT_TRUE(e2e::waitUntil([] { return answersName(getName(kDanteRx + 1), "Marker"); }, 60s));
    size_t i = 0;
    for (uint32_t k : {0u, 2u, 7u, 8u, 63u})
        EXPECT_EQ(nameRecord(getName(kDanteRx + k)), before[i++]) << "input " << k;
    EXPECT_EQ(stat("names"), taken) << "the module took no rename";
    EXPECT_EQ(sys->simValue("dante names tx"), txBefore);
    EXPECT_EQ(threadNames(sys->appPid()).count("Dante"), 1u);
}

TEST_F(HwtestDanteE2E, AnAnswerWithAnotherSequenceLeavesTheLinkWorking) {
    // The module takes the rename but answers with a foreign sequence number:
    // the link waits out its time and goes on with the next one.
    ASSERT_EQ(sys->simControl("dante fault sequence"), "ok");
    ASSERT_NE(setName(kDanteTx + 1, "Late", "L").find("SET_ACK"), std::string::npos);
    EXPECT_TRUE(e2e::waitUntil([] { return moduleName("tx", 2) == "Late"; }, 60s));
    ASSERT_NE(setName(kDanteTx + 2, "Next", "N").find("SET_ACK"), std::string::npos);
    EXPECT_TRUE(e2e::waitUntil([] { return moduleName("tx", 3) == "Next"; }, 60s)) << sys->simValue("dante names tx");
    ASSERT_EQ(sys->simControl("dante notify rx 4 After"), "ok");
    EXPECT_TRUE(e2e::waitUntil([] { return answersName(getName(kDanteRx + 3), "After"); }, 60s));
    EXPECT_TRUE(processAlive(sys->appPid()));
}

TEST(HwtestDanteOff, NoModuleNoDanteThread) {
    CommSystem sys(hwtest({"--dante", "off"}));
    ASSERT_TRUE(sys.start()) << sys.appLog();
    // The start-up is through once the update watch runs.
    ASSERT_TRUE(e2e::waitUntil([&] { return threadNames(sys.appPid()).count("Update") == 1; }, 30s));
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(threadNames(sys.appPid()).count("Dante"), 0u);
    // A Dante output's name is still the model's.
    ASSERT_NE(setName(kDanteTx, "Alone", "A").find("SET_ACK"), std::string::npos);
    EXPECT_TRUE(answersName(getName(kDanteTx), "Alone"));
}

// The reviewed images of the test panel's pages.
const char *const kGolden = "tools/testapp/gui/tests/golden";

// A picture read from a PNG: RGB bytes, row by row.
struct Picture {
    std::vector<uint8_t> rgb;
    unsigned width = 0, height = 0;
    bool read(const std::string &path) { return guitest::readPng(path, rgb, width, height); }
    std::string at(unsigned x, unsigned y) const {
        if (x >= width || y >= height)
            return "";
        return std::string(reinterpret_cast<const char *>(rgb.data()) + 3 * (y * width + x), 3);
    }
    // Rows y0 to y1 - 1 between columns x0 and x1 - 1.
    std::string band(unsigned x0, unsigned x1, unsigned y0, unsigned y1) const {
        std::string out;
        for (unsigned y = y0; y < y1; ++y)
            for (unsigned x = x0; x < x1; ++x)
                out += at(x, y);
        return out;
    }
};

Picture golden(const std::string &page) {
    Picture p;
    const char *source = std::getenv("ORVEX_SOURCE_DIR");
    EXPECT_TRUE(source != nullptr && p.read(std::string(source) + "/" + kGolden + "/" + page + ".png")) << page;
    return p;
}

// Level words of the test firmware's window: input k (0-7 line, 8-15 flex).
std::string inputLevel(int k, int centiDb) {
    return "sharc-word " + std::to_string(252 + 24 * k) + " " + std::to_string(centiDb);
}

class HwtestPanelE2E : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sys.start()) << sys.appLog();
        // Input 0 clips, input 1 has a signal, input 2 none (as the reviewed Input page).
        for (const auto &[k, level] : {std::pair{0, 1200}, {1, -300}, {2, -8500}})
            ASSERT_EQ(sys.simControl(inputLevel(k, level)).rfind("ok", 0), 0u);
        ASSERT_TRUE(e2e::waitUntil([&] { return shows("home"); }, 30s)) << sys.appLog();
    }

    Picture shot() {
        Picture p;
        const std::string path = panel.shot("now");
        EXPECT_TRUE(!path.empty() && p.read(path));
        return p;
    }
    // Whether the display's title bar is the reviewed page's.
    bool shows(const std::string &page) {
        const Picture want = golden(page);
        const Picture now = shot();
        return now.width == want.width && now.band(5, 395, 6, 50) == want.band(5, 395, 6, 50);
    }
    ::testing::AssertionResult reaches(const std::string &page) {
        if (e2e::waitUntil([&] { return shows(page); }, 60s))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the display does not show the " << page << " page";
    }
    void turn(const char *direction, int times) {
        for (int i = 0; i < times; ++i)
            panel.dial(direction);
    }
    void press() {
        panel.dial("press");
        panel.dial("release");
    }
    // The inode of saved.bin (each save renames a new file over it), 0 without one.
    ino_t savedInode() const {
        struct stat st {};
        return ::stat((sys.root() + "/mnt/settings/saved.bin").c_str(), &st) == 0 ? st.st_ino : 0;
    }
    // Waits until no save happened for a while (the start-up's deferred one included).
    void waitForQuiet() {
        for (int i = 0; i < 30; ++i) {
            const ino_t before = savedInode();
            std::this_thread::sleep_for(4s);
            if (savedInode() == before)
                return;
        }
        FAIL() << "saved.bin keeps changing";
    }

    CommSystem sys{hwtest()};
    e2e::FrontPanel panel{[this](const std::string &line) { return sys.simControl(line); }, sys.root()};
};

TEST_F(HwtestPanelE2E, TheDialWalksEveryPage) {
    // Each row: a dial action (a press is pressed and released), how often,
    // and the page it leads to.
    const struct {
        const char *action;
        int times;
        const char *page;
    } walk[] = {
        {"press", 1, "menu"},        {"press", 1, "input"},  {"right", 2, "flex"},  {"right", 2, "output"},
        {"right", 2, "gpio"},        {"right", 2, "menu"},   {"right", 1, nullptr}, {"press", 1, "versions"},
        {"right", 2, "update_none"}, {"right", 2, "menu"},   {"right", 2, nullptr}, {"press", 1, "network"},
        {"right", 2, "default"},     {"left", 2, "network"}, {"left", 2, "menu"},   {"left", 3, nullptr},
        {"press", 1, "home"},
    };
    for (const auto &step : walk) {
        for (int i = 0; i < step.times; ++i)
            std::string(step.action) == "press" ? press() : panel.dial(step.action);
        if (step.page != nullptr) {
            EXPECT_TRUE(reaches(step.page)) << step.action << " x" << step.times;
        }
    }
    EXPECT_TRUE(processAlive(sys.appPid()));
}

// The Input page shows the simulator's level words by class: the indicator
// of input 0 takes the colours of the reviewed page's clipping (input 0),
// signal (input 1) or silent (input 2) indicator.
TEST_F(HwtestPanelE2E, TheInputPageShowsTheSimulatorsLevels) {
    // The home page's input marks: clipping, signal, none, as reviewed.
    const Picture home = golden("home");
    auto mark = [](int k) { return std::pair{unsigned(142 + 30 * k), 117u}; };
    ASSERT_NE(home.at(mark(0).first, mark(0).second), home.at(mark(1).first, mark(1).second));
    ASSERT_NE(home.at(mark(1).first, mark(1).second), home.at(mark(2).first, mark(2).second));
    EXPECT_TRUE(e2e::waitUntil(
        [&] {
            const Picture now = shot();
            for (int k = 0; k < 3; ++k)
                if (now.at(mark(k).first, mark(k).second) != home.at(mark(k).first, mark(k).second))
                    return false;
            return true;
        },
        60s));

    press();
    press();
    ASSERT_TRUE(reaches("input"));
    const Picture reviewed = golden("input");
    auto centre = [](int k) { return std::pair{unsigned(31 + 44 * k + 14), 106u + 14u}; };
    const std::string classColour[3] = {reviewed.at(centre(0).first, centre(0).second),
                                        reviewed.at(centre(1).first, centre(1).second),
                                        reviewed.at(centre(2).first, centre(2).second)};
    ASSERT_NE(classColour[0], classColour[1]);
    ASSERT_NE(classColour[1], classColour[2]);
    const struct {
        int level;
        int shownAs; // the reviewed input whose class it is
    } rows[] = {{1000, 0}, {999, 1}, {0, 1}, {-6000, 1}, {-6001, 2}, {1200, 0}};
    for (const auto &row : rows) {
        ASSERT_EQ(sys.simControl(inputLevel(0, row.level)).rfind("ok", 0), 0u);
        EXPECT_TRUE(e2e::waitUntil(
            [&] { return shot().at(centre(0).first, centre(0).second) == classColour[row.shownAs]; }, 60s))
            << "level " << row.level;
    }
}

// A 5 s hold of the dial on Default Settings loads the settings and saves
// once; a release before restores the page.
TEST_F(HwtestPanelE2E, TheDefaultSettingsHoldSavesOnce) {
    press();
    turn("right", 2);
    press(); // Settings
    ASSERT_TRUE(reaches("network"));
    turn("right", 2);
    ASSERT_TRUE(reaches("default"));
    waitForQuiet();

    // The page's thread counts the hold down in its own 100 ms passes, which
    // no clock of this test steps: the release goes out as soon as the
    // display shows the count-down started, and the hold that saves lasts
    // until the save is seen.
    const ino_t before = savedInode();
    const std::string idleBox = shot().band(23, 377, 151, 203);
    auto holdShown = [&] { return shot().band(23, 377, 151, 203) != idleBox; };
    panel.dial("press");
    ASSERT_TRUE(e2e::waitUntil(holdShown, 60s)) << "the press started no count-down";
    panel.dial("release");
    EXPECT_TRUE(e2e::waitUntil([&] { return !holdShown(); }, 60s)) << "a release before 5 s restores the text";
    EXPECT_TRUE(reaches("default"));
    std::this_thread::sleep_for(6s); // past the end of the count-down the release stopped
    EXPECT_EQ(savedInode(), before) << "a release before 5 s saves nothing";

    panel.dial("press");
    EXPECT_TRUE(e2e::waitUntil([&] { return savedInode() != before; }, 120s)) << sys.appLog();
    panel.dial("release");
    const ino_t saved = savedInode();
    std::this_thread::sleep_for(5s);
    EXPECT_EQ(savedInode(), saved) << "saved once";
    EXPECT_TRUE(processAlive(sys.appPid()));
}

// On the model-U I/O board the program ends at start-up with status 1, the
// dial turned throughout.
TEST(HwtestPanelTypeTwo, TheDialDuringTheStartUpOfTheOtherModelsBoard) {
    CommSystem sys(hwtest({"--io-board-type", "2"}, false));
    ASSERT_TRUE(sys.start());
    int status = -1;
    const auto deadline = Clock::now() + 120s;
    for (int turn = 0; Clock::now() < deadline; ++turn) {
        sys.simControl(turn % 3 == 0 ? "dial press" : turn % 3 == 1 ? "dial release" : "dial right");
        int raw = 0;
        if (::waitpid(sys.appPid(), &raw, WNOHANG) == sys.appPid()) {
            status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
            break;
        }
        std::this_thread::sleep_for(60ms);
    }
    EXPECT_EQ(status, 1) << sys.appLog();
    EXPECT_NE(sys.appLog().find("[app]: Can not init device"), std::string::npos) << sys.appLog();
}

// Status LEDs and load figures of the running program.
TEST(HwtestLedsE2E, CoreStatusOnLedOneAndLoadsToAHubClient) {
    CommSystem sys(hwtest());
    ASSERT_TRUE(sys.start()) << sys.appLog();
    auto led1 = [&] { return sys.simValue("gpio get 6 0"); };

    // Core 1's status code shows its pattern's first (lit, active low) step at once.
    for (const char *code : {"1", "4", "1"}) {
        ASSERT_TRUE(e2e::waitUntil([&] { return led1() == "1 out"; }, 60s)) << led1();
        ASSERT_EQ(sys.simValue(std::string("sharc-word 44 ") + code), code);
        EXPECT_TRUE(e2e::waitUntil([&] { return led1() == "0 out"; }, 500ms)) << "code " << code;
    }

    // A hub client hears the loads once a second: one SET_UPD to every
    // client with the three LOAD records (core 1, core 2, the ARM), each a
    // percentage. The client listens 3.5 s at a time until it has heard two.
    std::string heard;
    int three = 0;
    auto count = [&] {
        three = 0;
        std::istringstream in(heard);
        std::vector<std::string> block;
        auto take = [&] {
            if (block.size() == 4 && block[0].rfind("SET_UPD from VORN_F>1 to ALL>0", 0) == 0) {
                bool loads = true;
                for (int k = 0; k < 3; ++k) {
                    unsigned percent = 999;
                    loads = loads &&
                            std::sscanf(block[k + 1].c_str(), " 0x012C000%*1[0-2] LOAD 1:hex=%2x", &percent) == 1 &&
                            block[k + 1].find("0x012C000" + std::to_string(k)) != std::string::npos && percent <= 100;
                }
                three += loads ? 1 : 0;
            }
            block.clear();
        };
        for (std::string line; std::getline(in, line);) {
            if (line.rfind("  ", 0) != 0)
                take();
            block.push_back(line);
        }
        take();
        return three >= 2;
    };
    EXPECT_TRUE(e2e::eventually([&] {
        heard += e2e::cmdtoolSend(
            {"--kind", "GET_REQ", "--replies", "50", "--wait", "3500", "VORN_F>1", "0x012C0000", "LOAD"});
        return count();
    })) << heard;
}

} // namespace
