// The IP and TIMESERVER callbacks behind real SET requests of the Vorn F
// store: what they write below the root, which programs they start, what
// they announce, and what a refused value leaves behind.
#include "SystemTestSupport.hpp"

#include "app/app_context.hpp"
#include "app/network.hpp"
#include "app/system_callbacks.hpp"
#include "app/system_ops.hpp"
#include "app/time.hpp"

#include <log/testing/LogCapture.hpp>
#include <utilities/CommandRunner.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

namespace {

namespace fs = std::filesystem;

// Sends IP and TIMESERVER values through the store's SET dispatcher and checks the side effects of
// the installed callbacks. setRequest builds and runs one request, while the fixture stands in for
// the surroundings: a TempRoot for files, stubs for programs and system operations, and a
// RecordingLink for outgoing messages. The restart and subscription hooks only count their calls
// in globals, which SetUp clears for each test. The counters are atomic because the restart
// arrives from another thread.
std::atomic<int> g_restarts{0};
std::atomic<int> g_subscriptionNotices{0};
uint32_t recordRestart() {
    ++g_restarts;
    return 0;
}
uint32_t recordSubscriptionNotice() {
    ++g_subscriptionNotices;
    return 0;
}

// Sends value as a SET for address 0 and returns the result of the handler. The tests meet 0 for
// accepted, 128 for too low a level, 16 for a value that fails validation and 1024 for a callback
// that failed. The code has to be one the Vorn F model knows.
template <typename T> uint32_t setRequest(uint16_t code, const T &value, uint32_t level) {
    cmd_record_t record{};
    cmd_recordInit(&record, 0, cmd_code_e(code));
    const prop::ValueType *vt = prop::findValueType(properties_modelF, code);
    properties_writeValue(&record, *vt, &value);
    auto sd = std::make_unique<cmd_sendData_t>();
    prop_copySendData(nullptr, sd.get());
    sd->updData.cfg.withUpdate = true;
    cmd_msgBegin(sd.get(), &properties_settingsStore);
    // The request head has the wire layout: address in bytes 0 to 3, code in 4 and 5, list length
    // in 6 and 7. It can be filled only after properties_writeValue, which determines the length.
    cmd_putBe32(sd->updData.requestHead, record.address);
    cmd_putBe16(sd->updData.requestHead + 4, record.code);
    cmd_putBe16(sd->updData.requestHead + 6, record.paramListLen);
    SettingsLock lock;
    const uint32_t result = properties_handleSetRequest(&record, &properties_settingsStore, 0, level, sd.get());
    // Closes the update opened by cmd_msgBegin, for a refused SET as well, and still under the
    // settings lock.
    properties_sendDataEnd(sd.get());
    return result;
}

class SystemCallbacksTest : public ::testing::Test {
protected:
    void SetUp() override {
        properties_fillDefaults(&properties_settingsStore);
        settings_stateInit();
        prop_installSystemCallbacks();
        prop_hwApply = true;
        settings_state = eSettings_valid;
        // The runner, the system operations and the host link are registered as pointers to
        // fixture members, so TearDown has to take each of them back before the members are
        // destroyed.
        orvex::setCommandRunner(&m_runner);
        app::setSystemOps(&m_ops);
        prop::setHostLink(&m_link);
        App_Hdlr.app_running = true;
        network_appHooks_t hooks;
        hooks.restart = recordRestart;
        hooks.notifySubscriptionSettings = recordSubscriptionNotice;
        network_setAppHooks(hooks);
        g_restarts = 0;
        g_subscriptionNotices = 0;
        fs::create_directories(m_root / "/etc/network");
        fs::create_directories(m_root / "/var/volatile");
        // The only zone file below this root, so any other zone is missing to the callback.
        m_root.write("/usr/share/zoneinfo/Europe/Paris", "TZif");
        // The result is dropped on purpose: the call uses up a change left by an earlier test,
        // which would otherwise make the refusal test see true.
        time_takeServerChanged();
    }
    void TearDown() override {
        App_Hdlr.app_running = false;
        prop::setHostLink(nullptr);
        orvex::setCommandRunner(nullptr);
        app::setSystemOps(nullptr);
        network_setAppHooks({});
        prop_callbacks.prop_setIp = nullptr;
        prop_callbacks.prop_setTimeserver = nullptr;
        settings_state = 0;
        prop_hwApply = false;
    }

