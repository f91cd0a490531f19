// The running service's logic with stepped clocks: the event timer (firing
// after the reference second, the time-valid gate, daylight-saving changes,
// the save countdown, no trigger lost around a save, the daily recompute or
// a month's end, the expiry of unanswered commands), the contact
// request loop, and the restore of damaged settings files.

#include "eventhandler/Service.hpp"
#include "RecordBuilder.hpp"

#include <command/cmd_helpers.hpp>
#include <gtest/gtest.h>
#include <utilities/ThreadUtils.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <vector>

namespace evt {
namespace {

using testing::Rec;
namespace fs = std::filesystem;

struct StepClock : WallClockInterface {
    time_t t = 0;
    time_t now() override { return t; }
};

struct RecordingOutbox : OutboxInterface {
    std::vector<std::vector<uint8_t>> sent;
    uint32_t send(const uint8_t *m, uint32_t len, const ipc_msg_t *) override {
        sent.emplace_back(m, m + len);
        return 0;
    }
    void setAddress(uint32_t, uint16_t) override {}
};

struct RecordingSender : CommandSenderInterface {
    std::vector<std::vector<uint8_t>> sent;
    uint32_t send(const uint8_t *m, uint32_t len) override {
        sent.emplace_back(m, m + len);
        return 0;
    }
};

uint64_t g_mono = 0;
uint64_t steppedMono() {
    return g_mono;
}

class ServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        char dir[] = "/tmp/evt-unit-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        folder = dir;
        setZone("UTC");
        thrd_setMonotonicSource(steppedMono);
        handler = std::make_unique<EventHandler>(clock, outbox, commands, folder.string());
    }
    void TearDown() override {
        thrd_setMonotonicSource(nullptr);
        fs::remove_all(folder);
        setZone("UTC");
    }
    static void setZone(const char *tz) {
        setenv("TZ", tz, 1);
        tzset();
    }

    uint32_t set(const Rec &r, bool clamp = false) {
        cmd_record_t copy = *r;
        auto sd = std::make_unique<cmd_sendData_t>();
        sd->updData.cfg.withUpdate = true;
        cmd_updateBegin(sd.get(), 0x1021300, 1);
        const uint32_t result = handler->handleSet(&copy, clamp, 40, sd.get());
        handler->endUpdate(sd.get());
        return result;
    }

    // One event on device VORN_F>1 switching GPO 3 on, by the given times of
    // day or by a rising edge of input 3.
    void program(const std::vector<uint32_t> &times, bool contact = false) {
        ASSERT_EQ(set(Rec(kRootAddress, eCmd_code_EVENT_HANDLER)
                          .refs(1, {{kNewAddress, eCmd_code_BUNDLED_EXTERNAL_DEVICE}})
                          .refs(2, {{kNewAddress, eCmd_code_EVENT_DEFINITION}})),
                  0u);
        ASSERT_EQ(set(Rec(kExternalDeviceBase, eCmd_code_BUNDLED_EXTERNAL_DEVICE).u32(9, 0x1160401).u16(10, 1)), 0u);
        Rec ev(eventAddress(0), eCmd_code_EVENT_DEFINITION);
        ev.u32(5, 1);
        if (contact) {
            ev.refs(9, {{kNewAddress, eCmd_code_TRIGGER_CONTACT}}).u8(10, 1);
        } else {
            ev.refs(7, {{kNewAddress, eCmd_code_ADD_RULESET}});
        }
        ASSERT_EQ(set(ev), 0u);
        if (contact) {
            ASSERT_EQ(set(Rec(kContactBase, eCmd_code_TRIGGER_CONTACT).u32(1, 0x06960003).u8(2, 0).u32(3, 1)), 0u);
        } else {
            ASSERT_EQ(set(Rec(kAddRulesetBase, eCmd_code_ADD_RULESET).array<uint32_t>(10, times)), 0u);
        }
        ASSERT_EQ(set(Rec(kActionBase, eCmd_code_ACTION).refs(3, {{kNewAddress, eCmd_code_COMMAND_ORVEX}})), 0u);
        ASSERT_EQ(set(Rec(kCommandBase, eCmd_code_COMMAND_ORVEX)
                          .u32(1, 1)
                          .u16(2, eCmd_code_GPO_ENABLE)
                          .u32(3, 0x06970003)
                          .refs(6, {{kNewAddress, eCmd_code_BUNDLED_LIMITS_BOOLEAN}})
                          .u8(7, 11)),
                  0u);
    }

