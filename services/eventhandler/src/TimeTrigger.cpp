// The next trigger time of one event. Each add ruleset is searched on its
// own, round by round: every active dimension of the rule gives the earliest
// window at or after the round's start; when the windows agree, the last one
// (the most specific) is the candidate, unless an exclusion period holds it.

#include "eventhandler/TimeTrigger.hpp"

#include <log/Log.hpp>

#include <algorithm>

namespace evt {
namespace {

using cal::Time;

// Larger than any usable trigger, so a plain less-than in nextTrigger picks the earliest result
// and passes over rulesets that found nothing.
constexpr Time kNone = 2147483647;

// Both ends belong to the period.
struct Period {
    Time start;
    Time end;
};

// Sorted and merged exclusion periods, at most ten.
struct Exclusions {
    Period p[kSubTimestampsPerEvent];
    int count = 0;

    // Sorting by start lets one pass do the merging, as a period can then only overlap the last
    // one kept. For example 15 to 30, 40 to 50 and 10 to 20 become 10 to 30 and 40 to 50. Periods
    // that merely touch, such as 10 to 20 and 21 to 30, stay separate; searchRuleset steps over
    // those one after the other.
    explicit Exclusions(const EventRules &rules) {
        const int n = std::min<int>(rules.exclusionCount, kSubTimestampsPerEvent);
        Period in[kSubTimestampsPerEvent];
        for (int i = 0; i < n; ++i) {
            in[i] = {Time(rules.exclusions[i].start), Time(rules.exclusions[i].end)};
        }
        std::sort(in, in + n, [](const Period &a, const Period &b) { return a.start < b.start; });
        for (int i = 0; i < n; ++i) {
            if (count == 0 || in[i].start > p[count - 1].end) {
                p[count++] = in[i];
            } else {
                p[count - 1].end = std::max(p[count - 1].end, in[i].end);
            }
        }
    }

    // The period holding t, or -1.
    int holding(Time t, int from = 0) const {
        for (int i = from; i < count; ++i) {
            if (t >= p[i].start && t <= p[i].end) {
                return i;
            }
        }
        return -1;
    }
};

Window wholeDay(Time t) {
    return {cal::startOfDay(t), cal::endOfDay(t)};
}

Window wholeMonthOf(int y, int m) {
    const Time s = cal::fromDate(y, m, 1);
    return {s, cal::endOfMonth(s)};
}

// The month (year, month) n months after (y, m).
void advanceMonths(int &y, int &m, int64_t n) {
    // Months are counted from zero so that division and remainder give year and month back. Three
    // months after November 2024: 2024 * 12 + 10 + 3 = 24301, which is year 2025, remainder 1, so
    // February. The total must not be negative.
    const int64_t total = int64_t(y) * 12 + (m - 1) + n;
    y = int(total / 12);
    m = int(total % 12) + 1;
}

// One round's windows. Returns the number of active dimensions.
class Round {
public:
    // Keeps a reference to the ruleset, which must outlive the round. The start time is the anchor
    // from which the intervals are counted.
    Round(const AddRuleset &r, Time start) : m_r(r), m_s(start) {}

    // The dimensions run from coarse to fine and share v: each one searches from where the one
    // before has moved it. A dimension adds one window at most, and none when it finds nothing, so
    // the caller recognises a failed round by n being smaller than the returned count.
    int run(Time &v) {
        int active = 0;
        if (m_r.yearInterval >= 2) {
            ++active;
            yearInterval(v);
        }
        if (m_r.yearsCount > 0) {
            ++active;
            years(v);
        }
        if (m_r.monthInterval >= 2) {
            ++active;
            monthInterval(v);
        }
        if (m_r.monthsCount > 0) {
            ++active;
            months(v);
        }
        if (m_r.weekInterval >= 2) {
            ++active;
            weekInterval(v);
        }
        if (m_r.dayInterval >= 2) {
            ++active;
            dayInterval(v);
        }
        if (m_r.weekdaysOfMonthCount > 0) {
            ++active;
            weekdaysOfMonth(v);
        }
        if (m_r.daysOfMonthCount > 0) {
            ++active;
            daysOfMonth(v);
        }
        if (m_r.weekdaysCount > 0) {
            ++active;
            weekdays(v);
        }
        if (m_r.timesOfDayCount > 0) {
            ++active;
            timesOfDay(v);
        }
        return active;
    }

    // One place for each of the ten dimensions run can call.
    Window w[10];
    int n = 0;

private:
    void add(Time &v, Window win) {
        w[n++] = win;
        // v only moves forward. When the window already holds v, the time within it is kept, so a
        // finer dimension does not go back to the window's beginning.
        if (win.start > v) {
            v = win.start;
        }
    }

