// The event handler's time triggers end to end: orvex-eventhandler on a real
// hub (eventhandler_service.hpp) with its wall clock faked by libfaketime,
// which the test moves while the service runs. The faked clock runs at the
// real rate (a slowed one would slow the service's sleeps with it), so the
// service must see each jump within the few seconds before the trigger
// falls due: these cases wait on real time that they cannot step. The rules
// themselves are pinned by the service's unit test on a stepped clock.

#include "eventhandler_service.hpp"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

using e2e::eventually;
using evtest::kNoFakeTime;
using evtest::schedule;

class EventHandlerFakedClock : public evtest::ServiceFixture {
protected:
    // A schedule whose one event fires at the given seconds after local
    // midnight, in the service's settings file.
    void timeSchedule(const std::string &times) {
        writeRecords(sav(), schedule({"7:ref[]=0xFFFFFFFF/ADD_RULESET"},
                                     {";", "0x00500000", "ADD_RULESET", "10:u32[]=" + times}));
    }
    // The service with a faked clock, taking its time as valid; once it
    // runs, its clock jumps to utc.
    void startFaked(const std::string &zone, time_t utc) {
        const auto env = fakeClock(zone);
        setFakeTime(utc - 3600);
        startService({"--ntp", "2"}, env);
        responder.writeLine("time 0 1 0");
        ASSERT_TRUE(eventually([&] { return log().find("NTP time forced in sync") != std::string::npos; })) << log();
        setFakeTime(utc);
    }
    // The faked time at which the next command reached the device, waiting
    // for it up to 60 s; 0 when none came.
    time_t nextFiring() {
        return responder.readLine("record SET_REQ level 40 0x06970003 GPO_ENABLE", 60000).empty() ? 0 : fakeNow();
    }
    // The faked times at which commands reached the device, waiting up to
    // `until` on the faked clock: the window in which none is due.
    std::vector<time_t> firings(time_t until) {
        std::vector<time_t> at;
        while (fakeNow() < until) {
            const int left = int(until - fakeNow()) * 1000 + 100;
            if (!responder.readLine("record SET_REQ level 40 0x06970003 GPO_ENABLE", left).empty()) {
                at.push_back(fakeNow());
            }
        }
        return at;
    }
};

// The time triggers run on the service's clock faked to a fixed day, so the
// trigger's time of day never meets midnight, whatever the hour of the run.
constexpr time_t kNoon = 1736942400; // 2025-01-15 12:00:00 UTC

TEST_F(EventHandlerFakedClock, ATimeTriggerFiresOnTimeOnlyWhileTimeIsValid) {
    ORVEX_REQUIRE_FAKE_TIME();
    writeRecords(load(), schedule({"7:ref[]=0xFFFFFFFF/ADD_RULESET"},
                                  {";", "0x00500000", "ADD_RULESET", "10:u32[]=43208"})); // 12:00:08
    // --ntp 2 takes the time as valid although the device says it is not.
    startFaked("UTC", kNoon - 3600);
    EXPECT_FALSE(fs::exists(load())); // used and deleted
    // The loaded schedule reaches the .sav file; the clock moves on to noon
    // once that save is over: the table is computed again after each save,
    // from the second before, so a save that ends in a trigger's second
    // passes over that trigger.
    ASSERT_TRUE(eventually([&] { return log().find("<<end save settings>>") != std::string::npos; })) << log();
    EXPECT_NE(tool({"dump", sav().string()}).find("ADD_RULESET"), std::string::npos);
    setFakeTime(kNoon);
    const time_t at = nextFiring();
    ASSERT_NE(at, 0) << log();
    EXPECT_GE(at, kNoon + 8) << "fired before its time";
    EXPECT_TRUE(firings(fakeNow() + 2).empty()) << "fired twice\n" << log();
}

TEST_F(EventHandlerFakedClock, WithoutValidTimeATriggerIsConsumedAndNothingSent) {
    ORVEX_REQUIRE_FAKE_TIME();
    timeSchedule("43208"); // 12:00:08
    const auto env = fakeClock("UTC");
    setFakeTime(kNoon - 3600);
    startService({}, env);
    responder.writeLine("time 0 1 0"); // the device says: not valid
    setFakeTime(kNoon);
    ASSERT_TRUE(eventually([&] { return log().find("TIME ACTION FIRED") != std::string::npos; })) << log();
    EXPECT_TRUE(firings(fakeNow() + 2).empty()) << log();
}