    // Starts the timer at t and runs it to `until`, one 100 ms round at a
    // time, ten rounds per second.
    void start(time_t t) {
        clock.t = t;
        handler->timerStart();
    }
    void runTo(time_t until) {
        while (clock.t < until) {
            for (int i = 0; i < 10; ++i) {
                handler->timerTick();
            }
            ++clock.t;
        }
    }
    // Seconds (wall clock) at which a command went out.
    std::vector<time_t> firedAt(time_t from, time_t until) {
        std::vector<time_t> out;
        while (clock.t < until && clock.t >= from) {
            const size_t before = commands.sent.size();
            for (int i = 0; i < 10; ++i) {
                handler->timerTick();
            }
            if (commands.sent.size() > before) {
                out.push_back(clock.t);
            }
            ++clock.t;
        }
        return out;
    }
    void timeStatus(uint8_t valid) {
        const Rec r = Rec(0x01000000, eCmd_code_TIME).u32(1, 0).u8(2, 1).u8(3, valid);
        cmd_msg_t header{};
        header.srcType = 0x1160401;
        header.srcIndex = 1;
        auto sd = std::make_unique<cmd_sendData_t>();
        handler->onReport(header, eCmd_msgKind_SET_UPD, *r, *sd);
    }

    fs::path folder;
    StepClock clock;
    RecordingOutbox outbox;
    RecordingSender commands;
    std::unique_ptr<EventHandler> handler;
};

constexpr time_t kDay0 = 1741219200; // 2025-03-06 00:00:00 UTC

TEST_F(ServiceTest, ATriggerFiresAfterItsSecondOnlyWhileTimeIsValid) {
    program({8 * 3600});
    timeStatus(1);
    start(kDay0 + 8 * 3600 - 5);
    // 08:00:00 fires in the round that processes 08:00:02.
    EXPECT_EQ(firedAt(clock.t, kDay0 + 8 * 3600 + 10), std::vector<time_t>{kDay0 + 8 * 3600 + 2});

    // Without valid time the trigger is consumed: nothing goes out, the
    // next day's trigger is already scheduled.
    timeStatus(0);
    clock.t = kDay0 + 86400 + 8 * 3600 - 3; // the day mark recomputes
    EXPECT_TRUE(firedAt(clock.t, kDay0 + 86400 + 8 * 3600 + 5).empty());
    EXPECT_EQ(handler->triggerTime(0), uint32_t(kDay0 + 2 * 86400 + 8 * 3600));
}

// The wall clock past the last second of a signed 32-bit count (19 January
// 2038) is read as itself; the rules refuse the year, as any past 2037, so a
// daily trigger that fires before that fires nothing then. The zone is a
// POSIX rule and the seconds are worked out apart from the code.
TEST_F(ServiceTest, ALocalTimeAfterJanuary2038IsReadAsItselfAndTheRulesRefuseIt) {
    setZone("CET-1CEST,M3.5.0,M10.5.0/3");
    clock.t = 2224756800; // 2040-07-01 12:00:00 UTC
    const int64_t local = handler->localSeconds();
    EXPECT_EQ(local, 2224764000); // 14:00:00 CEST
    const cal::Date d = cal::toDate(local);
    EXPECT_EQ(d.year, 2040);
    EXPECT_EQ(d.month, 7);
    EXPECT_EQ(d.day, 1);
    EXPECT_EQ(d.hour, 14);
    EXPECT_FALSE(cal::valid(local));
    EXPECT_EQ(cal::startOfYear(2040), cal::kInvalid);

    program({14 * 3600 + 10});
    timeStatus(1);
    start(clock.t);
    EXPECT_TRUE(firedAt(clock.t, clock.t + 20).empty());
}