    // Neither value can serve as an anchor or a search position. The interval methods then add the
    // window 0 to 0, which does not move a positive v but still counts as a window.
    static bool unusable(Time t) { return t == 0 || t == -1; }

    void yearInterval(Time &v) {
        if (unusable(v) || unusable(m_s)) {
            add(v, {0, 0});
            return;
        }
        const int k = m_r.yearInterval;
        const int y = cal::year(v);
        const int y0 = cal::year(m_s);
        // The remainder of a negative number is negative in C++, hence the added k. Anchored in
        // 2020 with an interval of 3, a v in 2024 gives diff 1 and moves 2 years on to 2026; with
        // diff 0 the outer remainder keeps the current year.
        const int diff = ((y - y0) % k + k) % k;
        const Time s = cal::startOfYear(y + (k - diff) % k);
        add(v, {s, cal::endOfYear(s)});
    }

    void years(Time &v) {
        if (v <= 0) {
            return;
        }
        const int y = cal::year(v);
        const uint16_t n = std::min<uint16_t>(m_r.yearsCount, 20);
        for (uint16_t i = 0; i < n; ++i) {
            // Takes the first listed year that is not over yet, in list order, so the list has to
            // be ascending for this to be the earliest one.
            if (m_r.years[i] >= y) {
                const Time s = cal::startOfYear(m_r.years[i]);
                add(v, {s, cal::endOfYear(s)});
                return;
            }
        }
    }

    void monthInterval(Time &v) {
        if (unusable(v) || unusable(m_s) || !cal::valid(v) || !cal::valid(m_s)) {
            add(v, {0, 0});
            return;
        }
        const int k = m_r.monthInterval;
        const cal::Date dv = cal::toDate(v);
        const cal::Date ds = cal::toDate(m_s);
        const int64_t count = int64_t(dv.year - ds.year) * 12 + (dv.month - ds.month);
        int y = dv.year;
        int m = dv.month;
        // Whole months from the anchor, ignoring the day. With an anchor in January, an interval
        // of 3 and v in May, count is 4, the remainder 1, and 2 more months lead to July.
        advanceMonths(y, m, (k - (count % k + k) % k) % k);
        if (y > 2037) {
            // The negative bounds make agree refuse a round that contains this window.
            add(v, {-1, -1});
            return;
        }
        add(v, wholeMonthOf(y, m));
    }

    // The list need not be sorted: best is the smallest listed month from the current one on,
    // first the smallest of all, used for the following year. With March and September listed and
    // v in October 2025, best stays 0 and the window is March 2026.
    void months(Time &v) {
        if (v <= 0 || !cal::valid(v)) {
            return;
        }
        const cal::Date d = cal::toDate(v);
        const uint16_t n = std::min<uint16_t>(m_r.monthsCount, 12);
        int best = 0;
        int first = 0;
        for (uint16_t i = 0; i < n; ++i) {
            const int m = m_r.months[i];
            if (m < 1 || m > 12) {
                continue;
            }
            if (m >= d.month && (best == 0 || m < best)) {
                best = m;
            }
            if (first == 0 || m < first) {
                first = m;
            }
        }
        if (best != 0) {
            add(v, wholeMonthOf(d.year, best));
        } else if (first != 0 && d.year < 2037) {
            add(v, wholeMonthOf(d.year + 1, first));
        }
    }

    void weekInterval(Time &v) {
        if (m_s <= 0 || v <= 0) {
            add(v, {0, 0});
            return;
        }
        const int k = m_r.weekInterval;
        const Time ws = cal::startOfWeek(v);
        // Both sides are week starts, so the days divide evenly by 7. With an interval of 2 and v
        // in the third week after the anchor week, the remainder is 1 and the window is the
        // fourth.
        const int64_t w = cal::wholeDaysBetween(cal::startOfWeek(m_s), ws) / 7;
        const Time s = cal::addWeeks(ws, (k - (w % k + k) % k) % k);
        add(v, {s, s + 7 * cal::kDay - 1});
    }

    void dayInterval(Time &v) {
        if (m_s <= 0 || v <= 0) {
            add(v, {0, 0});
            return;
        }
        const int k = m_r.dayInterval;
        const Time ds = cal::startOfDay(v);
        const int64_t d = cal::wholeDaysBetween(cal::startOfDay(m_s), ds);
        // With an interval of 5 and v 12 days after the start, the remainder is 2, so the window
        // is day 15.
        const Time s = cal::addDays(ds, (k - (d % k + k) % k) % k);
        add(v, {s, s + cal::kDay - 1});
    }

