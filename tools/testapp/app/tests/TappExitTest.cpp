// The exit paths of the main loop: a signal only sets a flag, the main loop
// runs the exit; the board MCU's shutdown state runs the exit once and
// "shutdown -h +0" once through the command runner, after which a signal
// ends the process without saving again. And the MCU's interrupts as the
// test application's hooks see them.
#include "testapp/tapp_app.hpp"
#include "testapp/tapp_mcu.hpp"
#include "testapp/tapp_save.hpp"

#include "testapp/tset_defaults.hpp"
#include "utilities/CommandRunner.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <vector>

namespace {

namespace fs = std::filesystem;

class TappExit : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() / ("tapp_exit_" + std::to_string(::getpid()));
        fs::remove_all(root_);
        // The save does not create this folder itself; without it no saved.bin could appear and
        // the exit tests would fail.
        fs::create_directories(root_ / "mnt/settings");
        ::setenv("ORVEX_ROOT", root_.c_str(), 1);
        ASSERT_EQ(tset_loadDefaults(), 0u);
        orvex::setCommandRunner(&runner_);
        // Requests and context belong to the process, not to the fixture, so what an earlier test
        // asked for would otherwise still stand here.
        tapp_resetRequests();
        tapp_resetContext();
    }
    void TearDown() override {
        // The stub is a member of the fixture and is destroyed after this, so the global pointer
        // to it has to go first.
        orvex::setCommandRunner(nullptr);
        tapp_resetRequests();
        ::unsetenv("ORVEX_ROOT");
        fs::remove_all(root_);
    }
    fs::path saved() const { return root_ / "mnt/settings/saved.bin"; }

    fs::path root_;
    orvex::CommandRunnerStub runner_;
};

TEST_F(TappExit, ASignalOnlySetsTheFlagAndTheMainLoopRunsTheExit) {
    tapp_onSignal(SIGUSR1);
    EXPECT_FALSE(tapp_stopRequested()) << "other signals are ignored";
    EXPECT_TRUE(tapp_mainLoopPass());
    tapp_onSignal(SIGTERM);
    EXPECT_TRUE(tapp_stopRequested());
    EXPECT_FALSE(tapp_exitRan()) << "nothing runs in the handler";
    // False ends the main loop. The exit runs inside this same pass, which is why its effects can
    // be checked right after it.
    EXPECT_FALSE(tapp_mainLoopPass());
    EXPECT_TRUE(tapp_exitRan());
    EXPECT_TRUE(fs::exists(saved()));
    EXPECT_TRUE(runner_.calls().empty());
}

TEST_F(TappExit, TheMcuShutdownRunsTheExitOnceThenASignalSavesNothing) {
    tapp_mcuHooks().shutdownByButton();
    EXPECT_TRUE(tapp_shutdownRequested());
    EXPECT_TRUE(tapp_mainLoopPass()) << "it waits for the power to go";
    EXPECT_TRUE(tapp_exitRan());
    EXPECT_TRUE(fs::exists(saved()));
    using Calls = std::vector<std::vector<std::string>>;
    EXPECT_EQ(runner_.calls(), (Calls{{"shutdown", "-h", "+0"}}));

    // With the file gone and a new change scheduled, a second save would show up as a new
    // saved.bin.
    fs::remove(saved());
    tset_scheduleSave();
    EXPECT_TRUE(tapp_mainLoopPass());
    tapp_onSignal(SIGINT);
    EXPECT_FALSE(tapp_mainLoopPass());
    EXPECT_FALSE(fs::exists(saved())) << "saved once, by the exit";
    EXPECT_EQ(runner_.calls().size(), 1u);
}

// A board MCU behind the handle's callbacks: registers to read, the device
// states written.
std::map<uint8_t, std::vector<uint8_t>> g_registers;
std::vector<uint8_t> g_statusWrites;

// Returns 1 on success and 0 on failure. A register that is absent or holds fewer bytes than asked
// for fails and leaves data untouched; a longer one gives its first bytes.
int readRegister(uint8_t, uint8_t, uint8_t reg, uint16_t, uint8_t *data, uint32_t size) {
    const auto it = g_registers.find(reg);
    if (it == g_registers.end() || it->second.size() < size)
        return 0;
    std::memcpy(data, it->second.data(), size);
    return 1;
}

// Acknowledges each write but keeps only single bytes sent to the device status register.
int writeRegister(uint8_t, uint8_t, uint8_t reg, const uint8_t *data, uint32_t size) {
    if (reg == eVORNMCU_REG_DeviceStatusSet && size == 1)
        g_statusWrites.push_back(data[0]);
    return 1;
}

TEST_F(TappExit, McuInterruptsActOnTheButtonOnlyWhileRunning) {
    VORNMCU_Handler_t mcu{};
    mcu.pFnc_read = readRegister;
    mcu.pFnc_write = writeRegister;
    constexpr uint8_t kButton = 1u << 4, kDeviceStatus = 1u << 3; // bits of the status's second byte
    struct Case {
        const char *what;
        uint8_t irqHigh;
        std::vector<uint8_t> button;
        uint8_t deviceStatus;
        uint32_t running;
        std::vector<uint8_t> writes;
        bool shutdown;
    };
    // The long press while running only writes 6 to the MCU and raises no request yet. The request
    // comes from reading 6 back as the device status, which counts even with running at 0, as the
    // last row shows.
    const Case cases[] = {
        {"a long press before the start-up is through", kButton, {1, 40}, 0, 0, {}, false},
        {"a long press while running asks for the shutdown", kButton, {2, 30}, 0, 1, {6}, false},
        {"a short press", kButton, {1, 29}, 0, 1, {}, false},
        {"normal booting is answered operational", kDeviceStatus, {}, 3, 1, {5}, false},
        {"the shutdown state", kDeviceStatus, {}, 6, 0, {}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        tapp_resetRequests();
        g_statusWrites.clear();
        // For a button row the status reads {0, 0x10}, for a device status row {0, 0x08}. The
        // latter leave the button register empty, so reading a byte from it would fail.
        g_registers = {{eVORNMCU_REG_IrqStatus, {0, c.irqHigh}},
                       {eVORNMCU_REG_PowerButton, c.button},
                       {eVORNMCU_REG_DeviceStatus, {c.deviceStatus}}};
        tapp_context().running = c.running;
        VORNMONMCU_Progress(&mcu);
        EXPECT_EQ(g_statusWrites, c.writes);
        EXPECT_EQ(tapp_shutdownRequested(), c.shutdown);
        EXPECT_FALSE(tapp_exitRan()) << "the exit runs on the main loop, not on the interrupt's thread";
    }
    // The last row expects no writes, so the list is empty before this call and an entry could
    // only come from it.
    g_registers.clear();
    VORNMONMCU_Progress(&mcu); // a failed status read: nothing else is read
    EXPECT_TRUE(g_statusWrites.empty());
}

} // namespace
