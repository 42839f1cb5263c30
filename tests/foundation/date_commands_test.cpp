/*
 * Tests the script commands that convert between a 32-bit Unix time and UTC calendar fields. It
 * checks fixed dates both ways, a round trip over the whole int range against gmtime_r, and how
 * out-of-range fields are clamped or run on. It also covers the leap-year rule, including year 0
 * and negative years, and the current time.
 */
#include "commands/command_handlers.h"

#include <gtest/gtest.h>

#include <climits>
#include <ctime>

using namespace QEL;

namespace {

// A date and the Unix time it must map to, in either direction.
struct DateCase {
    int year, month, day, hours, minutes, seconds;
    int unix;
};

// Unix times checked with calendar.timegm and date -u.
const DateCase kDates[] = {
    {1970, 1, 1, 0, 0, 0, 0},
    {1969, 12, 31, 23, 59, 59, -1},
    {1969, 12, 31, 0, 0, 0, -86400},
    {1969, 12, 30, 23, 59, 59, -86401},
    {2000, 2, 29, 0, 0, 0, 951782400},
    {2000, 3, 1, 0, 0, 0, 951868800},
    {1968, 2, 29, 0, 0, 0, -58060800},
    {1904, 2, 29, 12, 0, 0, -2077704000},
    {1950, 6, 15, 8, 30, 15, -616865385},
    {2024, 12, 31, 23, 59, 59, 1735689599},
    {2038, 1, 19, 3, 14, 7, INT_MAX},
    {1901, 12, 13, 20, 45, 52, INT_MIN},
};

} // namespace

TEST(DateCommands, UnixTimeFromDateAndBack) {
    for (const DateCase& c : kDates) {
        SCOPED_TRACE(c.unix);
        // Each case is checked both ways: from the fields to the time, and from the time back to
        // each field on its own.
        EXPECT_EQ(GETUNIXFROMDATE_L_L_L_L_L_L_L(c.year, c.month, c.day, c.hours, c.minutes, c.seconds),
                  c.unix);
        EXPECT_EQ(GETYEARFROMUNIX_L_L(c.unix), c.year);
        EXPECT_EQ(GETMONTHFROMUNIX_L_L(c.unix), c.month);
        EXPECT_EQ(GETDAYSFROMUNIX_L_L(c.unix), c.day);
        EXPECT_EQ(GETHOURSFROMUNIX_L_L(c.unix), c.hours);
        EXPECT_EQ(GETMINUTESFROMUNIX_L_L(c.unix), c.minutes);
        EXPECT_EQ(GETSECONDSFROMUNIX_L_L(c.unix), c.seconds);
    }
}

TEST(DateCommands, RoundTripOverTheWholeRange) {
    // The loop variable is 64-bit, so stepping past INT_MAX ends the loop instead of overflowing.
    // Each step of 3196800 + 3613 = 3200413 s moves the time of day as well as the date, giving
    // about 1342 samples.
    for (int64_t t = INT_MIN; t <= INT_MAX; t += 86400LL * 37 + 3613) {
        const int u = static_cast<int>(t);
        ASSERT_EQ(GETUNIXFROMDATE_L_L_L_L_L_L_L(GETYEARFROMUNIX_L_L(u), GETMONTHFROMUNIX_L_L(u),
                                                GETDAYSFROMUNIX_L_L(u), GETHOURSFROMUNIX_L_L(u),
                                                GETMINUTESFROMUNIX_L_L(u), GETSECONDSFROMUNIX_L_L(u)),
                  u);
        // Agrees with the C library's UTC calendar.
        const time_t tt = static_cast<time_t>(t);
        struct tm parts;
        ASSERT_NE(gmtime_r(&tt, &parts), nullptr);
        // tm_year counts from 1900 and tm_mon from 0, hence the offsets.
        ASSERT_EQ(GETYEARFROMUNIX_L_L(u), parts.tm_year + 1900) << u;
        ASSERT_EQ(GETMONTHFROMUNIX_L_L(u), parts.tm_mon + 1) << u;
        ASSERT_EQ(GETDAYSFROMUNIX_L_L(u), parts.tm_mday) << u;
        ASSERT_EQ(GETHOURSFROMUNIX_L_L(u), parts.tm_hour) << u;
    }
}

