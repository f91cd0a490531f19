// Paging and input priorities against the real vorn-sim: the paging blocks
// and zone words land in the simulated SHARC, contacts and outputs go
// through the simulated I/O board, the threads' passes and ticks are
// stepped by hand.
#include "adau/adau1466.hpp"
#include "app/app_context.hpp"
#include "app/callbacks.hpp"
#include "app/io_board.hpp"
#include "app/live.hpp"
#include "app/paging.hpp"
#include "app/settings_state.hpp"
#include "audioports/aumain.hpp"
#include "boardtest/SimBoard.hpp"
#include "bsp/bsp_spi.hpp"
#include "devio/DeviceIo.hpp"
#include "properties/Defaults.hpp"
#include "properties/FieldWalk.hpp"
#include "properties/ModuleValueTypes.hpp"
#include "properties/SendData.hpp"
#include "properties/VornF.hpp"
#include "properties/set/SetPath.hpp"
#include "sharc/Mcdata.hpp"
#include "sharc/SharcCore.hpp"
#include "simtest/LogCapture.hpp"
#include "simtest/SimProcess.hpp"

#include "FakeHost.hpp"

#include <command/cmd_helpers.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

namespace {

// Sends paging requests straight to the state machine, steps the ticks and thread passes by hand
// and reads the outcome back from the simulator. One SimBoard serves the whole suite, so SetUp
// clears both the program's globals and the simulator's state before each test. request() builds
// the message, and a test usually changes its mode to walk one paging through requested, running,
// kept alive and stopped. Results come from pagingWord() and pagingBlocks() for the DSP, outputs()
// for the contacts and host.statuses() for the announcements.
constexpr uint32_t kLine1 = 0x44000000, kLine2 = 0x44000001;   // INPUT_LINE 0 and 1
constexpr uint32_t kStationA = 0x21000, kStationB = 0x1160401; // device types of two stations
// A zone remembers the address its request came through as well as the station, so a start sent
// through the other address is refused.
constexpr prop_address_t kRequestA = 0x20220000, kRequestB = 0x20220001;

// The application's host as far as paging needs it: the test host with the
// three paging entry points forwarded to the paging module and the send
// contexts prepared as the application prepares them.
class PagingHost : public FakeHost {
public:
    void initSendData(cmd_sendData_t *sd) override { prop_initSendData(sd); }
    uint32_t paging(uint8_t zone, prop_paging_t *out) override { return paging_getZone(zone, out); }
    uint32_t pagingStatus(uint8_t zone, prop_pagingStatus_t *out) override { return paging_getZoneStatus(zone, out); }
    uint32_t pagingRequest(prop_address_t address, prop_paging_t *request) override {
        return paging_handleRequest(address, request);
    }
    // The PAGING_STATUS records sent: (address, mode).
    std::vector<std::pair<uint32_t, uint8_t>> statuses() const {
        std::vector<std::pair<uint32_t, uint8_t>> out;
        for (const cmd_record_t &r : prop::testing::recordsOf(sent)) {
            if (r.code != eCmd_code_PAGING_STATUS)
                continue;
            // 0xFF is none of the four modes, so a value that was never filled in cannot pass for
            // a real one.
            uint8_t mode = 0xFF;
            uint16_t n = 0;
            cmd_listGetU8(r.paramList, r.paramListLen, 1, &mode, &n);
            out.push_back({r.address, mode});
        }
        return out;
    }
};

prop_paging_t request(uint8_t mode, std::vector<uint32_t> zones, uint8_t priority = 10, uint32_t owner = kStationA,
                      uint32_t source = kLine1, int16_t gain = -600) {
    prop_paging_t p{};
    p.mode = mode;
    p.source = source;
    p.priority = priority;
    p.gain = gain;
    for (uint32_t z : zones)
        p.zones[p.zonesCount++] = z;
    p.ownerType = owner;
    p.ownerIndex = 1;
    return p;
}

class PagingSim : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        board = std::make_unique<boardtest::SimBoard>(boardtest::SimBoardOptions{.adau = false});
        // Borrowed from board, which owns the simulator; the pointer is valid only until
        // TearDownTestSuite resets the board.
        sim = &board->sim();
        ASSERT_TRUE(board->ready()) << board->error();
    }
    static void TearDownTestSuite() {
        sim = nullptr;
        board.reset();
    }
    // The program side is reset first, then the simulator. The order matters in places: defaults
    // are filled before the state is initialised from them, and the board type is set on both
    // sides before the I/O board object is made.
    void SetUp() override {
        properties_fillDefaults(&properties_settingsStore);
        app_resetContext();
        ASSERT_EQ(settings_stateInit(), 0);
        prop_installCallbacks();
        prop_installLiveCallbacks();
        settings_state = eSettings_valid;
        prop_hwApply = true;
        App_Hdlr.app_running = true;
        paging_reset();
        ASSERT_EQ(sim->control("io fault none"), "ok");
        ASSERT_EQ(sim->control("io set type 1"), "ok");
        handler.hwBrdVersion.boardType = 1;
        App_Hdlr.ioBoardType = eApp_ioBoard_F;
        app_makeIoBoard(handler);
        // The simulated DSP keeps its words from one test to the next. A paging or slot flag left
        // at 1 would make the next test's first thread pass switch a contact.
        for (unsigned z = 0; z < 32; ++z) {
            ASSERT_EQ(sim->control("sharc-zone " + std::to_string(z) + " paging 0"), "ok 0");
            for (unsigned s = 0; s < 4; ++s)
                ASSERT_EQ(sim->control("sharc-zone " + std::to_string(z) + " active " + std::to_string(s) + " 0"),
                          "ok 0");
        }
        // Marked last, so that blocks written by earlier tests or by this set-up do not show up in
        // pagingBlocks().
        ASSERT_EQ(sim->control("sharc-log mark"), "ok");
    }
    // The callbacks and the application context are globals that outlive the fixture, so they are
    // put back before its handler and host members go away.
    void TearDown() override {
        prop_callbacks = prop_callbacks_t{};
        settings_state = 0;
        app_resetContext();
    }
    uint8_t mode(unsigned zone) const { return paging_zones[zone].paging.mode; }
    // The paging state word the ARM leaves in the zone's area (+56) after the block.
    long pagingWord(unsigned zone) {
        // The zone areas lie 60 apart from 5420; for zone 1 this reads 5420 + 60 + 56 = 5536.
        return std::stol(sim->value("sharc-word " + std::to_string(5420 + 60 * zone + 56)));
    }
    // The paging blocks (type 18) written since the mark: "channel stage gain source".
    std::vector<std::string> pagingBlocks() {
        std::vector<std::string> out;
        const std::string all = sim->value("sharc-log since 3 2");
        size_t at = all.find(' ');
        // at always stands on the space before the next entry, first the one after the leading
        // field, later the one after a semicolon. That is why the entry starts at at + 1 and the
        // step below is end + 1.
        while (at != std::string::npos && at < all.size()) {
            const size_t end = all.find("; ", at + 1);
            const std::string entry = all.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
            if (entry.rfind("18 ", 0) == 0)
                out.push_back(entry.substr(3));
            at = end == std::string::npos ? std::string::npos : end + 1;
        }
        return out;
    }
    // Makes a contact an output through the regular direction command, as the tests need before
    // they expect it to switch. An ASSERT in a helper leaves only the helper, so a failure here is
    // recorded but the calling test goes on.
    void setGpioOutput(unsigned channel) {
        cmd_sendData_t sd{};
        cmd_msgBegin(&sd, &properties_settingsStore);
        uint8_t one = 1;
        ASSERT_EQ(cmd_buildGpioDirection(uint32_t(eCmd_channelType_GPIO) << 24 | channel, &one,
                                         &properties_settingsStore, eCmd_accessLevel_internal, &sd),
                  0u);
        properties_sendDataEnd(&sd);
    }
    // One bit per contact: contact 9 is 1 << 9.
    unsigned outputs() { return unsigned(std::stoul(sim->value("io get output"))); }

    static std::unique_ptr<boardtest::SimBoard> board;
    static simtest::SimProcess *sim;
    DAIBRD_Handler_t handler{};
    PagingHost host;
};
std::unique_ptr<boardtest::SimBoard> PagingSim::board;
simtest::SimProcess *PagingSim::sim = nullptr;