TEST_F(ServiceTest, ClockChangesRecomputeFromTheNewLocalTime) {
    setZone("Europe/Berlin");
    handler->setNtpOption(2);
    timeStatus(0); // forced valid
    // 2025-03-30: 02:00 local does not exist. A rule at 02:30 does not
    // fire that day, 03:00:05 does.
    program({2 * 3600 + 1800, 3 * 3600 + 5});
    const time_t springBefore = 1743296390; // 00:59:50 UTC = 01:59:50 CET
    start(springBefore);
    const std::vector<time_t> spring = firedAt(clock.t, springBefore + 60);
    ASSERT_EQ(spring.size(), 1u);
    EXPECT_EQ(spring[0], time_t(1743296407)); // 03:00:07 CEST, processing after 03:00:05

    // 2025-10-26: 02:00 to 03:00 local comes twice; a rule at 02:30 fires twice.
    ServiceTest::TearDown();
    ServiceTest::SetUp();
    setZone("Europe/Berlin");
    handler->setNtpOption(2);
    timeStatus(0);
    program({2 * 3600 + 1800});
    const time_t autumn = 1761438600 - 60; // 00:29:00 UTC = 02:29:00 CEST
    start(autumn);
    const std::vector<time_t> fired = firedAt(clock.t, autumn + 3600 + 180);
    EXPECT_EQ(fired.size(), 2u) << (fired.empty() ? 0 : fired[0]) << " " << (fired.size() > 1 ? fired[1] : 0);
}

TEST_F(ServiceTest, ANewRuleWaitsForTheSaveAndThreeChangesGiveOneSave) {
    start(kDay0 + 10 * 3600 - 10);
    runTo(kDay0 + 10 * 3600);
    handler->setNtpOption(2);
    timeStatus(0);
    program({10 * 3600 + 5}); // set at 10:00:00 for 10:00:05
    std::vector<time_t> fired = firedAt(clock.t, kDay0 + 10 * 3600 + 20);
    EXPECT_TRUE(fired.empty());
    const fs::path sav = folder / "eventhandler.sav";
    ASSERT_TRUE(fs::exists(sav));

    // Three changes a second apart: one save, nine processed seconds after the last.
    fs::remove(sav);
    for (const char *name : {"A", "B", "C"}) {
        Rec r(0, eCmd_code_NAME);
        r.text(1, name);
        ASSERT_EQ(set(r), 0u);
        runTo(clock.t + 1);
        EXPECT_FALSE(fs::exists(sav));
    }
    runTo(clock.t + 8);
    EXPECT_FALSE(fs::exists(sav));
    // The countdown has taken the dirty flag: a stop now must still save.
    EXPECT_TRUE(handler->unsaved());
    runTo(clock.t + 2);
    EXPECT_TRUE(fs::exists(sav));
    EXPECT_FALSE(handler->unsaved());
}

// A save makes the timer compute its table again. Whatever second the save
// ends in, a trigger that falls due around it fires once, a few seconds
// late at most, and its next time is the next day's.
TEST_F(ServiceTest, TriggersDueAroundASaveFireOnceWhateverSecondTheSaveEndsIn) {
    struct Case {
        int saveLasts;               // seconds the clock moves on during the save
        std::vector<int> dueFromEnd; // the event's times, from the second the save ends in
    };
    const Case cases[] = {
        {0, {-1}},    {0, {0}}, {0, {1}}, // the save ends in the second it started in
        {1, {-1}},    {1, {0}}, {1, {1}}, // it ends in the next second
        {2, {-1}},    {2, {0}}, {2, {1}}, // it outlasts a whole second
        {5, {-1}},    {5, {0}}, {5, {1}}, // it holds the timer up for seconds
        {0, {-1, 0}},                     // two times of one event due in the same round
    };
    const time_t change = kDay0 + 12 * 3600; // NAME changes at 12:00:00
    const time_t saved = change + 10;        // the countdown saves it in the tenth second after
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "save lasts " << c.saveLasts << " s, first due at end " << c.dueFromEnd.front());
        ServiceTest::TearDown();
        ServiceTest::SetUp();
        commands.sent.clear();
        std::vector<uint32_t> times;
        for (int due : c.dueFromEnd) {
            times.push_back(uint32_t(saved + c.saveLasts + due - kDay0));
        }
        const time_t first = kDay0 + times.front();
        handler->setNtpOption(2);
        timeStatus(0);
        program(times);
        start(change - 30);
        runTo(change); // the schedule is saved and in the table
        ASSERT_EQ(handler->triggerTime(0), uint32_t(first));

        const fs::path sav = folder / "eventhandler.sav";
        fs::remove(sav);
        Rec name(0, eCmd_code_NAME);
        name.text(1, "Hall");
        ASSERT_EQ(set(name), 0u);
        // Round by round up to the one that saves.
        for (int round = 0; !fs::exists(sav); ++round) {
            ASSERT_LT(clock.t, change + 20);
            handler->timerTick();
            if (round % 10 == 9 && !fs::exists(sav)) {
                ++clock.t;
            }
        }
        ASSERT_EQ(clock.t, saved);
        EXPECT_TRUE(commands.sent.empty());
        clock.t += c.saveLasts;
        g_mono += uint64_t(c.saveLasts) * 1000;

        const std::vector<time_t> fired = firedAt(clock.t, first + 20);
        EXPECT_EQ(commands.sent.size(), times.size());
        if (!fired.empty()) {
            EXPECT_GT(fired.front(), first);
            EXPECT_LE(fired.back(), kDay0 + time_t(times.back()) + 4);
        }
        EXPECT_EQ(handler->triggerTime(0), uint32_t(first + 86400));
    }
}

