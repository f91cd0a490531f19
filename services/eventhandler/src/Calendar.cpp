/*
 * Converts between seconds since 1970-01-01 and calendar fields, and finds the bounds of days,
 * weeks, months and years. The conversions rest on daysFromCivil and its inverse in toDate; the
 * other functions combine these with plain arithmetic on kDay. Apart from toDate, functions that
 * take a time test it through valid and answer kInvalid or 0 when it is out of range.
 */
#include "eventhandler/Calendar.hpp"

#include "eventhandler/Objects.hpp"

namespace evt::cal {

bool valid(Time t) {
    return t >= 0 && t <= Time(kLastTime);
}

// Howard Hinnant's days-from-civil: exact for the proleptic Gregorian calendar.
int64_t daysFromCivil(int y, int m, int d) {
    // Counts years from March so that the leap day falls last. 1970-01-01 gives y 1969, era 4, yoe
    // 369, doy 306 and doe 135080, and the result is 0.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

Date toDate(Time t) {
    // Rounds down for negative times: t = -1 gives day -1 and second 86399.
    const int64_t days = t >= 0 ? t / kDay : (t - kDay + 1) / kDay;
    const int64_t secs = t - days * kDay;
    const int64_t z = days + 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    const int d = int(doy - (153 * mp + 2) / 5 + 1);
    const int m = int(mp < 10 ? mp + 3 : mp - 9);
    const int y = int(yoe + era * 400 + (m <= 2));
    return Date{y, m, d, int(secs / 3600), int(secs / 60 % 60), int(secs % 60)};
}

Time fromDate(int y, int m, int d, int hh, int mm, int ss) {
    return daysFromCivil(y, m, d) * kDay + hh * 3600 + mm * 60 + ss;
}

bool isLeapYear(int y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int daysInMonth(int y, int m) {
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Needs m from 1 to 12, as it indexes the table directly.
    return m == 2 && isLeapYear(y) ? 29 : kDays[m - 1];
}

Time startOfYear(int y) {
    if (y < 1970 || y > 2037) {
        return kInvalid;
    }
    return fromDate(y, 1, 1);
}

Time endOfYear(Time t) {
    if (!valid(t)) {
        return kInvalid;
    }
    return fromDate(toDate(t).year, 12, 31, 23, 59, 59);
}

Time startOfMonth(Time t) {
    if (!valid(t)) {
        return kInvalid;
    }
    const Date d = toDate(t);
    return fromDate(d.year, d.month, 1);
}

Time endOfMonth(Time t) {
    if (!valid(t)) {
        return kInvalid;
    }
    const Date d = toDate(t);
    return fromDate(d.year, d.month, daysInMonth(d.year, d.month), 23, 59, 59);
}

Time firstDayOfMonth(Time t, int m) {
    if (!valid(t)) {
        return kInvalid;
    }
    // A month out of range hands back t unchanged, not kInvalid.
    if (m < 1 || m > 12) {
        return t;
    }
    return fromDate(toDate(t).year, m, 1);
}

Time startOfWeek(Time t) {
    if (!valid(t)) {
        return kInvalid;
    }
    // Weeks start on Monday, which weekday numbers 1, so a Monday subtracts nothing.
    return startOfDay(t) - (weekday(t) - 1) * kDay;
}

Time startOfDay(Time t) {
    if (!valid(t)) {
        return kInvalid;
    }
    return t - t % kDay;
}

Time endOfDay(Time t) {
    if (!valid(t)) {
        return kInvalid;
    }
    return t - t % kDay + kDay - 1;
}

Time addDays(Time t, int64_t n) {
    if (!valid(t)) {
        return kInvalid;
    }
    // The input is checked but not the sum, which can fall outside the valid range.
    return t + n * kDay;
}

Time addWeeks(Time t, int64_t n) {
    return addDays(t, 7 * n);
}

int64_t wholeDaysBetween(Time a, Time b) {
    if (!valid(a) || !valid(b)) {
        return 0;
    }
    // Truncates toward zero, so times 86399 seconds apart are 0 days apart.
    return (b - a) / kDay;
}

int year(Time t) {
    return valid(t) ? toDate(t).year : 0;
}

int month(Time t) {
    return valid(t) ? toDate(t).month : 0;
}

// Runs from Monday 1 to Sunday 7; 0 marks an invalid time.
int weekday(Time t) {
    if (!valid(t)) {
        return 0;
    }
    // 1970-01-01 was a Thursday (4).
    return int((t / kDay + 3) % 7) + 1;
}

} // namespace evt::cal
