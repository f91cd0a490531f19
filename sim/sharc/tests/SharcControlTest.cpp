/*
 * Drives the simulated cores from both sides at once: control lines go in through
 * ControlServer::execute, while mailbox requests and state words are written straight into the
 * memory window, as the ARM would. The tests set the time themselves by the number they hand to
 * service and tick, so they decide when an answer may appear. The fixture gives each test its own
 * window, cores and control server, with both cores started. A typical test acts on one side and
 * checks the result on the other.
 */
#include "simsharc/SharcControl.hpp"
#include "simsharc/SharcCores.hpp"

#include "sharc/CheckValue.hpp"
#include "sim/ControlServer.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>

namespace {

using namespace sharc;

struct ControlFixture : ::testing::Test {
    // An array of 32-bit words keeps the byte window aligned for word access, and make_unique
    // zeroes it. It stands before window and cores because they are built on its memory and must
    // be destroyed first.
    std::unique_ptr<std::uint32_t[]> words = std::make_unique<std::uint32_t[]>(kWindowSize / 4);
    Window window{reinterpret_cast<std::uint8_t *>(words.get()), kWindowSize};
    simsharc::SharcCores cores{window};
    sim::ControlServer control;
    void SetUp() override {
        simsharc::registerSharcCommands(control, cores);
        cores.setCoreRunning(0, true);
        cores.setCoreRunning(1, true);
    }

