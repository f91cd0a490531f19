// The Ethernet test against loopback targets, in a network namespace of the
// test's own (only "lo", brought up here), so no packet leaves the machine.
#include <gtest/gtest.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "test_ethernet.hpp"

namespace {

class PrivateNetwork : public ::testing::Environment {
public:
    void SetUp() override {
        ASSERT_EQ(unshare(CLONE_NEWNET), 0) << "needs root for a network namespace";
        const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        ifreq request{};
        std::snprintf(request.ifr_name, sizeof request.ifr_name, "lo");
        // The current flags are read first so that setting IFF_UP keeps the others.
        ASSERT_EQ(ioctl(fd, SIOCGIFFLAGS, &request), 0);
        request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
        ASSERT_EQ(ioctl(fd, SIOCSIFFLAGS, &request), 0);
        close(fd);
    }
};

// Registered during static initialisation, ahead of RUN_ALL_TESTS. Googletest owns the object and
// deletes it.
const auto *const g_network = ::testing::AddGlobalTestEnvironment(new PrivateNetwork);

// Expects success from each call, so a test that looks for the WARN line also proves that a
// warning does not fail the Ethernet test.
std::string run(const std::vector<std::string> &names) {
    testing::internal::CaptureStdout();
    EXPECT_TRUE(TEST_eth_execute(names));
    return testing::internal::GetCapturedStdout();
}

bool has(const std::string &out, const std::string &text) {
    return out.find(text) != std::string::npos;
}

const std::string kPass = "\033[42;30mPASS\033[0m: Ethernet connection\n";
const std::string kWarn = "\033[103;30mWARN\033[0m: Ethernet connection\n";

} // namespace

// Three targets answer, one more than the two required, so the name that cannot resolve does not
// spoil the pass. In this test and the next, the firewall warning names the first target in the
// list.
TEST(Ethernet, LoopbackTargetsOfBothFamiliesPass) {
    const std::string out = run({"localhost", "::1", "127.0.0.2", "no-such-host.invalid"});
    EXPECT_TRUE(has(out, "      *** ehternet ***\n")) << out;
    EXPECT_TRUE(has(out, kPass)) << out;
    EXPECT_FALSE(has(out, "is unreachable")) << out;
    EXPECT_FALSE(has(out, "timed out")) << out;
    EXPECT_TRUE(has(out, "no-such-host.invalid: ")) << out;
    EXPECT_TRUE(has(out, "\033[103;30mWARN 'localhost' should be blocked on your firewall server\033[0m\n")) << out;
}

TEST(Ethernet, OneReachableTargetWarnsAndStillPasses) {
    // 192.0.2.1 has no route here: its sends fail; the name does not resolve.
    const std::string out = run({"192.0.2.1", "127.0.0.1", "no-such-host.invalid", "198.51.100.7"});
    EXPECT_TRUE(has(out, "Not enough hosts reachable (required: 2, reachable: 1)\n" + kWarn)) << out;
    EXPECT_TRUE(has(out, "192.0.2.1  is unreachable : (IPv4): [192.0.2.1]\n")) << out;
    EXPECT_TRUE(has(out, "198.51.100.7  is unreachable : (IPv4): [198.51.100.7]\n")) << out;
    EXPECT_TRUE(has(out, "\033[103;30mWARN '192.0.2.1' should be blocked on your firewall server\033[0m\n")) << out;
    EXPECT_FALSE(has(out, kPass)) << out;
}

TEST(Ethernet, TargetsComeFromTheSharedConfiguration) {
    struct Case {
        const char *config;
        std::vector<std::string> names;
    };
    // The host of the base URL goes in front of the listed targets, without user, brackets or
    // port, and a repeated "::1" is kept. Two targets without a base URL give the built-in list,
    // as does text that is not JSON.
    const Case cases[] = {
        {"{\"common\":{\"update\":{\"baseUrl\":\"https://user@[::1]:8443/x\"}},"
         "\"productionEthernetTargets\":[\"localhost\",\"127.0.0.2\",\"::1\"]}",
         {"::1", "localhost", "127.0.0.2", "::1"}},
        {"{\"productionEthernetTargets\":[\"a\",\"b\"]}",
         {"update.orvex.de", "www.google.com", "www.wikipedia.org", "www.cloudflare.com"}},
        {"not json", {"update.orvex.de", "www.google.com", "www.wikipedia.org", "www.cloudflare.com"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(eth_targetNames(c.config), c.names) << c.config;
    EXPECT_EQ(eth_urlHost("http://host:80/path?q"), "host");
    EXPECT_EQ(eth_urlHost("host"), "host");
    // A bracket that is never closed gives an empty host, not a partial address.
    EXPECT_EQ(eth_urlHost("https://[fe80::1"), "");
}