    systest::TempRoot m_root;
    orvex::log::testing::LogCapture m_log;
    orvex::CommandRunnerStub m_runner;
    app::SystemOpsStub m_ops;
    systest::RecordingLink m_link;
};

prop_timeserver_t timeserver(const char *server, const char *zone) {
    prop_timeserver_t v{};
    v.mode = 1;
    // v starts zeroed and the last byte is never written, so the text stays terminated even when a
    // long name is cut.
    std::strncpy(v.server, server, sizeof v.server - 1);
    std::strncpy(v.timeZone, zone, sizeof v.timeZone - 1);
    return v;
}

TEST_F(SystemCallbacksTest, TimeserverSetConfiguresChronyAndForcesAProbe) {
    // Text commands carry level 10: refused, nothing touched.
    EXPECT_EQ(setRequest(eCmd_code_TIMESERVER, timeserver("192.168.1.1", "Europe/Paris"), 10), 128u);
    EXPECT_FALSE(m_root.exists("/etc/chrony.conf"));

    EXPECT_EQ(setRequest(eCmd_code_TIMESERVER, timeserver("192.168.1.1", "Europe/Paris"), 40), 0u);
    // The newline at the front pins the match to the start of a line, so a commented-out server
    // line would not pass.
    EXPECT_NE(m_root.read("/etc/chrony.conf").find("\nserver 192.168.1.1 iburst minpoll 2 prefer\n"),
              std::string::npos);
    EXPECT_EQ(fs::read_symlink(m_root / "/etc/localtime").string(), m_root / "/usr/share/zoneinfo/Europe/Paris");
    std::vector<std::string> commands;
    for (const auto &c : m_runner.calls())
        commands.push_back(orvex::commandText(c));
    // The whole list is compared, so an extra program or a different order fails too.
    EXPECT_EQ(commands, (std::vector<std::string>{"pidof chronyd", "chronyd"}));
    EXPECT_TRUE(time_takeServerChanged());
    EXPECT_STREQ(properties_settingsStore.device.timeserver.server, "192.168.1.1");
    // One accepted SET announces the current time as well as the new server setting.
    EXPECT_EQ(m_link.sentFor(eCmd_code_TIME).size(), 1u);
    EXPECT_EQ(m_link.sentFor(eCmd_code_TIMESERVER).size(), 1u);
}

TEST_F(SystemCallbacksTest, TimeserverWithMissingZoneIsRefusedBeforeChrony) {
    const prop_timeserver_t before = properties_settingsStore.device.timeserver;
    // A zone of the list that this system has no zoneinfo file for.
    EXPECT_EQ(setRequest(eCmd_code_TIMESERVER, timeserver("192.168.1.1", "Asia/Tokyo"), 40), 1024u);
    EXPECT_TRUE(m_log.contains("set timezone " + m_root.path() + "/usr/share/zoneinfo/Asia/Tokyo failed"));
    // Neither the file nor a program call may appear, which holds only if the zone is handled
    // before anything of chrony is touched.
    EXPECT_FALSE(m_root.exists("/etc/chrony.conf"));
    EXPECT_TRUE(m_runner.calls().empty());
    EXPECT_FALSE(time_takeServerChanged());
    // Compares the whole struct, so a partly stored value would show as well.
    EXPECT_EQ(std::memcmp(&before, &properties_settingsStore.device.timeserver, sizeof before), 0);
    // A server text that is no host name never reaches the callback.
    EXPECT_EQ(setRequest(eCmd_code_TIMESERVER, timeserver("a;reboot", "Europe/Paris"), 40), 16u);
    EXPECT_FALSE(m_root.exists("/etc/chrony.conf"));
}

TEST_F(SystemCallbacksTest, ChangedIpIsWrittenAndRestartedLater) {
    prop_ip_t ip{0, 0xC0A8010A, 0xFFFFFF00, 0xC0A80101, 0xC0A80102, 0};
    EXPECT_EQ(setRequest(eCmd_code_IP, ip, 40), 0u);
    EXPECT_NE(m_root.read("/etc/network/interfaces").find("address 192.168.1.10\n"), std::string::npos);
    EXPECT_TRUE(m_log.contains("prop_setIp apply ip c0a8010a"));
    EXPECT_EQ(properties_settingsStore.device.ip.address, 0xC0A8010Au);
    EXPECT_EQ(g_subscriptionNotices.load(), 1);
    // The restart follows about 3 s later in its own thread.
    EXPECT_EQ(g_restarts.load(), 0);
    // Waits at most 200 times 50 ms, about 10 s. Seeing the restart here also keeps the delayed
    // call from being counted in a later test.
    for (int i = 0; i < 200 && g_restarts.load() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(g_restarts.load(), 1);

    // The same value again: stored and announced, nothing rewritten.
    fs::remove(m_root / "/etc/network/interfaces");
    // The file was removed just before, so any rewrite would bring it back.
    EXPECT_EQ(setRequest(eCmd_code_IP, ip, 40), 0u);
    EXPECT_FALSE(m_root.exists("/etc/network/interfaces"));

    // Before the settings are valid (restore): only stored.
    settings_state = 0;
    ip.address = 0xC0A80120;
    EXPECT_EQ(setRequest(eCmd_code_IP, ip, 40), 0u);
    EXPECT_FALSE(m_root.exists("/etc/network/interfaces"));
    EXPECT_EQ(properties_settingsStore.device.ip.address, 0xC0A80120u);
}

TEST_F(SystemCallbacksTest, IpThatCannotBeWrittenIsNotStored) {
    // Without the folder the interfaces file cannot be opened, and the 1024 of that failure comes
    // back as the result of the SET.
    fs::remove_all(m_root / "/etc/network");
    const prop_ip_t before = properties_settingsStore.device.ip;
    prop_ip_t ip{0, 0x0A000005, 0xFF000000, 0x0A000001, 0, 0};
    EXPECT_EQ(setRequest(eCmd_code_IP, ip, 40), 1024u);
    EXPECT_EQ(properties_settingsStore.device.ip.address, before.address);
    // Subscribers are not notified about an address that was never taken over.
    EXPECT_EQ(g_subscriptionNotices.load(), 0);
}

} // namespace