// The table is computed again once a day; that round, too, passes over no
// time that fell due just before it.
TEST_F(ServiceTest, TheDailyRecomputeLosesNoTrigger) {
    const time_t started = kDay0 + 6 * 3600;
    for (int due : {-1, 0, 1, 2}) {
        SCOPED_TRACE(::testing::Message() << "due " << due << " s after the day mark");
        ServiceTest::TearDown();
        ServiceTest::SetUp();
        commands.sent.clear();
        handler->setNtpOption(2);
        timeStatus(0);
        const time_t at = started + 86400 + due;
        program({uint32_t(at - kDay0 - 86400)});
        start(started);
        // One round a second up to shortly before the day mark.
        while (clock.t < at - 10) {
            handler->timerTick();
            ++clock.t;
        }
        const size_t before = commands.sent.size();
        const std::vector<time_t> fired = firedAt(clock.t, at + 20);
        EXPECT_EQ(commands.sent.size() - before, 1u);
        EXPECT_EQ(fired.size(), 1u);
        if (!fired.empty()) {
            EXPECT_GT(fired[0], at);
            EXPECT_LE(fired[0], at + 4);
        }
        EXPECT_EQ(handler->triggerTime(0), uint32_t(at + 86400));
    }
}

// Midnight at the end of a month is one second like any other: a trigger
// in its last second fires, whatever the month's length.
TEST_F(ServiceTest, AMonthsLastSecondFiresWhateverTheMonthsLength) {
    const time_t midnights[] = {
        1746057600, // 2025-05-01, after April's 30 days
        1740787200, // 2025-03-01, after February's 28
        1709251200, // 2024-03-01, after February's 29
        1738368000, // 2025-02-01, after January's 31
        1767225600, // 2026-01-01, after December
    };
    for (time_t midnight : midnights) {
        SCOPED_TRACE(::testing::Message() << "midnight " << midnight);
        ServiceTest::TearDown();
        ServiceTest::SetUp();
        commands.sent.clear();
        handler->setNtpOption(2);
        timeStatus(0);
        program({86399}); // 23:59:59
        start(midnight - 20);
        const std::vector<time_t> fired = firedAt(clock.t, midnight + 10);
        EXPECT_EQ(fired.size(), 1u);
        if (!fired.empty()) {
            EXPECT_GT(fired[0], midnight - 1);
            EXPECT_LE(fired[0], midnight + 3);
        }
        EXPECT_EQ(handler->triggerTime(0), uint32_t(midnight - 1 + 86400));
    }
}

TEST_F(ServiceTest, UnansweredCommandsExpireAfterThreeSecondsWhereverTheySit) {
    for (uint32_t i = 0; i < 3; ++i) {
        ASSERT_TRUE(handler->pending().add(0x100 + i, eCmd_code_GPO_ENABLE, 1));
    }
    // Clearing the first slot leaves the others above the count.
    ASSERT_EQ(handler->pending().remove(0x100, eCmd_code_GPO_ENABLE, 1), 0u);
    start(kDay0);
    for (int i = 0; i < 29; ++i) {
        handler->timerTick();
    }
    EXPECT_EQ(handler->pending().count(), 2);
    handler->timerTick();
    EXPECT_EQ(handler->pending().count(), 0);
    EXPECT_FALSE(handler->pending().entry(2).active);
}

