// platform/process/time.h: the stand-in's clocks and calendar: the millisecond tick
// counter, the wall clock as SYSTEMTIME, FILETIME and its conversions, and
// the time zone in effect.
//
// A FILETIME counts 100-ns units from 1601-01-01 00:00:00 on the proleptic
// Gregorian calendar; a SYSTEMTIME holds its calendar fields. The
// conversions accept what Win32 accepts: SYSTEMTIME years 1601 to 30827 with
// every field in its range, FILETIME values below 2^63. Local time is UTC
// plus the offset that the system's zone data (TZ) gives at the moment.
#pragma once

#include "platform/win_types.h"

// Milliseconds since an arbitrary start, 32 bits, wrapping after 49.7 days.
DWORD GetTickCount();

// Suspends the calling thread for at least that many milliseconds.
void Sleep(DWORD milliseconds);

// Adds a fixed offset to every later GetTickCount result, so that tests reach
// the 32-bit wrap at once.
void PlatformSetTickOffsetForTesting(uint32_t offset);
// Holds GetTickCount at `tick` while `fixed`, so that tests reach an exact
// tick; false lets the clock run again.
void PlatformFixTickForTesting(bool fixed, uint32_t tick = 0);

struct SYSTEMTIME {
    WORD wYear;
    WORD wMonth;       // 1 January
    WORD wDayOfWeek;   // 0 Sunday
    WORD wDay;
    WORD wHour;
    WORD wMinute;
    WORD wSecond;
    WORD wMilliseconds;
};
static_assert(sizeof(SYSTEMTIME) == 16);

struct FILETIME {
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
};
static_assert(sizeof(FILETIME) == 8);

struct TIME_ZONE_INFORMATION {
    LONG Bias;           // minutes, UTC = local standard time + Bias
    WCHAR StandardName[32];
    SYSTEMTIME StandardDate;   // this year's change to standard time; zero without one
    LONG StandardBias;   // 0
    WCHAR DaylightName[32];
    SYSTEMTIME DaylightDate;   // this year's change to daylight time; zero without one
    LONG DaylightBias;   // added to Bias while daylight time is in effect
};
static_assert(sizeof(TIME_ZONE_INFORMATION) == 172);

enum : DWORD {
    TIME_ZONE_ID_UNKNOWN = 0,    // the zone keeps no daylight time
    TIME_ZONE_ID_STANDARD = 1,
    TIME_ZONE_ID_DAYLIGHT = 2,
    TIME_ZONE_ID_INVALID = 0xFFFFFFFF,
};

// The current time, UTC and local, with milliseconds and the weekday.
void GetSystemTime(SYSTEMTIME* time);
void GetLocalTime(SYSTEMTIME* time);
// The zone in effect now; the result says whether daylight time applies.
DWORD GetTimeZoneInformation(TIME_ZONE_INFORMATION* zone);

// False, with ERROR_INVALID_PARAMETER, for a field out of range; the weekday
// is not looked at.
BOOL SystemTimeToFileTime(SYSTEMTIME const* time, FILETIME* fileTime);
// False for values of 2^63 and above; the weekday is computed.
BOOL FileTimeToSystemTime(FILETIME const* fileTime, SYSTEMTIME* time);
// Between UTC and local file times by the offset in effect now, whatever the
// date converted: false when the result would leave the FILETIME range.
BOOL FileTimeToLocalFileTime(FILETIME const* utc, FILETIME* local);
BOOL LocalFileTimeToFileTime(FILETIME const* local, FILETIME* utc);

// Days from 1601-01-01 to a date of the proleptic Gregorian calendar, for any
// year (year 0 is 1 BC); month 1 to 12, day 1 to 31. And back, with the
// weekday (0 Sunday).
int64_t PlatformDaysFrom1601(int64_t year, int32_t month, int32_t day);
struct PlatformCalendarDate {
    int64_t year;
    int32_t month, day, weekday;
};
PlatformCalendarDate PlatformDateFromDays(int64_t days);
int32_t PlatformDaysInMonth(int64_t year, int32_t month);

// The clock that GetSystemTime and GetLocalTime read: a fixed UTC FILETIME,
// or, with nil, the system's clock again.
void PlatformSetClockForTesting(FILETIME const* utcNow);
