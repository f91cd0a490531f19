// The property callbacks against the real vorn-sim: SET requests go through
// properties_handleSetRequest, the callbacks drive the simulated SHARC
// cores, I/O board and ADAU, and the tests read back what the chips kept.
#include "CallbackSimFixture.hpp"
#include "adau/adau1466.hpp"
#include "app/app_context.hpp"
#include "app/callbacks.hpp"
#include "app/io_board.hpp"
#include "app/settings_state.hpp"
#include "audioports/aumain.hpp"
#include "boardtest/SimBoard.hpp"
#include "bsp/bsp_spi.hpp"
#include "devio/DeviceIo.hpp"
#include "properties/Accessors.hpp"
#include "properties/Defaults.hpp"
#include "properties/FieldWalk.hpp"
#include "properties/SendData.hpp"
#include "properties/set/SetPath.hpp"
#include "sharc/AudioDsp.hpp"
#include "sharc/Clock.hpp"
#include "sharc/Mcdata.hpp"
#include "sharc/SharcCore.hpp"
#include "simtest/LogCapture.hpp"
#include "simtest/SimProcess.hpp"

#include <command/cmd_helpers.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

namespace {

using namespace callbacktest;

// Drives the property callbacks against a simulated board and checks both ends of each change, the
// chips and the settings store. A typical test builds an address with find, sends a value with
// setValue, then reads DSP blocks with block, the I/O board and ADAU with sim->value, and the
// store with stored. Some cases call a callback directly and so bypass the SET path. Globals such
// as prop_hwApply, prop_callbacks and settings_state steer the code under test, so they are
// assigned before the call they affect. Fault tests inject a fault through sim->control, check the
// outcome and clear the fault again.
class CallbackSim : public CallbackSimBase<1> {};

// ---- pass-through and own blocks: value in, words of the block out ----

TEST_F(CallbackSim, DynamicsAndLevelBlocksCarryTheRecordWords) {
    struct Row {
        const char *name;
        std::function<uint32_t()> set;
        int type, channel, stage;
        // Maps a word index in the block to its expected value; words that are not listed are not
        // checked.
        std::map<unsigned, long long> words;
    };
    // The inputs differ from each other so that a swapped or unscaled field shows up. In the
    // compressor row 400 arrives as 4000 and 20 as 200, while 1600 arrives as 16 and 25000 as 250;
    // -2000 and 300 pass unchanged.
    const prop_compressor_t comp{1, -2000, 400, 20, 1600, 25000, 300};
    const prop_limiter_t lim{1, -600, 1600, 30000};
    const prop_delay_t delay{1, 20};
    const Row rows[] = {
        {"zone volume",
         [] { return setValue<int16_t>(6001, find(6001, ZONE, 3), -1200); },
         12,
         4,
         1,
         {{2, -1200}, {3, 31}}},
        {"zone mute", [] { return setValue<uint8_t>(6002, find(6002, ZONE, 3), 1); }, 12, 4, 1, {{1, 0}, {3, 31}}},
        {"compressor",
         [&] { return setValue(6006, find(6006, ZONE, 0), comp); },
         6,
         1,
         1,
         {{1, 1}, {2, 0}, {3, -2000}, {4, 4000}, {5, 16}, {6, 250}, {7, 200}, {8, 300}}},
        {"limiter ignores its record for words 4 and 5",
         [&] { return setValue(6008, find(6008, OUT_LINE, 1), lim); },
         33,
         94,
         2,
         {{1, 1}, {2, 0}, {3, -600}, {4, 24900}, {5, 600}, {6, 16}, {7, 300}}},
        {"delay below 50 goes out as 50",
         [&] { return setValue(6400, find(6400, OUT_LINE, 2), delay); },
         10,
         95,
         2,
         {{1, 1}, {2, 50}}},
        {"anti-phase", [] { return setValue<uint8_t>(6401, find(6401, OUT_LINE, 0), 1); }, 25, 93, 2, {{1, 1}}},
        {"level detector",
         [] { return setValue<int16_t>(6600, find(6600, IN_DANTE, 5), -4000); },
         27,
         114,
         0,
         {{1, 1}, {2, 1}, {3, -4000}}},
        {"output gain",
         [] { return setValue<int16_t>(6000, find(6000, OUT_LINE, 4, 0, 10), -300); },
         13,
         97,
         2,
         {{1, 1}, {2, -300}}},
    };
    // Seeds words 1 to 3 of the block that the volume and mute rows share. Neither row sets word
    // 3, so finding 31 there afterwards shows that the callbacks read the block back and change
    // just their own word: -1200 in word 2 for the volume, 0 in word 1 for mute 1.
    preset(12, 4, 1, "1 -600 31");
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        ASSERT_EQ(r.set(), 0u);
        // Zone channels are the zone index plus one, so zone 3 is channel 4. Line inputs and line
        // outputs both start at channel 93 and are told apart by the stage, 0 for inputs and 2 for
        // outputs.
        const Words w = block(r.type, r.channel, r.stage);
        ASSERT_EQ(w.size(), 76u);
        EXPECT_EQ(w[0], r.type);
        for (auto [word, value] : r.words)
            EXPECT_EQ(w[word], value) << "word " << word;
    }
    EXPECT_EQ(stored<int16_t>(6001, find(6001, ZONE, 3)), -1200);
    // A successful SET arms the delayed save. WithoutHardwareApplyEveryCallbackOnlyStores checks
    // the opposite case, where the deadline stays 0.
    EXPECT_NE(settings_saveDeadline(), 0u);
}