TEST_F(ServiceTest, InputRequestsAreRepeatedEveryThreeSecondsThenGivenUp) {
    program({}, true);
    start(kDay0);
    g_mono = 1000;
    handler->contactStep(); // initialise
    handler->contactStep(); // request
    ASSERT_EQ(commands.sent.size(), 1u);
    EXPECT_EQ(handler->contactState(), 2);
    for (int round = 1; round <= 21; ++round) {
        g_mono += 2990;
        handler->contactStep();
        EXPECT_EQ(commands.sent.size(), size_t(round)) << round;
        g_mono += 10;
        handler->contactStep();
        EXPECT_EQ(commands.sent.size(), size_t(round + 1)) << round;
    }
    EXPECT_EQ(handler->pending().count(), 21);
    g_mono += 3000;
    handler->contactStep();
    EXPECT_EQ(handler->contactState(), 3);
    EXPECT_EQ(commands.sent.size(), 22u);
}

TEST_F(ServiceTest, ContactEdgesFireByFlank) {
    program({}, true);
    start(kDay0);
    handler->contactStep();
    handler->contactStep();
    auto report = [&](uint32_t input, int value) {
        Rec r(0x06960000 | input, eCmd_code_GPI_VALUE);
        if (value >= 0) {
            r.u8(1, uint8_t(value)).u32(2, 0);
        }
        handler->inputReport(*r);
    };
    report(3, 1); // the initial answer fires nothing
    EXPECT_EQ(commands.sent.size(), 1u);
    report(3, 0);
    EXPECT_EQ(commands.sent.size(), 1u);
    report(3, 1);
    EXPECT_EQ(commands.sent.size(), 2u);
    report(24, 0); // no such input
    report(3, -1); // no parameters
    EXPECT_EQ(handler->input(3).value, 1);
    // Flank 2 fires both ways.
    ASSERT_EQ(set(Rec(kContactBase, eCmd_code_TRIGGER_CONTACT).u8(2, 2)), 0u);
    report(3, 0);
    report(3, 1);
    EXPECT_EQ(commands.sent.size(), 4u);

    // A second event on the same input: both fire on its edge.
    ASSERT_EQ(
        set(Rec(kRootAddress, eCmd_code_EVENT_HANDLER)
                .refs(2, {{eventAddress(0), eCmd_code_EVENT_DEFINITION}, {kNewAddress, eCmd_code_EVENT_DEFINITION}})),
        0u);
    ASSERT_EQ(set(Rec(eventAddress(1), eCmd_code_EVENT_DEFINITION)
                      .u32(5, 1)
                      .refs(9, {{kNewAddress, eCmd_code_TRIGGER_CONTACT}})
                      .u8(10, 1)),
              0u);
    ASSERT_EQ(set(Rec(subAddress(kContactBase, 0, 1), eCmd_code_TRIGGER_CONTACT).u32(1, 0x06960003).u32(3, 1)), 0u);
    ASSERT_EQ(
        set(Rec(subAddress(kActionBase, 0, 1), eCmd_code_ACTION).refs(3, {{kNewAddress, eCmd_code_COMMAND_ORVEX}})),
        0u);
    ASSERT_EQ(set(Rec(commandAddress(0, 0, 1), eCmd_code_COMMAND_ORVEX)
                      .u32(1, 1)
                      .u16(2, eCmd_code_GPO_ENABLE)
                      .u32(3, 0x06970004)
                      .refs(6, {{kNewAddress, eCmd_code_BUNDLED_LIMITS_BOOLEAN}})
                      .u8(7, 11)),
              0u);
    report(3, 0); // the first event's any-change contact
    EXPECT_EQ(commands.sent.size(), 5u);
    report(3, 1); // both
    EXPECT_EQ(commands.sent.size(), 7u);
}

