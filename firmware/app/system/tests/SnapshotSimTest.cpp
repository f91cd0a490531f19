// A snapshot applied to the simulated board: the replay drives the DSP
// through the real callbacks, GPO outputs are held back during the replay
// and driven once afterwards, and the inputs are read once (forced).
#include "SystemTestSupport.hpp"

#include "adau/adau1466.hpp"
#include "app/app_context.hpp"
#include "app/callbacks.hpp"
#include "app/io_board.hpp"
#include "app/snapshot.hpp"
#include "audioports/aumain.hpp"
#include "boardtest/SimBoard.hpp"
#include "bsp/bsp_spi.hpp"
#include "devio/DeviceIo.hpp"
#include "sharc/Mcdata.hpp"
#include "sharc/SharcCore.hpp"
#include "simtest/SimProcess.hpp"

#include <log/testing/LogCapture.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

namespace {

// Applies a snapshot file to a simulated board and checks what reached the DSP, the store and the
// I/O board. SetUp resets the store and context, installs the real property callbacks and hands
// StoreHooks to the snapshot code to serve the SETs of the replay. Results come back as text from
// the simulator: ioFrames counts entries of its I/O log, and block returns the numbers of one DSP
// block. The replay runs in its own thread, so the test waits for its final log line before
// reading results.
constexpr uint8_t kGpio = 0x06;
constexpr uint8_t kGpoTrigger = 0x97;

class SnapshotSim : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        board = std::make_unique<boardtest::SimBoard>();
        // Borrowed from board, which owns the simulator; it is valid only until TearDownTestSuite
        // resets board.
        sim = &board->sim();
        ASSERT_TRUE(board->ready()) << board->error();
    }
    static void TearDownTestSuite() {
        board.reset();
        sim = nullptr;
    }
    void SetUp() override {
        properties_fillDefaults(&properties_settingsStore);
        app_resetContext();
        ASSERT_EQ(settings_stateInit(), 0);
        prop_installCallbacks();
        settings_state = eSettings_valid;
        prop_hwApply = true;
        ASSERT_EQ(sim->control("io set type 1"), "ok");
        ASSERT_EQ(sim->control("io log clear"), "ok");
        m_ioBoard.hwBrdVersion.boardType = 1;
        App_Hdlr.ioBoardType = eApp_ioBoard_F;
        // The context and the request hooks point at members of this fixture, so they must not be
        // used once the test object is gone. TearDown withdraws the hooks and resets the context
        // for that reason.
        App_Hdlr.pIoBoard = &m_ioBoard;
        app_makeIoBoard(m_ioBoard);
        snapshot_setRequestHooks(&m_hooks);
    }
    void TearDown() override {
        snapshot_setRequestHooks(nullptr);
        prop_callbacks = prop_callbacks_t{};
        settings_state = 0;
        app_resetContext();
    }
    // I/O-board frames whose text starts with prefix ("cmd 51 ").
    int ioFrames(const std::string &prefix) {
        // Entries are joined by "; ", and each has a leading word, a space and then the frame
        // text. The prefix is compared right after that first space, and an entry without a space
        // is not counted.
        const std::string all = sim->value("io log");
        int n = 0;
        for (size_t at = 0; at < all.size();) {
            const size_t end = all.find("; ", at);
            const std::string entry = all.substr(at, end == std::string::npos ? std::string::npos : end - at);
            const size_t space = entry.find(' ');
            if (space != std::string::npos && entry.compare(space + 1, prefix.size(), prefix) == 0)
                ++n;
            // After the last entry there is no separator, so the position jumps to the end and
            // stops the loop; otherwise it skips the two separator characters.
            at = end == std::string::npos ? all.size() : end + 2;
        }
        return n;
    }
    std::vector<long long> block(int type, int channel, int stage) {
        std::istringstream in(sim->value("sharc-block " + std::to_string(type) + " " + std::to_string(channel) + " " +
                                         std::to_string(stage)));
        std::vector<long long> out;
        // Reading stops at the first text that is not a number, so an unexpected reply gives a
        // short or empty vector. The caller has to check the size before indexing.
        for (long long w; in >> w;)
            out.push_back(w);
        return out;
    }

    static std::unique_ptr<boardtest::SimBoard> board;
    static simtest::SimProcess *sim;
    DAIBRD_Handler_t m_ioBoard{};
    systest::StoreHooks m_hooks;
    orvex::log::testing::LogCapture m_log;
};
std::unique_ptr<boardtest::SimBoard> SnapshotSim::board;
simtest::SimProcess *SnapshotSim::sim = nullptr;

