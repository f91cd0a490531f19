// Network configuration files: the interfaces file against golden copies,
// and the readers of resolv.conf, the route table and the interfaces file
// with good, missing and garbage input.
#include "Golden.hpp"
#include "SystemTestSupport.hpp"

#include "app/network.hpp"

#include <log/testing/LogCapture.hpp>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

using systest::golden;

constexpr uint32_t ip4(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
    return uint32_t(a) << 24 | uint32_t(b) << 16 | uint32_t(c) << 8 | d;
}

class NetworkTest : public ::testing::Test {
protected:
    // gtest builds a new fixture for each test, so files written by one test are gone before the
    // next one starts.
    systest::TempRoot m_root;
    orvex::log::testing::LogCapture m_log;
};

TEST_F(NetworkTest, InterfacesFileMatchesGoldenCopies) {
    prop_ip_t ip{0, ip4(192, 168, 1, 10), ip4(255, 255, 255, 0), ip4(192, 168, 1, 1), ip4(192, 168, 1, 2), 0};
    std::filesystem::create_directories(m_root / "/etc/network");
    ASSERT_EQ(network_writeInterfaces(&ip, "eth0"), 0u);
    EXPECT_EQ(m_root.read("/etc/network/interfaces"), golden("interfaces-static"));

    ip.dns2 = ip4(8, 8, 4, 4);
    // The offset is one less than the golden length, so the second server has to start exactly
    // where the golden copy has its last character. The separator between the two servers is
    // therefore already part of the golden copy.
    EXPECT_EQ(network_interfacesText(ip, "eth0").substr(golden("interfaces-static").size() - 1), "8.8.4.4\n");

    ip.mode = 1;
    ASSERT_EQ(network_writeInterfaces(&ip, "br0"), 0u);
    EXPECT_EQ(m_root.read("/etc/network/interfaces"), golden("interfaces-dhcp"));
    prop_ip_t readBack{};
    network_readDhcpMode(&readBack, "br0");
    EXPECT_EQ(readBack.mode, 1);
    // readBack still holds mode 1 from the br0 read, so the reader has to write 0 for an interface
    // without DHCP and not just leave the field alone.
    network_readDhcpMode(&readBack, "eth0");
    EXPECT_EQ(readBack.mode, 0);
}

TEST_F(NetworkTest, InterfacesFileFailures) {
    prop_ip_t ip{};
    // No /etc/network folder: the file cannot be opened.
    EXPECT_EQ(network_writeInterfaces(&ip, "eth0"), 1024u);
    EXPECT_TRUE(m_log.contains(" error open file network settings\n "));
    EXPECT_EQ(network_writeInterfaces(static_cast<const prop_ip_t *>(nullptr), "eth0"), 1024u);
    EXPECT_EQ(network_writeInterfaces(&ip, nullptr), 1024u);
    EXPECT_TRUE(m_log.contains("pItf != PNULL"));
}

TEST_F(NetworkTest, DnsFromResolvConf) {
    struct Case {
        const char *what;
        std::string text; // "-": no file
        uint32_t dns1, dns2;
    } cases[] = {
        {"three servers keep the first two",
         "search lan\nnameserver 10.0.0.1\nnameserver 10.0.0.2\nnameserver 10.0.0.3\n", ip4(10, 0, 0, 1),
         ip4(10, 0, 0, 2)},
        {"one server clears the second", "nameserver 1.2.3.4\n", ip4(1, 2, 3, 4), 0},
        {"garbage and overlong lines", std::string(5000, 'n') + "nameserver 9.9.9.9\n\x01\x02nameserver x\n", 0, 0},
        {"no file leaves both", "-", 77, 88},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one root, so a file left by the previous case would be read in the "no
        // file" case.
        std::filesystem::remove(m_root / "/etc/resolv.conf");
        if (c.text != "-")
            m_root.write("/etc/resolv.conf", c.text);
        prop_ip_t ip{};
        // 77 and 88 appear in no input, which tells a field left untouched from one cleared to 0.
        ip.dns1 = 77;
        ip.dns2 = 88;
        EXPECT_EQ(network_readDns(&ip), 0u);
        EXPECT_EQ(ip.dns1, c.dns1);
        EXPECT_EQ(ip.dns2, c.dns2);
    }
}

TEST_F(NetworkTest, GatewayFromRouteTable) {
    // The table holds addresses in hex with the bytes reversed: 0101A8C0 read from its end is C0
    // A8 01 01, or 192.168.1.1. The row with Destination 00000000 supplies the gateway; the
    // 0000A8C0 row is passed over.
    const std::string header = "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";
    struct Case {
        const char *what;
        std::string table; // "-": no file
        uint32_t gateway;
    } cases[] = {
        {"default route",
         header + "eth0\t0000A8C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\neth0\t00000000\t0101A8C0\t0003\t0\t0\t0"
                  "\t00000000\t0\t0\t0\n",
         ip4(192, 168, 1, 1)},
        {"no default route", header + "eth0\t0000A8C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n",
         ip4(10, 0, 5, 254)},
        {"no file", "-", ip4(10, 0, 5, 254)},
        {"garbage gateway field", header + "eth0 00000000 zz01A8C0 0003\n" + std::string(4000, 'x') + "\n",
         ip4(10, 0, 5, 254)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = m_root.path() + "/route";
        std::filesystem::remove(path);
        if (c.table != "-")
            std::ofstream(path) << c.table;
        EXPECT_EQ(network_gatewayFromRouteFile(path, ip4(10, 0, 5, 7)), c.gateway);
    }
    // Without any interface address the gateway is 254.
    EXPECT_EQ(network_gatewayFromRouteFile(m_root.path() + "/none", 0), 254u);
}

} // namespace
