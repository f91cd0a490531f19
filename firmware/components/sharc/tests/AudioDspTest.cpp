/*
 * Tests AudioDsp against a simulated DSP that works on the same memory window. A call travels from
 * AudioDsp through Mailboxes into that window, the simulated cores store or return a block, and
 * the tests read the stored block, the window words and the captured log. One table of operations
 * serves both the success test and the silent-DSP test, so a new row is checked in both. The
 * remaining tests cover refused arguments, retries and their log lines, the locking around a
 * read-modify-write, and the voice file table with its hooks.
 */
#include "sharc/AudioDsp.hpp"
#include "DspHarness.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <thread>

namespace {

using namespace sharc;
using sharctest::CoresThread;
using sharctest::LogCapture;
using sharctest::Memory;
using sharctest::StepClock;
using Block = std::array<std::uint8_t, kBlockSize>;

// The block the simulated firmware holds before an operation: every word
// distinct, so a field that a read-modify-write should keep is recognisable.
std::uint32_t presetWord(std::uint32_t type, std::uint32_t channel, std::size_t word) {
    // Type, word and channel each get their own digits: type 12, word 2, channel 93 gives 0xC0000
    // + 0x200 + 0x5D = 0xC025D. A value kept from the wrong block or offset therefore shows where
    // it came from.
    return 0x10000u * type + 0x100u * static_cast<std::uint32_t>(word) + (channel & 0xFF);
}
// Word 0 stays 0, since that is where a sent block carries its type; the pattern starts at word 1.
Block presetBlock(std::uint32_t type, std::uint32_t channel) {
    Block b{};
    for (std::size_t w = 1; w < kBlockWords; ++w)
        setBlockWord(b.data(), 4 * w, presetWord(type, channel, w));
    return b;
}

// One block the DSP should hold after a call. The channel is the final one, with base and index
// already added, and the offsets in fields count from the start of the block, so 4 is the first
// word after the type.
struct Expect {
    std::uint32_t type, channel, stage;
    std::map<std::size_t, std::int32_t> fields; // byte offset -> value
    // Unnamed fields: read back from this preset type (read-modify-write), or 0 when 0.
    std::uint32_t keptFrom = 0;
};

// One operation with all it should leave behind. The first entry of blocks must be the first
// request sent, because the silent-DSP test takes the mailbox to inspect from its stage.
struct Row {
    const char *name;
    std::function<int(AudioDsp &)> call;
    std::vector<Expect> blocks;
    std::map<std::size_t, std::uint32_t> windowWords = {}; // words of the window written after the request
    std::vector<Expect> extraPresets = {};                 // blocks read back but not sent as they are
};

// Every byte differs, running up from 0xA0, so a shifted or swapped copy can't pass for a right
// one.
AgcRecord agcRecord() {
    AgcRecord r{};
    for (std::size_t i = 0; i < r.size(); ++i)
        r[i] = static_cast<std::uint8_t>(0xA0 + i);
    return r;
}

// Copied with memcpy because the record is a byte array with no alignment promise; at must leave
// four bytes before its end.
std::int32_t recordWord(const AgcRecord &r, std::size_t at) {
    std::int32_t v;
    std::memcpy(&v, r.data() + at, 4);
    return v;
}

// The AGC block sent for a record: bytes 4..67 from the record, word 12 the analog flag.
Expect agcBlock(std::uint32_t channel, const AgcRecord &r, std::int32_t analog) {
    Expect e{16, channel, 0, {}, 0};
    // Record offset 0 lands at block byte 4, behind the type word.
    for (std::size_t at = 0; at < r.size(); at += 4)
        e.fields[4 + at] = recordWord(r, at);
    // Replaces what the loop stored from record offset 8 (4 + 8 = 12), so the flag must be set
    // after the loop.
    e.fields[12] = analog;
    return e;
}

// Builds the table afresh on each call. Most calls take a base and an index which the block holds
// as their sum: base 93 and index 2 give channel 95.
std::vector<Row> operationRows() {
    const AgcRecord rec = agcRecord();
    // setInputGain reads block 16 back: the record is the preset's bytes 4..67.
    Expect inputGain{16, 103, 0, {{12, 1}, {44, -450}}, 0};
    // Spells out the preset words as expected values, for example byte 8 as 0x100267, instead of
    // using keptFrom. That way the bytes from 68 on are expected to be 0, not kept. The count test
    // spares the flag at 12 and the gain at 44.
    for (std::size_t at = 4; at < 68; at += 4)
        if (!inputGain.fields.count(at))
            inputGain.fields[at] = static_cast<std::int32_t>(presetWord(16, 103, at / 4));

    // Some rows pin down a conversion. Muting sends 0 at byte 4 and unmuting sends 1; a paging
    // gain of 250 is sent as 0 while -1200 passes unchanged; zone 3 becomes block channel 4. For
    // settings of a zone or output, the second block has type 7 but keeps the words of the type 31
    // or 30 preset, so its keptFrom differs from its type.
    return {
        {"setWaveTuneGain",
         [](AudioDsp &d) { return d.setWaveTuneGain(93, 2, 0, -350); },
         {{1, 95, 0, {{8, -350}}, 1}}},
        {"setWaveTuneEnable", [](AudioDsp &d) { return d.setWaveTuneEnable(1, 3, 1, 1); }, {{1, 4, 1, {{4, 1}}, 1}}},
        {"setWavePresetGain",
         [](AudioDsp &d) { return d.setWavePresetGain(93, 0, 2, -600); },
         {{2, 93, 2, {{8, -600}}, 2}}},
        {"setWavePresetEnable",
         [](AudioDsp &d) { return d.setWavePresetEnable(101, 1, 2, 0); },
         {{2, 102, 2, {{4, 0}}, 2}}},
        {"setLpHpFilterEnable",
         [](AudioDsp &d) { return d.setLpHpFilterEnable(49, 1, 2, 1); },
         {{3, 50, 2, {{4, 1}}, 3}}},
        {"setVolMute muted", [](AudioDsp &d) { return d.setVolMute(1, 0, 1, 1); }, {{12, 1, 1, {{4, 0}}, 12}}},
        {"setVolMute unmuted", [](AudioDsp &d) { return d.setVolMute(93, 0, 0, 0); }, {{12, 93, 0, {{4, 1}}, 12}}},
        {"setVolume", [](AudioDsp &d) { return d.setVolume(33, 4, 1, -2000); }, {{12, 37, 1, {{8, -2000}}, 12}}},
        {"setOutputGain",
         [](AudioDsp &d) { return d.setOutputGain(93, 5, -300); },
         {{13, 98, 2, {{4, 1}, {8, -300}}, 0}}},
        {"setDelay below minimum",
         [](AudioDsp &d) {
             // A delay of 20 is raised to the minimum, and the row expects 50 at byte 8.
             return d.setDelay(93, 0, 2, {1, 20});
         },
         {{10, 93, 2, {{4, 1}, {8, 50}}, 0}}},
        {"setDelay",
         [](AudioDsp &d) {
             // 480 lies above the minimum and is sent unchanged, even with the delay switched off.
             return d.setDelay(49, 0, 0, {0, 480});
         },
         {{10, 49, 0, {{4, 0}, {8, 480}}, 0}}},
        {"setAntiPhase", [](AudioDsp &d) { return d.setAntiPhase(93, 7, 2, 1); }, {{25, 100, 2, {{4, 1}}, 0}}},
        {"setNg",
         [](AudioDsp &d) {
             return d.setNg(93, 1, 0, {{1, 1, -4000}});
         },
         {{27, 94, 0, {{4, 1}, {8, 1}, {12, -4000}}, 0}}},
        {"setAgcNg digital input", [rec](AudioDsp &d) { return d.setAgcNg(109, 0, 0, rec); }, {agcBlock(109, rec, 0)}},
        {"setAgcNg line input", [rec](AudioDsp &d) { return d.setAgcNg(93, 3, 0, rec); }, {agcBlock(96, rec, 1)}},
        {"setInputGain",
         [](AudioDsp &d) { return d.setInputGain(101, 2, -450); },
         {inputGain},
         {},
         {{16, 103, 0, {}, 16}}},
        {"setAecInput linked",
         [](AudioDsp &d) { return d.setAecInput(182, 1, 95, 0); },
         {{8, 183, 3, {{4, 1}, {8, 95}, {12, 0}}, 0}}},
        {"setAecInput unlinked",
         [](AudioDsp &d) { return d.setAecInput(182, 3, 0, 0); },
         {{8, 185, 3, {{4, 0}, {8, 0}, {12, 0}}, 0}}},
        {"setZoneTest", [](AudioDsp &d) { return d.setZoneTest(1, 5, 1); }, {{24, 6, 1, {{4, 1}, {8, 181}}, 0}}},
        {"setPaging positive gain",
         [](AudioDsp &d) { return d.setPaging(3, 93, 1, 1, 250); },
         {{18, 4, 1, {{4, 1}, {8, 0}, {12, 0}, {16, 94}, {20, 2}, {24, 9000}}, 18}},
         {{off::kZonePagingValue + 3 * 60, 1}}},
        {"setPaging",
         [](AudioDsp &d) { return d.setPaging(0, 57, 2, 0, -1200); },
         {{18, 1, 1, {{4, 1}, {8, 0}, {12, -1200}, {16, 59}, {20, 2}, {24, 9000}}, 18}},
         {{off::kZonePagingValue, 0}}},
        {"setVoicefile",
         [](AudioDsp &d) { return d.setVoicefile(31, 173, 0, 1, -600); },
         {{19, 32, 1, {{4, 1}, {8, 0}, {12, -600}, {16, 173}, {20, 100}, {24, 9000}}, 19}},
         {{off::kZoneVoiceFileActive + 31 * 60, 1}}},
        {"setSettingsEnable input",
         [](AudioDsp &d) { return d.setSettingsEnable(93, 0, 0, 1); },
         {{29, 93, 0, {{4, 1}}, 29}, {27, 93, 0, {{8, 1}}, 27}}},
        {"setSettingsEnable zone",
         [](AudioDsp &d) { return d.setSettingsEnable(1, 0, 1, 0); },
         {{31, 1, 1, {{4, 0}}, 31}, {7, 1, 1, {{4, 0}}, 31}}},
        {"setSettingsEnable output",
         [](AudioDsp &d) { return d.setSettingsEnable(93, 2, 2, 1); },
         {{30, 95, 2, {{4, 1}}, 30}, {7, 95, 2, {{4, 1}}, 30}}},
        {"setSettingsEnable echo cancellation",
         [](AudioDsp &d) { return d.setSettingsEnable(182, 0, 3, 1); },
         {{32, 182, 3, {{4, 1}}, 32}}},
    };
}

// Members are built in this order and destroyed in reverse, so the memory outlives the simulated
// DSP and the mailboxes that use its window. Both AudioDsp objects share one mutex as well as one
// window; they differ in the clock their mailboxes wait on.
struct AudioDspFixture : ::testing::Test {
    Memory memory;
    Window window = memory.window();
    CoresThread dsp{window};
    std::mutex mutex;
    StepClock stepClock;
    Mailboxes realTime{window, systemClock()};
    // For the failure tests: it runs on a clock whose sleeps can be counted.
    Mailboxes stepped{window, stepClock};
    AudioDsp audio{realTime, mutex};
    AudioDsp steppedAudio{stepped, mutex};

