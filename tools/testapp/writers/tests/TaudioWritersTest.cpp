// The DSP writers against the simulated cores running the test firmware, in
// this process: from the writer (or a SET through the model) to the kept block.
#include "SimDsp.hpp"
#include "testapp/taudio_writers.hpp"
#include "testapp/tprop_model.hpp"
#include "testapp/tprop_setAt.hpp"
#include "testapp/tset_defaults.hpp"
#include "testapp/tsharc_window.hpp"

#include "sharc/TestWindowLayout.hpp"
#include "simsharc/SharcCores.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <chrono>
#include <climits>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace {

// Drives the property writers, directly or through the model's SET, and compares three outcomes:
// the block kept by simulated DSP cores, the value stored beside it and the number of saves
// scheduled. An address carries a group in its top byte, then a member, a sub-index and an index;
// group and index give the channel and stage a block is kept under. Results are 0 for done, 2 for
// a refusal and, mainly, 1024 for a failed exchange. The save counter and the property store are
// global, so tests reset or refill what they depend on.
std::atomic<int> g_saves{0};
void countSave() {
    ++g_saves;
}

// SetUp zeroes the save counter after installing the writers, so a test counts from its own first
// call. TearDown hands null to the model while the simulated cores still exist, since the
// fixture's members are destroyed after it.
class TaudioWritersTest : public ::testing::Test {
protected:
    void SetUp() override {
        taudio_installWriters(countSave);
        g_saves = 0;
    }
    void TearDown() override { tprop_installHardware(nullptr); }
    // Reads one signed word of a type 12 block, the one volume and mute change. Word w is at byte
    // offset 4 * w. An absent block yields INT32_MIN, which no expectation uses, so the comparison
    // fails instead of reading an empty result.
    std::int32_t word(std::uint32_t channel, std::uint32_t stage, std::size_t w) {
        const auto b = cores_.block(12, channel, stage);
        return b ? static_cast<std::int32_t>(sharc::blockWord(b->data(), 4 * w)) : INT32_MIN;
    }

    // Must stay declared before cores_: members are initialised in declaration order, and cores_
    // is bound to what dsp_ returns.
    writertest::SimDsp dsp_;
    simsharc::SharcCores &cores_ = dsp_.cores();
};

// The channel is a base chosen by the group plus the index: 0x440C0007 is 93 + 7 = 100 at stage 0.
// Stage 2 reuses the base, 0x640C0002 being 93 + 2 = 95, so a channel number without its stage
// does not identify a block. The index is wider than a byte and not held to the group's size:
// 0x48000105 gives 109 + 261 = 370.
TEST(TaudioDspChannel, GroupsBasesAndStages) {
    struct Case {
        uint32_t address;
        uint32_t result, channel, stage;
    };
    const Case cases[] = {
        {0x200C0000, 0, 1, 1},   {0x200C001F, 0, 32, 1},          {0xA00C0000, 0, 33, 1},  {0x440C0007, 0, 100, 0},
        {0x470C0000, 0, 101, 0}, {0x480C003F, 0, 172, 0},         {0x4A0C0001, 0, 174, 0}, {0x4D0C0000, 0, 181, 0},
        {0xCD000000, 0, 181, 0}, {0x640C0002, 0, 95, 2},          {0x680C0000, 0, 109, 2}, {0xC4000001, 0, 50, 0},
        {0xEA0C0000, 0, 89, 2},  {0x48000105, 0, 109 + 0x105, 0}, {0x060C0003, 0, 3, 0},   {0xEB000000, 2, 0, 0},
        {0x33000000, 2, 0, 0},   {0xFFFFFFFF, 2, 0, 0},
    };
    for (const Case &c : cases) {
        uint32_t channel = 0, stage = 0;
        EXPECT_EQ(taudio_dspChannel(c.address, &channel, &stage), c.result) << std::hex << c.address;
        if (c.result == 0) {
            EXPECT_EQ(channel, c.channel) << std::hex << c.address;
            EXPECT_EQ(stage, c.stage) << std::hex << c.address;
        }
    }
}

// A volume change owns word 2 and a mute change word 1, which is the inverse of the mute value:
// muting zone 0 (value 1) writes 0, unmuting line input 3 (value 0) writes 1. Line input 3 is
// channel 93 + 3 = 96.
TEST_F(TaudioWritersTest, VolumeAndMuteChangeTheirWordsOfTheKeptBlock) {
    simsharc::Block preset{};
    sharc::setBlockWord(preset.data(), 4, 1);
    sharc::setBlockWord(preset.data(), 8, static_cast<uint32_t>(-600));
    sharc::setBlockWord(preset.data(), 12, 50);
    cores_.storeBlock(12, 1, 1, preset);
    cores_.storeBlock(12, 96, 0, preset);

    struct Case {
        const char *what;
        uint32_t code;
        uint32_t address;
        int32_t value;
        uint32_t channel, stage;
        std::size_t word;
        int32_t expected;
    };
    const Case cases[] = {
        {"zone 0 volume", eCmd_code_VOLUME, 0x200C0000, -1234, 1, 1, 2, -1234},
        {"line input 3 volume", eCmd_code_VOLUME, 0x440C0003, 600, 96, 0, 2, 600},
        {"zone 0 muted", eCmd_code_MUTE, 0x200C0000, 1, 1, 1, 1, 0},
        {"line input 3 unmuted", eCmd_code_MUTE, 0x440C0003, 0, 96, 0, 1, 1},
    };
    for (const Case &c : cases) {
        // Both widths are prepared, but just the one matching the code is passed on, so the -1234
        // cut to eight bits is not used. stored8 starts at 7, which neither mute case writes, so a
        // value that was not stored would show.
        int16_t stored16 = 0, value16 = static_cast<int16_t>(c.value);
        uint8_t stored8 = 7, value8 = static_cast<uint8_t>(c.value);
        const bool volume = c.code == eCmd_code_VOLUME;
        const uint32_t r = volume ? taudio_applyVolume(c.address, &stored16, &value16, nullptr)
                                  : taudio_applyMute(c.address, &stored8, &value8, nullptr);
        ASSERT_EQ(r, 0u) << c.what;
        EXPECT_EQ(word(c.channel, c.stage, c.word), c.expected) << c.what;
        EXPECT_EQ(volume ? int32_t(stored16) : int32_t(stored8), c.value) << c.what << ": stored";
    }
    EXPECT_EQ(g_saves.load(), 4);
    // The words the writers do not own are kept as read.
    EXPECT_EQ(word(1, 1, 2), -1234);
    // Channel 1 has been through a volume and a mute change by now, so the 50 shows that both read
    // the block before writing it back.
    EXPECT_EQ(word(1, 1, 3), 50);
    EXPECT_EQ(word(96, 0, 3), 50);
}