TEST_F(PagingSim, RequestStartKeepAliveAndStopDriveTheDspAndTheStatus) {
    prop_paging_t r = request(ePaging_requested, {1, 2});
    ASSERT_EQ(paging_handleRequest(kRequestA, &r), 0u);
    EXPECT_EQ(mode(1), ePaging_requested);
    EXPECT_EQ(paging_zones[2].requestTicks, PAGING_REQUEST_TICKS);
    EXPECT_TRUE(pagingBlocks().empty()) << "a request alone does not touch the DSP";

    // Stored before the start, because the gain is worked out when the paging starts: -600 - 300 =
    // -900 for zone 2, while zone 1 keeps its default of -1000 and gets -1600.
    properties_settingsStore.zone[2].pagingVolume.level = -300;
    r.mode = ePaging_running;
    ASSERT_EQ(paging_handleRequest(kRequestA, &r), 0u);
    EXPECT_EQ(pagingWord(1), 1);
    EXPECT_EQ(pagingWord(2), 1);
    // Zone channel, gain (request + zone level), source channel.
    const auto started = pagingBlocks();
    ASSERT_EQ(started.size(), 2u);
    EXPECT_EQ(started[0], "2 1 -1600 93") << "the default zone level is -10 dB";
    EXPECT_EQ(started[1], "3 1 -900 93");
    EXPECT_EQ(paging_zones[1].keepAliveTicks, PAGING_START_TICKS);

    r.mode = ePaging_keptAlive;
    ASSERT_EQ(paging_handleRequest(kRequestA, &r), 0u);
    // A keep-alive replaces what is left of the longer start time with its own period.
    EXPECT_EQ(paging_zones[1].keepAliveTicks, PAGING_KEEPALIVE_TICKS);
    EXPECT_EQ(mode(2), ePaging_keptAlive);

    // A stop need not repeat the source: the zone's own one is switched off.
    prop_paging_t stop = request(ePaging_stopped, {1, 2}, 10, kStationA, 0, 0);
    ASSERT_EQ(paging_handleRequest(kRequestA, &stop), 0u);
    EXPECT_EQ(pagingWord(1), 0);
    EXPECT_EQ(pagingWord(2), 0);
    EXPECT_EQ(mode(1), ePaging_stopped);
    // The zone gives up its priority when stopped, but its status still names the last owner.
    EXPECT_EQ(paging_zones[1].paging.priority, PAGING_IDLE_PRIORITY);
    EXPECT_EQ(paging_zones[1].status.ownerIndex, 1);

    const auto statuses = host.statuses();
    // Four requests for two zones each, with the zones in listed order. The modes are 2 for
    // requested, 1 for running, 3 for kept alive and 0 for stopped.
    const std::vector<std::pair<uint32_t, uint8_t>> expected = {{1, 2}, {2, 2}, {1, 1}, {2, 1},
                                                                {1, 3}, {2, 3}, {1, 0}, {2, 0}};
    EXPECT_EQ(statuses, expected) << "each change is announced at the zone number";
}