// A band takes six words in the block. EQ and low/high pass bands start at word 3 + 6 * band, so
// band 1 begins at word 9 and band 2 at word 15. The preset block keeps its section count in word
// 3 and starts one word later, which puts band 10 at 4 + 60 = 64. Q is sent times ten: 30 becomes
// 300 and 7 becomes 70, unless the type forces its own Q.
TEST_F(CallbackSim, FiltersTranslateTypesAndCountSections) {
    // Types above 9 lie outside the model's limits: those rows call the
    // callback directly, the others go through the SET path.
    struct Row {
        const char *name;
        int member, band;
        prop_filter_t value;
        bool direct;
        int type;
        std::map<unsigned, long long> words;
    };
    // The order of the two preset rows matters. Band 0 alone gives a section count of 2, and
    // adding band 10 while band 0 stays set raises it to 12.
    const Row rows[] = {
        {"EQ type 9 is 12",
         21,
         1,
         {1, 9, 1000, 20, 30, 1, -200},
         false,
         1,
         {{9, 12}, {10, 1000}, {11, 20}, {12, 300}, {13, 10}, {14, -200}}},
        {"EQ type 8 is 10", 21, 0, {1, 8, 500, 20, 7, 1, 0}, false, 1, {{3, 10}, {6, 70}}},
        {"EQ type 10 forces Q 70", 21, 1, {1, 10, 1000, 20, 30, 1, -200}, true, 1, {{9, 2}, {12, 70}}},
        {"EQ type 17 is 3 with Q 58", 21, 2, {1, 17, 500, 20, 30, 1, 0}, true, 1, {{15, 3}, {18, 58}}},
        {"disabled band sends type 0", 21, 0, {0, 5, 500, 20, 7, 1, 0}, false, 1, {{3, 0}, {4, 500}}},
        {"preset band 0 only: two sections", 22, 0, {1, 9, 100, 20, 7, 1, 0}, false, 2, {{3, 2}, {4, 12}}},
        {"preset band 10 too: twelve sections", 22, 10, {1, 1, 100, 20, 7, 1, 0}, false, 2, {{3, 12}, {64, 1}}},
        {"low/high pass band 1", 20, 1, {1, 2, 80, 0, 7, 0, 0}, false, 3, {{9, 2}, {10, 80}}},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        const uint8_t group = r.member == 21 ? IN_LINE : OUT_LINE;
        const prop_address_t a = find(6200, group, 0, uint8_t(r.band), r.member);
        prop_filter_t value = r.value;
        // The direct call gets the real store entry as the old value and a separate copy as the
        // new one, the same pair of roles that the SET path fills for the other rows.
        ASSERT_EQ(r.direct ? prop_setFilter(a, &stored<prop_filter_t>(6200, a), &value) : setValue(6200, a, r.value),
                  0u);
        const Words w = block(r.type, 93, r.member == 21 ? 0 : 2);
        ASSERT_EQ(w.size(), 76u);
        for (auto [word, v] : r.words)
            EXPECT_EQ(w[word], v) << "word " << word;
    }
}

TEST_F(CallbackSim, RefusedValuesSendNothingAndKeepTheStore) {
    // Taken before any call, so the comparison at the end covers all the rows together: one
    // refused value that still reached a chip would change the text.
    const std::string before = stats();
    const prop_address_t eq = find(6200, IN_LINE, 0, 0, 21);
    // A copy, not a reference. A reference would follow the store and make the final comparison
    // pass whatever the callbacks did.
    const prop_filter_t old = stored<prop_filter_t>(6200, eq);
    struct Row {
        const char *name;
        std::function<uint32_t()> call;
        uint32_t result;
    };
    int16_t volume = -100;
    // Types 10 and 17 are accepted by the callback in the filter test above, so 13 falls in a gap
    // between valid types and 20 lies beyond them.
    prop_filter_t filter13{1, 13, 100, 0, 7, 0, 0}, filter20 = filter13;
    filter20.type = 20;
    int16_t preGain = 1000;
    const prop_address_t lineIn = find(6000, IN_LINE, 0, 0, 11);
    const Row rows[] = {
        {"output volume", [&] { return prop_setVolume(addr(OUT_LINE, 12, 0, 0), &volume, &volume); }, 2},
        {"filter type 13", [&] { return prop_setFilter(eq, &stored<prop_filter_t>(6200, eq), &filter13); }, 2},
        {"filter type 20", [&] { return prop_setFilter(eq, &stored<prop_filter_t>(6200, eq), &filter20); }, 2},
        {"pre-gain outside the four",
         [&] { return prop_setInputGain(lineIn, &stored<int16_t>(6000, lineIn), &preGain); }, 2},
        {"volume of an unknown group", [&] { return prop_setVolume(addr(0x45, 12, 0, 0), &volume, &volume); }, 2},
        {"priority slot 4",
         [&] {
             // Priority entries are sent as block type 23 minus the slot, so slots 2 and 3 use
             // types 21 and 20. Slot 4 has no block and is refused with 2.
             prop_priority_t p{};
             return prop_setZonePriority(addr(ZONE, 1, 4, 0), &p, &p);
         },
         2},
        {"mixer count 17",
         [&] {
             prop_mixer_t m{};
             // One more than the 16 sources that the mixer tests fill. The count has to be refused
             // before it is used to walk the gains.
             m.count = 17;
             prop_mixer_t s{};
             return prop_setZoneMixerGains(addr(ZONE, 32, 0, 0), &s, &m, nullptr);
         },
         2},
        {"AEC outside its channels", [&] { return sharc::audioDsp().setAecInput(182, 4, 1, 1) == 2 ? 2u : 0u; }, 2},
        {"GPIO address outside group GPIO",
         [&] {
             // Member and index are valid here and just the group is wrong, so the result 1 comes
             // from the group check. The next row does the reverse: right group, but index 24, the
             // first one past the end.
             uint8_t v = 1, s = 0;
             return prop_setGpoValue(addr(IN_LINE, 0x97, 0, 0), &s, &v);
         },
         1},
        {"GPIO index above 23",
         [&] {
             uint8_t v = 1, s = 0;
             return prop_setGpoValue(addr(GPIO, 0x97, 0, 24), &s, &v);
         },
         1},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(r.call(), r.result);
    }
    EXPECT_EQ(stats(), before);
    // The filter rows pass the real store entry as the old value, so a callback that wrote to it
    // before refusing would be caught here.
    EXPECT_EQ(std::memcmp(&stored<prop_filter_t>(6200, eq), &old, sizeof old), 0);
}