// Refused addresses give 2, a silent or failing DSP gives 1024. Storing and saving come after a
// successful exchange, so in either case the old 77 survives and no save is counted.
TEST_F(TaudioWritersTest, RefusedOrUnansweredChangesStoreNothing) {
    struct Case {
        const char *what;
        uint32_t address;
        simsharc::Fault fault;
        uint32_t result;
    };
    const Case cases[] = {
        {"output stage", 0x640C0000, simsharc::Fault::None, 2},
        {"group without a channel", 0x330C0000, simsharc::Fault::None, 2},
        {"address above the groups", 0xEB0C0000, simsharc::Fault::None, 2},
        {"DSP silent", 0x200C0004, simsharc::Fault::Silent, 1024},
        {"DSP error", 0x200C0004, simsharc::Fault::Error, 1024},
    };
    for (const Case &c : cases) {
        cores_.setFault(c.fault);
        const auto before = cores_.stats().sets;
        int16_t stored = 77, value = -500;
        EXPECT_EQ(taudio_applyVolume(c.address, &stored, &value, nullptr), c.result) << c.what;
        EXPECT_EQ(stored, 77) << c.what;
        EXPECT_EQ(cores_.stats().sets, before) << c.what << ": nothing written";
        cores_.setFault(simsharc::Fault::None);
        tsharc_mailboxes()->reset(1);
    }
    EXPECT_EQ(g_saves.load(), 0);

    // Comes last because the cases above need the window. The address is a valid one, so this 1024
    // stems from the lost connection and not from the address check.
    tsharc_detach();
    int16_t stored = 77, value = -500;
    EXPECT_EQ(taudio_applyVolume(0x200C0000, &stored, &value, nullptr), 1024u) << "no window";
    EXPECT_EQ(stored, 77);
}

// Returns words 1 to 3, or an empty vector when no such block is kept, so an absent block cannot
// pass for three expected zeros.
std::vector<int32_t> blockWords(const simsharc::SharcCores &cores, uint32_t type, uint32_t channel, uint32_t stage) {
    const auto b = cores.block(type, channel, stage);
    if (!b)
        return {};
    return {static_cast<int32_t>(sharc::blockWord(b->data(), 4)), static_cast<int32_t>(sharc::blockWord(b->data(), 8)),
            static_cast<int32_t>(sharc::blockWord(b->data(), 12))};
}

// Delay uses block type 10, anti-phase 25 and the trigger level 27, and their stages differ: delay
// takes inputs and outputs, anti-phase refuses inputs, and the trigger level refuses a zone.
// Output 0x68190003 is channel 109 + 3 = 112 at stage 2.
TEST_F(TaudioWritersTest, DelayAntiPhaseAndTriggerLevelBlocks) {
    simsharc::Block antiPhase{};
    sharc::setBlockWord(antiPhase.data(), 8, 99);
    cores_.storeBlock(25, 94, 2, antiPhase);

    tcmd_u8U32_t delayStored{}, delay{1, 20}, longDelay{0, 480000};
    ASSERT_EQ(taudio_applyDelay(0x44190000, &delayStored, &delay, nullptr), 0u);
    EXPECT_EQ(blockWords(cores_, 10, 93, 0), (std::vector<int32_t>{1, 50, 0})) << "a delay below 50 is written as 50";
    EXPECT_EQ(delayStored.f2, 20u) << "the stored value is the one asked for";
    ASSERT_EQ(taudio_applyDelay(0x68190003, &delayStored, &longDelay, nullptr), 0u);
    EXPECT_EQ(blockWords(cores_, 10, 112, 2), (std::vector<int32_t>{0, 480000, 0}));
    EXPECT_EQ(taudio_applyDelay(0x20190000, &delayStored, &delay, nullptr), 2u) << "zones have no delay";

    uint8_t apStored = 0, on = 1;
    ASSERT_EQ(taudio_applyAntiPhase(0x64180001, &apStored, &on, nullptr), 0u);
    EXPECT_EQ(blockWords(cores_, 25, 94, 2), (std::vector<int32_t>{1, 99, 0})) << "read-modify-write keeps word 2";
    EXPECT_EQ(apStored, 1);
    EXPECT_EQ(taudio_applyAntiPhase(0x44180001, &apStored, &on, nullptr), 2u) << "inputs have no anti-phase";

    int16_t levelStored = 0, level = -4500;
    ASSERT_EQ(taudio_applyTriggerLevel(0x48600002, &levelStored, &level, nullptr), 0u);
    EXPECT_EQ(blockWords(cores_, 27, 111, 0), (std::vector<int32_t>{1, 1, -4500}));
    EXPECT_EQ(levelStored, -4500);
    const auto sets = cores_.stats().sets;
    ASSERT_EQ(taudio_applyTriggerLevel(0x4D600000, &levelStored, &level, nullptr), 0u) << "the generator";
    EXPECT_EQ(cores_.stats().sets, sets) << "the generator has no noise gate";
    EXPECT_EQ(taudio_applyTriggerLevel(0x20600000, &levelStored, &level, nullptr), 2u) << "zone stage";
    // Two delays, one anti-phase change and two trigger levels make five. The generator's level
    // counts although no block went out for it; the three refused calls do not.
    EXPECT_EQ(g_saves.load(), 5);

    cores_.setFault(simsharc::Fault::Error);
    tcmd_u8U32_t kept{}, next{1, 900};
    EXPECT_EQ(taudio_applyDelay(0x44190000, &kept, &next, nullptr), 1024u);
    EXPECT_EQ(kept.f2, 0u);
}