    void weekdaysOfMonth(Time &v) {
        if (v <= 0 || !cal::valid(v)) {
            return;
        }
        // The listed codes up to the first one that is no code: a day is
        // tried against them in list order, and reaching that one ends the scan.
        const uint16_t n = std::min<uint16_t>(m_r.weekdaysOfMonthCount, 42);
        uint64_t listed = 0;
        bool endsScan = false;
        for (uint16_t i = 0; i < n && !endsScan; ++i) {
            const int code = m_r.weekdaysOfMonth[i];
            endsScan = code == 0 || code > 42;
            if (!endsScan) {
                // Codes reach 42, which is why the set of bits needs 64 bits and the shifted one
                // has to be widened first.
                listed |= uint64_t(1) << code;
            }
        }
        // Day by day, the calendar fields carried along instead of recomputed.
        Time day = cal::startOfDay(v);
        cal::Date d = cal::toDate(day);
        int wd = cal::weekday(day);
        int monthDays = cal::daysInMonth(d.year, d.month);
        while (cal::valid(day)) {
            // Seven codes for each occurrence of a weekday in the month: the 15th falling on
            // weekday 3 gives (14 / 7) * 7 + 3 = 17, the third such day. Codes 1 to 35 count from
            // the front; 36 to 42 mean the last one of the month.
            const int code = ((d.day - 1) / 7) * 7 + wd;
            // No later day of the same weekday fits into the month: the 24th of a month with 30
            // days is the last one, the 23rd is not.
            const bool last = d.day + 7 > monthDays;
            if ((listed >> code & 1) || (last && (listed >> (35 + wd) & 1))) {
                add(v, wholeDay(day));
                return;
            }
            if (endsScan) {
                return;
            }
            day += cal::kDay;
            // Weekdays run from 1 to 7, so 7 has to wrap to 1 and not to 0.
            wd = wd % 7 + 1;
            if (++d.day > monthDays) {
                d.day = 1;
                advanceMonths(d.year, d.month, 1);
                monthDays = cal::daysInMonth(d.year, d.month);
            }
        }
    }

    void daysOfMonth(Time &v) {
        if (v <= 0 || !cal::valid(v)) {
            return;
        }
        const uint16_t n = std::min<uint16_t>(m_r.daysOfMonthCount, 31);
        const cal::Date d = cal::toDate(v);
        int y = d.year;
        int m = d.month;
        int fromDay = d.day;
        while (y <= 2037) {
            const int last = cal::daysInMonth(y, m);
            int best = 0;
            for (uint16_t i = 0; i < n; ++i) {
                // An entry of 32 stands for the last day of whichever month is being tried. A
                // plain 31 is passed over in a shorter month: in April it leads on to 31 May,
                // while 32 gives 30 April.
                const int listed = m_r.daysOfMonth[i] == 32 ? last : m_r.daysOfMonth[i];
                if (listed >= fromDay && listed >= 1 && listed <= last && (best == 0 || listed < best)) {
                    best = listed;
                }
            }
            if (best != 0) {
                add(v, wholeDay(cal::fromDate(y, m, best)));
                return;
            }
            advanceMonths(y, m, 1);
            // Only the first month is searched from v's own day; the months after it count from
            // their first.
            fromDay = 1;
        }
    }

    void weekdays(Time &v) {
        if (v <= 0) {
            return;
        }
        const uint16_t n = std::min<uint16_t>(m_r.weekdaysCount, 7);
        // Starts with i = 0, so the day of v itself can match.
        for (int i = 0; i <= 7; ++i) {
            const Time day = cal::addDays(cal::startOfDay(v), i);
            const int wd = cal::weekday(day);
            for (uint16_t j = 0; j < n; ++j) {
                if (m_r.weekdays[j] == wd) {
                    add(v, wholeDay(day));
                    return;
                }
            }
        }
    }

    // Compares seconds since midnight. With 28800 and 64800 listed, a v at second 30000 of its day
    // gets 64800 of the same day, and one at 70000 gets 28800 of the next. That next day may lie
    // outside a coarser window; agree notices this and the search takes another round.
    void timesOfDay(Time &v) {
        if (!cal::valid(v)) {
            return;
        }
        const uint16_t n = std::min<uint16_t>(m_r.timesOfDayCount, 69);
        const Time tod = v % cal::kDay;
        Time best = -1;
        Time first = -1;
        for (uint16_t i = 0; i < n; ++i) {
            const Time t = m_r.timesOfDay[i];
            if (t >= tod && (best < 0 || t < best)) {
                best = t;
            }
            if (first < 0 || t < first) {
                first = t;
            }
        }
        if (best >= 0) {
            const Time at = v + (best - tod);
            // A window of a single second, shorter than those of the other dimensions, so agree
            // measures them against it.
            add(v, {at, at});
        } else if (first >= 0) {
            const Time at = cal::startOfDay(v) + cal::kDay + first;
            add(v, {at, at});
        }
    }