// Messages from outside that the service cannot use: the answer the protocol
// gives them, if any, and nothing else changes.
TEST_F(ServiceTest, BadMessagesChangeNothing) {
    program({8 * 3600});
    const std::string image = handler->settingsImage();
    auto message = [](uint8_t kind, const std::vector<Rec> &records, uint32_t srcType = 0x1160401) {
        auto msg = std::make_unique<cmd_msg_t>();
        msg->dstType = 0x1021300;
        msg->dstIndex = 1;
        msg->srcType = srcType;
        msg->srcIndex = 1;
        msg->accessLevel = 40;
        msg->flags = cmd_msgFlags(kind, 7);
        for (const Rec &r : records) {
            EXPECT_EQ(cmd_msgAppendRecord(msg.get(), &*r, 0), 0u);
        }
        std::vector<uint8_t> wire(eCmd_msgMax);
        uint32_t len = uint32_t(wire.size());
        EXPECT_EQ(cmd_msgSerialise(msg.get(), wire.data(), &len), 0u);
        wire.resize(len);
        return wire;
    };
    const Rec rename = Rec(0, eCmd_code_NAME).text(1, "Changed");
    std::vector<uint8_t> lying = message(eCmd_msgKind_SET_REQ, {rename});
    lying[eCmd_msgOffset_max + 7] = 0xF0; // the record claims more than the message holds
    struct Case {
        const char *what;
        std::vector<uint8_t> wire;
        std::vector<uint8_t> kindsSent; // message kinds of the answers
    };
    const Case cases[] = {
        {"shorter than a header", std::vector<uint8_t>(10, 0x40), {}},
        {"a record longer than the message", lying, {}},
        {"an answer nobody asked for", message(eCmd_msgKind_SET_ACK, {rename}), {}},
        {"a time status that does not decode",
         message(eCmd_msgKind_SET_UPD, {Rec(0x01000000, eCmd_code_TIME).raw(1, {1, 2, 3}).u8(2, 1).u8(3, 1)}),
         {}},
        {"an input report for input 24",
         message(eCmd_msgKind_SET_UPD, {Rec(0x06960018, eCmd_code_GPI_VALUE).u8(1, 1)}),
         {}},
        {"an event list of an unknown event",
         message(eCmd_msgKind_GET_REQ, {Rec(0, eCmd_code_EVENT_LIST).u32(1, 0x4711).u32(2, 1).u16(3, 2)}),
         {eCmd_msgKind_GET_RSP}},
        {"an event list that cannot be read",
         message(eCmd_msgKind_GET_REQ, {Rec(0, eCmd_code_EVENT_LIST).raw(1, {1, 2, 3})}),
         {eCmd_msgKind_GET_NAK}},
    };
    for (const Case &c : cases) {
        outbox.sent.clear();
        handler->onMessage(1, c.wire.data(), uint32_t(c.wire.size()), nullptr);
        std::vector<uint8_t> kinds;
        for (const std::vector<uint8_t> &m : outbox.sent) {
            kinds.push_back(m.size() >= eCmd_msgOffset_max ? cmd_msgKind(uint16_t(m[14] << 8 | m[15])) : 0xFF);
        }
        EXPECT_EQ(kinds, c.kindsSent) << c.what;
        EXPECT_EQ(handler->settingsImage(), image) << c.what;
        EXPECT_FALSE(handler->timeValid()) << c.what;
        EXPECT_EQ(handler->input(0).state, 0) << c.what;
    }
}

// The EVENT_HANDLER records of a run of messages, applied in order to an
// empty store: the number of event references they rebuild.
uint16_t rebuiltEvents(const std::vector<std::vector<uint8_t>> &messages, uint8_t kind) {
    auto store = std::make_unique<Store>();
    for (const std::vector<uint8_t> &m : messages) {
        auto msg = std::make_unique<cmd_msg_t>();
        if (cmd_msgFromWire(msg.get(), m.data(), uint32_t(m.size())) != 0 || cmd_msgKind(msg->flags) != kind) {
            continue;
        }
        const uint8_t *cursor = msg->cmdList;
        uint32_t remaining = msg->cmdListLen;
        auto r = std::make_unique<cmd_record_t>();
        while (cmd_readRecord(&cursor, &remaining, r.get()) == 0) {
            if (r->code == eCmd_code_EVENT_HANDLER) {
                EXPECT_EQ(store->set(*r, eCmd_accessLevel_internal, true, nullptr), 0u);
            }
        }
    }
    std::lock_guard lock(store->mutex());
    return store->rootValue.eventDefinitionsCount;
}

