// The link against the real vorn-sim: the start-up with the module's
// records, and the names in both directions.
#include "DanteLinkFixture.hpp"

namespace {

TEST_F(DanteLink, StartupReachesReadyAndKeepsTheModuleRecords) {
    start({}, 16);
    EXPECT_TRUE(dante_isReady());
    EXPECT_TRUE(dante_startupDone());
    EXPECT_TRUE(logged(log, "Brooklyn module installed"));
    EXPECT_TRUE(logged(log, "dante init done"));
    EXPECT_TRUE(loggedPrefix(log, "Interface ready after "));
    EXPECT_TRUE(logged(log, "Thread Brooklyn RxTx start"));

    const auto s = snapshot();
    EXPECT_EQ(s->initBits, DANTE_INIT_ALL);
    EXPECT_EQ(s->counts.rxCount, 16);
    EXPECT_EQ(s->counts.txCount, 16);
    EXPECT_STREQ(s->deviceInfo.name, "Brooklyn-II");
    for (int i = 0; i < 16; ++i) {
        char expected[12];
        std::snprintf(expected, sizeof expected, "%02d", i + 1);
        ASSERT_EQ(s->rx[i].number, i + 1);
        ASSERT_STREQ(s->rx[i].name, expected);
        ASSERT_EQ(s->tx[i].number, i + 1);
        ASSERT_STREQ(s->tx[i].name, expected);
    }
    EXPECT_EQ(s->rx[5].info32, 48000u);
    const dante_interface_t &eth = s->network.interfaces[0];
    EXPECT_EQ(s->network.interfaceCount, 2);
    EXPECT_EQ(eth.linkState, 1);
    EXPECT_EQ(eth.addressMode, 2);
    EXPECT_EQ(eth.linkSpeed, 1000u);
    EXPECT_EQ(eth.mac[5], 0x56);
    EXPECT_EQ(eth.addresses[0].ip, 0xC0A80132u);
    EXPECT_EQ(eth.addresses[0].netmask, 0xFFFFFF00u);
    EXPECT_EQ(eth.addresses[0].gateway, 0xC0A80101u);
    EXPECT_EQ(s->network.interfaces[1].linkState, 0);
    EXPECT_EQ(s->network.dns[0], 0xC0A80101u);
    EXPECT_STREQ(s->network.domains[0], "local");
    EXPECT_EQ(s->counters.framesDropped, 0u);
    // Every channel was asked for on its own, in mode 3, in whole words.
    // (A busy machine may make the first wait run out; the module is then asked for its state: 6 requests.)
    const std::string expected =
        "ok requests " + std::to_string(logged(log, "dante_waitInterfaceReady timeout") ? 38 : 32) + " names 0 ";
    EXPECT_EQ(sim->control("dante stats").rfind(expected, 0), 0u) << sim->control("dante stats");
    EXPECT_NE(sim->control("dante stats").find(" bad 0 "), std::string::npos);

    // The identity is not part of the announcements; asking for it fills it in.
    ASSERT_EQ(dante_buildRequests(DANTE_REQ_IDENTITY), 0);
    ASSERT_EQ(dante_execCommand(), 0);
    const auto id = snapshot();
    EXPECT_STREQ(id->identity.deviceIdText, "001dc1fffe123456");
    EXPECT_STREQ(id->identity.friendlyName, "vorn-dante");
}

TEST_F(DanteLink, UpdateNamesPushesTheDeviceNameAndEveryChannelName) {
    start({}, 16, false);
    ASSERT_TRUE(waitFor(dante_isReady, 10000)); // the announcements, read on a busy machine
    names->put(0, "Lobby");
    std::string rx, tx;
    for (uint32_t i = 0; i < 16; ++i) {
        names->put(DANTE_RX_NAME_BASE + i, "In " + std::to_string(i + 1));
        names->put(DANTE_TX_NAME_BASE + i, "Out " + std::to_string(i + 1));
        rx += (i ? "|In " : "In ") + std::to_string(i + 1);
        tx += (i ? "|Out " : "Out ") + std::to_string(i + 1);
    }
    EXPECT_EQ(dante_updateNames(), 0);
    EXPECT_EQ(sim->control("dante name friendly"), "ok Lobby");
    EXPECT_EQ(sim->control("dante names rx"), "ok " + rx);
    EXPECT_EQ(sim->control("dante names tx"), "ok " + tx);
    EXPECT_NE(sim->control("dante stats").find(" names 33 "), std::string::npos);

    // Only the channels the module has are pushed: no request runs into a time-out.
    ASSERT_EQ(sim->control("dante set counts 4 2"), "ok");
    ASSERT_EQ(dante_buildRequests(DANTE_REQ_CHANNEL_COUNTS), 0);
    ASSERT_EQ(dante_execCommand(), 0);
    EXPECT_EQ(dante_updateNames(), 0);
    EXPECT_NE(sim->control("dante stats").find(" names 40 "), std::string::npos) << sim->control("dante stats");
    EXPECT_FALSE(logged(log, "dante_execCommand timeout"));

    // A module that refuses makes the push fail.
    ASSERT_EQ(sim->control("dante fault status 1"), "ok");
    EXPECT_EQ(dante_updateNames(), 1024u);
}

TEST_F(DanteLink, NamesFromTheModuleReachThePropertiesWithoutGoingBack) {
    start({});
    names->running = true;
    names->put(0, "Lobby");
    names->put(DANTE_RX_NAME_BASE + 2, "03");

    ASSERT_EQ(sim->control("dante notify friendly Stage Left"), "ok");
    ASSERT_TRUE(waitFor([&] { return names->name(0) == "Stage Left"; }));
    EXPECT_TRUE(logged(log, "Change dante device friendly name"));

    // Channel 0 and channel 65 address nothing; channel 3 does.
    ASSERT_EQ(sim->control("dante notify rx 0 Ghost"), "ok");
    ASSERT_EQ(sim->control("dante notify tx 65 Far"), "ok");
    ASSERT_EQ(sim->control("dante notify rx 3 Choir"), "ok");
    ASSERT_TRUE(waitFor([&] { return names->name(DANTE_RX_NAME_BASE + 2) == "Choir"; }));
    ASSERT_EQ(sim->control("dante notify tx 8 Booth"), "ok");
    ASSERT_TRUE(waitFor([&] { return names->name(DANTE_TX_NAME_BASE + 7) == "Booth"; }));
    EXPECT_TRUE(logged(log, "Change dante Rx channel name"));
    EXPECT_TRUE(logged(log, "Change dante Tx channel name"));

    // The same friendly name again changes nothing.
    ASSERT_EQ(sim->control("dante notify friendly Stage Left"), "ok");
    ASSERT_EQ(sim->control("dante notify rx 4 Mark"), "ok");
    ASSERT_TRUE(waitFor([&] { return names->name(DANTE_RX_NAME_BASE + 3) == "Mark"; }));

    const auto sets = names->sets();
    ASSERT_EQ(sets.size(), 4u);
    EXPECT_EQ(sets[0].address, 0u);
    EXPECT_EQ(sets[0].name, "Stage Left");
    EXPECT_EQ(sets[1].address, DANTE_RX_NAME_BASE + 2);
    EXPECT_EQ(sets[2].address, DANTE_TX_NAME_BASE + 7);
    EXPECT_EQ(sets[3].name, "Mark");
    for (const auto &s : sets)
        EXPECT_EQ(s.guard, 0) << s.name; // the NAME callback must not send it back
    EXPECT_EQ(dante_namePushAllowed.load(), 1);
    const auto s = snapshot();
    for (const auto &ch : s->rx)
        EXPECT_STRNE(ch.name, "Ghost");
    EXPECT_STREQ(s->tx[7].name, "Booth");

    // Before the application runs, names are kept in the records only.
    names->running = false;
    ASSERT_EQ(sim->control("dante notify rx 5 Early"), "ok");
    ASSERT_TRUE(waitFor([&] { return std::string(snapshot()->rx[4].name) == "Early"; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(names->sets().size(), 4u);
}

} // namespace