    // Stores each preset under keptFrom, the type the operation reads, which need not be the type
    // it sends. Blocks with keptFrom 0 are built from nothing and need no preset.
    void preset(const Row &row) {
        for (const auto *list : {&row.blocks, &row.extraPresets})
            for (const Expect &e : *list)
                if (e.keptFrom != 0)
                    dsp.cores().storeBlock(e.keptFrom, e.channel, e.stage, presetBlock(e.keptFrom, e.channel));
    }
    // Refused requests count too, so a result of 0 means the DSP was asked for nothing at all. The
    // cast is needed because cores() is not callable on a const object.
    std::uint64_t requests() const {
        const auto s = const_cast<CoresThread &>(dsp).cores().stats();
        return s.sets + s.gets + s.refused;
    }
};

TEST_F(AudioDspFixture, EachOperationSendsItsBlock) {
    for (const Row &row : operationRows()) {
        SCOPED_TRACE(row.name);
        preset(row);
        // Starts from the complement, 0xFFFFFFFE for an expected 1 and 0xFFFFFFFF for an expected
        // 0, so the later check passes only if the call really wrote the word.
        for (const auto &[offset, value] : row.windowWords)
            window.store(offset, ~value);
        ASSERT_EQ(row.call(audio), kAudioOk);

        for (const Expect &e : row.blocks) {
            SCOPED_TRACE(e.type);
            const auto stored = dsp.cores().block(e.type, e.channel, e.stage);
            ASSERT_TRUE(stored.has_value());
            EXPECT_EQ(blockWord(stored->data(), 0), e.type);
            for (std::size_t at = 4; at < kBlockSize; at += 4) {
                const std::uint32_t got = blockWord(stored->data(), at);
                // A named field takes precedence over the preset. Everything else must be either
                // the preset's word or 0, so a stray write anywhere in the block is noticed.
                if (auto it = e.fields.find(at); it != e.fields.end())
                    EXPECT_EQ(static_cast<std::int32_t>(got), it->second) << "byte " << at;
                else if (e.keptFrom != 0)
                    EXPECT_EQ(got, presetWord(e.keptFrom, e.channel, at / 4)) << "kept byte " << at;
                else
                    EXPECT_EQ(got, 0u) << "byte " << at;
            }
        }
        for (const auto &[offset, value] : row.windowWords)
            EXPECT_EQ(window.load(offset), value) << "window offset " << offset;
    }
}

TEST_F(AudioDspFixture, RefusedArgumentsReturnTwoAndSendNothing) {
    // Each case is meant to fail on one argument, with the others plausible. The echo cancellation
    // cases sit just outside the accepted channels: 181 directly, and 182 + 4 = 186.
    const std::pair<const char *, std::function<int(AudioDsp &)>> cases[] = {
        {"EQ gain stage 2", [](AudioDsp &d) { return d.setWaveTuneGain(93, 0, 2, 0); }},
        {"EQ enable stage 3", [](AudioDsp &d) { return d.setWaveTuneEnable(93, 0, 3, 1); }},
        {"SPF gain stage 0", [](AudioDsp &d) { return d.setWavePresetGain(93, 0, 0, 0); }},
        {"SPF enable stage 1", [](AudioDsp &d) { return d.setWavePresetEnable(93, 0, 1, 0); }},
        {"LPHP stage 1", [](AudioDsp &d) { return d.setLpHpFilterEnable(93, 0, 1, 1); }},
        {"LPHP stage 3", [](AudioDsp &d) { return d.setLpHpFilterEnable(93, 0, 3, 1); }},
        {"mute stage 2", [](AudioDsp &d) { return d.setVolMute(93, 0, 2, 1); }},
        {"volume stage 3", [](AudioDsp &d) { return d.setVolume(93, 0, 3, 0); }},
        {"volume stage 4", [](AudioDsp &d) { return d.setVolume(93, 0, 4, 0); }},
        {"delay stage 1",
         [](AudioDsp &d) {
             // 100 is above the minimum delay, which leaves the stage as the reason for the
             // refusal.
             return d.setDelay(93, 0, 1, {1, 100});
         }},
        {"delay stage 3",
         [](AudioDsp &d) {
             return d.setDelay(93, 0, 3, {1, 100});
         }},
        {"anti-phase stage 0", [](AudioDsp &d) { return d.setAntiPhase(93, 0, 0, 1); }},
        {"level detector stage 1",
         [](AudioDsp &d) {
             return d.setNg(93, 0, 1, {{1, 1, 0}});
         }},
        {"AGC stage 1", [](AudioDsp &d) { return d.setAgcNg(93, 0, 1, AgcRecord{}); }},
        {"AEC input channel 181", [](AudioDsp &d) { return d.setAecInput(181, 0, 1, 1); }},
        {"AEC input channel 186", [](AudioDsp &d) { return d.setAecInput(182, 4, 1, 1); }},
        {"paging zone 32", [](AudioDsp &d) { return d.setPaging(32, 93, 0, 1, 0); }},
        {"voice file zone -1", [](AudioDsp &d) { return d.setVoicefile(-1, 93, 0, 1, 0); }},
    };
    LogCapture log;
    for (const auto &[name, call] : cases)
        EXPECT_EQ(call(audio), kAudioRefused) << name;
    EXPECT_EQ(requests(), 0u);
    EXPECT_TRUE(log.lines().empty());

    // Kept out of the table because this refusal does write a log line, while the others must
    // leave the log empty.
    EXPECT_EQ(audio.setSettingsEnable(93, 0, 4, 1), kAudioRefused);
    EXPECT_TRUE(log.contains(4, "audio_setSettingsEnable unsupported"));
    EXPECT_EQ(requests(), 0u);
}

TEST_F(AudioDspFixture, TheGeneratorHasNoLevelDetectorOrAgcAndAVoiceFileOffSendsNothing) {
    // Set to 1 beforehand, so the 0 read at the end proves that switching off cleared the word
    // although no request was sent.
    window.store(off::kZoneVoiceFileActive + 2 * 60, 1);
    EXPECT_EQ(audio.setNg(181, 0, 0, {{1, 1, 1}}), kAudioOk);
    EXPECT_EQ(audio.setAgcNg(181, 0, 0, agcRecord()), kAudioOk);
    EXPECT_EQ(audio.setVoicefile(2, 93, 0, 0, -600), kAudioOk);
    EXPECT_EQ(requests(), 0u);
    EXPECT_EQ(window.load(off::kZoneVoiceFileActive + 2 * 60), 0u);
}

TEST_F(AudioDspFixture, LivenessAndAntiFeedbackReadBack) {
    EXPECT_EQ(audio.chkSharcInterface(), kAudioOk);
    const Block afb = presetBlock(9, 49);
    dsp.cores().storeBlock(9, 49, 0, afb);
    std::array<std::uint8_t, kAfbSize> out{};
    ASSERT_EQ(audio.getAntiFeedbackProperties(49, 0, out.data()), kAudioOk);
    // The output begins at block byte 4, so block byte 152 is found at output offset 148. It is
    // word 38 of the preset: 0x90000 + 0x2600 + 0x31 = 0x92631.
    EXPECT_TRUE(std::equal(out.begin(), out.end(), afb.begin() + 4));
    // Filter entry 11: frequency at block byte 20 + 132, gain at 24 + 132.
    EXPECT_EQ(blockWord(out.data(), 20 + 132 - 4), presetWord(9, 49, (20 + 132) / 4));
}

// The DSP stops answering: three tries, two warnings, one error line, the
// mailbox left reset, and the next operation works once the DSP answers.
TEST_F(AudioDspFixture, SilentDspEveryOperationFailsAfterThreeTriesAndLeavesTheMailboxReset) {
    dsp.cores().setFault(simsharc::Fault::Silent);
    for (const Row &row : operationRows()) {
        SCOPED_TRACE(row.name);
        LogCapture log;
        // The step clock is shared by all rows and keeps counting, so only the difference belongs
        // to this row.
        const int sleepsBefore = stepClock.sleeps();
        EXPECT_EQ(row.call(steppedAudio), kAudioFailed);
        EXPECT_EQ(log.count(4), 2);
        // A single error line also shows that an operation of two blocks gives up after the first
        // instead of trying the second.
        EXPECT_EQ(log.count(3), 1);
        EXPECT_EQ(stepClock.sleeps() - sleepsBefore, 2); // a 10 ms pause before each retry
        // Each stage maps to a mailbox, and the reset has to be seen in the one this request used.
        const std::uint32_t stage = row.blocks.front().stage;
        const std::size_t mb = mailboxOffset(mailboxOfStage(stage));
        EXPECT_EQ(window.load(mb + mbox::kHandshake), kHandshakeIdle);
        EXPECT_EQ(window.load(mb + mbox::kCheck), kGetCheck);
    }
    // Only an expected 1 tells anything here: a word expected to be 0 may hold 0 without having
    // been written.
    for (const Row &row : operationRows())
        for (const auto &[offset, value] : row.windowWords)
            if (value == 1) {
                EXPECT_NE(window.load(offset), 1u) << "zone word written although the request failed";
            }

    // The same window is used again without any repair by the test, so this passes only if the
    // failures left the mailbox usable.
    dsp.cores().setFault(simsharc::Fault::None);
    EXPECT_EQ(audio.setVolume(93, 0, 0, -100), kAudioOk);
    EXPECT_EQ(blockWord(dsp.cores().block(12, 93, 0)->data(), 8), static_cast<std::uint32_t>(-100));
}

// The direction in the line follows from how the operation works. A volume change first reads its
// block and so fails on the GET; an output gain builds its whole block and fails on the SET. The
// logged channel is the sum, 93 + 2 = 95 and 93 + 1 = 94.
TEST_F(AudioDspFixture, FailureLinesNameTheRequest) {
    dsp.cores().setFault(simsharc::Fault::Silent);
    {
        LogCapture log;
        EXPECT_EQ(steppedAudio.setVolume(93, 2, 0, -100), kAudioFailed);
        const auto lines = log.lines();
        ASSERT_EQ(lines.size(), 3u);
        EXPECT_NE(lines[0].text.find("Retry GET audio_setVolume Volume gain "), std::string::npos);
        EXPECT_NE(lines[1].text.find("Retry GET audio_setVolume Volume gain "), std::string::npos);
        // The first try timed out and left the mailbox busy; the retries found it so.
        EXPECT_NE(lines[2].text.find("GET audio_setVolume Volume gain chan 95 stage 0 type 12 err 3"),
                  std::string::npos);
    }
    {
        LogCapture log;
        EXPECT_EQ(steppedAudio.setOutputGain(93, 1, -100), kAudioFailed);
        EXPECT_TRUE(log.contains(4, "Retry SET audio_setOutputGain Volume offset settings "));
        EXPECT_TRUE(log.contains(3, "SET audio_setOutputGain Volume offset settings chan 94 stage 2 type 13 err 5"));
    }
}

TEST_F(AudioDspFixture, ADspErrorThatClearsBeforeTheLastTryIsRecovered) {
    // The fault covers two answers, so tries one and two fail with a warning each and the third
    // succeeds without an error line.
    dsp.cores().setFault(simsharc::Fault::Error, 2);
    LogCapture log;
    EXPECT_EQ(audio.setZoneTest(1, 0, 1), kAudioOk);
    EXPECT_EQ(log.count(4), 2);
    EXPECT_EQ(log.count(3), 0);
    EXPECT_TRUE(dsp.cores().block(24, 1, 1).has_value());
}

// A gain change and another writer of the AGC block race. The other writer
// (as a property callback does) takes the SHARC mutex itself and sets the
// block directly; it waits for the lock spinning, so it gets in at once if
// the gain change ever lets the lock go between its read and its write. The
// gain change holds the lock across both, so the other record lands last.
TEST_F(AudioDspFixture, InputGainChangeDoesNotLoseAConcurrentAgcChange) {
    // Runs a hook at the first pause of a mailbox wait, which is the moment when the gain change
    // has sent its read and holds the lock.
    class TriggerClock final : public Clock {
    public:
        std::function<void()> onFirstPause;
        std::uint64_t nowMs() override { return systemClock().nowMs(); }
        void pollPause() override {
            if (onFirstPause) {
                // Moved out and cleared before the call, so later pauses don't start a second
                // writer.
                auto f = std::move(onFirstPause);
                onFirstPause = nullptr;
                f();
            }
            systemClock().pollPause();
        }
        void sleepMs(unsigned ms) override { systemClock().sleepMs(ms); }
    };

    // A round whose answers all came before the first poll (a loaded
    // machine) made no pause, so no writer ran: it shows nothing and another
    // round takes its place.
    int shown = 0;
    for (int round = 0; shown < 5 && round < 100; ++round) {
        SCOPED_TRACE(round);
        TriggerClock clock;
        Mailboxes mailboxes{window, clock};
        AudioDsp gainSide{mailboxes, mutex};

        Block other{};
        // Differs from round to round, so a block left by an earlier round can't satisfy the
        // check. In round 0, byte 44 holds 0x7000 + 44 = 0x702C.
        for (std::size_t at = 4; at < 68; at += 4)
            setBlockWord(other.data(), at, 0x7000 + static_cast<std::uint32_t>(at) + round);
        std::atomic<bool> spinning{false};
        std::thread writer;
        // Runs on the gain change's own thread, inside its wait, so the writer must be a separate
        // thread: taking the mutex here would block on a lock this thread already holds.
        clock.onFirstPause = [&] {
            writer = std::thread([&] {
                spinning = true;
                while (!mutex.try_lock()) {
                }
                // Goes through another Mailboxes object on the same window, so the mutex is the
                // only thing that keeps the two exchanges apart.
                EXPECT_EQ(realTime.setParam(93, 0, 16, other.data()), kMcOk);
                mutex.unlock();
            });
            while (!spinning)
                std::this_thread::yield();
            // Gives the writer time to get from setting the flag to trying the lock.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        };
        EXPECT_EQ(gainSide.setInputGain(93, 0, -450 - round), kAudioOk);
        if (!writer.joinable())
            continue;
        // Joined before the block is read, because the writer gets the lock only after the gain
        // change has ended.
        writer.join();
        ++shown;
        const auto stored = dsp.cores().block(16, 93, 0);
        ASSERT_TRUE(stored.has_value());
        // Byte 44 is the gain. Had the writer slipped in between read and write, the gain change
        // would have put -450 - round over its value.
        EXPECT_EQ(blockWord(stored->data(), 44), blockWord(other.data(), 44));
    }
    // Fails if 100 rounds did not bring five real races, so the test can't pass without having
    // shown anything.
    EXPECT_EQ(shown, 5);
}

TEST_F(AudioDspFixture, ZoneVoiceFileFollowsTheTable) {
    VoiceFileTable table{};
    table.count = 2;
    // An entry holds the file number, the source address, the output address and the gain.
    table.entries[0] = {4, 0x4A000002, 0x06000007, -300};
    table.entries[1] = {9, 0x44000001, 0x06000003, -1500};

    std::vector<std::string> calls;
    VoiceFileHooks hooks;
    // Stands in for the address decoder: the top byte selects the base and the low byte is the
    // index, so 0x44000001 becomes 93 and 1, sent as source channel 94.
    hooks.decodeChannel = [&](std::uint32_t address, std::uint32_t &base, std::uint32_t &index, std::uint32_t &stage) {
        calls.push_back("decode " + std::to_string(address));
        base = (address >> 24) == 0x44 ? 93 : (address >> 24) == 0x4A ? 173 : 0;
        index = address & 0xFF;
        stage = 0;
        return 0;
    };
    hooks.notifyGpoEnableOff = [&](std::uint32_t output) {
        calls.push_back("off " + std::to_string(output));
        return 0;
    };
    hooks.notifyGpoEnable = [&](std::uint32_t output, bool on) {
        calls.push_back("gpo " + std::to_string(output) + (on ? " on" : " off"));
        return 0;
    };

    // Zone 5 given as a zone property address: the zone is its low byte.
    ASSERT_EQ(audio.setZoneVoiceFile(0x20000005, 9, table, hooks), 0);
    // Zone 5 is block channel 6, and -1500 is the gain of entry 9, not of entry 4.
    const auto block = dsp.cores().block(19, 6, 1);
    ASSERT_TRUE(block.has_value());
    EXPECT_EQ(static_cast<std::int32_t>(blockWord(block->data(), 12)), -1500);
    EXPECT_EQ(blockWord(block->data(), 16), 94u);
    EXPECT_EQ(window.load(off::kZoneVoiceFileActive + 5 * 60), 1u);
    // The order is part of the check: the source is decoded, the zone's former output (none yet,
    // so 0) is switched off, and then the new output is switched on.
    EXPECT_EQ(calls, (std::vector<std::string>{"decode " + std::to_string(0x44000001), "off 0",
                                               "gpo " + std::to_string(0x06000003) + " on"}));
    EXPECT_TRUE(audio.zoneVoiceFileState(5).active);
    EXPECT_EQ(audio.zoneVoiceFileState(5).number, 9);

    // A number not in the table switches the zone off without a DSP request.
    calls.clear();
    const auto before = dsp.cores().stats();
    ASSERT_EQ(audio.setZoneVoiceFile(5, 77, table, hooks), 0);
    EXPECT_EQ(dsp.cores().stats().sets, before.sets);
    EXPECT_EQ(window.load(off::kZoneVoiceFileActive + 5 * 60), 0u);
    // With no entry the address decoded is 0, and the output switched off is the one remembered
    // from the call before, as the table no longer supplies it.
    EXPECT_EQ(calls, (std::vector<std::string>{"decode 0", "gpo " + std::to_string(0x06000003) + " off"}));
    EXPECT_FALSE(audio.zoneVoiceFileState(5).active);
    EXPECT_EQ(audio.zoneVoiceFileState(5).output, 0u);

    // A refused request is reported and leaves the zone as it was.
    dsp.cores().setFault(simsharc::Fault::Error);
    LogCapture log;
    // Number 4 is in the table, so this call does reach the DSP, unlike the one with 77, and fails
    // there.
    EXPECT_EQ(audio.setZoneVoiceFile(5, 4, table, hooks), kAudioFailed);
    EXPECT_TRUE(log.contains(3, "failed to set voice File 4 in zone 5"));
    EXPECT_FALSE(audio.zoneVoiceFileState(5).active);
}

} // namespace