// Returns words 1 to n, or an empty vector for an absent block. Element i is word i + 1, which
// matters where a test indexes the result.
std::vector<int32_t> firstWords(const simsharc::SharcCores &cores, uint32_t type, uint32_t channel, uint32_t stage,
                                std::size_t n) {
    std::vector<int32_t> out;
    if (const auto b = cores.block(type, channel, stage))
        for (std::size_t w = 1; w <= n; ++w)
            out.push_back(static_cast<int32_t>(sharc::blockWord(b->data(), 4 * w)));
    return out;
}

TEST_F(TaudioWritersTest, PriorityTalkOverAndGeneratorBlocks) {
    // Zone 2, priority slot 1 (block 22): a Dante input triggered by DSP object line input 4.
    tcmd_priority_t pStored{}, p{3, 0x440C0004, 0x48000005, 700, 12, 34, 0x64000001};
    ASSERT_EQ(taudio_applyPriority(0x20010102, &pStored, &p, nullptr), 0u);
    EXPECT_EQ(firstWords(cores_, 22, 3, 1, 7), (std::vector<int32_t>{3, 1, 34, 114, 700, 12, 97}));
    EXPECT_EQ(pStored.f4, 700u);
    // Triggered by a GPIO contact: no DSP trigger.
    tcmd_priority_t contact{1, 0x06000002, 0x44000000, 0, 0, 0, 0};
    ASSERT_EQ(taudio_applyPriority(0x20010300, &pStored, &contact, nullptr), 0u);
    EXPECT_EQ(firstWords(cores_, 20, 1, 1, 7), (std::vector<int32_t>{1, 0, 0, 93, 0, 0, 0}));
    EXPECT_EQ(taudio_applyPriority(0x20010400, &pStored, &p, nullptr), 2u) << "sub-index 4";
    EXPECT_EQ(taudio_applyPriority(0x20020000, &pStored, &p, nullptr), 2u) << "member 2";

    // One address fills two words: 0x4A000001 is channel 173 + 1 = 174, in words 5 and 8. The last
    // three fields change order, 17 going to word 3, 16 to word 4 and 15 to word 7.
    tcmd_talkOver_t tStored{}, t{2, 0x4A000001, 90000, 15, 16, 17};
    ASSERT_EQ(taudio_applyTalkOver(0x20230007, &tStored, &t, nullptr), 0u);
    EXPECT_EQ(firstWords(cores_, 17, 8, 1, 8), (std::vector<int32_t>{2, 1, 17, 16, 174, 90000, 15, 174}));
    EXPECT_EQ(taudio_applyTalkOver(0x20220007, &tStored, &t, nullptr), 2u) << "member 34";

    simsharc::Block gen{};
    for (std::size_t w = 1; w < sharc::kBlockWords; ++w)
        sharc::setBlockWord(gen.data(), 4 * w, 1000 + static_cast<uint32_t>(w));
    cores_.storeBlock(14, 181, 0, gen);
    // Words 8 and 9 hold floats, so the expected value is the bit pattern of 1.0f and not the
    // integer 1.
    const int32_t one = std::bit_cast<int32_t>(1.0f);
    struct Mode {
        uint8_t mode;
        std::vector<int32_t> words; // words 1 to 11
    };
    // The modes run on the same block one after another, so the zeros matter: mode 1 has to clear
    // the word 9 that mode 0 set. The 440 reaches word 2 in mode 2 alone. Words 3, 5, 6, 7 and 11
    // keep their presets.
    const Mode modes[] = {
        {0, {1, 0, 1003, 0, 1005, 1006, 1007, 0, one, 5, 1011}},
        {1, {1, 0, 1003, 0, 1005, 1006, 1007, one, 0, 4, 1011}},
        {2, {1, 440, 1003, 0, 1005, 1006, 1007, 0, 0, 1, 1011}},
    };
    for (const Mode &m : modes) {
        tcmd_generator_t gStored{}, g{m.mode, 440, 0};
        ASSERT_EQ(taudio_setGenerator(0x4D000000, &gStored, &g, nullptr), 0u);
        EXPECT_EQ(firstWords(cores_, 14, 181, 0, 11), m.words) << "mode " << int(m.mode);
        EXPECT_EQ(gStored.f1, m.mode);
    }
    EXPECT_EQ(g_saves.load(), 6);
}

