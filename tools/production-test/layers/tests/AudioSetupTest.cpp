// The production audio set-up on simulated F and U boards: the whole board
// state after AUMAIN_Init against a golden text, and the port operations'
// result codes.
#include "TestBoard.hpp"
#include "prodlayers/audio.hpp"
#include "prodlayers/daibrd.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

namespace {

std::string goldenPath(const std::string &name) {
    const char *source = std::getenv("ORVEX_SOURCE_DIR");
    return std::string(source ? source : ".") + "/tools/production-test/layers/tests/golden/" + name;
}

// The golden text; with ORVEX_UPDATE_GOLDEN set, actual replaces it first
// (to be read and checked by hand before it is committed).
std::string golden(const std::string &name, const std::string &actual) {
    if (std::getenv("ORVEX_UPDATE_GOLDEN") != nullptr)
        std::ofstream(goldenPath(name)) << actual << "\n";
    std::ifstream in(goldenPath(name));
    std::stringstream text;
    text << in.rdbuf();
    std::string s = text.str();
    while (!s.empty() && s.back() == '\n')
        s.pop_back();
    return s;
}

// One board type per suite: the simulator and a fresh handle.
class AudioSetup : public ::testing::TestWithParam<const char *> {
protected:
    void SetUp() override {
        const std::string type = GetParam();
        sim = prodtest::startBoard({"--board-type", type, "--io-board-type", type == "F" ? "1" : "2"});
        ASSERT_TRUE(sim && sim->ready());
        h = std::make_unique<prod::AUMAIN_Handler_t>();
    }
    void TearDown() override { sim.reset(); }
    std::unique_ptr<simtest::SimProcess> sim;
    std::unique_ptr<prod::AUMAIN_Handler_t> h;
};

// Entries of every chip log on the board SPI bus (each chip logs each frame it takes).
size_t chipFrames(const simtest::SimProcess &sim) {
    std::vector<std::string> logs = {"io log", "vol log", "exp 6 log", "exp 7 log"};
    for (int n = 0; n < 8; ++n)
        logs.push_back("dac " + std::to_string(n) + " log");
    for (int n = 0; n < 4; ++n)
        logs.push_back("adc " + std::to_string(n) + " log");
    size_t frames = 0;
    for (const std::string &log : logs) {
        const std::string text = sim.value(log);
        if (text.empty())
            continue;
        frames += 1;
        for (size_t at = text.find("; "); at != std::string::npos; at = text.find("; ", at + 2))
            ++frames;
    }
    return frames;
}

size_t spiMessages(const simtest::SimProcess &sim) {
    const std::string stats = sim.value("spi stats");
    return std::stoul(stats.substr(stats.find("messages") + 9));
}

TEST_P(AudioSetup, InitLeavesTheBoardInTheGoldenState) {
    const std::string type = GetParam();
    const size_t frames = chipFrames(*sim), messages = spiMessages(*sim);
    ASSERT_EQ(prod::AUMAIN_Init(h.get()), 0);
    // One message per I/O-board command and per chip access or page select;
    // the first configuration write of expander 0 reaches both MCP23S08 (their
    // hardware addressing is off until it lands), so two chips log it.
    EXPECT_EQ(spiMessages(*sim) - messages, chipFrames(*sim) - frames - 1);
    const prod::AUMAIN_Ports_t &p = h->audioPorts;
    EXPECT_EQ(p.daiBoard.hwBrdVersion.boardType, type == "F" ? 1 : 2);
    EXPECT_EQ(p.enabled_ports, type == "F" ? 0xFFFFFFu : 0xFF0FFFu);
    const std::string state = sim->value("state");
    EXPECT_EQ(state, golden("aumain_state_" + type + ".txt", state)) << state;
    EXPECT_EQ(sim->value("spi stats").substr(sim->value("spi stats").find("violations")), "violations 0");
}

TEST_P(AudioSetup, PortOperationsGiveTheirResultCodes) {
    const std::string type = GetParam();
    ASSERT_EQ(prod::AUMAIN_Init(h.get()), 0);
    sim->control("io log clear");
    if (type == "U") {
        // No Flex ports on a model-U board: nothing sent.
        for (uint8_t port = 0; port < 24; ++port)
            EXPECT_EQ(prod::AUMAIN_SetFlexIO_direction(h.get(), port, 1), 0);
        EXPECT_EQ(prodtest::takeTrace(*sim, "io log"), "");
        // Ports 8-15 as outputs: their DACs 0-3 are not fitted.
        for (uint8_t port = 8; port < 16; ++port)
            EXPECT_EQ(prod::AUMAIN_ConfigPort(h.get(), port, 1, 0, 0, 0, 0, 1), 3);
        // Channels 12-15 have no switches.
        EXPECT_EQ(prod::AUMAIN_SetPhantom(h.get(), 12, 1), 1);
    } else {
        EXPECT_EQ(prod::AUMAIN_SetFlexIO_direction(h.get(), 9, 1), 0);
        EXPECT_NE(prodtest::takeTrace(*sim, "io log").find("cmd 41 3 w"), std::string::npos);
        EXPECT_EQ(prod::AUMAIN_SetFlexIO_direction(h.get(), 9, 2), 1);
        EXPECT_EQ(prod::AUMAIN_ConfigPort(h.get(), 16, 0, 0, 0, 0, 0, 0), 3); // not an input port
        EXPECT_EQ(prod::AUMAIN_ConfigPort(h.get(), 3, 1, 0, 0, 0, 0, 0), 3);  // not an output port
    }
    EXPECT_EQ(prod::AUMAIN_SetPhantom(h.get(), 16, 1), 3);
    EXPECT_EQ(prod::AUINPGPIO_SetInput6dB(&h->audioPorts.ioExpanders.attn6dB_hdlr[0], 0x100, 1), 1);
}

// A bring-up with a failed step is not reported as good (the I/O-board test
// counts a result of 0 as a good bring-up).
TEST_P(AudioSetup, AFailedStepMakesTheBringUpFail) {
    ASSERT_EQ(sim->control("dac 5 fault fail 1"), "ok");
    EXPECT_EQ(prod::AUMAIN_Init(h.get()), 1);
    EXPECT_EQ(prod::AUMAIN_Init(h.get()), 0); // the fault was one transfer
    ASSERT_EQ(sim->control("io set type 3"), "ok");
    EXPECT_EQ(prod::AUMAIN_Init(h.get()), 1); // unknown board type
    EXPECT_EQ(h->audioPorts.pChanToDev, &AUMAIN_chan_to_dev_F);
}

INSTANTIATE_TEST_SUITE_P(Boards, AudioSetup, ::testing::Values("F", "U"));

} // namespace
