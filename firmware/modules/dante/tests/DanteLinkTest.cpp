// The link against the real vorn-sim: start-up, the module's records, the
// requests and their handshake, the faults of the link, and the names in
// both directions.
#include "FakeNames.hpp"

#include "dante/DanteLink.hpp"
#include "hal/gpio.hpp"
#include "log/testing/LogCapture.hpp"
#include "simtest/SimProcess.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

namespace {

using orvex::log::testing::LogCapture;
using simtest::SimProcess;

bool logged(const LogCapture &log, const std::string &text) {
    const auto texts = log.texts();
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

bool loggedPrefix(const LogCapture &log, const std::string &prefix) {
    for (const auto &t : log.texts())
        if (t.rfind(prefix, 0) == 0)
            return true;
    return false;
}

class DanteLink : public ::testing::Test {
protected:
    // A module with few channels keeps the start-up short where the channel
    // count does not matter.
    void start(std::vector<std::string> simArgs, uint16_t channels = 8, bool exchange = true) {
        gpio_closeAll(); // line handles of the previous simulator
        simArgs.push_back("--dante-channels");
        simArgs.push_back(std::to_string(channels));
        sim = std::make_unique<SimProcess>(std::move(simArgs));
        ASSERT_TRUE(sim->ready());
        names = std::make_unique<FakeNames>(channels);
        dante_config_t config;
        config.names = names.get();
        if (exchange)
            ASSERT_EQ(dante_start(config), 0);
        else
            ASSERT_EQ(dante_open(config), 0);
    }
    void TearDown() override { dante_stop(); }

    LogCapture log;
    std::unique_ptr<SimProcess> sim;
    std::unique_ptr<FakeNames> names;
};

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
    EXPECT_EQ(sim->control("dante stats").rfind("ok requests 32 names 0 ", 0), 0u) << sim->control("dante stats");
    EXPECT_NE(sim->control("dante stats").find(" bad 0 "), std::string::npos);

    // The identity is not part of the announcements; asking for it fills it in.
    ASSERT_EQ(dante_buildRequests(DANTE_REQ_IDENTITY), 0);
    ASSERT_EQ(dante_execCommand(), 0);
    const auto id = snapshot();
    EXPECT_STREQ(id->identity.deviceIdText, "001dc1fffe123456");
    EXPECT_STREQ(id->identity.friendlyName, "vorn-dante");
}

TEST_F(DanteLink, AQuietModuleIsAskedForItsState) {
    start({"--dante", "quiet"});
    EXPECT_TRUE(logged(log, "dante_waitInterfaceReady timeout"));
    EXPECT_TRUE(logged(log, "*** dante interface now ready ***"));
    EXPECT_TRUE(dante_isReady());
    EXPECT_STREQ(snapshot()->identity.friendlyName, "vorn-dante");
}

TEST_F(DanteLink, WaitingForASilentModuleEndsAfterAboutOneSecond) {
    start({"--dante", "quiet"}, 8, false);
    ASSERT_EQ(sim->control("dante fault silence"), "ok");
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(dante_waitInterfaceReady(), 4);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
    EXPECT_GE(ms.count(), 1000);
    EXPECT_LT(ms.count(), 1600);
    EXPECT_TRUE(logged(log, "dante_waitInterfaceReady timeout"));
    EXPECT_FALSE(dante_isReady());
}

TEST_F(DanteLink, FaultyAnswersAreRefusedAndTheNextFrameIsReceived) {
    start({}, 8, false);
    ASSERT_EQ(dante_waitInterfaceReady(), 0);
    struct Case {
        const char *fault;
        int exec;         // result of the wait
        uint32_t result;  // command result
        bool stored;      // the new counts were taken
        uint32_t dropped; // frames counted as dropped
    } cases[] = {
        {"garbage", 0, 0, true, 0},   {"status", 0, 1024, false, 0}, {"sequence", 4, 0, false, 0},
        {"drop", 4, 0, false, 0},     {"garble", 4, 0, false, 1},    {"channel", 4, 0, false, 1},
        {"oversize", 4, 0, false, 0},
    };
    uint16_t counts = 9;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.fault);
        const uint32_t droppedBefore = snapshot()->counters.framesDropped;
        ASSERT_EQ(sim->control("dante set counts " + std::to_string(counts) + " 64"), "ok");
        ASSERT_EQ(sim->control(std::string("dante fault ") + c.fault), "ok");
        ASSERT_EQ(dante_buildRequests(DANTE_REQ_CHANNEL_COUNTS), 0);
        EXPECT_EQ(dante_execCommand(), c.exec);
        EXPECT_EQ(dante_commandResult(), c.result);
        const auto s = snapshot();
        EXPECT_EQ(s->counts.rxCount == counts, c.stored);
        EXPECT_EQ(s->counters.framesDropped - droppedBefore, c.dropped);
        // The link goes on: the next answer is taken.
        ++counts;
        ASSERT_EQ(sim->control("dante set counts " + std::to_string(counts) + " 64"), "ok");
        ASSERT_EQ(dante_buildRequests(DANTE_REQ_CHANNEL_COUNTS), 0);
        ASSERT_EQ(dante_execCommand(), 0);
        EXPECT_EQ(dante_commandResult(), 0u);
        EXPECT_EQ(snapshot()->counts.rxCount, counts);
        ++counts;
    }
    EXPECT_TRUE(logged(log, "dante_execCommand timeout"));
}

TEST_F(DanteLink, RequestsWithBadParametersSendNothing) {
    // Model U: 32 channels each way.
    start({}, 32, false);
    ASSERT_EQ(dante_waitInterfaceReady(), 0);
    EXPECT_EQ(snapshot()->counts.rxCount, 32);
    const std::string before = sim->control("dante stats");
    dante_setChannelName(40, "Too far");
    ASSERT_EQ(dante_buildRequests(DANTE_REQ_RX_NAME), 0);
    EXPECT_TRUE(logged(log, " Invalid parameter"));
    EXPECT_EQ(dante_execCommand(), 4);
    dante_setChannelRange(5, 3);
    ASSERT_EQ(dante_buildRequests(DANTE_REQ_TX_CHANNELS), 0);
    EXPECT_EQ(dante_execCommand(), 4);
    EXPECT_EQ(sim->control("dante stats"), before);
}

TEST_F(DanteLink, UpdateNamesPushesTheDeviceNameAndEveryChannelName) {
    start({}, 16, false);
    ASSERT_EQ(dante_waitInterfaceReady(), 0);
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
