#include "DspHarness.hpp"
#include "sharc/Mcdata.hpp"

#include <gtest/gtest.h>
#include <sys/prctl.h>

#include <cstring>
#include <vector>

namespace {

using namespace sharc;
using sharctest::CoresThread;
using sharctest::Memory;
using sharctest::StepClock;
using Block = std::array<std::uint8_t, kBlockSize>;

Block pattern(std::uint8_t seed) {
    Block b{};
    for (std::size_t i = 0; i < b.size(); ++i)
        b[i] = static_cast<std::uint8_t>(seed + i * 3);
    return b;
}

std::vector<std::uint8_t> snapshot(const Window &w) {
    return {w.data(), w.data() + w.size()};
}

struct MailboxFixture : ::testing::Test {
    Memory memory;
    Window window = memory.window();
    // Requests that expect an answer run on the real clock, so a loaded
    // machine cannot turn a slow answer into a time-out; the ones that must
    // time out step time instead of waiting for it.
    Mailboxes mailboxes{window, systemClock()};
    StepClock clock;
    Mailboxes stepped{window, clock};
};

// Waits (generously, for a loaded machine) until the cores took a posted request.
void awaitAnswer(const Window &w, std::size_t mb) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (w.load(mb + mbox::kHandshake) == kHandshakePosted && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::microseconds(100));
}

// Requests against the simulated cores.
struct MailboxWithCores : MailboxFixture {
    CoresThread dsp{window};
};

TEST_F(MailboxWithCores, SetStoresTheBlockWithTypeChannelAndStageAndGetReturnsIt) {
    const Block sent = pattern(7);
    for (std::uint32_t stage = 0; stage <= 3; ++stage) {
        SCOPED_TRACE(stage);
        ASSERT_EQ(mailboxes.setParam(100 + stage, stage, 12, sent.data()), kMcOk);
        const auto stored = dsp.cores().block(12, 100 + stage, stage);
        ASSERT_TRUE(stored.has_value());
        EXPECT_EQ(blockWord(stored->data(), 0), 12u); // type placed into the first word
        EXPECT_TRUE(std::equal(sent.begin() + 4, sent.end(), stored->begin() + 4));

        Block got{};
        ASSERT_EQ(mailboxes.getParam(100 + stage, stage, 12, got.data()), kMcOk);
        EXPECT_EQ(got, *stored);
        // A successful get returns the mailbox to idle.
        EXPECT_EQ(window.load(mailboxOffset(mailboxOfStage(stage)) + mbox::kHandshake), kHandshakeIdle);
    }
}

TEST_F(MailboxWithCores, RequestFieldsSitWhereTheCoresReadThem) {
    const Block sent = pattern(1);
    ASSERT_EQ(mailboxes.setParam(42, 1, 18, sent.data()), kMcOk);
    const std::size_t mb = off::kMailbox1;
    EXPECT_EQ(window.load(mb + mbox::kChannel), 42u);
    EXPECT_EQ(window.load(mb + mbox::kDirection), 0u); // direction 0 and three zero bytes
    EXPECT_EQ(window.load(mb + mbox::kZero), 0u);
    EXPECT_EQ(window.load(mb + mbox::kStage), 1u);
    Block inBox;
    window.copyOut(mb + mbox::kBlock, inBox.data(), kBlockSize);
    EXPECT_EQ(window.load(mb + mbox::kCheck), checkValue(inBox.data()));
    EXPECT_EQ(window.load(mb + mbox::kHandshake), kHandshakeDone); // a set leaves "done"
}

TEST_F(MailboxWithCores, GetOfABlockNeverSetAnswersZerosWithItsType) {
    Block got = pattern(9);
    ASSERT_EQ(mailboxes.getParam(181, 0, 14, got.data()), kMcOk);
    Block expected{};
    setBlockWord(expected.data(), 0, 14);
    EXPECT_EQ(got, expected);
}

TEST_F(MailboxWithCores, DspErrorAnswerGivesOneForSetAndGet) {
    dsp.cores().setFault(simsharc::Fault::Error);
    const Block b = pattern(2);
    Block out = pattern(3);
    const Block before = out;
    EXPECT_EQ(mailboxes.setParam(5, 0, 3, b.data()), kMcDspError);
    EXPECT_EQ(mailboxes.getParam(5, 0, 3, out.data()), kMcDspError);
    EXPECT_EQ(out, before); // the out buffer is written only on success
}

TEST_F(MailboxWithCores, GetAnswerWithWrongCheckGivesSix) {
    const Block b = pattern(4);
    ASSERT_EQ(mailboxes.setParam(5, 2, 30, b.data()), kMcOk);
    dsp.cores().setFault(simsharc::Fault::WrongCheck, 1);
    Block out{};
    EXPECT_EQ(mailboxes.getParam(5, 2, 30, out.data()), kMcBadCheck);
    EXPECT_EQ(out, Block{});
    // The fault was for one answer only.
    EXPECT_EQ(mailboxes.getParam(5, 2, 30, out.data()), kMcOk);
}

TEST_F(MailboxWithCores, SilentDspTimesOutAndLeavesGetsBusyUntilReset) {
    dsp.cores().setFault(simsharc::Fault::Silent);
    Block out{};
    const std::uint64_t start = clock.nowMs();
    EXPECT_EQ(stepped.getParam(181, 0, 14, out.data()), kMcTimeout);
    EXPECT_EQ(clock.nowMs() - start, 100u);
    EXPECT_EQ(window.load(off::kMailbox0 + mbox::kHandshake), kHandshakePosted);

    EXPECT_EQ(stepped.getParam(181, 0, 14, out.data()), kMcBusy);
    ASSERT_EQ(stepped.resetMailbox(0), kMcOk);
    EXPECT_EQ(window.load(off::kMailbox0 + mbox::kHandshake), kHandshakeIdle);
    EXPECT_EQ(window.load(off::kMailbox0 + mbox::kCheck), kGetCheck);
    dsp.cores().setFault(simsharc::Fault::None);
    EXPECT_EQ(mailboxes.getParam(181, 0, 14, out.data()), kMcOk);
}