// A zone's map goes to two blocks, types 11 and 31, while an output takes a single source in word
// 2 of type 30. In block 11 source n sits in word 3 + 2n, so source 15 is in word 33.
TEST_F(TaudioWritersTest, SourceMapOfAZoneAndOfAnOutput) {
    simsharc::Block kept{};
    for (std::size_t w = 1; w < sharc::kBlockWords; ++w)
        sharc::setBlockWord(kept.data(), 4 * w, 500 + static_cast<uint32_t>(w));
    cores_.storeBlock(11, 4, 1, kept);
    cores_.storeBlock(30, 95, 2, kept);

    // Zone 3: Dante input 2, nothing (another group), line input 0.
    tcmd_sourcemap_t stored{}, map{{0x48000002, 0x33000000, 0x44000000, 0x44000007}, 3};
    ASSERT_EQ(taudio_applySourceMap(0x20000003, &stored, &map, nullptr), 0u);
    EXPECT_EQ(firstWords(cores_, 31, 4, 1, 3), (std::vector<int32_t>{1, 0, 0}));
    const auto zone = firstWords(cores_, 11, 4, 1, 34);
    ASSERT_EQ(zone.size(), 34u);
    EXPECT_EQ(zone[0], 1) << "word 1: a source is set";
    EXPECT_EQ(zone[1], 502) << "word 2 kept";
    EXPECT_EQ(zone[2], 111); // word 3: source 0
    EXPECT_EQ(zone[3], 504) << "the words between are kept";
    EXPECT_EQ(zone[4], 0);  // word 5: source 1 names no channel
    EXPECT_EQ(zone[6], 93); // word 7: source 2
    EXPECT_EQ(zone[8], 0) << "word 9: beyond the count";
    EXPECT_EQ(zone[32], 0); // word 33: source 15
    EXPECT_EQ(stored.count, 3);

    // Line output 2 from Flex input 1.
    tcmd_sourcemap_t out{{0x47000001}, 1};
    ASSERT_EQ(taudio_applySourceMap(0x64000002, &stored, &out, nullptr), 0u);
    EXPECT_EQ(firstWords(cores_, 30, 95, 2, 3), (std::vector<int32_t>{501, 102, 503}));

    struct Bad {
        const char *what;
        uint32_t address;
        tcmd_sourcemap_t map;
    };
    // The limits depend on the stage: sources 0 to 15 for a zone, one source for an output, none
    // for an input. They are checked before storing, so the count stays 0.
    const Bad bad[] = {
        {"zone with 17 sources", 0x20000000, {{}, 17}},
        {"output with two sources", 0x64000000, {{0x44000000, 0x44000001}, 2}},
        {"input stage", 0x44000000, {{0x44000001}, 1}},
    };
    for (const Bad &b : bad) {
        tcmd_sourcemap_t s{}, value = b.map;
        EXPECT_EQ(taudio_applySourceMap(b.address, &s, &value, nullptr), 2u) << b.what;
        EXPECT_EQ(s.count, 0) << b.what;
    }
    EXPECT_EQ(g_saves.load(), 2);
}

// Every kept block starts as 100 + w in word w, so the words a routine
// leaves alone are seen.
simsharc::Block countingBlock() {
    simsharc::Block b{};
    for (std::size_t w = 1; w < sharc::kBlockWords; ++w)
        sharc::setBlockWord(b.data(), 4 * w, 100 + static_cast<uint32_t>(w));
    return b;
}

// These routines take a channel base and an index where the writers take an address: base 93 with
// index 1 is channel 94. Output gain and zone generator get no stage argument and imply it, 2 and
// 1. The zone generator's word 2 names channel 181, the generator.
TEST_F(TaudioWritersTest, WordRoutinesChangeOnlyTheirWords) {
    struct Case {
        const char *what;
        // Wrapped in a function so that the call runs inside the loop, after the counting block
        // has been put in its place.
        std::function<uint32_t()> call;
        uint32_t type, channel, stage;
        std::vector<int32_t> words; // 1 to 3
    };
    const Case cases[] = {
        {"output gain", [] { return audio_setOutputGain(93, 1, -700); }, 13, 94, 2, {1, -700, 103}},
        {"low/high-pass on input", [] { return audio_setLpHpFilterEnable(93, 0, 0, 1); }, 3, 93, 0, {1, 102, 103}},
        {"low/high-pass on output", [] { return audio_setLpHpFilterEnable(101, 2, 2, 0); }, 3, 103, 2, {0, 102, 103}},
        {"wave-tune gain", [] { return audio_setWaveTuneGain(1, 3, 1, -250); }, 1, 4, 1, {101, -250, 103}},
        {"wave-tune enable", [] { return audio_setWaveTuneEnable(93, 2, 0, 1); }, 1, 95, 0, {101, 1, 103}},
        {"wave-preset gain", [] { return audio_setWavePresetGain(109, 0, 2, 300); }, 2, 109, 2, {101, 300, 103}},
        {"wave-preset enable", [] { return audio_setWavePresetEnable(93, 7, 2, 1); }, 2, 100, 2, {101, 1, 103}},
        {"zone generator", [] { return audio_setZoneGenerator(1, 6, 1); }, 24, 7, 1, {1, 181, 103}},
    };
    for (const Case &c : cases) {
        cores_.storeBlock(c.type, c.channel, c.stage, countingBlock());
        ASSERT_EQ(c.call(), 0u) << c.what;
        EXPECT_EQ(firstWords(cores_, c.type, c.channel, c.stage, 3), c.words) << c.what;
    }
    const auto sets = cores_.stats().sets;
    // Here the stage does not fit the routine: low/high-pass has no zone stage, wave tune no
    // output stage and wave preset no input stage. The refusal comes before any block is sent.
    EXPECT_EQ(audio_setLpHpFilterEnable(1, 0, 1, 1), 2u);
    EXPECT_EQ(audio_setWaveTuneGain(93, 0, 2, 1), 2u);
    EXPECT_EQ(audio_setWavePresetEnable(93, 0, 0, 1), 2u);
    EXPECT_EQ(cores_.stats().sets, sets);
    // The fault is armed with a count of 1. The routine reads the block before changing it, so the
    // failure hits the read and the routine must give up there.
    cores_.setFault(simsharc::Fault::Error, 1);
    EXPECT_EQ(audio_setOutputGain(93, 1, 0), 1024u);
    EXPECT_EQ(cores_.stats().sets, sets) << "a failed read writes nothing";
}