    // Posts a request by hand, as the ARM would, and lets the cores answer it.
    std::uint32_t post(std::uint8_t direction, std::uint32_t channel, std::uint32_t stage, std::uint32_t type,
                       std::uint32_t check, const std::array<std::uint8_t, kBlockSize> &data = {}) {
        // The stage alone picks the mailbox. The handshake word is written after everything else,
        // since it marks the request as posted. One pass at t = 1 follows, so a returned
        // kHandshakePosted means that this pass gave no answer.
        const std::size_t mb = mailboxOffset(mailboxOfStage(stage));
        // The caller's block is const, so a copy takes the type into word 0. A check value
        // computed by the caller must therefore already cover a block with that type in it.
        auto block = data;
        setBlockWord(block.data(), 0, type);
        window.store(mb + mbox::kChannel, channel);
        window.store(mb + mbox::kDirection, direction);
        window.store(mb + mbox::kStage, stage);
        window.copyIn(mb + mbox::kBlock, block.data(), kBlockSize);
        window.store(mb + mbox::kCheck, check);
        window.store(mb + mbox::kHandshake, kHandshakePosted);
        cores.service(1);
        return window.load(mb + mbox::kHandshake);
    }
};

TEST_F(ControlFixture, PresetBlockIsAnsweredToAGetAndReadBackAsWords) {
    // Type 9, channel 49, stage 0; the remaining values fill the block from word 1, because word 0
    // is the type. So 7 lands at byte 4 and -1200, the fourth value, at byte 16.
    EXPECT_EQ(control.execute("sharc-preset 9 49 0 7 8 9 -1200"), "ok");
    std::array<std::uint8_t, kBlockSize> zeros{};
    ASSERT_EQ(post(kDirGet, 49, 0, 9, kGetCheck, zeros), kHandshakeDone);

    std::array<std::uint8_t, kBlockSize> answer;
    window.copyOut(off::kMailbox0 + mbox::kBlock, answer.data(), kBlockSize);
    EXPECT_EQ(blockWord(answer.data(), 0), 9u);
    EXPECT_EQ(blockWord(answer.data(), 4), 7u);
    EXPECT_EQ(static_cast<std::int32_t>(blockWord(answer.data(), 16)), -1200);
    EXPECT_EQ(window.load(off::kMailbox0 + mbox::kCheck), checkValue(answer.data()));

    const std::string words = control.execute("sharc-block 9 49 0");
    // rfind with position 0 tests for a prefix. The space after the last 0 makes sure that word 5
    // is exactly 0 and not the start of a longer number.
    EXPECT_EQ(words.rfind("ok 9 7 8 9 -1200 0 ", 0), 0u) << words;
    // Skips "ok " and counts the numbers: the verb returns the whole block of 76 words, not just
    // those that were preset.
    std::istringstream in(words.substr(3));
    int n = 0;
    for (long long w; in >> w;)
        ++n;
    EXPECT_EQ(n, 76);
}

TEST_F(ControlFixture, SetWithMatchingCheckIsStoredOneWithWrongCheckIsRefused) {
    std::array<std::uint8_t, kBlockSize> data{};
    setBlockWord(data.data(), 0, 24);
    setBlockWord(data.data(), 4, 1);
    const std::uint32_t good = checkValue(data.data());
    // One flipped bit in the check value is enough for a refusal, and the refused block must not
    // be stored, so the verb finds nothing until the correct set arrives.
    EXPECT_EQ(post(kDirSet, 3, 1, 24, good ^ 0x8000, data), kHandshakeError);
    EXPECT_EQ(control.execute("sharc-block 24 3 1"), "error no block");
    EXPECT_EQ(post(kDirSet, 3, 1, 24, good, data), kHandshakeDone);
    EXPECT_EQ(control.execute("sharc-block 24 3 1").rfind("ok 24 1 0", 0), 0u);
    // A refused set counts under refused and not under sets. Reading blocks through the control
    // verb does not count as a get.
    EXPECT_EQ(control.execute("sharc-stats"), "ok sets 1 gets 0 refused 1 faulted 0");
}

TEST_F(ControlFixture, FaultsActForTheirCountThenStop) {
    ASSERT_EQ(control.execute("sharc-fault error 2"), "ok");
    EXPECT_EQ(post(kDirGet, 181, 0, 14, kGetCheck), kHandshakeError);
    EXPECT_EQ(post(kDirGet, 181, 0, 14, kGetCheck), kHandshakeError);
    EXPECT_EQ(post(kDirGet, 181, 0, 14, kGetCheck), kHandshakeDone);

    ASSERT_EQ(control.execute("sharc-fault silent"), "ok");
    EXPECT_EQ(post(kDirGet, 181, 0, 14, kGetCheck), kHandshakePosted);
    // With the silent fault still set, a later pass must not answer the old request either.
    cores.service(2);
    EXPECT_EQ(window.load(off::kMailbox0 + mbox::kHandshake), kHandshakePosted);
    ASSERT_EQ(control.execute("sharc-fault none"), "ok");
    window.store(off::kMailbox0 + mbox::kHandshake, 0); // the ARM's mailbox reset
    EXPECT_EQ(post(kDirGet, 181, 0, 14, kGetCheck), kHandshakeDone);
}

TEST_F(ControlFixture, LateAnswerWaitsForItsDelay) {
    // One request is delayed by 30 ms. It is taken at t = 1 and so falls due at 31: the pass at 30
    // leaves it posted, the one at 31 answers it.
    ASSERT_EQ(control.execute("sharc-fault late 1 30"), "ok");
    EXPECT_EQ(post(kDirGet, 181, 0, 14, kGetCheck), kHandshakePosted); // taken at t = 1
    cores.service(30);
    EXPECT_EQ(window.load(off::kMailbox0 + mbox::kHandshake), kHandshakePosted);
    cores.service(31);
    EXPECT_EQ(window.load(off::kMailbox0 + mbox::kHandshake), kHandshakeDone);
}

TEST_F(ControlFixture, AStoppedCoreLeavesItsMailboxUnanswered) {
    // setCoreRunning counts cores from 0, so this stops the core behind mailbox 1, which serves
    // stage 1. The request stays posted meanwhile and is answered on the first pass after the
    // restart, without being posted again.
    cores.setCoreRunning(1, false);
    EXPECT_EQ(post(kDirGet, 1, 1, 12, kGetCheck), kHandshakePosted);
    EXPECT_EQ(post(kDirGet, 181, 0, 14, kGetCheck), kHandshakeDone); // core 1 still runs
    cores.setCoreRunning(1, true);
    cores.service(2);
    EXPECT_EQ(window.load(off::kMailbox1 + mbox::kHandshake), kHandshakeDone);
}

TEST_F(ControlFixture, CoreStateFollowsRemoteprocAndTheArmsRestart) {
    cores.setCoreRunning(1, false);
    EXPECT_EQ(control.execute("sharc-word 48"), "ok 3");
    EXPECT_EQ(control.execute("sharc-word 5236"), "ok 0");
    window.store(off::kArmReady, 1);
    cores.tick(10);
    cores.tick(20);
    EXPECT_GT(window.loadFloat(kCoreFields[0].load), 0.0f);
    // The count matches the 10 ms between the ticks at 10 and 20, not the 20 ms since time zero.
    EXPECT_EQ(window.load(kCoreFields[0].interrupts), 10u);
    window.store(off::kArmReady, 0); // a restarted ARM clears its ready word
    cores.tick(30);
    EXPECT_EQ(control.execute("sharc-word 48"), "ok 2");
    cores.setCoreRunning(0, false);
    EXPECT_EQ(control.execute("sharc-word 48"), "ok 0");
}

TEST_F(ControlFixture, WordLevelAndEventVerbs) {
    // The fixture's memory starts as zeros, so silence here shows that the cores wrote the level
    // words themselves.
    EXPECT_EQ(window.loadSigned(inputLevelOffset(92)), simsharc::SharcCores::kSilence);
    EXPECT_EQ(window.loadSigned(off::kFlexOutLevel), simsharc::SharcCores::kSilence);
    EXPECT_EQ(control.execute("sharc-level in 8 -2400"), "ok"); // Flex input 0
    EXPECT_EQ(window.loadSigned(off::kFlexInLevel), -2400);
    EXPECT_EQ(control.execute("sharc-level out 3 -600"), "ok");
    EXPECT_EQ(window.loadSigned(off::kLineOutLevel + 12), -600);
    EXPECT_EQ(window.load(off::kMailbox0), 0u); // the last output level ends before the mailbox
    // The verb answers with the stored word read as unsigned: -1500 comes back as 4294965796.
    EXPECT_EQ(control.execute("sharc-word 252 -1500"), "ok " + std::to_string(std::uint32_t(-1500)));
    EXPECT_EQ(window.loadSigned(252), -1500);
    // The arguments are core, severity and then the rest of the line, spaces included, as the
    // text. A second event is refused while the first is pending, so the unread text is not
    // overwritten.
    EXPECT_EQ(control.execute("sharc-event 0 3 clip on input 4"), "ok");
    EXPECT_EQ(control.execute("sharc-event 0 3 again"), "error event pending");
    // What the ARM reads: the pending word, the severity and the NUL-terminated text.
    EXPECT_NE(window.load(kCoreFields[0].eventPending), 0u);
    EXPECT_EQ(window.load(kCoreFields[0].severity), 3u);
    char text[kEventTextSize] = {};
    window.copyOut(kCoreFields[0].text, text, sizeof text);
    EXPECT_STREQ(text, "clip on input 4");
}

TEST_F(ControlFixture, ZoneVerbReadsAndWritesTheZoneArea) {
    // Zone z's area starts at byte 5420 + 60 z: level +0, slot flags +4..+16,
    // paging-active +28, slot triggers +32..+44.
    struct Row {
        const char *request;
        std::size_t offset;
        std::int32_t value;
    };
    // Zone 2 starts at 5420 + 120 = 5540 and zone 5 at 5420 + 300 = 5720. Slots are one word
    // apart, so slot 3's flag lies at +4 + 12 = +16 and its trigger at +32 + 12 = +44.
    const Row rows[] = {
        {"sharc-zone 0 level -2500", 5420, -2500},  {"sharc-zone 31 level 12", 5420 + 60 * 31, 12},
        {"sharc-zone 2 active 0 1", 5540 + 4, 1},   {"sharc-zone 2 active 3 7", 5540 + 16, 7},
        {"sharc-zone 5 paging 1", 5720 + 28, 1},    {"sharc-zone 5 trigger 0 1", 5720 + 32, 1},
        {"sharc-zone 5 trigger 3 1", 5720 + 44, 1},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.request);
        EXPECT_EQ(control.execute(r.request), "ok " + std::to_string(r.value));
        EXPECT_EQ(window.loadSigned(r.offset), r.value);
    }
    window.store(5720 + 36, 1); // the ARM sets slot 1's trigger
    EXPECT_EQ(control.execute("sharc-zone 5 trigger 1"), "ok 1");
    // Just past the last zone (31) and the last slot (3), then an unknown field, a value too many
    // and a missing slot number.
    for (const char *bad : {"sharc-zone 32 level", "sharc-zone 1 active 4", "sharc-zone 1 volume",
                            "sharc-zone 1 paging 1 2", "sharc-zone 1 trigger"})
        EXPECT_EQ(control.execute(bad).rfind("error", 0), 0u) << bad;
}

