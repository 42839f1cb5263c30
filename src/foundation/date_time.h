#pragma once
// Calendar arithmetic on signed 32-bit unix times: proleptic Gregorian calendar, UTC, pure
// integer arithmetic (no time zone or daylight saving).

#include <cstdint>

namespace QEL {

bool IsLeapYear(int year);
// The year containing unix time t; dayOfYear (when given) receives the 0-based day in that year.
int YearFromUnixTime(int32_t t, int* dayOfYear = nullptr);
// Month 1 to 12 and day of month 1 to 31 of a unix time.
void MonthAndDayFromUnixTime(int32_t t, int* month, int* day);
// Seconds into the UTC day (0 to 86399) of a unix time.
int SecondOfDay(int32_t t);
// The unix time of a date: year clamped to -9999..9999, month to 1..12, day to 1..31; hours,
// minutes and seconds taken as they are; the result wraps in 32 bits.
int32_t UnixFromDate(int year, int month, int day, int hours, int minutes, int seconds);
// The current time from the system clock, clamped to -2147483647..2147483647.
int32_t CurrentUnixTime();

} // namespace QEL