// The 13 record words go to words 1 to 13, except that record[2], 12 here, is replaced by a flag
// the routine chooses itself: 1 for channels 93, 101, 49 and 53, 0 for 94 and 109.
TEST_F(TaudioWritersTest, AgcBlockTakesTheRecordAndTheAnalogStageFlag) {
    uint32_t record[13];
    for (uint32_t w = 0; w < 13; ++w)
        record[w] = 10 + w;
    struct Case {
        uint32_t base, index, flag;
    };
    for (const Case c :
         {Case{93, 0, 1}, Case{93, 1, 0}, Case{101, 0, 1}, Case{49, 0, 1}, Case{53, 0, 1}, Case{109, 0, 0}}) {
        ASSERT_EQ(audio_setAgcNg(c.base, c.index, 0, record), 0u);
        EXPECT_EQ(firstWords(cores_, 16, c.base + c.index, 0, 14),
                  (std::vector<int32_t>{10, 11, int32_t(c.flag), 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 0}))
            << "channel " << c.base + c.index;
    }
    const auto sets = cores_.stats().sets;
    EXPECT_EQ(audio_setAgcNg(181, 0, 0, record), 0u) << "the generator has no AGC";
    EXPECT_EQ(audio_setAgcNg(93, 0, 2, record), 2u);
    EXPECT_EQ(cores_.stats().sets, sets);
}

// Paging has two parts, a type 18 block for the zone and a word in the window. Zone 3 is channel
// 4, and word 4 of the block names the source, 109 + 5 = 114.
TEST_F(TaudioWritersTest, PagingSetsTheBlockAndTheZonesPagingWord) {
    cores_.storeBlock(18, 4, 1, countingBlock());
    ASSERT_EQ(audio_setPaging(3, 5, true, 2), 0u);
    EXPECT_EQ(firstWords(cores_, 18, 4, 1, 7), (std::vector<int32_t>{1, 0, 2, 114, 1000, 100, 107}));
    // The zone's paging word: 60 per zone from 5308, then 52 into the zone's part, so 5308 + 180 +
    // 52 = 5540.
    EXPECT_EQ(cores_.window().load(5308 + 3 * 60 + 52), 1u);
    // Switching off ignores the new source 9 and the 7, and even leaves the 1 in word 1. The
    // change shows in the paging word, so the block by itself does not tell whether paging is on.
    ASSERT_EQ(audio_setPaging(3, 9, false, 7), 0u);
    EXPECT_EQ(firstWords(cores_, 18, 4, 1, 7), (std::vector<int32_t>{1, 0, 2, 114, 1000, 100, 107}))
        << "off keeps the words it does not own";
    EXPECT_EQ(cores_.window().load(5308 + 3 * 60 + 52), 0u);
    EXPECT_EQ(audio_setPaging(32, 0, true, 1), 2u);

    cores_.setFault(simsharc::Fault::Silent);
    EXPECT_EQ(audio_setPaging(3, 5, true, 2), 1024u);
    EXPECT_EQ(cores_.window().load(5308 + 3 * 60 + 52), 0u) << "no paging word without a block read";
}

// Enabling Dante input 3 changes two blocks of channel 112: word 1 of type 29 and word 2 of type
// 27. Both are read first, so a read that times out must end the routine; carrying on would send
// zeros in words it does not own.
TEST_F(TaudioWritersTest, SourceEnableWritesNothingAfterAFailedRead) {
    cores_.storeBlock(29, 112, 0, countingBlock());
    cores_.storeBlock(27, 112, 0, countingBlock());
    ASSERT_EQ(taudio_setSourceEnable(3, 1), 0u);
    EXPECT_EQ(firstWords(cores_, 29, 112, 0, 3), (std::vector<int32_t>{1, 102, 103}));
    EXPECT_EQ(firstWords(cores_, 27, 112, 0, 3), (std::vector<int32_t>{101, 1, 103}));

    const auto sets = cores_.stats().sets;
    cores_.setFault(simsharc::Fault::Silent);
    EXPECT_EQ(taudio_setSourceEnable(3, 0), 1024u);
    cores_.setFault(simsharc::Fault::None);
    EXPECT_EQ(cores_.stats().sets, sets) << "no zeroed block written";
    EXPECT_EQ(cores_.window().load(sharc::testfw::off::kMailboxA), sharc::testfw::kIdle) << "time-outs leave mailbox A idle";
    EXPECT_EQ(firstWords(cores_, 29, 112, 0, 3), (std::vector<int32_t>{1, 102, 103}));
}

// The stage selects the blocks. An input gets word 1 of type 29 and word 2 of type 27; a zone gets
// word 1 of type 31 and a copy of that whole block as type 7. The test presets no type 7 block, so
// the copy's 102 and 103 come from type 31.
TEST_F(TaudioWritersTest, SettingsEnableByStage) {
    cores_.storeBlock(29, 95, 0, countingBlock());
    cores_.storeBlock(27, 95, 0, countingBlock());
    ASSERT_EQ(audio_setSettingsEnable(93, 2, 0, 1), 0u);
    EXPECT_EQ(firstWords(cores_, 29, 95, 0, 2), (std::vector<int32_t>{1, 102}));
    EXPECT_EQ(firstWords(cores_, 27, 95, 0, 2), (std::vector<int32_t>{101, 1}));

    cores_.storeBlock(31, 5, 1, countingBlock());
    ASSERT_EQ(audio_setSettingsEnable(1, 4, 1, 0), 0u);
    EXPECT_EQ(firstWords(cores_, 31, 5, 1, 3), (std::vector<int32_t>{0, 102, 103}));
    EXPECT_EQ(firstWords(cores_, 7, 5, 1, 3), (std::vector<int32_t>{0, 102, 103})) << "the same block as type 7";

    const auto sets = cores_.stats().sets;
    EXPECT_EQ(audio_setSettingsEnable(49, 0, 0, 1), 0u) << "input mono has none";
    EXPECT_EQ(audio_setSettingsEnable(93, 0, 4, 1), 2u);
    cores_.setFault(simsharc::Fault::Error, 1);
    EXPECT_EQ(audio_setSettingsEnable(93, 1, 2, 1), 1024u);
    EXPECT_EQ(cores_.stats().sets, sets) << "neither the block nor its copy after a failed read";
}

