/*
 * Script commands over signed 32-bit unix times, each passing its arguments straight to the UTC
 * calendar arithmetic of date_time and returning the part asked for.
 */
#include "commands/command_handlers.h"
#include "foundation/date_time.h"

namespace QEL {

int GETUNIXTIME_L_0() {
    return CurrentUnixTime();
}

int GETYEARFROMUNIX_L_L(int t) {
    return YearFromUnixTime(t);
}

int GETMONTHFROMUNIX_L_L(int t) {
    int month = 0;
    MonthAndDayFromUnixTime(t, &month, nullptr);
    return month;
}

int GETDAYSFROMUNIX_L_L(int t) {
    int day = 0;
    MonthAndDayFromUnixTime(t, nullptr, &day);
    return day;
}

int GETHOURSFROMUNIX_L_L(int t) {
    // SecondOfDay is already 0 to 86399, so the % 24 changes nothing; 45296 seconds gives 45296 /
    // 3600 = 12 hours.
    return SecondOfDay(t) / 3600 % 24;
}
int GETMINUTESFROMUNIX_L_L(int t) {
    return SecondOfDay(t) / 60 % 60;
}
int GETSECONDSFROMUNIX_L_L(int t) {
    return SecondOfDay(t) % 60;
}

int GETLEAPYEAR_L_L(int year) {
    return IsLeapYear(year) ? 1 : 0;
}

int GETUNIXFROMDATE_L_L_L_L_L_L_L(int year, int month, int day, int hours, int minutes, int seconds) {
    return UnixFromDate(year, month, day, hours, minutes, seconds);
}

} // namespace QEL
