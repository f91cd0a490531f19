/*
 * Feeds routing tables in the layout of Linux's /proc/net/route to defaultRouteInterface as plain
 * strings, so the result does not depend on the machine's own routes. An empty name means that no
 * usable default route was found.
 */
#include "NetInfo.hpp"

#include <gtest/gtest.h>

namespace {

constexpr const char *kHeader = "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";

TEST(NetInfo, DefaultRouteInterfaceFromRoutingTable) {
    struct Case {
        const char *name;
        std::string table;
        std::string iface;
    };
    // A default route has destination and mask 0. In the flags, bit 1 means up and bit 2 gateway,
    // so 0003 qualifies and 0002 does not.
    std::vector<Case> cases = {
        {"default route after a network route",
         std::string(kHeader) + "eth0\t0001A8C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n" +
             "eth0\t00000000\t0101A8C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n",
         "eth0"},
        {"gateway route to a network is not the default",
         std::string(kHeader) + "br1\t0000000A\t0101A8C0\t0003\t0\t0\t0\t000000FF\t0\t0\t0\n" +
             "br0\t00000000\t0101A8C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n",
         "br0"},
        {"default route that is down",
         std::string(kHeader) + "eth0\t00000000\t0101A8C0\t0002\t0\t0\t0\t00000000\t0\t0\t0\n", ""},
        {"no routes", kHeader, ""},
        {"garbage", "nonsense\n\n\t\t\n", ""},
    };
    for (const auto &tc : cases)
        EXPECT_EQ(comm::defaultRouteInterface(tc.table), tc.iface) << tc.name;
}

} // namespace
