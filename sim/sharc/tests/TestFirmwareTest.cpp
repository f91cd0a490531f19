// The simulated cores running the test firmware: chosen by the structure
// size the ARM wrote at offset 0 when a core starts, served on the test
// firmware's window (status 0-3, no check value) and read through the
// control verbs at that layout's offsets. Offsets here are written out by
// hand from the test firmware's layout.
#include "simsharc/SharcControl.hpp"
#include "simsharc/SharcCores.hpp"

#include "sim/ControlServer.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <memory>

namespace {

using sharc::blockWord;
using sharc::setBlockWord;
using simsharc::Layout;

// Leaves the cores stopped, unlike a fixture that starts them in SetUp, because the layout is
// chosen at a core's start and each test must first write the structure size.
struct TestFirmwareFixture : ::testing::Test {
    std::unique_ptr<std::uint32_t[]> words = std::make_unique<std::uint32_t[]>(sharc::kWindowSize / 4);
    sharc::Window window{reinterpret_cast<std::uint8_t *>(words.get()), sharc::kWindowSize};
    simsharc::SharcCores cores{window};
    sim::ControlServer control;

    void SetUp() override { simsharc::registerSharcCommands(control, cores); }
    void startBoth(std::uint32_t structSize) {
        // The size has to be in the window before the cores start, since that is when it is read.
        window.store(0, structSize);
        cores.setCoreRunning(0, true);
        cores.setCoreRunning(1, true);
        cores.tick(1);
    }
    // Posts a request as the test application does and lets the cores answer.
    std::uint32_t post(std::size_t mailbox, std::uint32_t direction, std::uint32_t channel, std::uint32_t stage,
                       std::uint32_t type, std::uint32_t word1 = 0) {
        // The status word at offset 0 goes last, as it posts the request. The returned status is 1
        // when the request is still posted, 2 when it was done and 3 when it was refused.
        window.store(mailbox + 4, channel);
        window.store(mailbox + 8, direction);
        window.store(mailbox + 12, 0);
        window.store(mailbox + 16, stage);
        window.store(mailbox + 20, type);
        window.store(mailbox + 24, word1);
        window.store(mailbox, 1);
        cores.service(2);
        return window.load(mailbox);
    }
};

TEST_F(TestFirmwareFixture, LayoutFollowsTheStructureSizeAtEachStart) {
    // Before any start the cores already work with the device layout.
    EXPECT_EQ(control.execute("sharc-layout"), "ok device");
    EXPECT_EQ(static_cast<std::int32_t>(window.load(2724)), -12000) << "a device level word lies on mailbox A";

    startBoth(7548);
    EXPECT_EQ(control.execute("sharc-layout"), "ok test");
    // Both cores report state 3, running. The second core's state word is at 5120 here, not at
    // 5236 as in the device layout.
    EXPECT_EQ(window.load(48), 3u);
    EXPECT_EQ(window.load(5120), 3u);
    EXPECT_EQ(window.load(2724), 0u) << "the device's level words are cleared for the test firmware";
    EXPECT_EQ(window.load(252), 0u);
    EXPECT_EQ(control.execute("sharc-level in 0 -600").rfind("error", 0), 0u);

    // Both cores stop so that the next start chooses the layout afresh. Stopping clears the state
    // words at this layout's offsets.
    cores.setCoreRunning(0, false);
    cores.setCoreRunning(1, false);
    EXPECT_EQ(window.load(48), 0u);
    EXPECT_EQ(window.load(5120), 0u);

    startBoth(7668);
    EXPECT_EQ(control.execute("sharc-layout"), "ok device");
    EXPECT_EQ(static_cast<std::int32_t>(window.load(252)), -12000) << "silence again for the device firmware";

    startBoth(0);
    EXPECT_EQ(control.execute("sharc-layout"), "ok device") << "only 7548 selects the test firmware";
}

TEST_F(TestFirmwareFixture, MailboxesAnswerWithoutACheckValue) {
    startBoth(7548);
    // A write on mailbox A, stage 0; a read answers the kept block.
    EXPECT_EQ(post(2724, 0, 93, 0, 12, 1), 2u);
    EXPECT_EQ(control.execute("sharc-block 12 93 0").rfind("ok 12 1 0", 0), 0u);
    // post writes 0 into word 1 before this read, so the 1 found afterwards can only come from the
    // block kept by the earlier write.
    EXPECT_EQ(post(2724, 1, 93, 0, 12), 2u);
    EXPECT_EQ(window.load(2724 + 24), 1u);
    // Mailbox B carries the zone stage.
    EXPECT_EQ(post(7224, 0, 5, 1, 12, 1), 2u);
    // Each entry gives type, channel, stage and word 1. The read between the two writes leaves no
    // entry.
    EXPECT_EQ(control.execute("sharc-log since 1 1"), "ok 2 12 93 0 1; 12 5 1 1");

    struct Bad {
        std::size_t mailbox;
        std::uint32_t direction, stage, type;
    };
    // Stages on the wrong mailbox, stage 4, types just outside 1 to 33, and unknown directions.
    // The direction 0x100 has a low byte of 0, so it would pass as a write if only that byte were
    // looked at.
    for (const Bad b : {Bad{2724, 0, 1, 12}, Bad{7224, 0, 0, 12}, Bad{2724, 0, 4, 12}, Bad{2724, 0, 0, 0},
                        Bad{2724, 0, 0, 34}, Bad{2724, 2, 0, 12}, Bad{2724, 0x100, 0, 12}})
        EXPECT_EQ(post(b.mailbox, b.direction, 93, b.stage, b.type), 3u)
            << b.mailbox << " dir " << b.direction << " stage " << b.stage << " type " << b.type;

    ASSERT_EQ(control.execute("sharc-fault error 1"), "ok");
    EXPECT_EQ(post(2724, 0, 93, 0, 12), 3u);
    ASSERT_EQ(control.execute("sharc-fault silent"), "ok");
    EXPECT_EQ(post(2724, 0, 93, 0, 12), 1u) << "left posted";

    // Status words the device firmware would recognise mean nothing here.
    ASSERT_EQ(control.execute("sharc-fault none"), "ok");
    // The silent fault is cleared first, so the word stays untouched because only status 1 counts
    // as posted in this layout.
    window.store(7224, sharc::kHandshakePosted);
    cores.service(3);
    EXPECT_EQ(window.load(7224), sharc::kHandshakePosted);
}

TEST_F(TestFirmwareFixture, ZoneFloatAndEventVerbsUseTheTestFirmwaresOffsets) {
    startBoth(7548);
    struct Row {
        const char *request;
        std::size_t offset;
        std::int32_t value;
    };
    // Zones are 60 bytes apart: zone 1's trigger 0 is at 5396, so zone 31's trigger 3 is at 5396 +
    // 30 * 60 + 12 = 7208. Active slot 4 does not follow slot 3 directly: it is at 5328, not 5324.
    const Row rows[] = {
        {"sharc-zone 0 active 0 2", 5308, 2},     {"sharc-zone 0 active 3 1", 5320, 1},
        {"sharc-zone 0 active 4 7", 5328, 7},     {"sharc-zone 1 trigger 0 9", 5396, 9},
        {"sharc-zone 31 trigger 3 -1", 7208, -1}, {"sharc-zone 31 paging 1", 7220, 1},
    };
    for (const Row &r : rows) {
        EXPECT_EQ(control.execute(r.request), "ok " + std::to_string(r.value)) << r.request;
        EXPECT_EQ(static_cast<std::int32_t>(window.load(r.offset)), r.value) << r.request;
    }
    // This layout has no zone level, while its active slots run to 4 and its triggers to 3.
    for (const char *bad :
         {"sharc-zone 0 level", "sharc-zone 0 active 5", "sharc-zone 0 trigger 4", "sharc-zone 32 paging"})
        EXPECT_EQ(control.execute(bad).rfind("error", 0), 0u) << bad;

    // -6.5 and 0.25 are exact in binary, so both the stored float and the printed text can be
    // compared for equality.
    EXPECT_EQ(control.execute("sharc-float 232 -6.5"), "ok -6.5");
    EXPECT_EQ(window.loadFloat(232), -6.5f);
    window.storeFloat(5108, 0.25f);
    EXPECT_EQ(control.execute("sharc-float 5108"), "ok 0.25");
    // These include an unaligned offset, a value that is not a number, and 1e40, which is beyond
    // the range of a 32-bit float.
    for (const char *bad : {"sharc-float", "sharc-float 233", "sharc-float 8192", "sharc-float -4", "sharc-float 0 nan",
                            "sharc-float 0 1e40", "sharc-float 0 abc", "sharc-float 0 1 2"})
        EXPECT_EQ(control.execute(bad).rfind("error", 0), 0u) << bad;

    // Core 1, severity 2, then the text. This layout keeps the pending word at 5128, the severity
    // at 5140 and the text from 5144.
    EXPECT_EQ(control.execute("sharc-event 1 2 core two speaks"), "ok");
    EXPECT_EQ(window.load(5128), 1u);
    EXPECT_EQ(window.load(5140), 2u);
    EXPECT_STREQ(reinterpret_cast<const char *>(window.data() + 5144), "core two speaks");
    EXPECT_EQ(control.execute("sharc-event 1 2 again"), "error event pending");
    EXPECT_EQ(window.load(5244), 0u) << "nothing at the device firmware's offset";
}

} // namespace
