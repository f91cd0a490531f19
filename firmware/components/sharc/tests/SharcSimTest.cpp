// The DSP parameter API and the core control against the real vorn-sim:
// the shared window is the simulator's physical memory file, the answers
// come from its simulated cores, and what reached them is read back through
// its control socket.
#include "devio/DeviceIo.hpp"
#include "sharc/AudioDsp.hpp"
#include "sharc/Mcdata.hpp"
#include "sharc/PacedClock.hpp"
#include "sharc/SharcCore.hpp"
#include "simtest/LogCapture.hpp"
#include "simtest/SimProcess.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

namespace {

using namespace sharc;

// Reads up to the first token that is not an integer: "12 1 -600" gives three words, while "error
// no block" gives an empty vector. Tests that index a block first check its size where a missing
// block should end the test.
std::vector<long long> words(const std::string &answer) {
    std::vector<long long> out;
    std::istringstream in(answer);
    for (long long w; in >> w;)
        out.push_back(w);
    return out;
}

// GoogleTest builds a new fixture for each test, so each one starts its own simulator and sets up
// the window and cores again; faults and presets do not carry over.
struct SharcSim : ::testing::Test {
    simtest::SimProcess sim;
    void SetUp() override {
        ASSERT_TRUE(sim.ready());
        void *window = hal::mapPhysical(kWindowPhysAddress, kWindowSize);
        ASSERT_NE(window, nullptr);
        // The mailboxes have to be attached before MCDATA_window() or an audio call is used, since
        // both work on this window.
        MCDATA_attach(static_cast<std::uint8_t *>(window), kWindowSize);
        // The cores answer once remoteproc runs them, with the stand-in
        // images that the build places beside the programs.
        const char *binDir = std::getenv("ORVEX_BIN_DIR");
        ASSERT_NE(binDir, nullptr);
        for (unsigned i = 0; i < kCoreCount; ++i) {
            auto core = sharc_createCore(i, kCoreCount, binDir);
            ASSERT_EQ(sharc_startCore(&core), 0);
        }
        // A start call that returns 0 does not yet mean the core runs. The state words in the
        // window tell that, and a request sent earlier could time out.
        const Window &w = MCDATA_window();
        ASSERT_TRUE(waitFor([&] {
            return w.load(kCoreFields[0].state) == kCoreRunning && w.load(kCoreFields[1].state) == kCoreRunning;
        }));
    }
    // Asks the simulator for the block a core holds, so the tests compare what arrived and not
    // what was written to the mailbox.
    std::vector<long long> block(int type, int channel, int stage) {
        return words(sim.value("sharc-block " + std::to_string(type) + " " + std::to_string(channel) + " " +
                               std::to_string(stage)));
    }
    // Polls up to 300 times with 10 ms between looks, so it gives up after roughly 3 seconds plus
    // the time the condition itself takes.
    template <typename F> bool waitFor(F condition) {
        for (int i = 0; i < 300; ++i) {
            if (condition())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
};

TEST_F(SharcSim, VolumeChangeReachesTheSimulatedCoreAndKeepsTheOtherFields) {
    // The first three numbers select type 12, channel 95, stage 1; the other five become words 1
    // to 5 of the block.
    ASSERT_EQ(sim.control("sharc-preset 12 95 1 1 -600 31 32 33"), "ok");
    // The arguments 93 and 2 address channel 95 (93 + 2). Word 2 must change from -600 to -1234
    // while 31 and 33 stay, which shows that the call keeps the fields it was not given.
    ASSERT_EQ(audio_setVolume(93, 2, 1, -1234), 0);
    const auto w = block(12, 95, 1);
    ASSERT_EQ(w.size(), kBlockWords);
    EXPECT_EQ(w[0], 12);
    EXPECT_EQ(w[1], 1);
    EXPECT_EQ(w[2], -1234);
    EXPECT_EQ(w[3], 31);
    EXPECT_EQ(w[5], 33);

    // Muting turns word 1 from 1 to 0, so the word holds "on" rather than "muted", and the volume
    // of the previous call must survive.
    ASSERT_EQ(audio_setVolMute(93, 2, 1, 1), 0);
    EXPECT_EQ(block(12, 95, 1)[1], 0);
    EXPECT_EQ(block(12, 95, 1)[2], -1234);
    EXPECT_EQ(audio_chkSharcInterface(), 0);
}

// The firmware's mailbox clock on the simulated board counts the cores'
// passes, which the simulator keeps in the window beside its mark.
TEST_F(SharcSim, TheWindowCarriesTheSimulatorsPasses) {
    const Window &w = MCDATA_window();
    EXPECT_EQ(w.load(kSimMarkOffset), kSimMark);
    const auto passes = windowPasses(w);
    ASSERT_TRUE(passes().has_value());
    const std::uint64_t first = *passes();
    // value_or(first) makes a missing count equal to the starting one, so a lost count cannot pass
    // as progress.
    EXPECT_TRUE(waitFor([&] { return passes().value_or(first) != first; }));
}

TEST_F(SharcSim, SilentDspFailsThenRecovers) {
    simtest::LogCapture log;
    ASSERT_EQ(sim.control("sharc-fault silent"), "ok");
    EXPECT_EQ(audio_setOutputGain(93, 0, -500), 1024);
    // One call makes three attempts: two retry lines, then a single error line and the result
    // 1024.
    EXPECT_EQ(log.count("Retry SET audio_setOutputGain Volume offset settings "), 2u);
    EXPECT_EQ(log.count("SET audio_setOutputGain Volume offset settings chan 93 stage 2 type 13 err 5"), 1u);
    // The failed request must leave the handshake idle, or the next call would find the mailbox
    // still taken.
    EXPECT_EQ(MCDATA_window().load(off::kMailbox0 + mbox::kHandshake), kHandshakeIdle);
    EXPECT_EQ(sim.control("sharc-block 13 93 2"), "error no block");

    ASSERT_EQ(sim.control("sharc-fault none"), "ok");
    // The same call succeeds without attaching the mailboxes again, so the failure left no lasting
    // state behind.
    EXPECT_EQ(audio_setOutputGain(93, 0, -500), 0);
    EXPECT_EQ(block(13, 93, 2)[2], -500);
}

TEST_F(SharcSim, WrongCheckAndErrorAnswersAreRefused) {
    simtest::LogCapture log;
    // The count of 3 matches the three attempts of one call: the single check below uses up all
    // the bad answers.
    ASSERT_EQ(sim.control("sharc-fault badcheck 3"), "ok");
    EXPECT_EQ(audio_chkSharcInterface(), 1024);
    EXPECT_TRUE(log.contains("GET audio_chkSharcInterface Sharc interface error chan 181 stage 0 type 14 err 6"));
    // Again three faults, spent by the first zone call; the second one therefore gets a normal
    // answer. With the three before, the simulator counts 3 + 3 = 6 faulted answers.
    ASSERT_EQ(sim.control("sharc-fault error 3"), "ok");
    EXPECT_EQ(audio_setZoneTest(1, 0, 1), 1024);
    EXPECT_TRUE(log.contains("SET audio_setZoneTest Zone switch settings chan 1 stage 1 type 24 err 1"));
    EXPECT_EQ(audio_setZoneTest(1, 0, 1), 0);
    EXPECT_NE(sim.value("sharc-stats").find("faulted 6"), std::string::npos);
}

TEST_F(SharcSim, CoreEventsAreRelayedOnceAtTheirSeverity) {
    simtest::LogCapture log;
    // With no event pending the relay reports false and logs nothing, which the line count below
    // depends on.
    EXPECT_FALSE(MCDATA_relayCoreEvent(1));
    ASSERT_EQ(sim.control("sharc-event 1 4 frame overrun on TDM 2"), "ok");
    EXPECT_TRUE(MCDATA_relayCoreEvent(1));
    EXPECT_FALSE(MCDATA_relayCoreEvent(1));
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    // The event was raised with severity 4 and is logged at level 3; the two scales are not the
    // same.
    EXPECT_EQ(lines[0].level, 3);
    EXPECT_NE(lines[0].text.find("] SH1: frame overrun on TDM 2\x1b[0m"), std::string::npos);
    // The core can raise its next event once the ARM has taken the first.
    EXPECT_EQ(sim.control("sharc-event 1 2 next"), "ok");
}

TEST_F(SharcSim, AStoppedCoreDoesNotAnswer) {
    // A new handle with the same index controls the core that SetUp started, so the original
    // handle need not be kept.
    auto core1 = sharc_createCore(1, kCoreCount, std::getenv("ORVEX_BIN_DIR"));
    ASSERT_EQ(sharc_stopCore(&core1), 0);
    // Wait for the state word to clear, since the core could still answer a request sent right
    // after the stop call.
    ASSERT_TRUE(waitFor([&] { return MCDATA_window().load(kCoreFields[1].state) == 0; }));
    // "Core 2" counts from one and is index 1, the stopped core; the next check shows that index 0
    // still answers.
    EXPECT_EQ(audio_setZoneTest(1, 0, 1), 1024); // zone processing: core 2
    EXPECT_EQ(audio_chkSharcInterface(), 0);     // input processing: core 1
}

// Both cores already run from SetUp; here they are started again with images from a private
// directory.
TEST_F(SharcSim, CoresStartAndStopThroughRemoteproc) {
    simtest::TempDir program;
    std::ofstream(program.path() + "/Vorn_SHARC_core1_1.0.ldr") << "image";
    std::ofstream(program.path() + "/Vorn_SHARC_core2_1.0.ldr") << "image";
    auto core0 = sharc_createCore(0, kCoreCount, program.path());
    auto core1 = sharc_createCore(1, kCoreCount, program.path());
    ASSERT_EQ(sharc_startCore(&core0), 0);
    ASSERT_EQ(sharc_startCore(&core1), 0);

    const Window &w = MCDATA_window();
    EXPECT_TRUE(waitFor(
        [&] { return w.load(kCoreFields[0].state) == kCoreRunning && w.load(kCoreFields[1].state) == kCoreRunning; }));
    // sharc_readState refreshes the handle, so running is looked at only after a read that
    // succeeded.
    EXPECT_TRUE(waitFor([&] { return sharc_readState(&core0) == 0 && core0.running; }));
    EXPECT_EQ(sharc_checkFirmwareVersion(core0), 0);

    ASSERT_EQ(sharc_stopCore(&core0), 0);
    EXPECT_TRUE(waitFor([&] { return w.load(kCoreFields[0].state) == 0; }));
    // Stopping one core must not touch the state of the other.
    EXPECT_EQ(w.load(kCoreFields[1].state), kCoreRunning);
}

} // namespace
