// The time engine: the calendar helpers, the documented cases as rows with a
// fixed "now", and a brute-force oracle that walks the calendar minute by
// minute (with the C library's own calendar) and must agree with the engine
// on the first trigger of seeded random rules.

#include "eventhandler/TimeTrigger.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <random>
#include <string>
#include <vector>

namespace evt {
namespace {

using cal::Time;

// Builds a UTC time with timegm, so the time zone of the machine has no influence. timegm also
// normalizes fields out of range, which callers use: month 13 becomes January of the next year.
Time at(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
    struct tm tm = {};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    return timegm(&tm);
}

// Times are compared as text so that a failure shows dates and weekdays instead of seconds. Time 0
// is the engine's answer for no trigger and prints as "none".
std::string show(Time t) {
    if (t == 0) {
        return "none";
    }
    const time_t tt = time_t(t);
    struct tm tm;
    gmtime_r(&tt, &tm);
    char buf[64];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S %a", &tm);
    return buf;
}

// The neutral ruleset: each interval is 1 and the lists are empty. An empty date list accepts any
// day, but without a time of day the ruleset never fires, so tests have to add at least one time.
AddRuleset rule() {
    AddRuleset r{};
    r.yearInterval = r.monthInterval = r.weekInterval = 1;
    r.dayInterval = 1;
    return r;
}

// Replaces the list, since the count is reset first. The caller must not pass more values than the
// array holds, and the values must fit the element type.
template <typename T, size_t N> void put(T (&arr)[N], uint16_t &count, std::initializer_list<int> values) {
    count = 0;
    for (int v : values) {
        arr[count++] = T(v);
    }
}

// An enabled event that by default runs to the last supported second. Without enabled set, the
// engine gives no trigger whatever the rules say.
EventDefinition event(Time start, Time end = kLastTime) {
    EventDefinition e{};
    e.enabled = 1;
    e.startTime = uint32_t(start);
    e.endTime = uint32_t(end);
    return e;
}

// Owns the event, its rulesets and its exclusions, so a test can change them freely between two
// calls of next().
struct Fixture {
    EventDefinition ev;
    std::vector<AddRuleset> rules;
    std::vector<SubTimestamp> subs;