TEST_F(CallbackSim, AgcThresholdsAreClampedAgainstEachOther) {
    const prop_address_t a = find(6005, IN_DANTE, 2);
    // A reference into the store: the assignments below set up the old values without running a
    // callback or sending anything.
    prop_agcNg_t &s = stored<prop_agcNg_t>(6005, a);
    s.agcEnabled = 1;
    s.gateEnabled = 1;
    s.agcThreshold = -3000;
    s.gateThreshold = -5000;
    // Starts as a copy of the stored record, so that the two thresholds are the only fields that
    // change.
    prop_agcNg_t v = s;
    v.agcThreshold = -6000;  // below the stored gate threshold
    v.gateThreshold = -2000; // above the stored AGC threshold
    // The AGC threshold is clamped first: the larger of -6000 and the stored gate threshold -5000
    // is -5000. The gate threshold is then the smallest of the requested -2000, the stored AGC
    // threshold -3000 and the new one -5000, which is -5000 again. The store has to hold the
    // clamped values, not the requested ones.
    ASSERT_EQ(setValue(6005, a, v), 0u);
    const Words w = block(16, 111, 0);
    ASSERT_EQ(w.size(), 76u);
    EXPECT_EQ(w[8], -5000) << "AGC threshold at least the stored gate threshold";
    EXPECT_EQ(w[12], -5000) << "gate threshold at most both AGC thresholds";
    EXPECT_EQ(stored<prop_agcNg_t>(6005, a).agcThreshold, -5000);
    EXPECT_EQ(stored<prop_agcNg_t>(6005, a).gateThreshold, -5000);
}

TEST_F(CallbackSim, GeneratorModesFillTheirWords) {
    const prop_address_t a = find(8200, GENERATOR, 0);
    // The text fills the block from word 1 on, so 77 lands in word 3 and 55 in word 11. The
    // callback has to leave both alone.
    preset(14, 181, 0, "0 0 77 0 0 0 0 0 0 0 55");
    ASSERT_EQ(setValue(8200, a, prop_generator_t{1, 1000, 1}), 0u);
    Words w = block(14, 181, 0);
    EXPECT_EQ(w[1], 1);
    EXPECT_EQ(w[3], 77) << "read-modify-write keeps the words it does not own";
    EXPECT_EQ(w[8], 0x3F800000);
    EXPECT_EQ(w[10], 4);
    EXPECT_EQ(w[11], 55);
    // The second mode is set over the block the first one left behind. Word 8 must go back to 0,
    // because a read-modify-write would otherwise carry the old mode's value along.
    ASSERT_EQ(setValue(8200, a, prop_generator_t{2, 1000, 1}), 0u);
    w = block(14, 181, 0);
    EXPECT_EQ(w[2], 1000);
    EXPECT_EQ(w[8], 0);
    EXPECT_EQ(w[10], 1);
}

// ---- zone routing ----

