// The link against a module that is quiet, silent or faulty, and requests
// with bad parameters: every failure is bounded by the command time-out and
// the link goes on with the next frame.
#include "DanteLinkFixture.hpp"

namespace {

TEST_F(DanteLink, AQuietModuleIsAskedForItsState) {
    start({"--dante", "quiet"});
    EXPECT_TRUE(logged(log, "dante_waitInterfaceReady timeout"));
    EXPECT_TRUE(logged(log, "*** dante interface now ready ***"));
    EXPECT_TRUE(dante_isReady());
    EXPECT_STREQ(snapshot()->identity.friendlyName, "vorn-dante");
}

TEST_F(DanteLink, WaitingForASilentModuleEndsAfterAboutOneSecond) {
    start({"--dante", "quiet"}, 8, false);
    ASSERT_EQ(sim->control("dante fault silence"), "ok");
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(dante_waitInterfaceReady(), 4);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
    EXPECT_GE(ms.count(), 1000);
    EXPECT_LT(ms.count(), 2500);
    EXPECT_TRUE(logged(log, "dante_waitInterfaceReady timeout"));
    EXPECT_FALSE(dante_isReady());
}

TEST_F(DanteLink, FaultyAnswersAreRefusedAndTheNextFrameIsReceived) {
    start({}, 8, false);
    ASSERT_TRUE(waitFor(dante_isReady, 10000)); // the announcements, read on a busy machine
    struct Case {
        const char *fault;
        int exec;         // result of the wait
        uint32_t result;  // command result
        bool stored;      // the new counts were taken
        uint32_t dropped; // frames counted as dropped
    } cases[] = {
        {"garbage", 0, 0, true, 0},   {"status", 0, 1024, false, 0}, {"sequence", 4, 0, false, 0},
        {"drop", 4, 0, false, 0},     {"garble", 4, 0, false, 1},    {"channel", 4, 0, false, 1},
        {"oversize", 4, 0, false, 0},
    };
    uint16_t counts = 9;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.fault);
        const uint32_t droppedBefore = snapshot()->counters.framesDropped;
        ASSERT_EQ(sim->control("dante set counts " + std::to_string(counts) + " 64"), "ok");
        ASSERT_EQ(sim->control(std::string("dante fault ") + c.fault), "ok");
        ASSERT_EQ(dante_buildRequests(DANTE_REQ_CHANNEL_COUNTS), 0);
        EXPECT_EQ(dante_execCommand(), c.exec);
        EXPECT_EQ(dante_commandResult(), c.result);
        const auto s = snapshot();
        EXPECT_EQ(s->counts.rxCount == counts, c.stored);
        EXPECT_EQ(s->counters.framesDropped - droppedBefore, c.dropped);
        // The link goes on: the next answer is taken.
        ++counts;
        ASSERT_EQ(sim->control("dante set counts " + std::to_string(counts) + " 64"), "ok");
        ASSERT_EQ(dante_buildRequests(DANTE_REQ_CHANNEL_COUNTS), 0);
        ASSERT_EQ(dante_execCommand(), 0);
        EXPECT_EQ(dante_commandResult(), 0u);
        EXPECT_EQ(snapshot()->counts.rxCount, counts);
        ++counts;
    }
    EXPECT_TRUE(logged(log, "dante_execCommand timeout"));
}

TEST_F(DanteLink, RequestsWithBadParametersSendNothing) {
    // Model U: 32 channels each way.
    start({}, 32, false);
    ASSERT_TRUE(waitFor(dante_isReady, 10000)); // the announcements, read on a busy machine
    EXPECT_EQ(snapshot()->counts.rxCount, 32);
    const std::string before = sim->control("dante stats");
    dante_setChannelName(40, "Too far");
    ASSERT_EQ(dante_buildRequests(DANTE_REQ_RX_NAME), 0);
    EXPECT_TRUE(logged(log, " Invalid parameter"));
    EXPECT_EQ(dante_execCommand(), 4);
    dante_setChannelRange(5, 3);
    ASSERT_EQ(dante_buildRequests(DANTE_REQ_TX_CHANNELS), 0);
    EXPECT_EQ(dante_execCommand(), 4);
    EXPECT_EQ(sim->control("dante stats"), before);
}

} // namespace
