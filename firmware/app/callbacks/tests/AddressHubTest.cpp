// The ADDRESS callback against a real orvex-ipc: the device announces its
// new command address to the hub, whose status file then shows it.
#include "app/callbacks.hpp"
#include "app/settings_state.hpp"
#include "ipc/Service.hpp"
#include "properties/Defaults.hpp"
#include "properties/FieldWalk.hpp"
#include "properties/SendData.hpp"
#include "properties/VornF.hpp"
#include "properties/set/SetPath.hpp"

#include <command/cmd_helpers.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Runs an orvex-ipc process on a temporary root and checks that a SET of the device address
// reaches it. SetUp starts the hub, waits for its status file and installs the callbacks; the test
// then registers with the old address, serves one SET record and polls the status file for the new
// one. The hub works in its own process, so its effects are awaited with eventually. readFile
// yields an empty string for a file it cannot open, which lets a poll simply try again.
std::string readFile(const fs::path &path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Checks every 20 ms, 500 times at the default limit, and once more at the end, so a limit of 0
// still checks once. Time spent in the condition itself is not counted.
bool eventually(const std::function<bool()> &condition, int limitMs = 10000) {
    for (int waited = 0; waited < limitMs; waited += 20) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return condition();
}

class AddressHub : public ::testing::Test {
protected:
    void SetUp() override {
        // A writable array, because mkdtemp replaces the X characters in place.
        char dir[] = "/tmp/orvex-address-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        root = dir;
        // Set before the fork so that the hub inherits it.
        setenv("ORVEX_ROOT", dir, 1);
        const char *bin = std::getenv("ORVEX_BIN_DIR");
        ASSERT_NE(bin, nullptr);
        const std::string hub = std::string(bin) + "/orvex-ipc";
        const std::string log = (root / "hub.log").string();
        hubPid = fork();
        ASSERT_GE(hubPid, 0);
        if (hubPid == 0) {
            FILE *out = std::freopen(log.c_str(), "w", stdout);
            (void)out;
            execl(hub.c_str(), hub.c_str(), static_cast<char *>(nullptr));
            // Reached only if execl fails. _exit ends the child without running the test program's
            // exit handlers or flushing its copied buffers.
            _exit(127);
        }
        ASSERT_TRUE(eventually([&] { return fs::exists(statusFile()); })) << readFile(root / "hub.log");
        properties_fillDefaults(&properties_settingsStore);
        ASSERT_EQ(settings_stateInit(), 0);
        prop_installCallbacks();
        prop_hwApply = true;
    }
    void TearDown() override {
        if (started)
            service_stop();
        prop_callbacks = prop_callbacks_t{};
        // hubPid is still -1 if SetUp stopped early, and kill with -1 would signal every process
        // the user may signal.
        if (hubPid > 0) {
            kill(hubPid, SIGTERM);
            int status = 0;
            // Waits for the hub to end before its directory is removed.
            waitpid(hubPid, &status, 0);
        }
        unsetenv("ORVEX_ROOT");
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    fs::path statusFile() const { return root / "var/volatile/ipc/status"; }
    bool statusShows(uint64_t address) const {
        return readFile(statusFile()).find("address         : " + std::to_string(address)) != std::string::npos;
    }

    fs::path root;
    pid_t hubPid = -1;
    bool started = false;
};

TEST_F(AddressHub, TheHubLearnsTheNewAddress) {
    const prop_cmdAddress_t before = properties_settingsStore.device.address;
    // Type in the upper part, index in the low 16 bits: type 2 with index 5 gives 131077.
    const uint64_t oldAddress = (uint64_t(before.deviceType) << 16) + before.index;
    ASSERT_EQ(service_start(oldAddress, "/var/run/ipc.pid", ipc::MessageCallback{}), 0);
    started = true;
    ASSERT_TRUE(eventually([&] { return statusShows(oldAddress); })) << readFile(statusFile());

    prop_cmdAddress_t value = before;
    value.index = uint16_t(before.index + 4);
    cmd_record_t record{};
    cmd_recordInit(&record, 0, eCmd_code_ADDRESS);
    const prop::ValueType *vt = prop::findValueType(properties_modelF, eCmd_code_ADDRESS);
    ASSERT_NE(vt, nullptr);
    ASSERT_EQ(properties_writeValue(&record, *vt, &value), 0u);
    cmd_sendData_t sd{};
    cmd_msgBegin(&sd, &properties_settingsStore);
    ASSERT_EQ(properties_handleSetRequest(&record, &properties_settingsStore, 0, 49, &sd), 0u);
    properties_sendDataEnd(&sd);

    EXPECT_EQ(properties_settingsStore.device.address.index, value.index);
    const uint64_t newAddress = (uint64_t(value.deviceType) << 16) + value.index;
    EXPECT_TRUE(eventually([&] { return statusShows(newAddress); })) << readFile(statusFile());
    EXPECT_FALSE(statusShows(oldAddress));
    // A deadline other than 0 shows that the change was also scheduled for saving.
    EXPECT_NE(settings_saveDeadline(), 0u);
}

} // namespace
