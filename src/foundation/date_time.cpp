/*
 * Converts between signed 32-bit unix times and calendar fields by counting whole years and then
 * months from 1970, with month lengths as the only table. YearFromUnixTime is the base:
 * MonthAndDayFromUnixTime takes its day of year and walks the months, while UnixFromDate counts
 * the other way and multiplies out to seconds.
 */
#include "foundation/date_time.h"

#include <ctime>

namespace QEL {
namespace {

const int kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

int YearLength(int year) {
    return IsLeapYear(year) ? 366 : 365;
}
int MonthLength(int month0, bool leap) {
    return month0 == 1 && leap ? 29 : kMonthDays[month0];
}

} // namespace

bool IsLeapYear(int year) {
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

int YearFromUnixTime(int32_t t, int* dayOfYear) {
    // Floor division: t = -1 lies in day -1.
    int days = t / 86400;
    // Division truncates toward zero, so a negative remainder moves the day down one: t = -1 gives
    // 0 and then -1.
    if (t % 86400 < 0) --days;
    int year;
    if (days >= 0) {
        year = 1970;
        while (days >= YearLength(year)) days -= YearLength(year++);
    } else {
        year = 1969;
        // Day -1 becomes day 364 of 1969, its 31 December; each further year back adds that year's
        // length.
        days += YearLength(year);
        while (days < 0) days += YearLength(--year);
    }
    if (dayOfYear) *dayOfYear = days;
    return year;
}

void MonthAndDayFromUnixTime(int32_t t, int* month, int* day) {
    int d = 0;
    const bool leap = IsLeapYear(YearFromUnixTime(t, &d));
    int m = 0;
    int before = 0;
    while (m < 11 && before + MonthLength(m, leap) <= d) before += MonthLength(m++, leap);
    if (month) *month = m + 1;
    if (day) *day = d - before + 1;
}

int SecondOfDay(int32_t t) {
    // The second % is needed for whole negative days: t = -86400 gives 0 + 86400, then 0.
    int s = t >= 0 ? t : t % 86400 + 86400;
    return s % 86400;
}

int32_t UnixFromDate(int year, int month, int day, int hours, int minutes, int seconds) {
    year = year < -9999 ? -9999 : (year > 9999 ? 9999 : year);
    month = month < 1 ? 1 : (month > 12 ? 12 : month);
    day = day < 1 ? 1 : (day > 31 ? 31 : day);
    int days = 0;
    if (year >= 1970) {
        for (int y = 1970; y < year; ++y) days += YearLength(y);
    } else {
        for (int y = year; y < 1970; ++y) days -= YearLength(y);
    }
    const bool leap = IsLeapYear(year);
    for (int m = 0; m < month - 1; ++m) days += MonthLength(m, leap);
    days += day - 1;
    // Wrap-around arithmetic: dates outside the 32-bit range wrap without a report.
    uint32_t r = static_cast<uint32_t>(days) * 24u + static_cast<uint32_t>(hours);
    r = r * 60u + static_cast<uint32_t>(minutes);
    r = r * 60u + static_cast<uint32_t>(seconds);
    return static_cast<int32_t>(r);
}

int32_t CurrentUnixTime() {
    const int64_t now = static_cast<int64_t>(std::time(nullptr));
    if (now > 2147483647) return 2147483647;
    if (now < -2147483647) return -2147483647;
    return static_cast<int32_t>(now);
}

} // namespace QEL