// Daylight-saving changes and clock jumps in Europe/Berlin, 2025, on the
// service's real clock faked by libfaketime.
constexpr time_t kSpring = 1743296400; // 2025-03-30 01:00:00 UTC: 02:00 CET becomes 03:00 CEST
constexpr time_t kAutumn = 1761440400; // 2025-10-26 01:00:00 UTC: 03:00 CEST becomes 02:00 CET

TEST_F(EventHandlerFakedClock, TheSkippedHourFiresNothingThreeOClockFires) {
    ORVEX_REQUIRE_FAKE_TIME();
    timeSchedule("9000,10805"); // 02:30:00 does not exist that day, 03:00:05 does
    startFaked("Europe/Berlin", kSpring - 2);
    const time_t at = nextFiring();
    ASSERT_NE(at, 0) << log();
    EXPECT_GE(at, kSpring + 5) << "not before 03:00:05";
    EXPECT_TRUE(firings(fakeNow() + 2).empty()) << log();
    EXPECT_NE(log().find("the local time was changed"), std::string::npos);
}

TEST_F(EventHandlerFakedClock, TheRepeatedHourFiresTwice) {
    ORVEX_REQUIRE_FAKE_TIME();
    timeSchedule("7205"); // 02:00:05, once in summer time, once in winter time
    startFaked("Europe/Berlin", kAutumn - 3600 - 2);
    const time_t first = nextFiring();
    ASSERT_NE(first, 0) << "02:00:05 CEST\n" << log();
    EXPECT_GE(first, kAutumn - 3600 + 5);
    EXPECT_TRUE(firings(fakeNow() + 1).empty()) << log();
    // On to 02:59:58 CEST; at 03:00 CEST the clock reads 02:00 CET again.
    setFakeTime(kAutumn - 2);
    const time_t again = nextFiring();
    ASSERT_NE(again, 0) << "02:00:05 CET\n" << log();
    EXPECT_GE(again, kAutumn + 5);
}

TEST_F(EventHandlerFakedClock, AJumpBackOfOneHourRepeatsATrigger) {
    ORVEX_REQUIRE_FAKE_TIME();
    constexpr time_t ten = 1736931600; // 2025-01-15 10:00:00 CET
    timeSchedule("36010");             // 10:00:10
    startFaked("Europe/Berlin", ten + 5);
    const time_t first = nextFiring();
    ASSERT_NE(first, 0) << log();
    EXPECT_GE(first, ten + 10);
    setFakeTime(ten + 3600); // on to 11:00:00: nothing is due
    EXPECT_TRUE(firings(ten + 3600 + 1).empty());
    setFakeTime(ten + 1); // back one hour, to 10:00:01 whenever the step above ended
    const time_t again = nextFiring();
    ASSERT_NE(again, 0) << log();
    EXPECT_GE(again, ten + 10);
}

TEST_F(EventHandlerFakedClock, ARuleSetAtTenForTenOFiveWaitsForTheSave) {
    ORVEX_REQUIRE_FAKE_TIME();
    constexpr time_t ten = 1736931600; // 2025-01-15 10:00:00 CET
    timeSchedule("43200");             // noon
    startFaked("Europe/Berlin", ten - 2);
    ASSERT_TRUE(eventually([&] { return fakeNow() >= ten; }));
    send({"0x00500000", "ADD_RULESET", "10:u32[]=36005"}, "SET_REQ", "40", "EVENT_HANDLER>1", "0");
    ASSERT_LT(fakeNow(), ten + 4) << "the rule must arrive before its time";
    // The table follows the change only after the save, from then on.
    ASSERT_TRUE(eventually([&] { return log().find("<<end save settings>>") != std::string::npos; })) << log();
    EXPECT_TRUE(firings(fakeNow() + 3).empty()) << log();
}

} // namespace
