// The DHCP release and the networking restart run their programs as
// argument vectors; an interface name is never taken for an option.
#include "app/network_restart.hpp"
#include "hal/gpio.hpp"

#include <gtest/gtest.h>
#include <utilities/CommandRunner.hpp>

namespace {

using Calls = std::vector<std::vector<std::string>>;

class Network : public ::testing::Test {
protected:
    void SetUp() override { orvex::setCommandRunner(&runner); }
    void TearDown() override { orvex::setCommandRunner(nullptr); }
    orvex::CommandRunnerStub runner;
};

TEST_F(Network, ReleaseDhcpRunsDhcpcdOnTheInterface) {
    EXPECT_EQ(network_releaseDhcp("eth0"), 0);
    EXPECT_EQ(runner.calls(), (Calls{{"dhcpcd", "-x", "eth0"}}));
    // A program that cannot be started is reported.
    runner.clear();
    runner.setResult("dhcpcd", orvex::CommandResult{127, "", ""});
    EXPECT_EQ(network_releaseDhcp("br0"), 1024);
    // A program that ran and failed is not.
    runner.setResult("dhcpcd", orvex::CommandResult{1, "dhcpcd not running\n", ""});
    EXPECT_EQ(network_releaseDhcp("br0"), 0);
}

TEST_F(Network, BadInterfaceNamesAreRefused) {
    for (const std::string &name : std::vector<std::string>{"", "-k", "eth0 br0", "../x", "a-name-far-too-long", "e\n0"})
        EXPECT_EQ(network_releaseDhcp(name), 16) << name;
    EXPECT_TRUE(runner.calls().empty());
}

TEST_F(Network, RestartWithoutTheModeLineUsesTheBridge) {
    gpio_closeAll();
    EXPECT_EQ(network_restart(), 0);
    EXPECT_EQ(runner.calls(), (Calls{{"dhcpcd", "-x", "br0"}, {"/etc/init.d/networking", "restart"}}));
}

} // namespace