TEST_F(PagingSim, PriorityAndOwnershipDecide) {
    prop_paging_t a = request(ePaging_requested, {4});
    ASSERT_EQ(paging_handleRequest(kRequestA, &a), 0u);
    struct Row {
        const char *name;
        prop_paging_t req;
        prop_address_t address;
        uint32_t result;
    };
    // No row may change zone 4, so each starts from station A's request and the rows do not depend
    // on one another. Two rows list zone 4 beside a zone that spoils the request: the whole
    // request is refused. With priority 1 the row with zone 32 would otherwise have taken zone 4.
    const Row refused[] = {
        {"equal priority does not pre-empt", request(ePaging_requested, {4}, 10, kStationB, kLine2), kRequestB, 128},
        {"start by another station", request(ePaging_running, {4}, 10, kStationB), kRequestA, 128},
        {"start through another request address", request(ePaging_running, {4}), kRequestB, 128},
        {"start of zones never requested", request(ePaging_running, {4, 5}), kRequestA, 128},
        {"keep-alive of a paging not running", request(ePaging_keptAlive, {4}), kRequestA, 1024},
        {"stop by another station", request(ePaging_stopped, {4}, 10, kStationB), kRequestB, 128},
        {"zone above 31", request(ePaging_requested, {4, 32}, 1, kStationB, kLine2), kRequestB, 0x8000},
        {"unsupported mode", request(5, {4}, 1), kRequestA, 2},
    };
    simtest::LogCapture log;
    for (const Row &r : refused) {
        SCOPED_TRACE(r.name);
        // The handler takes a pointer it may write through, so it gets a copy and the table stays
        // const.
        prop_paging_t req = r.req;
        EXPECT_EQ(paging_handleRequest(r.address, &req), r.result);
        EXPECT_EQ(mode(4), ePaging_requested);
        EXPECT_EQ(paging_zones[4].paging.ownerType, kStationA);
    }
    EXPECT_EQ(log.count("received unsupported paging state 5"), 1u);
    EXPECT_TRUE(pagingBlocks().empty());

    // 9 against 10 is enough to take the zone; the equal priority in the first row was not.
    prop_paging_t higher = request(ePaging_requested, {4}, 9, kStationB, kLine2);
    ASSERT_EQ(paging_handleRequest(kRequestB, &higher), 0u);
    EXPECT_EQ(paging_zones[4].paging.ownerType, kStationB);
    EXPECT_EQ(paging_zones[4].ownerAddress, kRequestB);
}

