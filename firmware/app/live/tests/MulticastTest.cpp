// A real multicast listener in a private network namespace receives the
// meter datagrams byte for byte, on the group the stream's settings name.
#include "app/app_context.hpp"
#include "app/callbacks.hpp"
#include "app/live.hpp"
#include "app/meters.hpp"
#include "app/settings_state.hpp"
#include "properties/Defaults.hpp"
#include "properties/SendData.hpp"
#include "properties/set/SetPath.hpp"
#include "sharc/Mcdata.hpp"
#include "utilities/CommandRunner.hpp"
#include "utilities/UniqueFd.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Builds a throwaway network namespace with a veth pair, points the meter publisher at a zeroed
// DSP window and checks what reaches a UDP socket. SetUp enters the namespace before it creates
// links or opens sockets, since both belong to the namespace current at that moment. The test then
// sets the device IP, enables a stream, joins its group, adds a subscriber, writes a level into
// the window and publishes once by hand. TearDown also runs after a skipped or failed SetUp, so ns
// and entered record how far the set-up got.
class MulticastNs : public ::testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0)
            GTEST_SKIP() << "network namespaces need root";
        ns = "orvexmc" + std::to_string(getpid());
        ASSERT_TRUE(run({"ip", "netns", "add", ns}));
        original = open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
        const int target = open(("/var/run/netns/" + ns).c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(target, 0);
        // setns moves the calling thread, and the child processes started by run() inherit its
        // namespace, so the ip commands below need no "netns exec".
        ASSERT_EQ(setns(target, CLONE_NEWNET), 0);
        close(target);
        entered = true;
        // One veth pair inside the namespace; the groups leave through its first end.
        ASSERT_TRUE(run({"ip", "link", "add", "mcA", "type", "veth", "peer", "name", "mcB"}));
        ASSERT_TRUE(run({"ip", "addr", "add", "10.88.0.1/24", "dev", "mcA"}));
        ASSERT_TRUE(run({"ip", "link", "set", "mcA", "up"}));
        ASSERT_TRUE(run({"ip", "link", "set", "mcB", "up"}));
        ASSERT_TRUE(run({"ip", "link", "set", "lo", "up"}));
        // A new namespace has no routes, so without this one a datagram to 239.x.x.x would have no
        // interface to leave by.
        ASSERT_TRUE(run({"ip", "route", "add", "239.0.0.0/8", "dev", "mcA"}));

        properties_fillDefaults(&properties_settingsStore);
        app_resetContext();
        ASSERT_EQ(settings_stateInit(), 0);
        prop_installCallbacks();
        prop_installLiveCallbacks();
        prop_hwApply = true;
        prop_resetMeterStreams();
        prop_setMeterDatagramSender(nullptr); // the real UDP socket
        // The test writes a level into this same vector after the attach, so it must not be
        // resized from here on.
        window.assign(sharc::kWindowSize, 0);
        MCDATA_attach(window.data(), window.size());
        // These two values come back as the sender in the datagram: 01 16 04 01, then 00 07.
        properties_settingsStore.device.address = {7, 0x1160401};
    }
    void TearDown() override {
        prop_callbacks = prop_callbacks_t{};
        // Leave the namespace before deleting it; the cleanup command then runs from the original
        // one.
        if (entered) {
            setns(original, CLONE_NEWNET);
            close(original);
        }
        if (!ns.empty())
            run({"ip", "netns", "del", ns});
    }
    static bool run(const std::vector<std::string> &argv) { return orvex::CommandRunner().run(argv).ok(); }

    // A socket on port 8713 that joined the group on the veth end.
    orvex::UniqueFd listen(const char *group) {
        orvex::UniqueFd fd(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
        EXPECT_TRUE(fd.valid());
        const int one = 1;
        // The test opens a second listener while the first still holds port 8713; without
        // SO_REUSEADDR on both sockets that bind would fail.
        setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_port = htons(8713);
        at.sin_addr.s_addr = htonl(INADDR_ANY);
        EXPECT_EQ(bind(fd.get(), reinterpret_cast<sockaddr *>(&at), sizeof at), 0);
        ip_mreq join{};
        inet_pton(AF_INET, group, &join.imr_multiaddr);
        inet_pton(AF_INET, "10.88.0.1", &join.imr_interface);
        EXPECT_EQ(setsockopt(fd.get(), IPPROTO_IP, IP_ADD_MEMBERSHIP, &join, sizeof join), 0);
        return fd;
    }
    // Waits at most 10 s for one datagram. A timeout or a failed recv gives an empty vector, so
    // the comparison fails instead of the test hanging.
    static std::vector<uint8_t> receive(int fd) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 10000) != 1)
            return {};
        std::vector<uint8_t> buffer(2048);
        const ssize_t n = recv(fd, buffer.data(), buffer.size(), 0);
        buffer.resize(n > 0 ? size_t(n) : 0);
        return buffer;
    }

    std::string ns;
    int original = -1;
    bool entered = false;
    std::vector<uint8_t> window;
};