TEST_F(SnapshotSim, ZoneVolumeReachesTheDspAndTheOutputIsDrivenOnceAfterTheReplay) {
    ASSERT_EQ(sim->control("sharc-preset 12 4 1 1 -600 31"), "ok");
    const prop_address_t volume = systest::findAddress(eCmd_code_VOLUME, eCmd_channelType_ZONE, 3);
    // The group goes in the top byte, kGpoTrigger in the next and the channel in the lowest:
    // 0x06970002.
    const prop_address_t output = prop_address_t(kGpio) << 24 | prop_address_t(kGpoTrigger) << 16 | 2;
    // Channel 2 is an output (the board's direction mask too).
    {
        // The direction is set at level 40, outside the snapshot. The enclosing block releases the
        // settings lock before the replay starts.
        std::string direction = systest::wireRecord(
            eCmd_code_GPIO_DIRECTION, systest::findAddress(eCmd_code_GPIO_DIRECTION, kGpio, 2), uint8_t(1));
        auto sd = std::make_unique<cmd_sendData_t>();
        prop_copySendData(nullptr, sd.get());
        SettingsLock lock;
        ASSERT_EQ(cmd_parseSetList(m_hooks, reinterpret_cast<const uint8_t *>(direction.data()), direction.size(),
                                   sd.get(), 40),
                  0u);
    }
    // Drops frames caused by the direction change, so that the later count covers the replay
    // alone.
    ASSERT_EQ(sim->control("io log clear"), "ok");
    // The output is set twice in the file: held back both times, driven once.
    const std::string records = systest::wireRecord(eCmd_code_GPO_ENABLE, output, uint8_t(0)) +
                                systest::wireRecord(eCmd_code_VOLUME, volume, int16_t(-1200)) +
                                systest::wireRecord(eCmd_code_GPO_ENABLE, output, uint8_t(1));
    const std::string folder = sim->root() + "/mnt/data/public/settings/snapshots";
    std::filesystem::create_directories(folder);
    // The temporary stream is closed at the end of this statement, so the file is complete when
    // snapshot_check opens it.
    std::ofstream(folder + "/scene.snapshot", std::ios::binary) << systest::snapshotFile(records);
    ASSERT_EQ(snapshot_check("settings/snapshots/scene.snapshot"), 0u);
    ASSERT_TRUE(snapshot_start("Handle snapshot", 10));
    // Gives up after 1000 waits of 10 ms, about 10 s; the assertion after the loop then reports
    // the timeout.
    for (int i = 0; i < 1000 && !m_log.contains("Apply snapshot done"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(m_log.contains("Apply snapshot done"));

    const auto words = block(12, 4, 1);
    ASSERT_GT(words.size(), 2u);
    // The preset contains no -1200, so this value must come from the volume record.
    EXPECT_EQ(words[2], -1200);
    // The second GPO record wins: the store holds 1 although the file first sets 0, and one frame
    // covers both records.
    EXPECT_EQ(systest::stored<uint8_t>(eCmd_code_GPO_ENABLE, output), 1);
    EXPECT_EQ(ioFrames("cmd 51 "), 1) << sim->value("io log");
    EXPECT_TRUE(m_log.contains("flexgpio_doInterrupt I/O digital input status"));
}

} // namespace