TEST_F(PagingSim, PreemptedPagingIsSwitchedOffWhoeverAskedForIt) {
    prop_paging_t a = request(ePaging_requested, {6, 7});
    ASSERT_EQ(paging_handleRequest(kRequestA, &a), 0u);
    a.mode = ePaging_running;
    ASSERT_EQ(paging_handleRequest(kRequestA, &a), 0u);
    ASSERT_EQ(pagingWord(6), 1);
    // Drops the blocks of the start from the count, so that only what the takeover writes is
    // compared below.
    ASSERT_EQ(sim->control("sharc-log mark"), "ok");

    // Another station, through another address, with a higher priority.
    prop_paging_t b = request(ePaging_requested, {7}, 5, kStationB, kLine2, -1200);
    ASSERT_EQ(paging_handleRequest(kRequestB, &b), 0u);
    EXPECT_EQ(pagingWord(7), 0) << "the old paging no longer sounds";
    // -600 - 1000 = -1600 with source 93 are station A's values; station B's gain would have given
    // -2200.
    ASSERT_EQ(pagingBlocks(), std::vector<std::string>{"8 1 -1600 93"}) << "switched off with its own source and gain";
    EXPECT_EQ(mode(7), ePaging_requested);
    // The old countdown is cleared too, so it cannot run out against the new request.
    EXPECT_EQ(paging_zones[7].keepAliveTicks, 0u);
    EXPECT_EQ(pagingWord(6), 1) << "zones not asked for keep sounding";
    EXPECT_EQ(mode(6), ePaging_running);
}