TEST_F(CallbackSim, TalkOverAndPrioritySendTheSourcePairs) {
    // The mono line input with index 1 resolves to two DSP channels, 95 and 96, which arrive in
    // words 8 and 9. The 500 is sent divided by ten, as 50.
    prop_talkOver_t t{1, addr(MONO_LINE, 0, 0, 1), 500, 100, -2000, -1000};
    ASSERT_EQ(setValue(6601, find(6601, ZONE, 2), t), 0u);
    Words w = block(17, 3, 1);
    EXPECT_EQ(w[5], 50);
    EXPECT_EQ(w[8], 95);
    EXPECT_EQ(w[9], 96);

    // The trigger is line input 1, DSP channel 94 in word 7, and the source is line input 2,
    // channel 95 in word 4. Word 2 is 1 for an audio trigger.
    prop_priority_t p{1, addr(IN_LINE, 0, 0, 1), addr(IN_LINE, 0, 0, 2), 1000, 200, -600, 0};
    ASSERT_EQ(setValue(6602, find(6602, ZONE, 0, 2), p), 0u);
    w = block(21, 1, 1);
    EXPECT_EQ(w[2], 1);
    EXPECT_EQ(w[4], 95);
    EXPECT_EQ(w[7], 94);
    p.trigger = addr(GPIO, 0, 0, 3);
    ASSERT_EQ(setValue(6602, find(6602, ZONE, 0, 3), p), 0u);
    // Slot 3 uses block type 20, so this does not overwrite the block of slot 2 checked above.
    w = block(20, 1, 1);
    EXPECT_EQ(w[2], 0) << "a GPIO trigger has no audio pair";
    EXPECT_EQ(w[7], 0);
}

TEST_F(CallbackSim, MixerAndRouteEchoEachOtherOnce) {
    struct Row {
        const char *name;
        std::vector<int16_t> gains;
        // The route that the mixer callback should derive from the gains: 1 to 16 for a single
        // source at 0 dB, 0 for silence, 20 for a match with stored scene 3, and -1 when nothing
        // fits.
        int8_t route;
    };
    prop_mixer_t scene{};
    for (int k = 0; k < 16; ++k)
        scene.gains[k] = k < 2 ? -600 : -9000;
    scene.count = 16;
    // Written straight into the store, since the scene is needed only as something to compare the
    // mixer gains against.
    stored<prop_mixer_t>(5000, find(5000, ZONE, 5, 3, 33)) = scene;
    const Row rows[] = {
        {"source 3 alone at 0 dB", {-9000, -9000, 0}, 3},
        {"all silent", {}, 0},
        {"scene 3", {-600, -600}, 20},
        {"no match", {-100}, -1},
    };
    const prop_address_t mixer = find(5000, ZONE, 5, 0, 32);
    const prop_address_t route = find(5001, ZONE, 5);
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        prop_mixer_t m{};
        // Sources beyond the row's list get -9000, the silent level. The last row therefore has
        // one source at -100, which is neither 0 dB nor the stored scene, and yields -1.
        for (size_t k = 0; k < 16; ++k)
            m.gains[k] = k < r.gains.size() ? r.gains[k] : -9000;
        m.count = 16;
        ASSERT_EQ(setValue(5000, mixer, m), 0u);
        EXPECT_EQ(stored<int8_t>(5001, route), r.route);
        const Words w = block(11, 6, 1);
        // The gain of source k is in word 2 + 2 * k, so source 0 uses word 2 and source 15 word
        // 32. The odd word after it holds the source's DSP channel.
        for (int k = 0; k < 16; ++k)
            EXPECT_EQ(w[2 + 2 * k], k < int(r.gains.size()) ? r.gains[k] : -9000) << "source " << k;
    }
    // A route selection sets the mixer, which does not echo back.
    ASSERT_EQ(setValue<int8_t>(5001, route, 7), 0u);
    // Routes count from 1 and gains from 0, so route 7 opens gains[6] and leaves its neighbour
    // gains[5] silent.
    const prop_mixer_t &m = stored<prop_mixer_t>(5000, mixer);
    EXPECT_EQ(m.gains[6], 0);
    EXPECT_EQ(m.gains[5], -9000);
    EXPECT_EQ(stored<int8_t>(5001, route), 7);
    // The two flags outlive the SET. Both have to be true again after the exchange, or a later
    // mixer or route change would no longer be carried over to the other side.
    EXPECT_TRUE(route_applyToMixer);
    EXPECT_TRUE(mixer_updateRoute);
}

TEST_F(CallbackSim, SourceMapDropsDuplicatesAndLinksOutputs) {
    prop_sourcemap_t s{};
    s.sources[0] = addr(IN_LINE, 0, 0, 1);
    // Repeats the first source on purpose. The duplicate is cleared in place and the list is not
    // closed up: slot 1 becomes 0, slot 2 keeps its position and the count stays 3.
    s.sources[1] = addr(IN_LINE, 0, 0, 1);
    s.sources[2] = addr(IN_DANTE, 0, 0, 0);
    s.count = 3;
    const prop_address_t a = find(5002, ZONE, 1);
    ASSERT_EQ(setValue(5002, a, s), 0u);
    // The channel of slot k is in word 3 + 2 * k: 94 for line input 1, 0 for the dropped duplicate
    // and 109 for Dante input 0.
    const Words w = block(11, 2, 1);
    EXPECT_EQ(w[1], 1);
    EXPECT_EQ(w[3], 94);
    EXPECT_EQ(w[5], 0);
    EXPECT_EQ(w[7], 109);
    // Setting a source map also switches on the zone's stage, which is a block of its own with
    // type 31.
    EXPECT_EQ(block(31, 2, 1)[1], 1);
    EXPECT_EQ(stored<prop_sourcemap_t>(5002, a).sources[1], 0u);
    EXPECT_EQ(stored<prop_sourcemap_t>(5002, a).count, 3);
}