TEST_F(MulticastNs, ListenerReceivesTheStreamOnItsGroup) {
    // The device's IP decides the group: stream 2 of 192.168.1.25 is 239.202.1.25.
    properties_settingsStore.device.ip.address = 0xC0A80119;
    prop_subscriptionSettings_t settings{1, 0, 100, 30};
    // The call derives the destination from the device IP, which therefore has to be stored first:
    // 0xEFCA is 239.202, and 0x0119 is the IP's own lower half, 1.25.
    EXPECT_EQ(prop_setSubscriptionSettings(2, &properties_settingsStore.device.subscriptionSettings[2], &settings), 0u);
    ASSERT_EQ(properties_settingsStore.device.subscriptionSettings[2].destinationIp, 0xEFCA0119u);
    // Join before publishing: multicast is not kept for listeners that arrive later.
    orvex::UniqueFd listener = listen("239.202.1.25");

    // A multicast subscriber of INPUT_DANTE 33 (stream 2, cell 1); its level word is input 16 + 33.
    cmd_record_t get{};
    get.address = uint32_t(eCmd_channelType_INPUT_DANTE) << 24 | uint32_t(eCmd_memberType_VU) << 16 | 33;
    get.code = eCmd_code_SUBSCRIBER;
    cmd_sendData_t sd{};
    ASSERT_EQ(prop_addSubscriber(&sd, &get, &properties_settingsStore), 0u);
    // In hundredths of a dB, -20.49. The datagram carries 0xFFFFF830, which is -2000, so the level
    // goes out in whole dB; rounding down would have given -2100.
    const int32_t level = -2049;
    std::memcpy(window.data() + sharc::inputLevelOffset(16 + 33), &level, 4);
    prop_publishWork();

    const std::vector<uint8_t> got = receive(listener.get());
    const std::vector<uint8_t> expected = {
        2,    0,    0,    0,                            // the marker word, little-endian
        0,    0,    0,    0,    0,    0,                // to all
        0x01, 0x16, 0x04, 0x01, 0,    7,                // from the device
        0,    0,    0xC0, 0,                            // access level 0, SET_UPD
        0,    0,    0,    2,    0x27, 0x16, 0,    12,   // stream 2, SUBSCRIPTION_GROUP, list of 12
        0,    1,    0,    8,                            // tag 1, two cells
        0,    0,    0,    0,    0xFF, 0xFF, 0xF8, 0x30, // cell 0 untouched, cell 1 -20 dB
    };
    EXPECT_EQ(got, expected);
    orvex::UniqueFd other = listen("239.201.1.25");
    prop_publishWork();
    pollfd p{other.get(), POLLIN, 0};
    // poll returns 0 only on a timeout, so a passing run spends the full 300 ms here.
    EXPECT_EQ(poll(&p, 1, 300), 0) << "stream 1 has no subscriber: nothing on its group";
}

} // namespace
