// The core start of the test application against vorn-sim: the newest image
// of each core's pattern is loaded through remoteproc (no shell), the wait
// for both cores ends when they report ready and runs out when one is
// stopped; and the simulated board brought up for the test firmware.
#include "testapp/tsharc_cores.hpp"
#include "testapp/tsharc_window.hpp"

#include "boardtest/SimBoard.hpp"
#include "sharc/Mcdata.hpp"
#include "sharc/TestWindowLayout.hpp"
#include "simtest/SimProcess.hpp"
#include "utilities/DevicePath.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {

namespace fs = std::filesystem;

// First line of a device file, looked up through devicePath so that it is the simulator's copy. A
// file that is missing or empty gives an empty string.
std::string firstLine(const std::string &path) {
    std::ifstream in(orvex::devicePath(path));
    std::string line;
    std::getline(in, line);
    return line;
}

TEST(TsharcCores, StartLoadsTheImageThatSortsLastAndWaitsForBothCores) {
    simtest::SimProcess sim;
    ASSERT_TRUE(sim.ready());
    ASSERT_EQ(tsharc_mapWindow(), 0);
    const char *binDir = std::getenv("ORVEX_BIN_DIR");
    ASSERT_NE(binDir, nullptr);
    // A folder of images: core 1 has two, the later name wins.
    const fs::path dir = fs::path(orvex::devicePath("/opt/images"));
    fs::create_directories(dir);
    // The same image under two names, so nothing but the name can decide: 1.2 sorts after 1.0 and
    // must be the one loaded.
    fs::copy_file(fs::path(binDir) / "Vorn_SHARC_core1_sim.ldr", dir / "Vorn_SHARC_core1_1.0.ldr");
    fs::copy_file(fs::path(binDir) / "Vorn_SHARC_core1_sim.ldr", dir / "Vorn_SHARC_core1_1.2.ldr");
    fs::copy_file(fs::path(binDir) / "Vorn_SHARC_core2_sim.ldr", dir / "Vorn_SHARC_core2_1.0.ldr");
    tsharc_createCores(dir.c_str());
    ASSERT_NE(tsharc_core(1), nullptr);
    // Indexes start at 0 while the image names start at 1: index 0 loads the core1 images through
    // remoteproc0, index 1 the core2 images, and index 2 is past the end.
    EXPECT_EQ(tsharc_core(1)->name, "sharcDsp1");
    EXPECT_EQ(tsharc_core(2), nullptr);

    EXPECT_FALSE(tsharc_waitCoresReady(50, 10)) << "not started yet";
    ASSERT_EQ(tsharc_startCore(0), 0);
    ASSERT_EQ(tsharc_startCore(1), 0);
    EXPECT_EQ(tsharc_core(0)->firmwareFile, "Vorn_SHARC_core1_1.2.ldr");
    EXPECT_EQ(firstLine("/sys/class/remoteproc/remoteproc0/firmware"), "Vorn_SHARC_core1_1.2.ldr");
    EXPECT_EQ(firstLine("/sys/module/firmware_class/parameters/path"), dir.string());
    // 30 seconds is only a ceiling for a loaded machine; the wait ends as soon as both cores
    // report ready.
    EXPECT_TRUE(tsharc_waitCoresReady(30000, 10));
    EXPECT_EQ(sim.control("sharc-layout"), "ok test");

    ASSERT_EQ(tsharc_stopCore(tsharc_core(1)), 0);
    EXPECT_FALSE(tsharc_core(1)->running);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The simulator runs in its own process, so the stop shows in the window some time later.
    // Without this wait the check below could still find the old ready state and succeed.
    while (sim.value("sharc-word 5120") != "0" && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(sim.value("sharc-word 5120"), "0") << "core 2 leaves its ready state";
    EXPECT_FALSE(tsharc_waitCoresReady(100, 10)) << "core 2 stopped";

    // This was the only core2 image, so nothing is left for index 1 to load.
    fs::remove(dir / "Vorn_SHARC_core2_1.0.ldr");
    EXPECT_EQ(tsharc_startCore(1), -1) << "no image of its pattern";
    tsharc_detach();
    EXPECT_FALSE(tsharc_waitCoresReady(3000, 10)) << "no window: at once";
}

TEST(TsharcCores, SimBoardBringsTheCoresUpOnTheTestFirmware) {
    boardtest::SimBoardOptions options;
    options.testFirmware = true;
    options.adau = false;
    boardtest::SimBoard board(options);
    ASSERT_TRUE(board.ready()) << board.error();
    EXPECT_FALSE(MCDATA_attached()) << "no device mailbox";
    EXPECT_EQ(board.sim().control("sharc-layout"), "ok test");
    sharc::Window window(board.window(), sharc::kWindowSize);
    // The board owns this memory, so the window is attached and not mapped, and it is detached
    // again before the board goes. The DSP side runs in another process in real time, hence the
    // system clock.
    tsharc_attach(window, sharc::systemClock());
    EXPECT_TRUE(tsharc_coresReady());
    ASSERT_EQ(board.sim().control("sharc-log mark"), "ok");
    tsharc::Block block{};
    sharc::setBlockWord(block.data(), 8, static_cast<std::uint32_t>(-1200)); // word 2
    EXPECT_EQ(tsharc_writeB(3, 12, block.data(), 50), tsharc::kOk);
    // The answer carries type 12, channel 3, stage 1 and the -1200 of word 2. Stage 1 was not
    // passed in: tsharc_writeB supplies it.
    EXPECT_EQ(board.sim().control("sharc-log since 2 1"), "ok 1 12 3 1 -1200");
    tsharc_detach();
}

} // namespace