TEST_F(ControlFixture, MalformedRequestsAreAnsweredWithAnError) {
    // Besides missing and non-numeric arguments, these cover an offset that is not a multiple of
    // four (2), a value too wide for 32 bits, a core other than 0 or 1, and input 93, one past the
    // last.
    const char *bad[] = {"sharc-block 1 2",
                         "sharc-block x 1 0",
                         "sharc-fault sometimes",
                         "sharc-fault late 1 x",
                         "sharc-word 2",
                         "sharc-word 8192",
                         "sharc-word -4",
                         "sharc-event 2 1 t",
                         "sharc-preset 1 1",
                         "sharc-preset 1 1 0 0x",
                         "sharc-word 4 99999999999",
                         "sharc-level in 93 0",
                         "sharc-level up 1 0",
                         "sharc-level out 1"};
    for (const char *line : bad)
        EXPECT_EQ(control.execute(line).rfind("error", 0), 0u) << line;
}

// The shutdown handshake: a fresh ARM start clears the boot marker and the
// core waits (2); command word 7 halts it (7) with its counters stopped
// until remoteproc starts it again; hold, freeze and drop as controls.
TEST_F(ControlFixture, ShutdownHandshakeAndItsControls) {
    // c1 and c2 count from 1, but the verbs and setCoreRunning count from 0: "sharc-hold 1" acts
    // on c2.
    const CoreFields &c1 = kCoreFields[0];
    const CoreFields &c2 = kCoreFields[1];
    EXPECT_EQ(window.load(off::kCore1Zeroed), 1u);
    EXPECT_EQ(window.load(off::kCore2Zeroed), 1u);
    cores.tick(10);
    cores.tick(20);
    EXPECT_EQ(window.load(c1.state), kCoreRunning);

    // The hold must be set before the markers are cleared, or the next tick would move c2 to state
    // 2 as it does c1.
    ASSERT_EQ(control.execute("sharc-hold 1 on"), "ok");
    window.store(off::kCore1Zeroed, 0);
    window.store(off::kCore2Zeroed, 0);
    cores.tick(30);
    EXPECT_EQ(window.load(c1.state), 2u);
    EXPECT_EQ(window.load(c2.state), kCoreRunning); // held
    window.store(c1.command, 7);
    window.store(c2.command, 7);
    cores.tick(40);
    EXPECT_EQ(window.load(c1.state), 7u);
    EXPECT_EQ(window.load(c2.state), kCoreRunning);

    // Halted: counters stand still; held and frozen: the load grows, the interrupts do not.
    ASSERT_EQ(control.execute("sharc-freeze 1 on"), "ok");
    // Taken before a jump of 60 ms, which would move the counters of a core that runs normally.
    const std::uint32_t irq1 = window.load(c1.interrupts), irq2 = window.load(c2.interrupts);
    const float load1 = window.loadFloat(c1.load), load2 = window.loadFloat(c2.load);
    cores.tick(100);
    EXPECT_EQ(window.load(c1.interrupts), irq1);
    EXPECT_EQ(window.loadFloat(c1.load), load1);
    EXPECT_EQ(window.load(c2.interrupts), irq2);
    EXPECT_GT(window.loadFloat(c2.load), load2);

    // remoteproc restarts core 1: running, command cleared, marker set.
    cores.setCoreRunning(0, false);
    cores.setCoreRunning(0, true);
    cores.tick(110);
    EXPECT_EQ(window.load(c1.state), kCoreRunning);
    EXPECT_EQ(window.load(c1.command), 0u);
    EXPECT_EQ(window.load(off::kCore1Zeroed), 1u);

    // 0xFFFFFFFE + 3 passes 2^32 and leaves 1.
    window.store(c2.dropped, 0xFFFFFFFEu);
    ASSERT_EQ(control.execute("sharc-drop 1 3"), "ok");
    EXPECT_EQ(window.load(c2.dropped), 1u); // wraps like the firmware's counter
    for (const char *bad : {"sharc-hold 2 on", "sharc-hold 0", "sharc-freeze 0 maybe", "sharc-drop 0", "sharc-drop 2 1",
                            "sharc-drop 0 -1"})
        EXPECT_EQ(control.execute(bad).rfind("error", 0), 0u) << bad;
}

} // namespace