    const AddRuleset &m_r;
    Time m_s;
};

// Needs at least one window, which the caller ensures. The shortest window is the measure: a
// window that ends before it starts makes the round fail. For Monday at 08:00 searched from Monday
// 09:00, the time falls on Tuesday 08:00, after the Monday window has ended; the next round starts
// there and reaches the following Monday.
bool agree(const Window *w, int n) {
    int shortest = 0;
    for (int i = 1; i < n; ++i) {
        if (w[i].end - w[i].start < w[shortest].end - w[shortest].start) {
            shortest = i;
        }
    }
    const Window &s = w[shortest];
    for (int i = 0; i < n; ++i) {
        if (w[i].start < 0 || w[i].end < 0) {
            return false;
        }
        const bool contains = w[i].start <= s.start && w[i].end >= s.end;
        if (!contains && w[i].end < s.start) {
            return false;
        }
    }
    return true;
}

// The first trigger of one ruleset at or after f, or kNone.
Time searchRuleset(const AddRuleset &r, const Exclusions &ex, Time s, Time e, Time f) {
    Time c = f;
    // The number of rounds is bounded because some rules never produce a match, for example one
    // with no active dimension.
    for (int round = 0; round < kMaxRounds; ++round) {
        Time v = std::max(c, s);
        Round rd(r, s);
        const int active = rd.run(v);
        // A dimension without a window means no match from here, so the search resumes one second
        // after the last window found, or after v when there was none.
        if (rd.n < active || active == 0) {
            c = (rd.n > 0 ? rd.w[rd.n - 1].end : v) + 1;
            continue;
        }
        const Window last = rd.w[rd.n - 1];
        // A trigger is the start of a window, so one that has already begun is of no use. A rule
        // for Mondays searched on a Monday at noon gives a window from midnight; the search goes
        // on from Tuesday.
        if (last.start < s || last.start < f) {
            c = last.end + 1;
            continue;
        }
        if (!agree(rd.w, rd.n)) {
            // Continues at the finest window's start, so the coarser dimensions are worked out
            // again from that time.
            c = last.start;
            continue;
        }
        const int held = ex.holding(last.start);
        if (held >= 0) {
            // Periods that follow without a gap are stepped over together. Merged periods are
            // sorted, so one pass is enough: with 10 to 20 and 21 to 30, a start at 15 gives t =
            // 21 and then 31.
            Time t = ex.p[held].end + 1;
            for (int i = held + 1; i < ex.count; ++i) {
                if (t >= ex.p[i].start && t <= ex.p[i].end) {
                    t = ex.p[i].end + 1;
                }
            }
            c = (t > e || t <= 0) ? ex.p[held].end + 1 : t;
            continue;
        }
        // The event's end time belongs to its range. A match in the very last round is not
        // returned.
        if (v <= e && v >= s && v > 0 && round < kMaxRounds - 1) {
            return v;
        }
        return kNone;
    }
    return kNone;
}

} // namespace

void logDate(int level, const char *label, cal::Time t) {
    // Checked first, so toDate is called only with a time the calendar accepts.
    if (t == -1 || !cal::valid(t)) {
        log_message(level, "%s: date: Incorrect date format", label);
        return;
    }
    const cal::Date d = cal::toDate(t);
    log_message(level, "%s: %02d-%02d-%d %02d:%02d:%02d - (%d) %s", label, d.day, d.month, d.year, d.hour, d.minute,
                d.second, 0, t == 0 ? "time was '0'" : "");
}

Trigger nextTrigger(const EventRules &rules, cal::Time now) {
    Trigger out;
    if (rules.event == nullptr || rules.event->enabled == 0) {
        return out;
    }
    const Time s = rules.event->startTime;
    const Time e = rules.event->endTime;
    // Never searches before the present or before the event's start, whichever is later.
    const Time f = std::max(now, s);
    const Exclusions ex(rules);
    if (rules.rulesetCount == 0) {
        return out;
    }
    Time best = kNone;
    const uint16_t n = std::min<uint16_t>(rules.rulesetCount, kAddRulesetsPerEvent);
    for (uint16_t r = 0; r < n; ++r) {
        if (rules.rulesets[r] == nullptr) {
            continue;
        }
        const Time t = searchRuleset(*rules.rulesets[r], ex, s, e, f);
        // The strict comparison lets the ruleset listed first win when two give the same time.
        if (t < best) {
            best = t;
            out.ruleset = r;
        }
    }
    if (best == kNone || best < s || best > e) {
        // Returns a fresh Trigger and not out, since out.ruleset may already have been set.
        return Trigger{};
    }
    if (best < now) {
        log_error("timetrig_create_single_time_trigger: trigger time cannot be lower then the actual time");
        logDate(3, "now    ", now);
        logDate(3, "newtime", best);
        return Trigger{};
    }
    out.time = uint32_t(best);
    return out;
}

} // namespace evt
