// The hardware test application's Dante names, front panel, status LEDs and
// load figures on the simulated board, as the production line runs it: the
// requests go through orvex-ipc (`cmdtool send`), the module, the dial, the
// display and the lines are the simulator's (vorn-simctl).
#include "comm_system.hpp"
#include "e2e_support.hpp"

#include <gui/testing/GoldenImage.hpp>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>

namespace {

using namespace commtest;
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
        {"--kind", "GET_REQ", "--replies", "1", "--wait", "5000", "VORN_F>1", addressOf(address), "NAME"});
}
// The record of a GET of NAME's answer (its address and fields), "" without one.
std::string nameRecord(const std::string &answer) {
    if (answer.find("GET_RSP") == std::string::npos)
        return "";
    const size_t at = answer.find('\n');
    return at == std::string::npos ? "" : answer.substr(at + 1);
}
// Whether the answer of a GET of NAME carries name as its first field.
bool answersName(const std::string &answer, const std::string &name) {
    return answer.find("GET_RSP") != std::string::npos &&
           answer.find("1:hex=" + hexOf(name) + "00 ") != std::string::npos;
}
std::string setName(uint32_t address, const std::string &name, const std::string &shortName) {
    return e2e::cmdtoolSend({"--kind", "SET_REQ", "--replies", "1", "--wait", "5000", "VORN_F>1", addressOf(address),
                             "NAME", "1:text=" + name, "2:text=" + shortName});
}

constexpr uint32_t kDanteRx = 0x48000000;
constexpr uint32_t kDanteTx = 0x68000000;

// The module of this test has 8 channels a side: the model's 64 go beyond it.
class HwtestDanteE2E : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        sys = new CommSystem(hwtest({"--dante-channels", "8"}));
        ASSERT_TRUE(sys->start()) << sys->appLog();
        // The start-up's name exchange is through once the module's names are the model's.
        ASSERT_TRUE(e2e::waitUntil([] { return answersName(getName(kDanteRx + 7), moduleName("rx", 8)); }, 30s))
            << getName(kDanteRx + 7) << sys->appLog();
    }
    static void TearDownTestSuite() {
        delete sys;
        sys = nullptr;
    }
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

    static CommSystem *sys;
};
CommSystem *HwtestDanteE2E::sys = nullptr;

TEST_F(HwtestDanteE2E, TheModulesNamesReachTheModelAndTheModelsTheModule) {
    // The network renames receive channel 3: the NAME of Dante input 3.
    ASSERT_EQ(sys->simControl("dante notify rx 3 Stage L"), "ok");
    EXPECT_TRUE(e2e::waitUntil([] { return answersName(getName(kDanteRx + 2), "Stage L"); }, 10s))
        << getName(kDanteRx + 2);

    // A SET of a Dante output's NAME renames the module's transmit channel.
    const std::string answer = setName(kDanteTx + 4, "Foyer", "Foy");
    ASSERT_NE(answer.find("SET_ACK"), std::string::npos) << answer;
    EXPECT_TRUE(e2e::waitUntil([] { return moduleName("tx", 5) == "Foyer"; }, 10s)) << sys->simValue("dante names tx");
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
    ASSERT_TRUE(e2e::waitUntil([] { return answersName(getName(kDanteRx + 1), "Marker"); }, 10s));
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
    EXPECT_TRUE(e2e::waitUntil([] { return moduleName("tx", 2) == "Late"; }, 10s));
    ASSERT_NE(setName(kDanteTx + 2, "Next", "N").find("SET_ACK"), std::string::npos);
    EXPECT_TRUE(e2e::waitUntil([] { return moduleName("tx", 3) == "Next"; }, 10s)) << sys->simValue("dante names tx");
    ASSERT_EQ(sys->simControl("dante notify rx 4 After"), "ok");
    EXPECT_TRUE(e2e::waitUntil([] { return answersName(getName(kDanteRx + 3), "After"); }, 10s));
    EXPECT_EQ(::kill(sys->appPid(), 0), 0);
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

} // namespace