// ---- the failure path and the store-only path ----

TEST_F(CallbackSim, SilentDspLeavesTheStoreAndResetsTheMailbox) {
    simtest::LogCapture log;
    const prop_address_t a = find(6200, IN_LINE, 1, 0, 21);
    // Copied before the fault is injected, to compare the store byte for byte after the failed
    // SET.
    const prop_filter_t before = stored<prop_filter_t>(6200, a);
    ASSERT_EQ(sim->control("sharc-fault silent"), "ok");
    prop_filter_t f{1, 2, 400, 20, 7, 1, 0};
    // 1024 is what the SET path returns when the callback fails. Two retry messages mean three
    // tries in all.
    EXPECT_EQ(setValue(6200, a, f), 1024u);
    EXPECT_EQ(log.count("Retry GET audio_setWaveTune EQ filter "), 2u);
    // The first try times out; the later ones find the mailbox still busy.
    EXPECT_TRUE(log.contains("GET audio_setWaveTune EQ filter chan 94 stage 0 type 1 err 3"));
    // The handshake has to be idle again after the last try. If it stayed busy, the next command
    // would fail even with a DSP that answers.
    EXPECT_EQ(MCDATA_window().load(sharc::off::kMailbox0 + sharc::mbox::kHandshake), sharc::kHandshakeIdle);
    EXPECT_EQ(std::memcmp(&stored<prop_filter_t>(6200, a), &before, sizeof before), 0);

    prop_compressor_t c{1, -100, 200, 10, 100, 100, 0};
    EXPECT_EQ(setValue(6006, find(6006, ZONE, 1), c), 1024u);
    // The EQ filter fails while reading its block (GET), before it has anything to write. The
    // compressor fails in the write itself (SET), so the two halves of this test cover both
    // directions of the mailbox.
    EXPECT_EQ(log.count("Retry SET audio_setCompressor Zone compressor settings "), 2u);
    EXPECT_TRUE(log.contains("SET audio_setCompressor Zone compressor settings chan 2 stage 1 type 6 err 5"));
    ASSERT_EQ(sim->control("sharc-fault none"), "ok");
}

TEST_F(CallbackSim, WithoutHardwareApplyEveryCallbackOnlyStores) {
    prop_hwApply = false;
    // Cleared by hand, so that a nonzero deadline at the end could only come from the SET calls
    // below.
    settings_file.saveDeadline = 0;
    const std::string before = stats();
    // The results are combined with OR, so a single nonzero answer is enough to fail the check.
    uint32_t results = 0;
    results |= setValue<int16_t>(6001, find(6001, ZONE, 0), -500);
    results |= setValue(6006, find(6006, ZONE, 0), prop_compressor_t{1, -100, 200, 10, 100, 100, 0});
    results |= setValue(6200, find(6200, IN_LINE, 0, 0, 21), prop_filter_t{1, 2, 400, 20, 7, 1, 0});
    results |= setValue(8200, find(8200, GENERATOR, 0), prop_generator_t{2, 440, 1});
    results |= setValue<uint8_t>(6801, find(6801, AEC, 0), 1);
    results |= setValue<uint8_t>(3006, find(3006, GPIO, 0), 1);
    EXPECT_EQ(results, 0u);
    EXPECT_EQ(stats(), before);
    EXPECT_EQ(stored<int16_t>(6001, find(6001, ZONE, 0)), -500);
    EXPECT_EQ(stored<prop_generator_t>(8200, find(8200, GENERATOR, 0)).frequency, 440);
    EXPECT_EQ(settings_saveDeadline(), 0u);
}

// ---- device, GPIO and port callbacks ----

TEST_F(CallbackSim, GpioDirectionChangesArePacedAndResetTheOutput) {
    const prop_address_t dir = find(3000, GPIO, 5);
    const prop_address_t enable = find(3006, GPIO, 5);
    // The pin is made an output before it is switched on. The board reports one bit per pin, so
    // GPIO 5 reads as 1 << 5 = 32.
    ASSERT_EQ(setValue<uint8_t>(3000, dir, 1), 0u);
    EXPECT_EQ(sim->value("io get direction"), std::to_string(1u << 5));
    ASSERT_EQ(setValue<uint8_t>(3006, enable, 1), 0u);
    EXPECT_EQ(stored<uint8_t>(3006, enable), 1);
    EXPECT_EQ(sim->value("io get output"), std::to_string(1u << 5));

    // Going back to input has side effects on other properties: the stored enable drops to 0, and
    // the second trigger record returns to 5000, 5000 and option 0.
    ASSERT_EQ(setValue<uint8_t>(3000, dir, 0), 0u);
    EXPECT_EQ(stored<uint8_t>(3006, enable), 0) << "switching to input clears the output";
    const prop_gpoTrigger2_t &t2 = stored<prop_gpoTrigger2_t>(3005, find(3005, GPIO, 5));
    EXPECT_EQ(t2.time1, 5000);
    EXPECT_EQ(t2.time2, 5000);
    EXPECT_EQ(t2.option, 0);
    EXPECT_EQ(sim->value("io get direction"), "0");

    // Every command of the sequence keeps the board's 12 ms spacing. The
    // board stamps a frame when it arrives, so a frame delivered late on a
    // loaded machine shortens the gap it measures to the next one: 10 ms
    // still tells paced commands from unpaced ones (well under 1 ms apart).
    const auto frames = ioFrames();
    // Has to be an ASSERT, as the lines below index the first two frames and the last one.
    ASSERT_GE(frames.size(), 6u);
    // rfind with position 0 is a prefix test. The trailing space in the pattern keeps longer
    // command numbers from matching.
    EXPECT_EQ(frames[0].text.rfind("cmd 30 ", 0), 0u);
    EXPECT_EQ(frames[1].text.rfind("cmd 31 ", 0), 0u);
    EXPECT_EQ(frames.back().text.rfind("cmd 31 ", 0), 0u);
    for (size_t i = 1; i < frames.size(); ++i)
        EXPECT_GE(frames[i].us - frames[i - 1].us, 10000u) << frames[i].text;
}

