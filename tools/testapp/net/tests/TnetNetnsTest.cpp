// "Handle ip" against a real interface: the test moves its main thread into
// a new network namespace, creates a veth pair named like the device's
// bridge, gives it an address and a default route, and lets the pass read
// the live configuration back. The settings stay "not ready", so the IP
// writer only stores and schedules no delayed restart; the pass's own
// restart goes to the recording runner.
#include "NetRoot.hpp"

#include "testapp/tnet.hpp"

#include <gtest/gtest.h>

#include <utilities/CommandRunner.hpp>
#include <utilities/Thread.hpp>
#include <utilities/ThreadUtils.hpp>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <sched.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr uint32_t kLive = 0x0A4D0005;    // 10.77.0.5
constexpr uint32_t kMask = 0xFFFFFF00;    // /24
constexpr uint32_t kGateway = 0x0A4D0001; // 10.77.0.1
constexpr uint32_t kDns = 0x0A4D0035;     // 10.77.0.53
const std::vector<std::string> kRestart{"/etc/init.d/networking", "restart"};

int g_updates = 0;
uint32_t countUpdate(void *, const tcmd_record_t *record, uint16_t) {
    if (record->code == eCmd_code_IP)
        ++g_updates;
    return 0;
}

std::atomic<uint64_t> g_nowMs{1000};
uint64_t steppedClock() {
    return g_nowMs.load();
}

bool run(const std::vector<std::string> &argv) {
    orvex::CommandRunner runner;
    return runner.run(argv).ok();
}

class TnetNetns : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_ready = ::unshare(CLONE_NEWNET) == 0 && run({"ip", "link", "set", "lo", "up"}) &&
                  run({"ip", "link", "add", "br0", "type", "veth", "peer", "name", "peer0"}) &&
                  run({"ip", "addr", "add", "10.77.0.5/24", "dev", "br0"}) && run({"ip", "link", "set", "peer0", "up"}) &&
                  run({"ip", "link", "set", "br0", "up"}) &&
                  run({"ip", "route", "add", "default", "via", "10.77.0.1", "dev", "br0"});
    }
    void SetUp() override {
        if (geteuid() != 0)
            GTEST_SKIP() << "network namespaces need root";
        ASSERT_TRUE(s_ready) << "no private network namespace with a veth pair (unshare or ip failed, see above)";
        tprop_settings.ready.store(0);
        root_.write("/etc/resolv.conf", "nameserver 10.77.0.53\n");
        g_updates = 0;
        tprop_setUpdateSink(countUpdate, nullptr);
    }
    void TearDown() override { tprop_setUpdateSink(nullptr, nullptr); }
    tnet_ip_t &stored() { return tprop_settings.store.device.ip; }

    static bool s_ready;
    nettest::NetRoot root_;
};
bool TnetNetns::s_ready = false;

TEST_F(TnetNetns, ReadsTheLiveConfiguration) {
    root_.write("/etc/network/interfaces", "auto br0\niface br0 inet dhcp\n");
    tnet_ip_t current{};
    ASSERT_EQ(tnet_readCurrent(&current), 0u);
    const tnet_ip_t expected{1, {kLive, kMask, kGateway, kDns, 0}};
    EXPECT_EQ(current.flag, expected.flag);
    EXPECT_EQ(std::vector<uint32_t>(current.addr, current.addr + 5),
              std::vector<uint32_t>(expected.addr, expected.addr + 5));
}

// With DHCP on and the stored address 127.0.0.1 the first lease becomes the
// stored value as a request of the device, and is announced.
TEST_F(TnetNetns, ADhcpLeaseIsAdopted) {
    root_.write("/etc/network/interfaces", "auto br0\niface br0 inet dhcp\n");
    stored() = {1, {0x7F000001, 0xFF000000, 0, 0, 0}};
    bool pending = true;
    tnet_ipPass(pending);
    EXPECT_EQ(stored().addr[0], kLive);
    EXPECT_EQ(stored().addr[1], kMask);
    EXPECT_EQ(stored().addr[2], kGateway);
    EXPECT_EQ(stored().addr[3], kDns);
    EXPECT_EQ(g_updates, 1);

    // A lease that differs from a stored (non-loopback) one is set too.
    stored().addr[0] = 0x0A4D0063;
    tnet_ipPass(pending);
    EXPECT_EQ(stored().addr[0], kLive);
    // An unchanged lease changes nothing.
    const int saves = nettest::g_saves.load();
    tnet_ipPass(pending);
    EXPECT_EQ(nettest::g_saves.load(), saves);
    EXPECT_TRUE(root_.runner().calls().empty());
}

TEST_F(TnetNetns, AStaticConfigurationIsCheckedOnceAfterStartUp) {
    root_.write("/etc/network/interfaces", "auto br0\niface br0 inet static\n");
    stored() = {0, {kLive, kMask, kGateway, kDns, 0}};
    bool pending = true;
    tnet_ipPass(pending);
    EXPECT_FALSE(pending);
    EXPECT_TRUE(root_.runner().calls().empty()) << "a matching configuration restarts nothing";

    stored().addr[0] = 0x0A4D0009;
    tnet_ipPass(pending);
    EXPECT_TRUE(root_.runner().calls().empty()) << "the check runs once";

    pending = true;
    tnet_ipPass(pending);
    EXPECT_FALSE(pending);
    EXPECT_NE(root_.read("/etc/network/interfaces").find("address 10.77.0.9\n"), std::string::npos);
    EXPECT_EQ(root_.runner().calls(), std::vector<std::vector<std::string>>{kRestart}) << "restarted at once";
}

// The thread passes at once and then every 2 s of the process clock.
TEST_F(TnetNetns, HandleIpPassesEveryTwoSecondsOfTheProcessClock) {
    root_.write("/etc/network/interfaces", "auto br0\niface br0 inet dhcp\n");
    stored() = {1, {0x7F000001, 0xFF000000, 0, 0, 0}};
    thrd_setMonotonicSource(steppedClock);
    Thread thread;
    thrd_setName(&thread, "Handle ip");
    ASSERT_EQ(Thread::start(thread, tnet_thread, nullptr), 0);
    const auto storedAddress = [this] {
        std::lock_guard lock(tprop_settings.mutex);
        return stored().addr[0];
    };
    const auto waitFor = [&](uint32_t address) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (storedAddress() != address && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return storedAddress();
    };
    EXPECT_EQ(waitFor(kLive), kLive) << "the first pass";
    {
        std::lock_guard lock(tprop_settings.mutex);
        stored().addr[0] = 0x0A4D0063;
    }
    g_nowMs += TNET_PERIOD_MS - 1;
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_EQ(storedAddress(), 0x0A4D0063u) << "no pass before 2 s";
    g_nowMs += 1;
    EXPECT_EQ(waitFor(kLive), kLive) << "the pass at 2 s";
    Thread::stop(thread);
    EXPECT_EQ(thread.running.load(), 0);
    thrd_setMonotonicSource(nullptr);
}

} // namespace
