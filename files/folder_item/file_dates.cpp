// files/folder_item/file_dates.cpp: file times and item dates.
//
// A file time is first turned into host seconds and a remainder of ticks;
// the local calendar fields of those seconds give the seconds since 1904 of
// the local clock, and the ticks are kept as the fraction, so that a date
// read and written back gives the same file time to the 100 ns.
#include "files/folder_item/file_dates.h"

#include <cmath>
#include <cstdint>
#include <ctime>

namespace {

constexpr int64_t kTicksPerSecond = 10000000;
constexpr int64_t kSecondsFrom1601To1970 = 11644473600LL;

// Days from 1970-01-01 to a civil date (proleptic Gregorian).
int64_t days_from_civil(int64_t year, unsigned month, unsigned day)
{
    year -= month <= 2;
    int64_t const era = (year >= 0 ? year : year - 399) / 400;
    unsigned const year_of_era = unsigned(year - era * 400);
    unsigned const day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    unsigned const day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    return era * 146097 + int64_t(day_of_era) - 719468;
}

int64_t const kDays1904 = days_from_civil(1904, 1, 1);

int64_t floor_div(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

} // namespace

double FileTimeToTotalSeconds(FILETIME time)
{
    int64_t const ticks = int64_t((uint64_t(time.dwHighDateTime) << 32) | time.dwLowDateTime);
    int64_t const host_seconds = floor_div(ticks, kTicksPerSecond) - kSecondsFrom1601To1970;
    int64_t const fraction = ticks - floor_div(ticks, kTicksPerSecond) * kTicksPerSecond;
    time_t const moment = time_t(host_seconds);
    struct tm local {};
    if (!localtime_r(&moment, &local))
        return 0.0;
    int64_t const days = days_from_civil(int64_t(local.tm_year) + 1900, unsigned(local.tm_mon + 1),
                                         unsigned(local.tm_mday))
                         - kDays1904;
    int64_t const seconds = days * 86400 + local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
    return double(seconds) + double(fraction) / double(kTicksPerSecond);
}

bool TotalSecondsToFileTime(double seconds, FILETIME* result)
{
    if (!std::isfinite(seconds) || seconds < -1e12 || seconds > 1e12)
        return false;
    double const whole = std::floor(seconds);
    int64_t fraction_ticks = int64_t(std::llround((seconds - whole) * double(kTicksPerSecond)));
    int64_t local_seconds = int64_t(whole);
    if (fraction_ticks >= kTicksPerSecond) {
        fraction_ticks -= kTicksPerSecond;
        ++local_seconds;
    }
    int64_t const days = floor_div(local_seconds, 86400) + kDays1904;
    int64_t const in_day = local_seconds - floor_div(local_seconds, 86400) * 86400;
    // The local clock's fields; mktime finds the moment (and its zone offset).
    int64_t z = days + 719468;
    int64_t const era = (z >= 0 ? z : z - 146096) / 146097;
    unsigned const day_of_era = unsigned(z - era * 146097);
    unsigned const year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    int64_t year = int64_t(year_of_era) + era * 400;
    unsigned const day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    unsigned const mp = (5 * day_of_year + 2) / 153;
    unsigned const day = day_of_year - (153 * mp + 2) / 5 + 1;
    unsigned const month = mp < 10 ? mp + 3 : mp - 9;
    year += month <= 2;
    struct tm local {};
    local.tm_year = int(year - 1900);
    local.tm_mon = int(month) - 1;
    local.tm_mday = int(day);
    local.tm_hour = int(in_day / 3600);
    local.tm_min = int(in_day / 60 % 60);
    local.tm_sec = int(in_day % 60);
    local.tm_isdst = -1;
    time_t const moment = mktime(&local);
    if (moment == time_t(-1) && !(local.tm_year == 69 && local.tm_mon == 11 && local.tm_mday == 31))
        return false;
    int64_t const ticks = (int64_t(moment) + kSecondsFrom1601To1970) * kTicksPerSecond + fraction_ticks;
    if (ticks < 0)
        return false;
    result->dwLowDateTime = uint32_t(uint64_t(ticks));
    result->dwHighDateTime = uint32_t(uint64_t(ticks) >> 32);
    return true;
}
