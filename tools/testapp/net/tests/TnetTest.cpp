// The IP property writer and the interfaces file under a private root, with
// the programs recorded instead of run.
#include "NetRoot.hpp"

#include "testapp/tnet.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
const std::vector<std::string> kRestart{"/etc/init.d/networking", "restart"};

tnet_ip_t staticIp(uint32_t address, uint32_t dns2) {
    return {0, {address, 0xFFFFFF00u, (address & 0xFFFFFF00u) | 1, 0x08080808u, dns2}};
}

class TnetTest : public ::testing::Test {
protected:
    // gtest builds a new fixture for each test, so files and recorded calls belong to one test.
    // The g_saves checks compare absolute numbers and need the count to start at zero.
    nettest::NetRoot root_;
};

// The bridge is the interface: no Dante presence line is open here.
TEST_F(TnetTest, AChangedRecordIsWrittenAndNetworkingRestartsThreeSecondsLater) {
    // The writer does not create this folder; without it the call ends with 1024, as the next test
    // shows.
    root_.makeFolder("/etc/network");
    tnet_ip_t stored = staticIp(0xC0A8010A, 0);
    const tnet_ip_t same = stored;
    ASSERT_EQ(tnet_applySettings(&stored, &same), 0u);
    EXPECT_FALSE(root_.exists("/etc/network/interfaces")) << "an unchanged record rewrites nothing";
    EXPECT_EQ(nettest::g_saves.load(), 1) << "but the save is still scheduled";

    const tnet_ip_t next = staticIp(0x0A000105, 0);
    // Taken before the call, so the measured wait includes the whole restart delay.
    const auto start = Clock::now();
    ASSERT_EQ(tnet_applySettings(&stored, &next), 0u);
    EXPECT_EQ(root_.read("/etc/network/interfaces"), "# The loopback interface\n"
                                                     "auto lo\n"
                                                     "iface lo inet loopback\n"
                                                     "\n"
                                                     "# Wired or wireless interfaces\n"
                                                     "auto br0\n"
                                                     "iface br0 inet static\n"
                                                     "        address 10.0.1.5\n"
                                                     "        netmask 255.255.255.0\n"
                                                     "        gateway 10.0.1.1\n"
                                                     "        dns-nameservers 8.8.8.8 \n");
    EXPECT_EQ(stored.addr[0], 0x0A000105u);
    EXPECT_EQ(nettest::g_saves.load(), 2);
    EXPECT_TRUE(root_.runner().calls().empty()) << "the answer does not wait for the restart";

    // The ten-second limit turns a restart that never comes into a failed check instead of a hang.
    while (root_.runner().calls().empty() && Clock::now() - start < std::chrono::seconds(10))
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const auto waited = Clock::now() - start;
    // Gives a second, unwanted restart time to be recorded before the list is compared.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_EQ(root_.runner().calls(), std::vector<std::vector<std::string>>{kRestart})
        << "one restart, of the networking script alone";
    EXPECT_GE(waited, std::chrono::milliseconds(TNET_RESTART_DELAY_MS));
}

TEST_F(TnetTest, AFailedWriteStoresNothingAndRestartsNothing) {
    // No /etc/network folder: the file cannot be written.
    tnet_ip_t stored = staticIp(0xC0A8010A, 0);
    // Differs from the stored record in both the address and the second DNS server, so a partial
    // store would show in addr[0] or addr[4].
    const tnet_ip_t next = staticIp(0x0A000105, 0x08080404);
    EXPECT_EQ(tnet_applySettings(&stored, &next), 1024u);
    EXPECT_EQ(stored.addr[0], 0xC0A8010Au);
    EXPECT_EQ(stored.addr[4], 0u);
    EXPECT_EQ(nettest::g_saves.load(), 0);

    // Before the settings are ready (the restore) the record is only stored.
    tprop_settings.ready.store(0);
    // The folder is still missing, so the 0 shows that no write was tried.
    EXPECT_EQ(tnet_applySettings(&stored, &next), 0u);
    EXPECT_EQ(stored.addr[4], 0x08080404u);
    EXPECT_FALSE(root_.exists("/etc/network/interfaces"));
    EXPECT_EQ(nettest::g_saves.load(), 1);
    // Waits past the delay, so a restart scheduled by either call would have been recorded by now.
    std::this_thread::sleep_for(std::chrono::milliseconds(TNET_RESTART_DELAY_MS + 300));
    EXPECT_TRUE(root_.runner().calls().empty());
}

TEST_F(TnetTest, DhcpFlagFromTheInterfacesFile) {
    struct Case {
        const char *what;
        const char *file; // null: no file
        uint8_t before, after;
    };
    // Where a file exists, before is the opposite of after, so a reader that leaves the flag alone
    // fails. Without a file the flag must keep its 1. The dhcpx row fixes that text following
    // "dhcp" does not stop the match.
    const Case cases[] = {
        {"DHCP on br0", "auto br0\niface br0 inet dhcp\n", 0, 1},
        {"static br0", "auto br0\niface br0 inet static\n        address 10.0.0.2\n", 1, 0},
        {"DHCP on another interface", "iface eth0 inet dhcp\n", 1, 0},
        {"a longer name that starts alike", "iface br0 inet dhcpx\n", 0, 1},
        {"no file", nullptr, 1, 1},
    };
    for (const Case &c : cases) {
        // Removes the previous case's file; otherwise the last case would still find one.
        std::filesystem::remove_all(std::string(std::getenv("ORVEX_ROOT")) + "/etc");
        if (c.file != nullptr)
            root_.write("/etc/network/interfaces", c.file);
        tnet_ip_t record{};
        record.flag = c.before;
        EXPECT_EQ(tnet_readDhcpFlag(&record, "br0"), 0u) << c.what;
        EXPECT_EQ(record.flag, c.after) << c.what;
    }
    EXPECT_EQ(tnet_readDhcpFlag(nullptr, "br0"), 16u);
}

TEST_F(TnetTest, TheSecondDnsServerIsLeftOutWhenZeroAndDhcpWritesNoAddresses) {
    root_.makeFolder("/etc/network");
    const tnet_ip_t two = staticIp(0x0A000105, 0x01010101);
    ASSERT_EQ(tnet_writeInterfaces(&two, "eth0"), 0u);
    EXPECT_NE(root_.read("/etc/network/interfaces").find("iface eth0 inet static\n"), std::string::npos);
    EXPECT_NE(root_.read("/etc/network/interfaces").find("dns-nameservers 8.8.8.8 1.1.1.1\n"), std::string::npos);
    // Keeps the addresses of the static record, so their absence from the file comes from the flag
    // alone.
    tnet_ip_t dhcp = two;
    dhcp.flag = 1;
    ASSERT_EQ(tnet_writeInterfaces(&dhcp, "eth0"), 0u);
    const std::string text = root_.read("/etc/network/interfaces");
    // Compares from "auto eth0" to the end of the file, so any address line after the dhcp line
    // would fail the test.
    EXPECT_EQ(text.substr(text.find("auto eth0")), "auto eth0\niface eth0 inet dhcp\n");
    EXPECT_EQ(tnet_writeInterfaces(nullptr, "eth0"), 1024u);
}

} // namespace