TEST_F(PagingSim, UnattendedRequestsAndPagingsFallBack) {
    prop_paging_t a = request(ePaging_requested, {10});
    ASSERT_EQ(paging_handleRequest(kRequestA, &a), 0u);
    // Runs one tick short of the limit, 19 of 20, so the single tick below is the one that expires
    // the request.
    for (uint32_t t = 1; t < PAGING_REQUEST_TICKS; ++t)
        paging_tick();
    EXPECT_EQ(mode(10), ePaging_requested);
    simtest::LogCapture log;
    paging_tick();
    EXPECT_EQ(mode(10), ePaging_stopped);
    EXPECT_EQ(log.count("Timeout paging req zone 10"), 1u);
    EXPECT_TRUE(pagingBlocks().empty());
    // 20 ticks of 11 passes of 10 ms: about 2.2 s.
    EXPECT_EQ(PAGING_REQUEST_TICKS * PAGING_PASSES_PER_TICK * 10, 2200u);

    // Started: 170 ticks without keep-alive; kept alive every 45 ticks (5 s), it runs on.
    prop_paging_t b = request(ePaging_requested, {11, 12});
    ASSERT_EQ(paging_handleRequest(kRequestA, &b), 0u);
    b.mode = ePaging_running;
    ASSERT_EQ(paging_handleRequest(kRequestA, &b), 0u);
    // Lists zone 12 only, although 11 and 12 were started together: each zone has its own
    // countdown, and 11 is left to run out.
    prop_paging_t keep = request(ePaging_keptAlive, {12});
    for (uint32_t t = 1; t <= 400; ++t) {
        if (t % 45 == 0) {
            ASSERT_EQ(paging_handleRequest(kRequestA, &keep), 0u);
        }
        paging_tick();
        // After 169 ticks zone 11 still sounds; the 170th switches it off, long before the loop
        // ends at 400.
        if (t == PAGING_START_TICKS - 1) {
            EXPECT_EQ(pagingWord(11), 1);
        }
    }
    EXPECT_EQ(mode(11), ePaging_stopped);
    EXPECT_EQ(pagingWord(11), 0);
    EXPECT_EQ(log.count("Timeout paging keep alive zone 11"), 1u);
    EXPECT_EQ(mode(12), ePaging_keptAlive);
    EXPECT_EQ(pagingWord(12), 1);
}

TEST_F(PagingSim, ThePagingSetRequestReachesTheModuleAndItsLimits) {
    // Zones as whole-channel addresses; the low byte counts.
    prop_paging_t p = request(ePaging_requested, {0x20000003});
    cmd_record_t record{};
    cmd_recordInit(&record, kRequestA, eCmd_code_PAGING);
    // Encodes the structure into a record, so the request passes through the same decoding as one
    // from the network.
    ASSERT_EQ(properties_writeValue(&record, properties_pagingType, &p), 0u);
    cmd_sendData_t sd{};
    cmd_msgBegin(&sd, &properties_settingsStore);
    EXPECT_EQ(properties_handleSetRequest(&record, &properties_settingsStore, 0, 40, &sd), 0u);
    properties_sendDataEnd(&sd);
    EXPECT_EQ(mode(3), ePaging_requested);
    EXPECT_EQ(paging_zones[3].ownerAddress, kRequestA);
    prop_pagingStatus_t status{};
    ASSERT_EQ(host.pagingStatus(3, &status), 0u);
    EXPECT_EQ(status.mode, ePaging_requested);
    // Zones run from 0 to 31. Reading the status of zone 32 returns 1, whereas a request that
    // lists it returns 0x8000.
    EXPECT_EQ(host.pagingStatus(32, &status), 1u);
}

// ---- contacts: "Paging" and "Prio" ----

