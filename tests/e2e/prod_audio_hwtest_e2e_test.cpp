// Vorn_prod_audio's audio menu with the real hardware test application: the
// start script runs orvex-ipc and hwtest_f under the simulator's root, and
// the simulated DSP shows that hwtest_f took its settings from the test
// file the menu put in place; afterwards the operator's settings are back.
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>

#include <testapp/tprop_store.hpp>
#include <testapp/tset_defaults.hpp>
#include <testapp/tset_file.hpp>

#include "e2e_support.hpp"
#include "prod_audio_texts.hpp"
#include "prod_run.hpp"
#include "simtest/SimProcess.hpp"

using namespace prodaudio;
using prode2e::exists;
using prode2e::ProdRun;
using prode2e::slurp;
using prode2e::spit;

namespace {

// Zone 1's volume in the test file (0.01 dB): the defaults have -9000.
constexpr int16_t kTestVolume = -1200;

// A settings file of hwtest_f: the defaults with zone 1 at volume.
std::string settingsWithZoneVolume(int16_t volume) {
    if (tset_loadDefaults() != 0)
        return {};
    {
        std::lock_guard lock(tprop_settings.mutex);
        tprop_settings.store.zone[0].volume = volume;
    }
    return tset_image();
}

// The kept volume blocks (type 12) whose gain word (word 2) is gain.
int volumeBlocksWithGain(const std::string &blocks, int gain) {
    int n = 0;
    std::istringstream items(blocks);
    for (std::string item; std::getline(items, item, ';');) {
        std::istringstream words(item);
        long type = 0, channel = 0, stage = 0, word1 = 0, word2 = 0;
        if (words >> type >> channel >> stage >> word1 >> word2 && type == 12 && word2 == gain)
            ++n;
    }
    return n;
}

} // namespace

TEST(ProdAudioHwtest, TheTestFilesSettingsReachTheDspAndTheOperatorsFileComesBack) {
    const auto begin = std::chrono::steady_clock::now();
    simtest::SimProcess sim;
    ASSERT_TRUE(sim.ready());
    ProdRun run("audio-hwtest", kProgram, sim.root());
    run.useRealProgram("orvex-ipc");
    run.useRealProgram("hwtest_f");
    spit(run.path("/tmp/dev_type"), "eVORNMCU_Type_F");

    const std::string test = settingsWithZoneVolume(kTestVolume);
    ASSERT_FALSE(test.empty());
    const std::string defaults = settingsWithZoneVolume(0);
    ASSERT_NE(test, defaults);
    spit(run.work() + "/saved-F1.bin", test);
    // The operator's own file, with bytes a text copy would change.
    const std::string operatorFile = std::string("operator\0\xff\r\n\x7f settings", 22);
    spit(run.path("/mnt/settings/saved.bin"), operatorFile);

    // Real waits: hwtest_f takes its time to save and end when stopped.
    ASSERT_TRUE(run.start({}, {"ORVEX_PROD_STEPPED_WAITS=0"}));
    ASSERT_TRUE(run.waitFor(kBoardMenu));
    EXPECT_EQ(volumeBlocksWithGain(sim.value("sharc-blocks"), kTestVolume), 0) << "not before the test";
    run.send("ab");
    ASSERT_TRUE(run.waitFor(kPressQ, 30000));

    // hwtest_f's start-up restores saved.bin and pushes every value to the
    // DSP before its main loop.
    ASSERT_TRUE(e2e::eventually(
        [&] { return slurp(run.path("/tmp/hwtest_f.log")).find("Start mainloop") != std::string::npos; }, 180000))
        << "hwtest_f's main loop; its log:\n"
        << slurp(run.path("/tmp/hwtest_f.log"));
    const std::string blocks = sim.value("sharc-blocks");
    // Zone 1's block alone; the other zones keep the default.
    EXPECT_EQ(volumeBlocksWithGain(blocks, kTestVolume), 1)
        << "hwtest_f log:\n"
        << slurp(run.path("/tmp/hwtest_f.log")) << "\nblocks: " << blocks
        << "\nbad: " << exists(run.path("/mnt/settings/saved.bin.bad"));
    EXPECT_EQ(sim.value("sharc-layout"), "test") << "the test firmware runs on the cores";

    run.send("q");
    ASSERT_TRUE(run.waitForCount(kTestMenu, 2, 120000));
    EXPECT_EQ(slurp(run.path("/mnt/settings/saved.bin")), operatorFile);
    EXPECT_FALSE(exists(run.path("/mnt/settings/org_saved.bin")));
    run.send("qq");
    EXPECT_EQ(run.wait(60000), 0);
    EXPECT_EQ(slurp(run.path("/mnt/settings/saved.bin")), operatorFile);
    const std::vector<std::string> expected{test};
    EXPECT_EQ(run.starts(), expected);
    std::printf("audio menu with hwtest_f: %.1f s\n",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count());
}
