#pragma once
// Calendar arithmetic on local wall-clock seconds: the local date and time
// read as if it were UTC, counted from 1970. Only the years 1970 to 2037 are
// valid; a helper that meets an invalid time gives -1 (year and weekday
// queries give 0). Integer arithmetic, no time-zone state, no allocation.

#include <cstdint>

namespace evt::cal {

using Time = int64_t;
inline constexpr Time kInvalid = -1;
inline constexpr Time kDay = 86400;

struct Date {
    int year;
    int month; // 1..12
    int day;   // 1..31
    int hour;
    int minute;
    int second;
};

bool valid(Time t);
// Days since 1970-01-01 of a civil date (any year) and back.
int64_t daysFromCivil(int year, int month, int day);
Date toDate(Time t); // t must be valid
Time fromDate(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);

bool isLeapYear(int year);
int daysInMonth(int year, int month);

Time startOfYear(int year);
Time endOfYear(Time t);
Time startOfMonth(Time t);
Time endOfMonth(Time t);
Time firstDayOfMonth(Time t, int month);
Time startOfWeek(Time t);
Time startOfDay(Time t);
Time endOfDay(Time t);
Time addDays(Time t, int64_t n);
Time addWeeks(Time t, int64_t n);
int64_t wholeDaysBetween(Time a, Time b);
int year(Time t);
int month(Time t);
int weekday(Time t); // 1 Monday .. 7 Sunday

} // namespace evt::cal