TEST_F(PagingSim, PagingActiveWordDrivesThePagingVolumeContact) {
    setGpioOutput(9);
    properties_settingsStore.zone[5].pagingVolume.trigger = uint32_t(eCmd_channelType_GPIO) << 24 | 9;
    // The same state object has to go into every pass, since it carries what the previous pass
    // saw.
    paging_threadState_t state;
    // The first pass sees the zone idle and must leave the contact off.
    paging_threadPass(&state);
    EXPECT_EQ(outputs() & (1u << 9), 0u);
    ASSERT_EQ(sim->control("sharc-zone 5 paging 1"), "ok 1");
    paging_threadPass(&state);
    EXPECT_EQ(outputs() & (1u << 9), 1u << 9);
    EXPECT_EQ(properties_settingsStore.gpio[9].gpoEnable, 1);

    // A new contact while the zone pages: the old one goes off, the new one on.
    setGpioOutput(10);
    // Copied from the stored settings so that only the contact differs between old and new.
    prop_pagingVolume_t moved = properties_settingsStore.zone[5].pagingVolume;
    moved.trigger = uint32_t(eCmd_channelType_GPIO) << 24 | 10;
    EXPECT_EQ(prop_setPagingZoneSettings(0x20220005, &properties_settingsStore.zone[5].pagingVolume, &moved), 0u);
    // The mask covers contacts 9 and 10. No thread pass has run since the change, so the setter
    // itself moved the signal.
    EXPECT_EQ(outputs() & (3u << 9), 1u << 10);

    ASSERT_EQ(sim->control("sharc-zone 5 paging 0"), "ok 0");
    paging_threadPass(&state);
    EXPECT_EQ(outputs() & (3u << 9), 0u);
}

TEST_F(PagingSim, PrioMirrorsSlotFlagsAndFeedsContacts) {
    setGpioOutput(2);
    // Slot 1 of zone 8 signals on contact 2 and is triggered by contact 3. Slot 2 of zone 9 shares
    // that trigger but is disabled, so one closed contact tests both cases.
    prop_priority_t &slot1 = properties_settingsStore.zone[8].priority[1];
    slot1.output = uint32_t(eCmd_channelType_GPIO) << 24 | 2;
    slot1.trigger = uint32_t(eCmd_channelType_GPIO) << 24 | 3;
    slot1.enabled = 1;
    prop_priority_t &slot2 = properties_settingsStore.zone[9].priority[2];
    slot2.trigger = uint32_t(eCmd_channelType_GPIO) << 24 | 3;
    slot2.enabled = 0;
    prio_threadState_t state;
    prio_threadPass(&state);

    ASSERT_EQ(sim->control("sharc-zone 8 active 1 1"), "ok 1");
    prio_threadPass(&state);
    EXPECT_EQ(outputs() & (1u << 2), 1u << 2);
    EXPECT_EQ(prio_zoneSlotActive[8][1].load(), 1);

    // Contact 3 closed on the I/O board.
    ASSERT_EQ(sim->control("io set inputs " + std::to_string(1u << 3)), "ok");
    // Stands in for the board's interrupt: the new input only reaches the stored gpiValue here,
    // and the pass below works from that value.
    app_ioBoard()->doInterrupt(0, 0);
    ASSERT_EQ(properties_settingsStore.gpio[3].gpiValue.state, 1);
    prio_threadPass(&state);
    // Without a value at the end the command reads the trigger word instead of setting it.
    EXPECT_EQ(sim->control("sharc-zone 8 trigger 1"), "ok 1");
    EXPECT_EQ(sim->control("sharc-zone 9 trigger 2"), "ok 0") << "a disabled slot is not triggered";

    ASSERT_EQ(sim->control("io set inputs 0"), "ok");
    app_ioBoard()->doInterrupt(0, 0);
    // The trigger follows the contact in both directions; opening it takes the word back to 0.
    prio_threadPass(&state);
    EXPECT_EQ(sim->control("sharc-zone 8 trigger 1"), "ok 0");

    // The slot's active flag, not the trigger, drives contact 2, so the contact goes off only once
    // this flag is cleared.
    ASSERT_EQ(sim->control("sharc-zone 8 active 1 0"), "ok 0");
    prio_threadPass(&state);
    EXPECT_EQ(outputs() & (1u << 2), 0u);
    EXPECT_EQ(prio_zoneSlotActive[8][1].load(), 0);
}

} // namespace