TEST_F(CallbackSim, RefusedOutputKeepsTheStoredGpoEnable) {
    const prop_address_t enable = find(3006, GPIO, 2);
    // Done before the fault is injected, because this SET also sends board commands and would fail
    // with it.
    ASSERT_EQ(setValue<uint8_t>(3000, find(3000, GPIO, 2), 1), 0u);
    ASSERT_EQ(sim->control("io fault fail 10"), "ok");
    EXPECT_EQ(setValue<uint8_t>(3006, enable, 1), 1024u);
    EXPECT_EQ(stored<uint8_t>(3006, enable), 0);
    ASSERT_EQ(sim->control("io fault none"), "ok");
    // The same request succeeds once the fault is gone, so the refused one left nothing behind
    // that blocks a retry.
    EXPECT_EQ(setValue<uint8_t>(3006, enable, 1), 0u);
    EXPECT_EQ(stored<uint8_t>(3006, enable), 1);
}

TEST_F(CallbackSim, PulseOutputReadsBackAsOff) {
    const prop_address_t enable = find(3006, GPIO, 7);
    ASSERT_EQ(setValue<uint8_t>(3000, find(3000, GPIO, 7), 1), 0u);
    // Type 1 makes the output a pulse. It ends by itself, so the store has to say off right after
    // a successful SET of 1.
    ASSERT_EQ(setValue(3004, find(3004, GPIO, 7), prop_gpoType_t{1, 1000, 1000}), 0u);
    ASSERT_EQ(setValue<uint8_t>(3006, enable, 1), 0u);
    EXPECT_EQ(stored<uint8_t>(3006, enable), 0);
}

TEST_F(CallbackSim, AecModeWritesTheInvertedEnable) {
    struct Row {
        uint8_t channel, value;
        int chip;
        const char *address;
        const char *expected;
    };
    // Channel 3 is on chip 1 and channel 0 on chip 0. Each address is written with 0 and then with
    // 1, so a value that was there before cannot pass for the callback's work.
    const Row rows[] = {
        {3, 0, 1, "0x01FF", "1"}, {3, 1, 1, "0x01FF", "0"}, {0, 0, 0, "0x019A", "1"}, {0, 1, 0, "0x019A", "0"}};
    for (const Row &r : rows) {
        ASSERT_EQ(setValue<uint8_t>(6801, find(6801, AEC, r.channel), r.value), 0u);
        EXPECT_EQ(sim->value("adau " + std::to_string(r.chip) + " mem 0 " + r.address), r.expected)
            << int(r.channel) << " <- " << int(r.value);
    }
}

TEST_F(CallbackSim, PhantomNeedsAnEnabledInput) {
    // Clears the input's enable directly in the store. The phantom SET then answers 128 instead of
    // the general failure code 1024, and its own stored value stays 0.
    stored<uint8_t>(4001, find(4001, IN_LINE, 2, 0, 2)) = 0;
    EXPECT_EQ(setValue<uint8_t>(8100, find(8100, IN_LINE, 2), 1), 128u);
    EXPECT_EQ(stored<uint8_t>(8100, find(8100, IN_LINE, 2)), 0);
}

TEST_F(CallbackSim, FlexInputAndOutputExcludeEachOther) {
    constexpr uint8_t IN_FLEX = 0x47, OUT_FLEX = 0x67;
    const prop_address_t in = find(4001, IN_FLEX, 1, 0, 2), out = find(4001, OUT_FLEX, 1, 0, 2);
    ASSERT_EQ(setValue<uint8_t>(4001, out, 1), 0u);
    // The relay value has one bit per flex port, so port 1 as an output reads as 1 << 1 = 2.
    // Enabling the input clears that bit again and also clears the stored output enable.
    EXPECT_EQ(sim->value("io get relay"), "2");
    EXPECT_EQ(stored<uint8_t>(4001, in), 0);
    EXPECT_EQ(block(30, 102, 2)[1], 1);
    ASSERT_EQ(setValue<uint8_t>(4001, in, 1), 0u);
    EXPECT_EQ(stored<uint8_t>(4001, out), 0);
    EXPECT_EQ(stored<uint8_t>(4001, in), 1);
    EXPECT_EQ(sim->value("io get relay"), "0");
}

// ---- the settings refresh against the simulated board ----