TEST_F(ServiceTest, ARootOfTwoHundredEventsIsSavedAndAnsweredWhole) {
    // One record lists at most 184 references: the last 50 are appended.
    ASSERT_EQ(set(Rec(kRootAddress, eCmd_code_EVENT_HANDLER)
                      .refs(1, std::vector<Ref>(kExternalDevices, {kNewAddress, eCmd_code_BUNDLED_EXTERNAL_DEVICE}))
                      .refs(2, std::vector<Ref>(150, {kNewAddress, eCmd_code_EVENT_DEFINITION}))),
              0u);
    outbox.sent.clear();
    ASSERT_EQ(set(Rec(kRootAddress, eCmd_code_EVENT_HANDLER)
                      .refs(2, std::vector<Ref>(50, {kNewAddress, eCmd_code_EVENT_DEFINITION}), eCmd_arrayOp_append)),
              0u);
    EXPECT_EQ(rebuiltEvents(outbox.sent, eCmd_msgKind_SET_UPD), kEvents) << "the update lists every event";
    ASSERT_EQ(set(Rec(eventAddress(199), eCmd_code_EVENT_DEFINITION).text(1, "last").u32(5, 1)), 0u);
    ASSERT_EQ(handler->save(), 0u);

    // Every record fits a record's list; the root takes two.
    std::ifstream in(folder / "eventhandler.sav", std::ios::binary);
    const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto *cursor = reinterpret_cast<const uint8_t *>(file.data());
    uint32_t remaining = uint32_t(file.size());
    auto r = std::make_unique<cmd_record_t>();
    int roots = 0;
    while (cmd_readRecord(&cursor, &remaining, r.get()) == 0) {
        roots += r->code == eCmd_code_EVENT_HANDLER;
    }
    EXPECT_EQ(remaining, 0u) << "every byte belongs to a readable record";
    EXPECT_EQ(roots, 2);

    // A restart restores all of it, and its own save is the same file.
    RecordingOutbox outbox2;
    EventHandler again(clock, outbox2, commands, folder.string());
    again.restore();
    {
        std::lock_guard lock(again.store().mutex());
        EXPECT_EQ(again.store().rootValue.eventDefinitionsCount, kEvents);
        EXPECT_EQ(again.store().rootValue.externalDevicesCount, kExternalDevices);
        ASSERT_TRUE(again.store().eventDefined(199));
        EXPECT_STREQ(again.store().eventDefinition(eventAddress(199))->name, "last");
    }
    EXPECT_EQ(again.settingsImage(), file);

    // A GET of the root, alone or with its tree, answers every reference.
    for (uint8_t recursive : {0, 1}) {
        outbox.sent.clear();
        auto msg = std::make_unique<cmd_msg_t>();
        msg->dstType = 0x1021300;
        msg->dstIndex = 1;
        msg->flags = cmd_msgFlags(eCmd_msgKind_GET_REQ, 1);
        const Rec get = Rec(kRootAddress, eCmd_code_EVENT_HANDLER).u8(1, recursive);
        ASSERT_EQ(cmd_msgAppendRecord(msg.get(), &*get, 0), 0u);
        uint8_t wire[eCmd_msgMax];
        uint32_t len = sizeof wire;
        ASSERT_EQ(cmd_msgSerialise(msg.get(), wire, &len), 0u);
        handler->onMessage(1, wire, len, nullptr);
        EXPECT_EQ(rebuiltEvents(outbox.sent, eCmd_msgKind_GET_RSP), kEvents) << int(recursive);
    }
}

TEST_F(ServiceTest, DamagedSettingsFilesAreAppliedRecordByRecord) {
    const std::string good = [&] {
        program({8 * 3600});
        return handler->settingsImage();
    }();
    auto be = [](std::initializer_list<int> bytes) { return std::string(bytes.begin(), bytes.end()); };
    struct Case {
        const char *what;
        std::string content;
        bool keepsEvent;
    };
    const Case cases[] = {
        {"empty", "", false},
        {"truncated inside a record", good.substr(0, good.size() - 3), true},
        {"a length past the end", good + be({0, 0, 0, 0, 0, 7, 0x7F, 0}), true},
        {"an unknown code first", be({0, 0, 0, 0, 0x7F, 0x7F, 0, 0}) + good, true},
        {"garbage", std::string(1 << 20, '\xA5'), false},
    };
    for (const Case &c : cases) {
        std::ofstream(folder / "eventhandler.sav", std::ios::binary) << c.content;
        handler->restore();
        std::lock_guard lock(handler->store().mutex());
        EXPECT_EQ(handler->store().eventDefined(0), c.keepsEvent) << c.what;
        EXPECT_EQ(handler->properties().name, std::string("Event Handler")) << c.what;
    }
    // A .load of size 0 does not replace the saved schedule; it is removed.
    std::ofstream(folder / "eventhandler.sav", std::ios::binary) << good;
    std::ofstream(folder / "eventhandler.load", std::ios::binary) << "";
    handler->restore();
    EXPECT_FALSE(fs::exists(folder / "eventhandler.load"));
    EXPECT_EQ(handler->settingsImage(), good);
}

} // namespace
} // namespace evt
