// The test application's window and mailboxes against the real vorn-sim: the
// mapping tells the simulated cores to run the test firmware, and the cores
// answer the short waits of the echo-canceller set-up even after a quiet spell.
#include "testapp/tsharc_window.hpp"

#include "TurnClock.hpp"
#include "sharc/McdataLayout.hpp"
#include "sharc/SharcCore.hpp"
#include "sharc/TestWindowLayout.hpp"
#include "simtest/SimProcess.hpp"
#include "utilities/testing/ProcessState.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>

namespace {

namespace tf = sharc::testfw;

// Waits (real time, generously) for a condition the simulator brings about.
template <typename F> bool waitFor(F condition) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// The number after key in an answer, 0 without one.
std::uint64_t number(const std::string &text, const std::string &key) {
    const std::size_t at = text.find(" " + key + " ");
    if (at == std::string::npos)
        return 0;
    const std::string rest = text.substr(at + key.size() + 2);
    return rest.empty() || rest[0] < '0' || rest[0] > '9' ? 0 : std::stoull(rest);
}

// Starts both cores through remoteproc with the images beside the programs.
::testing::AssertionResult startCores() {
    const char *binDir = std::getenv("ORVEX_BIN_DIR");
    if (binDir == nullptr)
        return ::testing::AssertionFailure() << "ORVEX_BIN_DIR is not set";
    for (unsigned i = 0; i < sharc::kCoreCount; ++i) {
        auto core = sharc_createCore(i, sharc::kCoreCount, binDir);
        if (sharc_startCore(&core) != 0)
            return ::testing::AssertionFailure() << "core " << i << " did not start";
    }
    return ::testing::AssertionSuccess();
}

TEST(TsharcSim, MappingLoadsTheTestFirmwareWhichAnswersQuicklyAfterIdling) {
    simtest::SimProcess sim;
    ASSERT_TRUE(sim.ready());
    // The mailbox waits run on a clock that advances only after the
    // simulator's cores had their look at the mailboxes: however loaded the
    // machine, a wait never runs out before they did. How quickly they
    // answer is checked below from the pauses they take, not by timing.
    tsharctest::TurnClock clock([&sim] { return number(sim.control("sharc-poll"), "passes"); });
    ASSERT_EQ(tsharc_mapWindow(clock), 0);
    EXPECT_EQ(sim.value("sharc-word 0"), "7548");

    ASSERT_TRUE(startCores());
    const sharc::Window *w = tsharc_window();
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(waitFor([&] {
        return w->load(tf::kCoreFields[0].state) == tf::kCoreReady &&
               w->load(tf::kCoreFields[1].state) == tf::kCoreReady;
    }));
    EXPECT_EQ(sim.control("sharc-layout"), "ok test");
    ASSERT_EQ(sim.control("sharc-log mark"), "ok");

    // After a quiet spell (beyond the simulator's 200 ms of fast polling) the
    // cores still look at the mailboxes well within the 3 ms the
    // echo-canceller set-up waits.
    const std::string poll = sim.control("sharc-poll");
    ASSERT_EQ(poll.rfind("ok ", 0), 0u) << poll;
    EXPECT_LE(number(poll, "active"), 20000u) << poll;
    EXPECT_GT(number(poll, "idle"), 0u) << poll;
    EXPECT_LE(number(poll, "idle"), 1000000u) << "a third of the 3 ms wait at most: " << poll;

    // And they answer after each quiet spell.
    tsharc::Block block{};
    for (std::uint32_t k = 0; k < 4; ++k) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        sharc::setBlockWord(block.data(), 8, 275 + k);
        EXPECT_EQ(tsharc_writeStage3(182 + k, 8, block.data()), tsharc::kOk) << "channel " << 182 + k;
        EXPECT_EQ(tsharc_mailboxes()->status(3), tf::kIdle) << "the read-back returned the mailbox to idle";
    }
    EXPECT_EQ(sim.control("sharc-log since 2 1"), "ok 4 8 182 3 275; 8 183 3 276; 8 184 3 277; 8 185 3 278");

    // The board header and the ARM's words, as the simulator reads them.
    struct Header {
        bool dante;
        const char *mask;
        const char *fitted;
    };
    for (const Header h : {Header{true, "31", "1"}, Header{false, "29", "0"}}) {
        tsharc_writeBoardHeader(h.dante, 0x01020304);
        EXPECT_EQ(sim.value("sharc-word 4"), h.mask);
        EXPECT_EQ(sim.value("sharc-word 12"), h.fitted);
    }
    EXPECT_EQ(sim.value("sharc-word 8"), "4");
    EXPECT_EQ(sim.value("sharc-word 16"), std::to_string(0x01020304));
    tsharc_writeIoBoard(1, 3);
    tsharc_setArmReady(true);
    EXPECT_EQ(sim.value("sharc-word 24"), "1");
    EXPECT_EQ(sim.value("sharc-word 28"), "3");
    EXPECT_EQ(sim.value("sharc-word 20"), "1");
    EXPECT_EQ(sim.control("sharc-layout"), "ok test") << "the ARM's words do not change the firmware";

    ASSERT_EQ(sim.control("sharc-fault silent"), "ok");
    EXPECT_EQ(tsharc_writeB(1, 12, block.data(), 4), tsharc::kTimeout);
    tsharc_detach();
}

// The window's own clock (tsharc_mapWindow() without one): on the simulated
// board a request waits for the cores' passes, so cores kept off the CPU for
// many times its 4 ms still answer it; without the simulator's mark (the
// device's window) it is the wall clock, and the same request times out.
TEST(TsharcSim, TheWindowsClockWaitsForTheCoresPassesOnlyOnTheSimulatedBoard) {
    for (const bool mark : {true, false}) {
        SCOPED_TRACE(mark ? "simulated board" : "the device's window (no mark)");
        simtest::SimProcess sim({"--sharc-mark", mark ? "on" : "off"});
        ASSERT_TRUE(sim.ready()) << sim.logTail();
        ASSERT_EQ(tsharc_mapWindow(), 0);
        ASSERT_TRUE(startCores());
        ASSERT_TRUE(waitFor([] { return tsharc_coresReady(); }));
        const sharc::Window *w = tsharc_window();
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->load(sharc::kSimMarkOffset) == sharc::kSimMark, mark);

        // The cores stand while a request waits; wall time goes on.
        // A simulator still on a CPU after kill() returns would answer the
        // request at once: the test posts it only once the cores stand.
        ASSERT_EQ(::kill(sim.pid(), SIGSTOP), 0);
        ASSERT_TRUE(orvex::testing::waitStopped(sim.pid()));
        tsharc::Block block{};
        auto result = std::async(std::launch::async, [&block] { return tsharc_write(93, 12, block.data(), 4); });
        const std::size_t status = tf::mailboxOf(0) + tf::mbox::kStatus;
        const bool posted = waitFor([&] { return w->load(status) == tf::kPosted; });
        // Many times the request's 4 ms of wall time go while the cores stand.
        if (posted)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ASSERT_EQ(::kill(sim.pid(), SIGCONT), 0);
        ASSERT_TRUE(posted);
        EXPECT_EQ(result.get(), mark ? tsharc::kOk : tsharc::kTimeout);
        tsharc_detach();
    }
}

} // namespace