TEST_F(CallbackSim, RefreshGoesOnPastAFailingVolumeChip) {
    // Gains and volumes only: the real callbacks of both against the board.
    prop_callbacks = prop_callbacks_t{};
    // The table was emptied just before, so the refresh runs with these callbacks alone and its
    // result can be traced to gains and volumes.
    prop_callbacks.prop_markChanged = prop_markChanged;
    prop_callbacks.prop_setInputGain = prop_setInputGain;
    prop_callbacks.prop_setVolume = prop_setVolume;
    settings_state = eSettings_refreshing;
    // The last zone is reached after the input gains, so its block shows whether the walk went on
    // past the failure.
    const prop_address_t lastZone = find(6001, ZONE, 31);
    stored<int16_t>(6001, lastZone) = -2300;
    EXPECT_EQ(settings_refresh(), 0u);
    EXPECT_EQ(block(12, 32, 1)[2], -2300);

    simtest::LogCapture log;
    // Differs from the first pass, because a leftover -2300 in the block would otherwise look like
    // a successful write.
    stored<int16_t>(6001, lastZone) = -2400;
    ASSERT_EQ(sim->control("vol fault fail 1"), "ok");
    // The failure is reported in the return value even though the walk runs to its end.
    EXPECT_EQ(settings_refresh(), 16u);
    EXPECT_EQ(log.count("audio_setInputGain ext volume ctrl gain chan 93 stage 0 err 7"), 1u);
    EXPECT_EQ(block(12, 32, 1)[2], -2400) << "the objects after the failure are still applied";
    ASSERT_EQ(sim->control("vol fault none"), "ok");
}

TEST_F(CallbackSim, OneSetWritesExactlyItsBlocks) {
    // A source map of a zone: the stage enable, then the mixer block read back and written.
    ASSERT_EQ(sim->control("sharc-log mark"), "ok");
    prop_sourcemap_t s{};
    s.sources[0] = addr(IN_LINE, 0, 0, 0);
    s.count = 1;
    ASSERT_EQ(setValue(5002, find(5002, ZONE, 9), s), 0u);
    // Zone 9 is channel 10. The stage enable (type 31) comes first, then the mixer block (type 11)
    // with gain 0 and channel 93 for line input 0. An additional write, or a different order,
    // changes this text.
    EXPECT_EQ(sim->control("sharc-log since 1 3"), "ok 2 31 10 1 1 0 0; 11 10 1 1 0 93");
    ASSERT_EQ(sim->control("sharc-log mark"), "ok");
    // Nothing has been set since the new mark, so a nonzero count would mean a write that trails
    // behind the SET.
    EXPECT_EQ(sim->control("sharc-log since"), "ok 0");
}

TEST_F(CallbackSim, RefreshingTwiceLeavesTheBoardAsOnce) {
    prop_callbacks = prop_callbacks_t{};
    prop_callbacks.prop_markChanged = prop_markChanged;
    prop_callbacks.prop_setVolume = prop_setVolume;
    prop_callbacks.prop_setVolMute = prop_setVolMute;
    prop_callbacks.prop_setCompressor = prop_setCompressor;
    prop_callbacks.prop_setZoneMixerGains = prop_setZoneMixerGains;
    prop_callbacks.prop_setGpioDirection = prop_setGpioDirection;
    prop_callbacks.prop_setGpoValue = prop_setGpoValue;
    prop_callbacks.prop_setAdauDspEnable = prop_setAdauDspEnable;
    settings_state = eSettings_refreshing;
    properties_settingsStore.gpio[4].gpioDirection = 1;
    EXPECT_EQ(settings_refresh(), 0u);
    const std::string once = sim->control("state");
    // Without this check two identical error answers would pass as an unchanged board.
    ASSERT_EQ(once.rfind("ok ", 0), 0u);
    // GPIO 4 was made an output, which reads as 1 << 4 = 16. Finding it proves that the dump
    // reflects the refresh and not an untouched board.
    EXPECT_NE(once.find("io get direction = ok 16"), std::string::npos) << once.substr(0, 400);
    EXPECT_EQ(settings_refresh(), 0u);
    EXPECT_EQ(sim->control("state"), once);
}

// The state dump split into its requests, and the kept blocks by "type channel stage".
std::map<std::string, std::string> stateParts(const std::string &state) {
    std::map<std::string, std::string> parts;
    // The text has the form "ok request = answer | request = answer". The leading "ok " is skipped
    // when present, and an empty text gives an empty map.
    for (size_t at = state.rfind("ok ", 0) == 0 ? 3 : 0; at < state.size();) {
        const size_t end = state.find(" | ", at);
        const std::string part = state.substr(at, end == std::string::npos ? std::string::npos : end - at);
        // Splits at the first " = ", so a later one stays in the answer. A part without it is kept
        // as a request with an empty answer.
        const size_t eq = part.find(" = ");
        parts[part.substr(0, eq)] = eq == std::string::npos ? "" : part.substr(eq + 3);
        at = end == std::string::npos ? state.size() : end + 3;
    }
    return parts;
}
std::map<std::string, std::string> blocksOf(const std::string &list) {
    std::map<std::string, std::string> blocks;
    // "ok <count> <type> <channel> <stage> <words>; ..."
    size_t at = list.find(' ');
    // Moves from the space after "ok" to the one after the count. For "ok 0" there is no second
    // space, so the position goes to the end and the map stays empty.
    at = at == std::string::npos ? list.size() : list.find(' ', at + 1);
    for (at = at == std::string::npos ? list.size() : at + 1; at < list.size();) {
        const size_t end = list.find("; ", at);
        const std::string entry = list.substr(at, end == std::string::npos ? std::string::npos : end - at);
        // Finds the third space, which ends the key. For example "7 93 2 1 0" splits into the key
        // "7 93 2" and the words "1 0".
        size_t key = entry.find(' ');
        key = entry.find(' ', key + 1);
        key = entry.find(' ', key + 1);
        blocks[entry.substr(0, key)] = entry.substr(key + 1);
        at = end == std::string::npos ? list.size() : end + 2;
    }
    return blocks;
}