// tprop_setAt reaches the installed writer and passes its result back. Zone 5 is zone[5] in the
// store but channel 6 on the chip, since zone channels count from 1.
TEST_F(TaudioWritersTest, ASetThroughTheModelReachesTheDsp) {
    ASSERT_EQ(tprop_fillDefaults(&tprop_settings.store), 0u);
    const int16_t volume = -2000;
    ASSERT_EQ(tprop_setAt(eCmd_code_VOLUME, 0x200C0005, &volume, &tprop_settings.store, 100, 0, nullptr), 0u);
    EXPECT_EQ(word(6, 1, 2), -2000);
    EXPECT_EQ(tprop_settings.store.zone[5].volume, -2000);
    EXPECT_EQ(g_saves.load(), 1);

    cores_.setFault(simsharc::Fault::Error);
    const int16_t louder = -1000;
    EXPECT_EQ(tprop_setAt(eCmd_code_VOLUME, 0x200C0005, &louder, &tprop_settings.store, 100, 0, nullptr), 1024u);
    EXPECT_EQ(tprop_settings.store.zone[5].volume, -2000) << "a failed write keeps the stored value";
}

using writertest::written;

// Compares what was sent since the last mark, so a block left by an earlier case cannot satisfy a
// later one. Group and member together pick the block type: a gain on output 1 (0x640A0001) goes
// to type 13, the gain on a zone's member 0x15 to type 1.
TEST_F(TaudioWritersTest, DynamicsGainAndEnableBlocks) {
    ASSERT_EQ(tprop_fillDefaults(&tprop_settings.store), 0u);
    tprop_settings.store.inputLine[2].agcNg.f1 = 1; // the AGC of line input 2 is on: its gain stays off the chip
    struct Case {
        const char *what;
        std::function<uint32_t()> apply;
        uint32_t type, channel, stage;
        std::size_t first;
        std::vector<int32_t> words;
    };
    // Negative values travel as 16-bit patterns in unsigned fields, -2000 as 63536, and reach the
    // chip with their sign. Units change as well: 30 is sent as 300 and 10000 as 100, while the
    // stored record keeps the units of the request.
    tcmd_compressor_t compressor{1, static_cast<uint16_t>(-2000), 30, 5, 10000, 50000}, keptCompressor{};
    tcmd_agcNg_t agc{1, 1, static_cast<uint16_t>(-10), 20, 30, 400, static_cast<uint16_t>(-50), 60, 1}, keptAgc{};
    tcmd_agcNg_t agcOff{0, 1, 0, 0, 0, 0, 0, 60, 0};
    int16_t outputGain = -600, tuneGain = 250, keptGain = 0;
    uint8_t on = 1, kept = 0;
    const Case cases[] = {
        {"compressor of zone 3",
         [&] { return taudio_applyCompressor(0x20270003, &keptCompressor, &compressor, nullptr); },
         6,
         4,
         1,
         1,
         {1, 0, -2000, 300, 100, 500, 50}},
        {"AGC of line input 2",
         [&] { return taudio_applyAgcNg(0x440A0002, &keptAgc, &agc, nullptr); },
         16,
         95,
         0,
         1,
         {1, 0, 0, 60, -50, 400, 20, 30, -10, 2, 0, 0, 0}},
        {"AGC off of Dante input 0: no zero block after it",
         [&] { return taudio_applyAgcNg(0x480A0000, &keptAgc, &agcOff, nullptr); },
         16,
         109,
         0,
         1,
         {0, 0, 0, 60}},
        {"output gain",
         [&] { return taudio_applyGain(0x640A0001, &keptGain, &outputGain, nullptr); },
         13,
         94,
         2,
         1,
         {1, -600}},
        {"wave-tune gain of zone 2",
         [&] { return taudio_applyGain(0x20150002, &keptGain, &tuneGain, nullptr); },
         1,
         3,
         1,
         2,
         {250}},
        {"zone 4's generator",
         [&] { return taudio_applyEnable(0x20250004, &kept, &on, nullptr); },
         24,
         5,
         1,
         1,
         {1, 181}},
        {"output 2's low/high pass",
         [&] { return taudio_applyEnable(0x64140002, &kept, &on, nullptr); },
         3,
         95,
         2,
         1,
         {1}},
        {"line input 6 enabled",
         [&] { return taudio_applyEnable(0x44020006, &kept, &on, nullptr); },
         29,
         99,
         0,
         1,
         {1}},
    };
    for (const Case &c : cases) {
        cores_.markLog();
        ASSERT_EQ(c.apply(), 0u) << c.what;
        EXPECT_EQ(written(cores_, c.type, c.channel, c.stage, c.first, c.words.size()), c.words) << c.what;
    }
    // Has to come before the next markLog, because it checks the second block sent by the last
    // case: line input 6, channel 93 + 6 = 99.
    EXPECT_EQ(written(cores_, 27, 99, 0, 2, 1), std::vector<int32_t>{1}) << "the enable's noise-gate word";
    EXPECT_EQ(keptCompressor.f5, 10000u);
    EXPECT_EQ(keptAgc.f1, 0) << "the last AGC record stored";
    EXPECT_EQ(g_saves.load(), 8);

    // Only stored: a Dante input's gain, the zone's low/high pass, member 30;
    // refused: a member without an enable, AGC of a zone, a compressor off a zone.
    cores_.markLog();
    int16_t danteGain = 300;
    EXPECT_EQ(taudio_applyGain(0x480A0004, &keptGain, &danteGain, nullptr), 0u);
    EXPECT_EQ(keptGain, 300);
    EXPECT_EQ(taudio_applyGain(0x440A0002, &keptGain, &outputGain, nullptr), 0u) << "AGC on";
    EXPECT_EQ(taudio_applyEnable(0x20140001, &kept, &on, nullptr), 0u);
    EXPECT_EQ(taudio_applyEnable(0x441E0001, &kept, &on, nullptr), 0u);
    EXPECT_TRUE(cores_.logSinceMark().empty());
    // The accepted enables above stored 1 here, so it is cleared to let the last check show that
    // the refused one stored nothing.
    kept = 0;
    EXPECT_EQ(taudio_applyEnable(0x44630001, &kept, &on, nullptr), 2u);
    EXPECT_EQ(taudio_applyAgcNg(0x200A0001, &keptAgc, &agc, nullptr), 2u);
    EXPECT_EQ(taudio_applyCompressor(0x64270001, &keptCompressor, &compressor, nullptr), 2u);
    EXPECT_EQ(kept, 0);
}