    // Assembles the engine's input anew on each call. It points into ev and rules, so it is valid
    // only while they stay unchanged, which holds here because it does not outlive the call.
    // Exclusions are copied in.
    Trigger next(Time now) const {
        EventRules r;
        r.event = &ev;
        r.rulesetCount = uint16_t(rules.size());
        for (size_t i = 0; i < rules.size(); ++i) {
            r.rulesets[i] = &rules[i];
        }
        r.exclusionCount = uint16_t(subs.size());
        for (size_t i = 0; i < subs.size(); ++i) {
            r.exclusions[i] = subs[i];
        }
        return nextTrigger(r, now);
    }
};

TEST(CalendarTest, HelpersAgreeWithTheCLibrary) {
    // The fixed seed makes the sample the same on each run, so a failure can be reproduced.
    std::mt19937 rng(7);
    std::uniform_int_distribution<int64_t> any(0, kLastTime);
    for (int i = 0; i < 2000; ++i) {
        const Time t = any(rng);
        const time_t tt = time_t(t);
        struct tm tm;
        gmtime_r(&tt, &tm);
        ASSERT_EQ(cal::year(t), tm.tm_year + 1900);
        ASSERT_EQ(cal::month(t), tm.tm_mon + 1);
        // The C library counts Sunday as 0, while the engine counts Monday as 1 to Sunday as 7.
        ASSERT_EQ(cal::weekday(t), tm.tm_wday == 0 ? 7 : tm.tm_wday);
        ASSERT_EQ(cal::startOfDay(t), at(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday));
        // The end of a month is the first second of the next month minus one. tm_mon counts from 0
        // and at() from 1, so the next month is tm_mon + 2; in December that is 13, which timegm
        // carries into the next year.
        ASSERT_EQ(cal::endOfMonth(t), at(tm.tm_year + 1900, tm.tm_mon + 2, 1) - 1);
        ASSERT_EQ(cal::endOfYear(t), at(tm.tm_year + 1901, 1, 1) - 1);
    }
}

TEST(CalendarTest, InvalidTimesAndEdges) {
    // Functions that return a time use -1 for a year or time outside 1970 to 2037, while year,
    // weekday and the day difference return 0 for an invalid time.
    EXPECT_EQ(cal::startOfYear(1969), -1);
    EXPECT_EQ(cal::startOfYear(2038), -1);
    EXPECT_EQ(cal::startOfYear(2037), at(2037, 1, 1));
    EXPECT_EQ(cal::endOfDay(-1), -1);
    EXPECT_EQ(cal::endOfYear(kLastTime), Time(kLastTime));
    EXPECT_EQ(cal::endOfDay(Time(kLastTime) + 1), -1);
    EXPECT_EQ(cal::year(-1), 0);
    EXPECT_EQ(cal::weekday(-1), 0);
    EXPECT_EQ(cal::wholeDaysBetween(-1, 100000), 0);
    // There is no month 13, so the time comes back unchanged, including its hour. A valid month
    // gives its first day in the same year, even if that lies before the given time.
    EXPECT_EQ(cal::firstDayOfMonth(at(2024, 5, 17, 3), 13), at(2024, 5, 17, 3));
    EXPECT_EQ(cal::firstDayOfMonth(at(2024, 5, 17, 3), 2), at(2024, 2, 1));
    EXPECT_EQ(cal::startOfWeek(at(2025, 3, 5, 12)), at(2025, 3, 3)); // Wednesday -> Monday
    EXPECT_EQ(cal::daysInMonth(2024, 2), 29);
    // A century year is a leap year only if it divides by 400, so 2100 has 28 days in February and
    // 2000 has 29.
    EXPECT_EQ(cal::daysInMonth(2100, 2), 28);
    EXPECT_EQ(cal::daysInMonth(2000, 2), 29);
}

// Adds a new ruleset on each call, so two calls give the rulesets 0 and 1 in that order.
void timesRule(Fixture &f, std::initializer_list<int> times) {
    AddRuleset &r = f.rules.emplace_back(rule());
    put(r.timesOfDay, r.timesOfDayCount, times);
}

// The function receives a fixture whose event starts at kStart and has no rules yet, and it may
// move the start or the end. An expected time of 0 means no trigger.
struct Row {
    const char *name;
    void (*build)(Fixture &);
    Time now;
    Time expected;
};

const Time kStart = at(2025, 3, 1);

const Row kRows[] = {
    {"eight o'clock before it", [](Fixture &f) { timesRule(f, {28800}); }, at(2025, 2, 20), at(2025, 3, 1, 8)},
    {"eight o'clock after it", [](Fixture &f) { timesRule(f, {28800}); }, at(2025, 3, 1, 9), at(2025, 3, 2, 8)},
    {"day 31 skips short months",
     [](Fixture &f) {
         // April has only 30 days, so the search that starts on 1 April has to pass over the whole
         // month to 31 May.
         AddRuleset &r = f.rules.emplace_back(rule());
         put(r.daysOfMonth, r.daysOfMonthCount, {31});
         put(r.timesOfDay, r.timesOfDayCount, {3600});
     },
     at(2025, 4, 1), at(2025, 5, 31, 1)},
    {"day 32 is February 28 in 2025",
     [](Fixture &f) {
         AddRuleset &r = f.rules.emplace_back(rule());
         put(r.daysOfMonth, r.daysOfMonthCount, {32});
         put(r.timesOfDay, r.timesOfDayCount, {0});
         // The start is moved back because the expected trigger on 28 February lies before kStart.
         f.ev.startTime = uint32_t(at(2024, 1, 1));
     },
     at(2025, 2, 2), at(2025, 2, 28)},
    {"day 32 is February 29 in 2024",
     [](Fixture &f) {
         AddRuleset &r = f.rules.emplace_back(rule());
         put(r.daysOfMonth, r.daysOfMonthCount, {32});
         put(r.timesOfDay, r.timesOfDayCount, {0});
         f.ev.startTime = uint32_t(at(2024, 1, 1));
     },
     at(2024, 2, 2), at(2024, 2, 29)},
    {"weekday of month 36 is the last Monday",
     [](Fixture &f) {
         // The values 36 to 42 mean the last Monday to the last Sunday of a month. In March 2025
         // the last Monday is the 31st, which is also the fifth one, 29.
         AddRuleset &r = f.rules.emplace_back(rule());
         put(r.weekdaysOfMonth, r.weekdaysOfMonthCount, {36});
         put(r.timesOfDay, r.timesOfDayCount, {600});
     },
     at(2025, 3, 2), at(2025, 3, 31, 0, 10)},
    {"weekday of month 8 is the second Monday",
     [](Fixture &f) {
         // The values 1 to 35 are (n - 1) * 7 + weekday, so 8 is the second Monday. In March that
         // was the 10th, before now, and in April it is the 14th.
         AddRuleset &r = f.rules.emplace_back(rule());
         put(r.weekdaysOfMonth, r.weekdaysOfMonthCount, {8});
         put(r.timesOfDay, r.timesOfDayCount, {600});
     },
     at(2025, 3, 11), at(2025, 4, 14, 0, 10)},
    {"every second week from a Wednesday start, start week",
     [](Fixture &f) {
         AddRuleset &r = f.rules.emplace_back(rule());
         // Weeks are counted from the Monday of the start week, here 3 March, and not from the
         // start day. Friday the 7th is therefore still in the first counted week.
         r.weekInterval = 2;
         put(r.weekdays, r.weekdaysCount, {5});
         put(r.timesOfDay, r.timesOfDayCount, {7200});
         f.ev.startTime = uint32_t(at(2025, 3, 5)); // a Wednesday
     },
     at(2025, 3, 5), at(2025, 3, 7, 2)},
    {"every second week, skips the week after",
     [](Fixture &f) {
         AddRuleset &r = f.rules.emplace_back(rule());
         // Friday 14 March is in the second week and is left out; the 21st is in the third week,
         // which counts again.
         r.weekInterval = 2;
         put(r.weekdays, r.weekdaysCount, {5});
         put(r.timesOfDay, r.timesOfDayCount, {7200});
         f.ev.startTime = uint32_t(at(2025, 3, 5));
     },
     at(2025, 3, 8), at(2025, 3, 21, 2)},
    {"exclusion covering the only candidate day",
     [](Fixture &f) {
         AddRuleset &r = f.rules.emplace_back(rule());
         put(r.weekdays, r.weekdaysCount, {1});
         put(r.timesOfDay, r.timesOfDayCount, {36000});
         f.subs.push_back({uint32_t(at(2025, 3, 3)), uint32_t(at(2025, 3, 3, 23, 59, 59))});
     },
     at(2025, 3, 1), at(2025, 3, 10, 10)},
    {"overlapping exclusions are merged",
     [](Fixture &f) {
         AddRuleset &r = f.rules.emplace_back(rule());
         put(r.timesOfDay, r.timesOfDayCount, {36000});
         // Given out of order, the three spans together cover 1 March 00:00 to 5 March 11:00. The
         // trigger at 10:00 is thus blocked on five days in a row and first passes on the 6th.
         f.subs.push_back({uint32_t(at(2025, 3, 2)), uint32_t(at(2025, 3, 4))});
         f.subs.push_back({uint32_t(at(2025, 3, 1)), uint32_t(at(2025, 3, 2, 12))});
         f.subs.push_back({uint32_t(at(2025, 3, 4)), uint32_t(at(2025, 3, 5, 11))});
     },
     at(2025, 3, 1), at(2025, 3, 6, 10)},
    {"a trigger after the end time gives none",
     [](Fixture &f) {
         timesRule(f, {28800});
         f.ev.endTime = uint32_t(at(2025, 3, 1, 7));
     },
     at(2025, 3, 1), 0},
    {"the default ruleset never fires", [](Fixture &f) { f.rules.emplace_back(rule()); }, at(2025, 3, 1), 0},
    {"years 2024 only, after 2024",
     [](Fixture &f) {
         AddRuleset &r = f.rules.emplace_back(rule());
         put(r.years, r.yearsCount, {2024});
         put(r.timesOfDay, r.timesOfDayCount, {28800});
         f.ev.startTime = uint32_t(at(2024, 1, 1));
     },
     at(2025, 1, 1), 0},
    {"years 2024 only, during 2024",
     [](Fixture &f) {
         AddRuleset &r = f.rules.emplace_back(rule());
         put(r.years, r.yearsCount, {2024});
         put(r.timesOfDay, r.timesOfDayCount, {28800});
         // The last trigger of 2024 was at 08:00 on 31 December, an hour before now, and the only
         // listed year has no further day.
         f.ev.startTime = uint32_t(at(2024, 1, 1));
     },
     at(2024, 12, 31, 9), 0},
    {"disabled event",
     [](Fixture &f) {
         timesRule(f, {28800});
         f.ev.enabled = 0;
     },
     at(2025, 3, 1), 0},
    {"earliest of two rulesets",
     [](Fixture &f) {
         timesRule(f, {72000});
         timesRule(f, {36000});
     },
     at(2025, 3, 1), at(2025, 3, 1, 10)},
    {"every third day from the start",
     [](Fixture &f) {
         AddRuleset &r = f.rules.emplace_back(rule());
         // Days are counted from the start day, so the valid ones are 1 March, 4 March and so on,
         // and a search from the 2nd gives the 4th.
         r.dayInterval = 3;
         put(r.timesOfDay, r.timesOfDayCount, {60});
     },
     at(2025, 3, 2), at(2025, 3, 4, 0, 1)},
    {"every second month from March",
     [](Fixture &f) {
         AddRuleset &r = f.rules.emplace_back(rule());
         // Counting starts with the month of the event's start, so March and May are valid and
         // April is skipped.
         r.monthInterval = 2;
         put(r.daysOfMonth, r.daysOfMonthCount, {15});
         put(r.timesOfDay, r.timesOfDayCount, {60});
     },
     at(2025, 3, 16), at(2025, 5, 15, 0, 1)},
    {"the last day before the end of 2037", [](Fixture &f) { timesRule(f, {86399}); }, at(2037, 12, 31, 12),
     Time(kLastTime)},
    {"nothing after the end of 2037", [](Fixture &f) { timesRule(f, {3600}); }, at(2037, 12, 31, 12), 0},
};

TEST(TimeTriggerTest, DocumentedCases) {
    for (const Row &row : kRows) {
        Fixture f{event(kStart), {}, {}};
        row.build(f);
        const Trigger t = f.next(row.now);
        EXPECT_EQ(show(t.time), show(row.expected)) << row.name;
    }
}

TEST(TimeTriggerTest, RulesetIndexNamesTheProducer) {
    Fixture f{event(kStart), {}, {}};
    timesRule(f, {72000});
    timesRule(f, {36000});
    // From midnight the second ruleset's 10:00 comes before the first one's 20:00. At 11:00 its
    // next trigger is on the following day, so the first ruleset wins.
    EXPECT_EQ(f.next(kStart).ruleset, 1);
    EXPECT_EQ(f.next(at(2025, 3, 1, 11)).ruleset, 0);
}

TEST(TimeTriggerTest, FullListsEndWithinTheRoundBound) {
    // Puts as much work as possible on the search: ten rulesets with long lists, large intervals
    // and ten exclusions. What matters is that the call returns.
    Fixture f{event(at(2023, 1, 1)), {}, {}};
    for (int i = 0; i < 10; ++i) {
        AddRuleset r = rule();
        r.yearInterval = 7;
        r.monthInterval = 11;
        r.weekInterval = 13;
        r.dayInterval = 17;
        for (int y = 0; y < 20; ++y) {
            // Multiples of 3 modulo 15 repeat after five steps, so the 20 entries hold only five
            // different years, for i = 0 these are 2023, 2026, 2029, 2032 and 2035.
            r.years[r.yearsCount++] = uint16_t(2023 + (y * 3 + i) % 15);
        }
        std::sort(r.years, r.years + r.yearsCount);
        // unique only removes equal neighbours, so the list has to be sorted first.
        r.yearsCount = uint16_t(std::unique(r.years, r.years + r.yearsCount) - r.years);
        for (int w = 1; w <= 42; ++w) {
            r.weekdaysOfMonth[r.weekdaysOfMonthCount++] = uint8_t(w);
        }
        put(r.months, r.monthsCount, {2});
        put(r.daysOfMonth, r.daysOfMonthCount, {29});
        put(r.weekdays, r.weekdaysCount, {7});
        for (int t = 0; t < 69; ++t) {
            // The last of the 69 times is 68 * 1200 = 81600, still inside the day.
            r.timesOfDay[r.timesOfDayCount++] = uint32_t(t * 1200);
        }
        f.rules.push_back(r);
    }
    for (int i = 0; i < 10; ++i) {
        f.subs.push_back({uint32_t(at(2024 + i, 1, 1)), uint32_t(at(2024 + i, 6, 30))});
    }
    // February 29 on a Sunday in a listed year every seventh year: the bound
    // ends the search whatever it finds.
    const Trigger t = f.next(at(2023, 1, 1));
    if (t.time != 0) {
        EXPECT_EQ(cal::month(t.time), 2);
    }
}

TEST(TimeTriggerTest, ExtremeTimes) {
    Fixture f{event(1), {}, {}};
    AddRuleset &r = f.rules.emplace_back(rule());
    put(r.timesOfDay, r.timesOfDayCount, {0});
    r.weekInterval = 2;
    r.dayInterval = 3;
    r.monthInterval = 2;
    r.yearInterval = 2;
    // An exclusion from 0 to 0 would be refused by the store, but the engine must cope with it
    // when called directly.
    f.subs.push_back({0, 0});
    const Time nows[] = {-1, 0, 1, Time(kLastTime) - 1, Time(kLastTime), Time(kLastTime) + 1, Time(0xFFFFFFFFu)};
    for (Time now : nows) {
        const Trigger t = f.next(now);
        // A trigger at exactly now is allowed. For a now beyond kLastTime both bounds cannot hold,
        // so only the answer 0 passes.
        EXPECT_TRUE(t.time == 0 || (Time(t.time) >= now && t.time <= kLastTime)) << now;
    }
    EXPECT_EQ(f.next(Time(kLastTime) + 1).time, 0u);
}

// ---- the oracle ----

struct OracleRule {
    // An empty list accepts any value, except that the test always fills times. There are no
    // intervals, so the oracle only matches rulesets whose intervals are all 1.
    std::vector<int> times, weekdays, days, months, weekdaysOfMonth;
};

// First minute at or after `from`, before `horizon`, that every listed
// dimension accepts and no exclusion holds; 0 when none.
Time oracle(const OracleRule &r, const std::vector<SubTimestamp> &subs, Time s, Time e, Time now, Time horizon) {
    Time from = std::max(now, s);
    // Rounds up to a full minute: 61 becomes 120, and 60 stays 60. Nothing is missed, because the
    // test only uses times of day that are whole minutes.
    from = (from + 59) / 60 * 60;
    auto listed = [](const std::vector<int> &list, int v) {
        return list.empty() || std::find(list.begin(), list.end(), v) != list.end();
    };
    for (Time t = from; t < horizon && t <= e; t += 60) {
        const time_t tt = time_t(t);
        struct tm tm;
        gmtime_r(&tt, &tm);
        const int wd = tm.tm_wday == 0 ? 7 : tm.tm_wday;
        struct tm next = tm;
        next.tm_mday += 1;
        // The call is made for its side effect: it normalizes the fields, so the 32nd of March
        // becomes 1 April and the month comparison below works.
        timegm(&next);
        const bool lastDay = next.tm_mon != tm.tm_mon;
        const bool dayOk = r.days.empty() || listed(r.days, tm.tm_mday) || (lastDay && listed(r.days, 32));
        // The n-th weekday of the month (1 to 35), or the last one (36 to 42).
        struct tm weekLater = tm;
        weekLater.tm_mday += 7;
        timegm(&weekLater);
        // If the same weekday a week later falls in another month, this one is the month's last.
        const bool lastOfMonth = weekLater.tm_mon != tm.tm_mon;
        // For Monday 10 March, (10 - 1) / 7 * 7 + 1 gives 8, the second Monday. The 31st gives 29
        // and, as the last Monday, also matches 36.
        const bool womOk = r.weekdaysOfMonth.empty() || listed(r.weekdaysOfMonth, (tm.tm_mday - 1) / 7 * 7 + wd) ||
                           (lastOfMonth && listed(r.weekdaysOfMonth, 35 + wd));
        if (!listed(r.months, tm.tm_mon + 1) || !listed(r.weekdays, wd) || !dayOk || !womOk) {
            // Moves to 60 seconds before the next midnight, since the loop itself adds the final
            // minute.
            t += (86400 - (t % 86400)) - 60; // skip the rest of the day
            continue;
        }
        if (!listed(r.times, int(t % 86400))) {
            continue;
        }
        bool excluded = false;
        for (const SubTimestamp &x : subs) {
            // Both ends of an exclusion belong to it.
            excluded = excluded || (t >= Time(x.start) && t <= Time(x.end));
        }
        if (!excluded) {
            return t;
        }
    }
    return 0;
}

TEST(TimeTriggerTest, AgreesWithABruteForceOracle) {
    std::mt19937 rng(20251214);
    // Both bounds are inclusive, so pick(0, 2) == 0 is true in about one round of three.
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    int compared = 0;
    for (int round = 0; round < 400; ++round) {
        // The same rule is held twice, as plain lists for the oracle and as a ruleset for the
        // engine; both must be filled from the same values.
        OracleRule o;
        AddRuleset r = rule();
        const int nTimes = pick(1, 3);
        for (int i = 0; i < nTimes; ++i) {
            o.times.push_back(pick(0, 1439) * 60);
        }
        if (pick(0, 1)) {
            for (int i = pick(1, 3); i > 0; --i) {
                o.weekdays.push_back(pick(1, 7));
            }
        }
        if (pick(0, 2) == 0) {
            for (int i = pick(1, 3); i > 0; --i) {
                // Gives the last-day value 32 a chance of one in five, so it occurs often enough
                // to be tested.
                o.days.push_back(pick(0, 4) == 0 ? 32 : pick(1, 31));
            }
        }
        if (pick(0, 2) == 0) {
            for (int i = pick(1, 4); i > 0; --i) {
                o.months.push_back(pick(1, 12));
            }
        }
        if (pick(0, 3) == 0) {
            for (int i = pick(1, 4); i > 0; --i) {
                o.weekdaysOfMonth.push_back(pick(1, 42));
            }
        }
        // Random picks can repeat and come unsorted. Sorting and removing duplicates gives the
        // lists the form in which the store keeps them.
        for (std::vector<int> *list : {&o.times, &o.weekdays, &o.days, &o.months, &o.weekdaysOfMonth}) {
            std::sort(list->begin(), list->end());
            list->erase(std::unique(list->begin(), list->end()), list->end());
        }
        for (int v : o.times) {
            r.timesOfDay[r.timesOfDayCount++] = uint32_t(v);
        }
        for (int v : o.weekdays) {
            r.weekdays[r.weekdaysCount++] = uint8_t(v);
        }
        for (int v : o.days) {
            r.daysOfMonth[r.daysOfMonthCount++] = uint8_t(v);
        }
        for (int v : o.months) {
            r.months[r.monthsCount++] = uint8_t(v);
        }
        for (int v : o.weekdaysOfMonth) {
            r.weekdaysOfMonth[r.weekdaysOfMonthCount++] = uint8_t(v);
        }
        // Days stop at 28 so that the date exists in each month.
        const Time start = at(2024, pick(1, 12), pick(1, 28), pick(0, 23), pick(0, 59));
        // Now lies between about five days before the start and two months after it, at any
        // second, so both the start and now get to decide where the search begins.
        const Time now = start + Time(pick(-5, 60)) * 86400 + pick(0, 86399);
        Fixture f{event(start), {r}, {}};
        for (int i = pick(0, 3); i > 0; --i) {
            const Time xs = now + Time(pick(0, 90)) * 86400 + pick(0, 86399);
            f.subs.push_back({uint32_t(xs), uint32_t(xs + pick(60, 20 * 86400))});
        }
        // Limits the oracle's walk to 400 days, a little more than a year. A later trigger is not
        // searched for.
        const Time horizon = std::max(now, start) + 400 * Time(86400);
        const Time expected = oracle(o, f.subs, start, kLastTime, now, horizon);
        const Trigger got = f.next(now);
        if (expected == 0) {
            // Nothing inside the horizon: the engine may find a later one or none.
            EXPECT_TRUE(got.time == 0 || Time(got.time) >= horizon) << "round " << round << ": " << show(got.time);
        } else {
            // Counts the rounds in which a concrete trigger was compared. The check after the loop
            // requires more than 250 of the 400, as the test would otherwise pass even if most
            // rules found nothing.
            ++compared;
            EXPECT_EQ(show(got.time), show(expected))
                << "round " << round << " now " << show(now) << " start " << show(start);
        }
    }
    EXPECT_GT(compared, 250);
}

} // namespace
} // namespace evt