TEST_F(CallbackSim, RefreshWithEveryCallbackDrivesTheWholeBoard) {
    // The callbacks as the start-up installs them, over a default store.
    settings_state = eSettings_refreshing;
    // Three values are set directly in the store so that the I/O board, the DSP and the ADAU each
    // have one known result to check after the walk.
    properties_settingsStore.gpio[6].gpioDirection = 1;
    properties_settingsStore.zone[4].volume = -1700;
    properties_settingsStore.zoneMonoAec[3].aecMode = 0;
    ASSERT_EQ(sim->control("sharc-log mark"), "ok");
    EXPECT_EQ(settings_refresh(), 0u);
    const std::string written = sim->control("sharc-log since 0 1");
    ASSERT_EQ(written.rfind("ok ", 0), 0u);
    // Skips "ok " and reads the number that follows, the count of logged writes.
    EXPECT_GT(std::stoul(written.substr(3)), 1000u) << "every DSP object of the store is written";
    EXPECT_EQ(block(12, 5, 1)[2], -1700);
    EXPECT_EQ(sim->value("io get direction"), std::to_string(1u << 6));
    EXPECT_EQ(sim->value("adau 1 mem 0 0x01FF"), "1") << "AEC mode 0 writes the inverted enable";

    // Once more: the board keeps what it got. The one exception is the copy
    // of an output's stage-enable block that the enable sends as its level
    // meter block: the output links written later in the walk reach it on
    // the next pass.
    auto once = stateParts(sim->control("state"));
    EXPECT_EQ(settings_refresh(), 0u);
    auto twice = stateParts(sim->control("state"));
    // The block lists are taken out before the entries are erased below, since blocks need a
    // comparison with an exception while the other answers must match exactly.
    const auto blocksOnce = blocksOf(once["sharc-blocks"]), blocksTwice = blocksOf(twice["sharc-blocks"]);
    once.erase("sharc-blocks");
    twice.erase("sharc-blocks");
    ASSERT_GT(once.size(), 1u) << "the whole state came, not only its blocks";
    // Checked before the loop, because twice[request] would silently add an empty entry for a
    // missing request.
    ASSERT_EQ(twice.size(), once.size());
    for (const auto &[request, answer] : once)
        EXPECT_TRUE(twice[request] == answer) << request;
    ASSERT_GT(blocksOnce.size(), 1000u);
    ASSERT_EQ(blocksTwice.size(), blocksOnce.size());
    for (const auto &[key, words] : blocksOnce) {
        // Skips the level meter blocks of the output stage: type 7 with stage 2, such as "7 93 2".
        // The space in " 2" keeps a stage like 12 from matching, and type 7 blocks of other stages
        // are still compared.
        if (key.rfind("7 ", 0) == 0 && key.substr(key.size() - 2) == " 2")
            continue;
        // at throws for a key that the second pass lacks, which fails the test; equal sizes alone
        // do not prove equal keys. Comparing inside EXPECT_TRUE reports the key without printing
        // both word lists.
        EXPECT_TRUE(blocksTwice.at(key) == words) << key;
    }
}

TEST_F(CallbackSim, DanteChannelNamesStayUniqueInAnyLetterCase) {
    App_Hdlr.app_running = true;
    const prop_address_t first = find(7, IN_DANTE, 1), second = find(7, IN_DANTE, 2);
    prop_name_t name = stored<prop_name_t>(7, first);
    std::snprintf(name.name, sizeof name.name, "Stage Mic");
    ASSERT_EQ(setValue(7, first, name), 0u);
    const prop_name_t before = stored<prop_name_t>(7, second);
    // Built from the second channel's own record, so the name is the only difference. It matches
    // "Stage Mic" except for letter case and has to be refused, leaving the old name in the store.
    prop_name_t clash = before;
    std::snprintf(clash.name, sizeof clash.name, "stage MIC");
    EXPECT_EQ(setValue(7, second, clash), 1024u);
    EXPECT_STREQ(stored<prop_name_t>(7, second).name, before.name);
    // The same text on an output channel is another group: allowed.
    const prop_address_t output = find(7, 0x68, 1);
    prop_name_t out = stored<prop_name_t>(7, output);
    std::snprintf(out.name, sizeof out.name, "Stage Mic");
    EXPECT_EQ(setValue(7, output, out), 0u);
}

} // namespace