// A band takes six words. In types 1 and 3 band n starts at word 3 + 6n, so wave tune band 6 is at
// word 39; in type 2 it starts at 4 + 6n, so band 2 is at word 16.
TEST_F(TaudioWritersTest, FilterBandsByBlock) {
    ASSERT_EQ(tprop_fillDefaults(&tprop_settings.store), 0u);
    struct Case {
        const char *what;
        uint32_t address;
        tcmd_filter_t value;
        uint32_t result;
        uint32_t type, channel, stage;
        std::size_t first;
        std::vector<int32_t> words;
    };
    const auto neg = [](int v) { return static_cast<uint16_t>(v); };
    // The first row starts ahead of its band: word 3 is 4, which is bit 2 for band 2, and the
    // twelve zeros are bands 0 and 1. Values are scaled on the way, 70 to 70000 and -300 to -3000.
    // In the second row the 900 does not reach the chip, and in the third an unused band is sent
    // with kind 0 but keeps its values.
    const Case cases[] = {
        {"output 1 wave preset band 2",
         0x64160201,
         {1, 5, 1000, 0, 70, 0, neg(-300)},
         0,
         2,
         94,
         2,
         3,
         {4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5, 1000, 0, 70000, 0, -3000}},
        {"line input 0 pass band 1, kind 10",
         0x44140100,
         {1, 10, 200, 0, 900, 0, 0},
         0,
         3,
         93,
         0,
         9,
         {2, 200, 0, 70, 0, 0}},
        {"zone 0 wave tune band 6, kind 8 off",
         0x20150600,
         {0, 8, 300, 0, 1, 2, 0},
         0,
         1,
         1,
         1,
         39,
         {0, 300, 0, 1000, 2000, 0}},
        {"kind 13", 0x20150000, {1, 13, 300, 0, 1, 2, 0}, 2, 0, 0, 0, 0, {}},
        {"wave tune band 7", 0x20150700, {1, 1, 300, 0, 1, 2, 0}, 1024, 0, 0, 0, 0, {}},
        {"wave preset on a zone", 0x20160000, {1, 1, 300, 0, 1, 2, 0}, 2, 0, 0, 0, 0, {}},
        {"low/high pass of a zone: stored", 0x20140000, {1, 1, 300, 0, 1, 2, 0}, 0, 0, 0, 0, 0, {}},
    };
    for (const Case &c : cases) {
        cores_.markLog();
        tcmd_filter_t kept{};
        tcmd_filter_t value = c.value;
        EXPECT_EQ(taudio_applyFilter(c.address, &kept, &value, nullptr), c.result) << c.what;
        // f3 is nonzero in every row, so a 0 in the fresh record means that nothing was stored.
        // The last row stores without sending, which is why storing follows the result and not
        // whether words are expected.
        EXPECT_EQ(kept.f3, c.result == 0 ? c.value.f3 : 0) << c.what;
        if (c.words.empty())
            EXPECT_TRUE(cores_.logSinceMark().empty()) << c.what;
        else
            EXPECT_EQ(written(cores_, c.type, c.channel, c.stage, c.first, c.words.size()), c.words) << c.what;
    }
}