TEST(DateCommands, ClampsAndRunOn) {
    // One second past the last 32-bit time wraps without a report.
    EXPECT_EQ(GETUNIXFROMDATE_L_L_L_L_L_L_L(2038, 1, 19, 3, 14, 8), INT_MIN);
    // Months are clamped to 1..12 and days to 1..31, not to the month's length.
    EXPECT_EQ(GETUNIXFROMDATE_L_L_L_L_L_L_L(2020, 13, 5, 0, 0, 0),
              GETUNIXFROMDATE_L_L_L_L_L_L_L(2020, 12, 5, 0, 0, 0));
    EXPECT_EQ(GETUNIXFROMDATE_L_L_L_L_L_L_L(2020, 0, 5, 0, 0, 0),
              GETUNIXFROMDATE_L_L_L_L_L_L_L(2020, 1, 5, 0, 0, 0));
    EXPECT_EQ(GETUNIXFROMDATE_L_L_L_L_L_L_L(2020, 5, 0, 0, 0, 0),
              GETUNIXFROMDATE_L_L_L_L_L_L_L(2020, 5, 1, 0, 0, 0));
    EXPECT_EQ(GETUNIXFROMDATE_L_L_L_L_L_L_L(2020, 5, 40, 0, 0, 0),
              GETUNIXFROMDATE_L_L_L_L_L_L_L(2020, 5, 31, 0, 0, 0));
    // 31 April is 1 May; hours, minutes and seconds run on in both directions.
    EXPECT_EQ(GETUNIXFROMDATE_L_L_L_L_L_L_L(2021, 4, 31, 0, 0, 0),
              GETUNIXFROMDATE_L_L_L_L_L_L_L(2021, 5, 1, 0, 0, 0));
    EXPECT_EQ(GETUNIXFROMDATE_L_L_L_L_L_L_L(2021, 5, 1, 25, 0, 0),
              GETUNIXFROMDATE_L_L_L_L_L_L_L(2021, 5, 2, 1, 0, 0));
    EXPECT_EQ(GETUNIXFROMDATE_L_L_L_L_L_L_L(1970, 1, 1, 0, -1, 0), -60);
    // Years far outside the 32-bit range are clamped and wrap without trouble.
    EXPECT_EQ(GETUNIXFROMDATE_L_L_L_L_L_L_L(100000, 1, 1, 0, 0, 0),
              GETUNIXFROMDATE_L_L_L_L_L_L_L(9999, 1, 1, 0, 0, 0));
    // Years are clamped to -9999..9999, as this and the case above show.
    EXPECT_EQ(GETUNIXFROMDATE_L_L_L_L_L_L_L(INT_MIN, 1, 1, 0, 0, 0),
              GETUNIXFROMDATE_L_L_L_L_L_L_L(-9999, 1, 1, 0, 0, 0));
}

TEST(DateCommands, LeapYears) {
    struct Case {
        int year, leap;
    };
    for (const Case& c : {Case{1900, 0}, Case{2100, 0}, Case{2000, 1}, Case{2024, 1}, Case{2023, 0},
                          Case{-4, 1}, Case{-100, 0}, Case{-400, 1}, Case{0, 1}}) {
        // Divisible by 4, except centuries not divisible by 400. The same rule holds for year 0
        // and negative years.
        EXPECT_EQ(GETLEAPYEAR_L_L(c.year), c.leap) << c.year;
    }
}

TEST(DateCommands, CurrentTimeIsTheSystemClock) {
    const long before = static_cast<long>(std::time(nullptr));
    const int now = GETUNIXTIME_L_0();
    const long after = static_cast<long>(std::time(nullptr));
    // Reading std::time before and after brackets the command, which allows for a second boundary
    // passing between the reads.
    EXPECT_GE(now, before);
    EXPECT_LE(now, after);
}
