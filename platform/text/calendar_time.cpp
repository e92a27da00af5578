// platform/text/calendar_time.cpp: the wall clock, FILETIME and SYSTEMTIME and the
// time zone of the stand-in.
//
// The calendar arithmetic is our own integer arithmetic on the proleptic
// Gregorian calendar (no mktime, no timegm), so it covers every year the same
// way; only the offset of the zone in effect comes from glibc's zone data,
// through localtime_r with TZ read again each time (tzset). time_t is 64 bits
// in this build, so zone data past 2038 is read as it stands.
#include "platform/process/time.h"
#include "platform/process/last_error.h"

#include <mutex>
#include <time.h>

namespace {

constexpr int64_t kTicksPerMillisecond = 10000;
constexpr int64_t kTicksPerSecond = 10000000;
constexpr int64_t kSecondsPerDay = 86400;
constexpr int64_t kDaysFrom1601To1970 = 134774;
constexpr int64_t kSecondsFrom1601To1970 = kDaysFrom1601To1970 * kSecondsPerDay;
constexpr uint64_t kFileTimeLimit = uint64_t(1) << 63;   // FILETIME values below this convert

std::mutex g_clock_lock;
bool g_clock_fixed = false;
uint64_t g_clock_ticks = 0;

int64_t floor_div(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

uint64_t ticks_of(FILETIME const& f) { return uint64_t(f.dwHighDateTime) << 32 | f.dwLowDateTime; }

FILETIME file_time_of(uint64_t ticks) { return { DWORD(ticks), DWORD(ticks >> 32) }; }

// The UTC FILETIME of now, from the test's clock when one is set.
uint64_t now_ticks()
{
    {
        std::lock_guard<std::mutex> guard(g_clock_lock);
        if (g_clock_fixed)
            return g_clock_ticks;
    }
    timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    return uint64_t(int64_t(now.tv_sec) + kSecondsFrom1601To1970) * kTicksPerSecond
           + uint64_t(now.tv_nsec) / 100;
}

int64_t unix_seconds_of(uint64_t ticks) { return int64_t(ticks / kTicksPerSecond) - kSecondsFrom1601To1970; }

// The zone's local time at a UTC instant (seconds since 1970).
struct ZoneState {
    int64_t offsetSeconds;   // east of UTC
    bool daylight;
};

ZoneState zone_at(int64_t unixSeconds)
{
    time_t t = time_t(unixSeconds);
    tm local {};
    if (!localtime_r(&t, &local))
        return { 0, false };   // outside the range the zone data can place
    return { int64_t(local.tm_gmtoff), local.tm_isdst > 0 };
}

int64_t current_offset_ticks()
{
    tzset();   // localtime_r alone does not read a changed TZ again
    return zone_at(unix_seconds_of(now_ticks())).offsetSeconds * kTicksPerSecond;
}

void fill_system_time(int64_t days, int64_t msOfDay, SYSTEMTIME* out)
{
    PlatformCalendarDate date = PlatformDateFromDays(days);
    out->wYear = WORD(date.year);
    out->wMonth = WORD(date.month);
    out->wDayOfWeek = WORD(date.weekday);
    out->wDay = WORD(date.day);
    out->wHour = WORD(msOfDay / 3600000);
    out->wMinute = WORD(msOfDay / 60000 % 60);
    out->wSecond = WORD(msOfDay / 1000 % 60);
    out->wMilliseconds = WORD(msOfDay % 1000);
}

void system_time_of_ticks(uint64_t ticks, SYSTEMTIME* out)
{
    int64_t ms = int64_t(ticks / kTicksPerMillisecond);
    int64_t days = ms / (kSecondsPerDay * 1000);
    fill_system_time(days, ms % (kSecondsPerDay * 1000), out);
}

// The UTC instant (seconds since 1970) at which the zone's daylight flag
// changes between two instants that differ in it.
int64_t change_between(int64_t from, int64_t to)
{
    bool first = zone_at(from).daylight;
    while (to - from > 1) {
        int64_t middle = from + (to - from) / 2;
        (zone_at(middle).daylight == first ? from : to) = middle;
    }
    return to;
}

// A change of this year in the day-in-month form: the month, the weekday and
// its week in the month (5 for the last), at the local time just before it.
SYSTEMTIME change_date(int64_t changeUnix, int64_t offsetBefore)
{
    int64_t local = changeUnix + offsetBefore + kSecondsFrom1601To1970;
    SYSTEMTIME at {};
    fill_system_time(floor_div(local, kSecondsPerDay), (local - floor_div(local, kSecondsPerDay) * kSecondsPerDay) * 1000,
                     &at);
    int32_t week = (at.wDay - 1) / 7 + 1;
    if (at.wDay + 7 > PlatformDaysInMonth(at.wYear, at.wMonth))
        week = 5;
    at.wYear = 0;
    at.wDay = WORD(week);
    return at;
}

void copy_name(char const* name, WCHAR (&out)[32])
{
    int i = 0;
    for (; name && name[i] && i < 31; ++i)
        out[i] = WCHAR(static_cast<unsigned char>(name[i]));   // zone abbreviations are ASCII
    out[i] = 0;
}

BOOL fail_parameter()
{
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
}

// A file time moved by a zone offset; false when either lies outside the
// FILETIME range.
BOOL shift_file_time(FILETIME const& from, int64_t deltaTicks, FILETIME* to)
{
    int64_t result = 0;
    if (ticks_of(from) >= kFileTimeLimit || __builtin_add_overflow(int64_t(ticks_of(from)), deltaTicks, &result)
        || result < 0)
        return fail_parameter();
    *to = file_time_of(uint64_t(result));
    return TRUE;
}

} // namespace

int64_t PlatformDaysFrom1601(int64_t year, int32_t month, int32_t day)
{
    // Counted from 1 March of year 0 in 400-year eras, so that leap days fall
    // at the end of each counted year.
    int64_t y = year - (month <= 2);
    int64_t era = floor_div(y, 400);
    int64_t yearOfEra = y - era * 400;
    int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468 + kDaysFrom1601To1970;
}

PlatformCalendarDate PlatformDateFromDays(int64_t days)
{
    // Only the era needs 64 bits; within an era 32-bit arithmetic is exact
    // and much cheaper on this processor.
    int64_t z = days - kDaysFrom1601To1970 + 719468;
    int64_t era = floor_div(z, 146097);
    int32_t dayOfEra = int32_t(z - era * 146097);
    int32_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    int32_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    int32_t monthIndex = (5 * dayOfYear + 2) / 153;
    PlatformCalendarDate date;
    date.day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
    date.month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
    date.year = yearOfEra + era * 400 + (date.month <= 2);
    // 1601-01-01 was a Monday, and an era of 146097 days is a whole number
    // of weeks.
    date.weekday = (dayOfEra + 3) % 7;
    return date;
}

int32_t PlatformDaysInMonth(int64_t year, int32_t month)
{
    static constexpr int32_t kDays[12] = { 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };
    if (month < 1 || month > 12)
        return 0;
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return kDays[month - 1] + (month == 2 && leap);
}

BOOL SystemTimeToFileTime(SYSTEMTIME const* time, FILETIME* fileTime)
{
    if (!time || !fileTime || time->wYear < 1601 || time->wYear > 30827 || time->wMonth < 1
        || time->wMonth > 12 || time->wDay < 1 || time->wDay > PlatformDaysInMonth(time->wYear, time->wMonth)
        || time->wHour > 23 || time->wMinute > 59 || time->wSecond > 59 || time->wMilliseconds > 999)
        return fail_parameter();
    int64_t days = PlatformDaysFrom1601(time->wYear, time->wMonth, time->wDay);
    int64_t ms = ((days * 24 + time->wHour) * 60 + time->wMinute) * 60000 + time->wSecond * 1000
                 + time->wMilliseconds;
    *fileTime = file_time_of(uint64_t(ms) * kTicksPerMillisecond);
    return TRUE;
}

BOOL FileTimeToSystemTime(FILETIME const* fileTime, SYSTEMTIME* time)
{
    if (!fileTime || !time || ticks_of(*fileTime) >= kFileTimeLimit)
        return fail_parameter();
    system_time_of_ticks(ticks_of(*fileTime), time);
    return TRUE;
}

BOOL FileTimeToLocalFileTime(FILETIME const* utc, FILETIME* local)
{
    return utc && local ? shift_file_time(*utc, current_offset_ticks(), local) : fail_parameter();
}

BOOL LocalFileTimeToFileTime(FILETIME const* local, FILETIME* utc)
{
    return utc && local ? shift_file_time(*local, -current_offset_ticks(), utc) : fail_parameter();
}

void GetSystemTime(SYSTEMTIME* time)
{
    if (time)
        system_time_of_ticks(now_ticks(), time);
}

void GetLocalTime(SYSTEMTIME* time)
{
    if (!time)
        return;
    uint64_t now = now_ticks();
    tzset();
    int64_t local = int64_t(now) + zone_at(unix_seconds_of(now)).offsetSeconds * kTicksPerSecond;
    system_time_of_ticks(uint64_t(local < 0 ? 0 : local), time);
}

DWORD GetTimeZoneInformation(TIME_ZONE_INFORMATION* zone)
{
    if (!zone) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return TIME_ZONE_ID_INVALID;
    }
    *zone = TIME_ZONE_INFORMATION {};
    tzset();
    int64_t now = unix_seconds_of(now_ticks());
    ZoneState current = zone_at(now);
    SYSTEMTIME today {};
    system_time_of_ticks(uint64_t(now + kSecondsFrom1601To1970) * kTicksPerSecond, &today);
    // January and July of this year: one of them is in standard time.
    int64_t january = (PlatformDaysFrom1601(today.wYear, 1, 1) - kDaysFrom1601To1970) * kSecondsPerDay;
    int64_t july = (PlatformDaysFrom1601(today.wYear, 7, 1) - kDaysFrom1601To1970) * kSecondsPerDay;
    int64_t nextJanuary = (PlatformDaysFrom1601(today.wYear + 1, 1, 1) - kDaysFrom1601To1970) * kSecondsPerDay;
    ZoneState winter = zone_at(january), summer = zone_at(july);
    copy_name(tzname[0], zone->StandardName);
    copy_name(tzname[1], zone->DaylightName);
    if (winter.daylight == summer.daylight) {
        zone->Bias = LONG(-current.offsetSeconds / 60);
        return TIME_ZONE_ID_UNKNOWN;
    }
    ZoneState standard = winter.daylight ? summer : winter;
    ZoneState daylight = winter.daylight ? winter : summer;
    zone->Bias = LONG(-standard.offsetSeconds / 60);
    zone->DaylightBias = LONG(-(daylight.offsetSeconds - standard.offsetSeconds) / 60);
    int64_t firstChange = change_between(january, july);
    int64_t secondChange = change_between(july, nextJanuary);
    // In the north the first change of the year starts daylight time.
    int64_t toDaylight = winter.daylight ? secondChange : firstChange;
    int64_t toStandard = winter.daylight ? firstChange : secondChange;
    zone->DaylightDate = change_date(toDaylight, standard.offsetSeconds);
    zone->StandardDate = change_date(toStandard, daylight.offsetSeconds);
    return current.daylight ? TIME_ZONE_ID_DAYLIGHT : TIME_ZONE_ID_STANDARD;
}

void PlatformSetClockForTesting(FILETIME const* utcNow)
{
    std::lock_guard<std::mutex> guard(g_clock_lock);
    g_clock_fixed = utcNow != nullptr;
    g_clock_ticks = utcNow ? ticks_of(*utcNow) : 0;
}