// Takes one filter through its modes: values before mode 2, mode 2, new values, off. Filter n has
// three words from word 4 + 3n for mode, frequency and boost, so filter 3 uses words 13 to 15.
// Word 1 is 1 while a filter is active.
TEST_F(TaudioWritersTest, AntiFeedbackFilterModesAndValues) {
    ASSERT_EQ(tprop_fillDefaults(&tprop_settings.store), 0u);
    constexpr uint32_t kFilter3 = 0x48170305; // Dante input 5, filter 3: channel 114
    uint8_t *mode = nullptr;
    tcmd_antiFeedbackProperties_t *values = nullptr;
    // Both pointers must lead into the global store: the properties writer goes by the stored
    // mode, and switching off clears the stored values, though neither call is given the other's
    // pointer.
    ASSERT_EQ(tprop_antiFeedbackPtr(kFilter3, &tprop_settings.store, &mode), 0u);
    ASSERT_EQ(tprop_antiFeedbackPropertiesPtr(kFilter3, &tprop_settings.store, &values), 0u);

    tcmd_antiFeedbackProperties_t found{1000, static_cast<uint16_t>(-30)};
    cores_.markLog();
    ASSERT_EQ(taudio_applyAntiFeedbackProperties(kFilter3, values, &found, nullptr), 0u);
    EXPECT_TRUE(cores_.logSinceMark().empty()) << "a filter not in mode 2 only stores";
    EXPECT_EQ(values->frequency, 1000);

    uint8_t adaptive = 2;
    ASSERT_EQ(taudio_applyAntiFeedback(kFilter3, mode, &adaptive, nullptr), 0u);
    EXPECT_EQ(written(cores_, 9, 114, 0, 1, 3), (std::vector<int32_t>{1, 0, -5400}));
    EXPECT_EQ(written(cores_, 9, 114, 0, 13, 1), std::vector<int32_t>{2});
    cores_.markLog();
    found = {1200, static_cast<uint16_t>(-60)};
    ASSERT_EQ(taudio_applyAntiFeedbackProperties(kFilter3, values, &found, nullptr), 0u);
    EXPECT_EQ(written(cores_, 9, 114, 0, 13, 3), (std::vector<int32_t>{2, 1200, -60}));
    tcmd_antiFeedbackProperties_t table{};
    ASSERT_EQ(taudio_antiFeedbackTable(114, 3, &table), 0u);
    EXPECT_EQ(table.frequency, 1200);

    // Off: the entry is cleared, nothing else is active, the values go to 0.
    cores_.markLog();
    uint8_t off = 0;
    ASSERT_EQ(taudio_applyAntiFeedback(kFilter3, mode, &off, nullptr), 0u);
    EXPECT_EQ(written(cores_, 9, 114, 0, 1, 1), std::vector<int32_t>{0});
    EXPECT_EQ(written(cores_, 9, 114, 0, 13, 3), (std::vector<int32_t>{0, 0, 0}));
    EXPECT_EQ(*mode, 0);
    EXPECT_EQ(values->frequency, 0);
    EXPECT_EQ(values->boost, 0);

    uint8_t b = 1;
    // Line input 8 would be 93 + 8 = 101, already the first channel of group 0x47, so the index
    // has to be checked before it is added to the base.
    EXPECT_EQ(taudio_applyAntiFeedback(0x48170C05, mode, &b, nullptr), 2u) << "filter 12";
    EXPECT_EQ(taudio_applyAntiFeedback(0x44170008, mode, &b, nullptr), 2u) << "line input 8";
    EXPECT_EQ(taudio_applyAntiFeedback(0x20170000, mode, &b, nullptr), 2u) << "a zone";
}

// A silent DSP: each code's SET fails with 1024 and its stored value stays.
TEST_F(TaudioWritersTest, SilentDspRefusesEveryDspCode) {
    ASSERT_EQ(tprop_fillDefaults(&tprop_settings.store), 0u);
    tprop_settings.ready.store(1);
    // Comparing the whole store at the end also catches a change to a field other than the one
    // being set.
    const tprop_store_t before = tprop_settings.store;
    cores_.setFault(simsharc::Fault::Silent);
    struct Case {
        uint16_t code;
        uint32_t address;
        std::function<void(void *)> change;
    };
    const Case cases[] = {
        {eCmd_code_COMPRESSOR, 0x20270003, [](void *v) { static_cast<tcmd_compressor_t *>(v)->f1 ^= 1; }},
        {eCmd_code_FILTER, 0x64160201, [](void *v) { static_cast<tcmd_filter_t *>(v)->f1 ^= 1; }},
        {eCmd_code_AGC_NG, 0x480A0003, [](void *v) { static_cast<tcmd_agcNg_t *>(v)->f9 ^= 1; }},
        {eCmd_code_ANTI_FEEDBACK, 0x48170305, [](void *v) { *static_cast<uint8_t *>(v) = 1; }},
        {eCmd_code_GAIN, 0x640A0001, [](void *v) { *static_cast<int16_t *>(v) = -600; }},
        {eCmd_code_ENABLE, 0x20250004, [](void *v) { *static_cast<uint8_t *>(v) ^= 1; }},
        {eCmd_code_ENABLE, 0x48020007, [](void *v) { *static_cast<uint8_t *>(v) ^= 1; }},
    };
    for (const Case &c : cases) {
        void *stored = nullptr;
        ASSERT_EQ(tprop_locate(c.code, c.address, &tprop_settings.store, &stored), 0u) << c.code;
        // Aligned for the records the change functions cast it to, and its size is checked against
        // the value type before the copy.
        alignas(8) uint8_t value[64] = {};
        const prop::ValueType *vt = prop::findValueType(tprop_modelF, c.code);
        ASSERT_LE(vt->size, sizeof value);
        std::memcpy(value, stored, vt->size);
        c.change(value);
        EXPECT_EQ(tprop_setAt(c.code, c.address, value, &tprop_settings.store, 100, 0, nullptr), 1024u)
            << c.code << " " << std::hex << c.address;
    }
    cores_.setFault(simsharc::Fault::None);
    EXPECT_EQ(std::memcmp(&before, &tprop_settings.store, sizeof before), 0) << "nothing stored";
    EXPECT_EQ(g_saves.load(), 0);
    // The flag is global and the fixture does not reset it, so it is put back for the tests that
    // follow.
    tprop_settings.ready.store(0);
}

// Builds no simulated cores, because a name is stored and saved without a block to send. Without
// the fixture, the test installs and removes the writers itself.
TEST(TaudioName, StoresAndSchedulesTheSave) {
    taudio_installWriters(countSave);
    g_saves = 0;
    tcmd_name_t kept{}, name{};
    std::strcpy(name.name, "Stage left");
    std::strcpy(name.shortName, "STL");
    EXPECT_EQ(taudio_applyName(0x48000003, &kept, &name, nullptr), 0u);
    EXPECT_STREQ(kept.name, "Stage left");
    EXPECT_STREQ(kept.shortName, "STL");
    EXPECT_EQ(g_saves.load(), 1);
    tprop_installHardware(nullptr);
}

} // namespace
