// "Handle ip" against a real interface: the test moves its main thread into
// a new network namespace, creates a veth pair named like the device's
// bridge, gives it an address and a default route, and lets the thread's
// pass read the live configuration back. Programs the pass starts go to the
// command runner stub; the namespace vanishes with the process.
#include "SystemTestSupport.hpp"

#include "app/network.hpp"

#include <log/testing/LogCapture.hpp>
#include <utilities/CommandRunner.hpp>
#include <utilities/Thread.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <sched.h>
#include <thread>
#include <unistd.h>

namespace {

// Checks how the network code reads, publishes and applies the address of a real interface. The
// suite set-up builds the interface once; each test then writes an interfaces file below a
// temporary root and calls the network code directly or through its thread. Two hooks record
// restarts and published values, and the checks look at those records, the log and the file.
constexpr uint32_t kLive = 0x0A4D0005;    // 10.77.0.5
constexpr uint32_t kGateway = 0x0A4D0001; // 10.77.0.1

// Atomic because the static test polls it while the thread runs. g_published has no lock, so it is
// read after Thread::stop or in tests that call the pass themselves.
std::atomic<int> g_restarts{0};
std::vector<prop_ip_t> g_published;
uint32_t recordRestart() {
    ++g_restarts;
    return 0;
}
uint32_t recordNotifyIp(prop_ip_t *ip) {
    g_published.push_back(*ip);
    return 0;
}

bool run(const std::string &command) {
    return std::system(command.c_str()) == 0;
}

class IpThreadNetns : public ::testing::Test {
protected:
    // unshare moves the calling thread, and the programs and threads it starts later inherit the
    // namespace. The order matters: the default route is refused until br0 has its address and is
    // up. The first failing step ends the chain and leaves s_ready false.
    static void SetUpTestSuite() {
        s_ready = ::unshare(CLONE_NEWNET) == 0 && run("ip link set lo up") &&
                  run("ip link add br0 type veth peer name peer0") && run("ip addr add 10.77.0.5/24 dev br0") &&
                  run("ip link set peer0 up") && run("ip link set br0 up") &&
                  run("ip route add default via 10.77.0.1 dev br0");
    }
    void SetUp() override {
        if (geteuid() != 0)
            GTEST_SKIP() << "network namespaces need root";
        ASSERT_TRUE(s_ready) << "no private network namespace with a veth pair (unshare or ip failed, see above)";
        properties_fillDefaults(&properties_settingsStore);
        settings_stateInit();
        orvex::setCommandRunner(&m_runner);
        network_appHooks_t hooks;
        hooks.restart = recordRestart;
        hooks.notifyIp = recordNotifyIp;
        network_setAppHooks(hooks);
        g_restarts = 0;
        g_published.clear();
        m_root.write("/etc/resolv.conf", "nameserver 10.77.0.53\n");
    }
    void TearDown() override {
        // The stub is a member of the fixture and ends with it, so it is unhooked first.
        orvex::setCommandRunner(nullptr);
        network_setAppHooks({});
    }
    void store(const prop_ip_t &ip) {
        SettingsLock lock;
        properties_settingsStore.device.ip = ip;
    }

    static bool s_ready;
    systest::TempRoot m_root;
    orvex::log::testing::LogCapture m_log;
    orvex::CommandRunnerStub m_runner;
};
bool IpThreadNetns::s_ready = false;

TEST_F(IpThreadNetns, LiveConfigurationIsReadBack) {
    m_root.write("/etc/network/interfaces", "auto br0\niface br0 inet dhcp\n");
    prop_ip_t ip{};
    ASSERT_EQ(network_readConfig(&ip), 0u);
    EXPECT_EQ(network_interface(), "br0");
    EXPECT_EQ(ip.address, kLive);
    EXPECT_EQ(ip.netmask, 0xFFFFFF00u);
    EXPECT_EQ(ip.gateway, kGateway);
    EXPECT_EQ(ip.dns1, 0x0A4D0035u);
    EXPECT_EQ(ip.mode, 1);
}

TEST_F(IpThreadNetns, DhcpWithPlaceholderAddressPublishesTheLiveOne) {
    m_root.write("/etc/network/interfaces", "auto br0\niface br0 inet dhcp\n");
    store({1, 0x7F000001, 0, 0, 0, 0});
    bool firstPass = true;
    network_ipPass(firstPass);
    ASSERT_EQ(g_published.size(), 1u);
    EXPECT_EQ(g_published[0].address, kLive);
    EXPECT_EQ(g_published[0].mode, 1);
    EXPECT_EQ(g_published[0].gateway, kGateway);
    EXPECT_TRUE(m_log.contains("ipSettings.ip == 0x7f000001thread set ip 0a4d0005"));
    EXPECT_EQ(g_restarts.load(), 0);

    // Once stored, the same live value is not published again.
    store(g_published[0]);
    g_published.clear();
    network_ipPass(firstPass);
    EXPECT_TRUE(g_published.empty());
}

TEST_F(IpThreadNetns, StaticValueIsAppliedOnceByTheThread) {
    m_root.write("/etc/network/interfaces", "auto br0\niface br0 inet dhcp\n");
    store({0, 0x0A4D0009, 0xFFFFFF00, kGateway, 0x0A4D0035, 0});
    Thread thread;
    thrd_setName(&thread, "Handle ip");
    ASSERT_EQ(Thread::start(thread, network_ipThread, nullptr), 0);
    // Polls for up to 6 s (300 times 20 ms) and goes on at the first restart, so a fast pass does
    // not cost the full wait.
    for (int i = 0; i < 300 && g_restarts.load() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // A second pass (2 s later) must not apply it again.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    Thread::stop(thread);
    EXPECT_EQ(g_restarts.load(), 1);
    EXPECT_TRUE(m_log.contains("Apply static ip 0a4d0009"));
    const std::string file = m_root.read("/etc/network/interfaces");
    EXPECT_NE(file.find("iface br0 inet static\n        address 10.77.0.9\n"), std::string::npos);
    EXPECT_TRUE(g_published.empty());
}

TEST_F(IpThreadNetns, StaticValueThatIsLiveAlreadyChangesNothing) {
    m_root.write("/etc/network/interfaces", "auto br0\niface br0 inet static\n");
    // The stored value equals the live one, so there is nothing to apply. The file has no address
    // line, so a rewrite would show in the comparison at the end.
    store({0, kLive, 0xFFFFFF00, kGateway, 0x0A4D0035, 0});
    bool firstPass = true;
    network_ipPass(firstPass);
    EXPECT_FALSE(firstPass);
    EXPECT_EQ(g_restarts.load(), 0);
    EXPECT_EQ(m_root.read("/etc/network/interfaces"), "auto br0\niface br0 inet static\n");
}

} // namespace