TEST_F(MailboxWithCores, AnswerAfterTheTimeOutCountsAsTimeOut) {
    dsp.cores().setFault(simsharc::Fault::Late, 1, 300);
    const Block b = pattern(5);
    EXPECT_EQ(stepped.setParam(7, 0, 1, b.data()), kMcTimeout);
}

TEST_F(MailboxFixture, LateAnswerWithinTheTimeOutIsAccepted) {
    CoresThread dsp{window};
    dsp.cores().setFault(simsharc::Fault::Late, 1, 5);
    const Block b = pattern(6);
    EXPECT_EQ(mailboxes.setParam(7, 0, 1, b.data()), kMcOk);
    EXPECT_EQ(dsp.cores().stats().faulted, 1u);
}

TEST_F(MailboxFixture, StageAboveThreeIsRefusedAndChangesNothing) {
    const auto before = snapshot(window);
    const Block b = pattern(8);
    Block out{};
    EXPECT_EQ(mailboxes.setParam(1, 4, 1, b.data()), kMcBadStage);
    EXPECT_EQ(mailboxes.getParam(1, 4, 1, out.data()), kMcBadStage);
    EXPECT_EQ(mailboxes.resetMailbox(4), kMcBadStage);
    EXPECT_EQ(snapshot(window), before);
}

TEST_F(MailboxFixture, GetOnABusyMailboxWritesNothingButASetPostsAnyway) {
    window.store(off::kMailbox1 + mbox::kHandshake, kHandshakePosted);
    const auto before = snapshot(window);
    Block out{};
    EXPECT_EQ(mailboxes.getParam(3, 1, 12, out.data()), kMcBusy);
    EXPECT_EQ(snapshot(window), before);

    const Block b = pattern(9);
    EXPECT_EQ(stepped.setParam(3, 1, 12, b.data()), kMcTimeout); // nobody answers here
    EXPECT_EQ(window.load(off::kMailbox1 + mbox::kChannel), 3u);
}

TEST_F(MailboxFixture, TheStageTwoFormTakesTheCallersTimeOut) {
    const Block b = pattern(10);
    const std::uint64_t start = clock.nowMs();
    EXPECT_EQ(stepped.setParam(2, 2, 2, b.data(), 30), kMcTimeout);
    EXPECT_EQ(clock.nowMs() - start, 30u);
    EXPECT_EQ(stepped.setParam(2, 2, 2, b.data(), 0), kMcTimeout); // no wait at all, and no endless one
    EXPECT_EQ(clock.nowMs() - start, 30u);
}

// What the cores promise the ARM: a set whose check does not match the block
// is refused and nothing is stored.
TEST_F(MailboxWithCores, CoresRefuseASetWithAWrongCheck) {
    const std::size_t mb = off::kMailbox0;
    Block b = pattern(11);
    setBlockWord(b.data(), 0, 12);
    window.store(mb + mbox::kChannel, 60);
    window.store(mb + mbox::kDirection, kDirSet);
    window.store(mb + mbox::kStage, 0);
    window.copyIn(mb + mbox::kBlock, b.data(), kBlockSize);
    window.store(mb + mbox::kCheck, checkValue(b.data()) ^ 1);
    window.store(mb + mbox::kHandshake, kHandshakePosted);
    awaitAnswer(window, mb);
    EXPECT_EQ(window.load(mb + mbox::kHandshake), kHandshakeError);
    EXPECT_FALSE(dsp.cores().block(12, 60, 0).has_value());
    EXPECT_EQ(dsp.cores().stats().refused, 1u);
}

TEST_F(MailboxWithCores, CoresRefuseARequestOnTheWrongMailboxOrOfAnUnknownType) {
    const Block b = pattern(12);
    EXPECT_EQ(mailboxes.setParam(1, 0, 34, b.data()), kMcDspError);
    // Stage 1 belongs to mailbox 1: a stage-1 request placed in mailbox 0 is refused.
    const std::size_t mb = off::kMailbox0;
    Block typed = b;
    setBlockWord(typed.data(), 0, 12);
    window.store(mb + mbox::kChannel, 1);
    window.store(mb + mbox::kDirection, kDirSet);
    window.store(mb + mbox::kStage, 1);
    window.copyIn(mb + mbox::kBlock, typed.data(), kBlockSize);
    window.store(mb + mbox::kCheck, checkValue(typed.data()));
    window.store(mb + mbox::kHandshake, kHandshakePosted);
    awaitAnswer(window, mb);
    EXPECT_EQ(window.load(mb + mbox::kHandshake), kHandshakeError);
    EXPECT_EQ(dsp.cores().stats().refused, 2u);
}

} // namespace

namespace {

// The 20 us pause between two looks at the handshake is not stretched by the
// kernel's default 50 us timer slack: a thread that has waited for the DSP
// once runs without slack.
TEST(MailboxPause, AThreadThatWaitsForTheDspHasNoTimerSlack) {
    long after = 0;
    std::thread waiter([&] {
        prctl(PR_SET_TIMERSLACK, 50000UL, 0UL, 0UL, 0UL);
        systemClock().pollPause();
        after = prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
    });
    waiter.join();
    EXPECT_EQ(after, 1);
}

} // namespace
