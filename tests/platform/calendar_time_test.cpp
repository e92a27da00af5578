// tests/platform/calendar_time_test.cpp: the stand-in's calendar
// arithmetic, SYSTEMTIME and FILETIME conversions, clock and time zones.
#include "platform/process/last_error.h"
#include "platform/process/time.h"
#include "tests/support/settings_scopes.h"

#include <gtest/gtest.h>

namespace {

// Checks calendar arithmetic against known dates and long sweeps, then the conversions between
// SYSTEMTIME and FILETIME, then the clock and zone calls. ticks and file_time move between a
// FILETIME and one 64-bit count, so that moments can be compared and built by number. fields_of
// turns a SYSTEMTIME into Fields, which can be compared and printed. The clock tests set a zone,
// and where the moment matters a clock too, before they call the functions; the last test reads
// the real clock.
uint64_t ticks(FILETIME f) { return uint64_t(f.dwHighDateTime) << 32 | f.dwLowDateTime; }
// Converting to DWORD keeps the low 32 bits and the shift supplies the rest, so this undoes ticks.
FILETIME file_time(uint64_t t) { return { DWORD(t), DWORD(t >> 32) }; }

// The weekday comes last here but third in SYSTEMTIME, so initialisers of the two types can't be
// swapped.
struct Fields {
    int year, month, day, hour, minute, second, milliseconds, weekday;
    bool operator==(Fields const&) const = default;
};

// GoogleTest prints a failed comparison with this; it has to stay in the namespace of Fields to be
// found.
std::ostream& operator<<(std::ostream& out, Fields const& f)
{
    return out << f.year << '-' << f.month << '-' << f.day << ' ' << f.hour << ':' << f.minute << ':' << f.second
               << '.' << f.milliseconds << " weekday " << f.weekday;
}

Fields fields_of(SYSTEMTIME const& s)
{
    return { s.wYear, s.wMonth, s.wDay, s.wHour, s.wMinute, s.wSecond, s.wMilliseconds, s.wDayOfWeek };
}

} // namespace

TEST(Calendar, DayCountsAgreeWithAReferenceCalendar)
{
    // Days from 1601-01-01 and weekdays (0 Sunday), from Python's datetime.
    struct Case { int year, month, day; int64_t days; int weekday; };
    // Day 0 is a Monday, so the weekday is (days + 1) modulo 7: 134774 gives 134775, remainder 4,
    // a Thursday. Days before 1601 need a remainder that isn't negative: -307 gives -306, which is
    // 2 above -308.
    static constexpr Case cases[] = {
        { 1601, 1, 1, 0, 1 },           { 1904, 1, 1, 110667, 5 },     { 1970, 1, 1, 134774, 4 },
        { 2000, 2, 29, 145790, 2 },     { 2006, 10, 2, 148197, 1 },    { 2038, 1, 19, 159629, 2 },
        { 2100, 3, 1, 182315, 1 },      { 9999, 12, 31, 3067670, 5 },  { 1, 1, 1, -584388, 1 },
        { 1600, 2, 29, -307, 2 },       { 1582, 10, 15, -6653, 5 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(testing::Message() << c.year << '-' << c.month << '-' << c.day);
        EXPECT_EQ(PlatformDaysFrom1601(c.year, c.month, c.day), c.days);
        PlatformCalendarDate back = PlatformDateFromDays(c.days);
        EXPECT_EQ(back.year, c.year);
        EXPECT_EQ(back.month, c.month);
        EXPECT_EQ(back.day, c.day);
        EXPECT_EQ(back.weekday, c.weekday);
    }
    // Every day of four centuries either side of 1601 comes back as itself.
    for (int64_t days = -146097; days < 2 * 146097; days += 1) {
        // 146097 days are 400 Gregorian years (400 * 365 + 97), so the sweep runs from 1201-01-01
        // to the end of 2400. ASSERT stops at the first bad day instead of reporting hundreds of
        // thousands.
        PlatformCalendarDate d = PlatformDateFromDays(days);
        ASSERT_EQ(PlatformDaysFrom1601(d.year, d.month, d.day), days);
        // The round trip alone would accept a date such as 31 April if both functions shared the
        // mistake, so the day is also held to its month.
        ASSERT_GE(d.day, 1);
        ASSERT_LE(d.day, PlatformDaysInMonth(d.year, d.month));
    }
    EXPECT_EQ(PlatformDaysInMonth(1900, 2), 28) << "a century that is no leap year";
    EXPECT_EQ(PlatformDaysInMonth(2000, 2), 29);
    EXPECT_EQ(PlatformDaysInMonth(2004, 2), 29);
    EXPECT_EQ(PlatformDaysInMonth(2006, 13), 0);
}

TEST(FileTimes, SystemTimeConversionsValidateAndRoundTrip)
{
    struct Case { SYSTEMTIME fields; bool valid; char const* why; };
    // The third number is the weekday and the fourth the day, in SYSTEMTIME's own order.
    static constexpr Case cases[] = {
        { { 1601, 1, 0, 1, 0, 0, 0, 0 }, true, "the first representable moment" },
        { { 1600, 12, 0, 31, 23, 59, 59, 999 }, false, "before 1601" },
        { { 30827, 12, 0, 31, 23, 59, 59, 999 }, true, "the last year SYSTEMTIME allows" },
        { { 30828, 1, 0, 1, 0, 0, 0, 0 }, false, "after 30827" },
        { { 2006, 0, 0, 1, 0, 0, 0, 0 }, false, "month 0" },
        { { 2006, 13, 0, 1, 0, 0, 0, 0 }, false, "month 13" },
        { { 2006, 10, 0, 0, 0, 0, 0, 0 }, false, "day 0" },
        { { 2006, 4, 0, 31, 0, 0, 0, 0 }, false, "31 April" },
        { { 2004, 2, 0, 29, 0, 0, 0, 0 }, true, "29 February of a leap year" },
        { { 1900, 2, 0, 29, 0, 0, 0, 0 }, false, "29 February of 1900" },
        { { 2006, 10, 0, 2, 24, 0, 0, 0 }, false, "hour 24" },
        { { 2006, 10, 0, 2, 0, 60, 0, 0 }, false, "minute 60" },
        { { 2006, 10, 0, 2, 0, 0, 60, 0 }, false, "second 60" },
        { { 2006, 10, 0, 2, 0, 0, 0, 1000 }, false, "millisecond 1000" },
        { { 2006, 10, 6, 2, 13, 5, 9, 250 }, true, "a wrong weekday is not looked at" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.why);
        // Starts at a value other than 0 because the first case converts to 0; an output left
        // unwritten would then show.
        FILETIME converted { 1, 1 };
        // Clears the code of an earlier failure, which could otherwise pass for this one's.
        SetLastError(0);
        EXPECT_EQ(SystemTimeToFileTime(&c.fields, &converted), c.valid ? TRUE : FALSE);
        if (!c.valid) {
            EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
            continue;
        }
        SYSTEMTIME back {};
        ASSERT_TRUE(FileTimeToSystemTime(&converted, &back));
        Fields expected = fields_of(c.fields);
        // A FILETIME holds no weekday, so the way back has to work it out from the date. The last
        // case says 6, but 2 October 2006 is day 148197 and comes back as 1.
        expected.weekday = PlatformDateFromDays(PlatformDaysFrom1601(c.fields.wYear, c.fields.wMonth,
                                                                     c.fields.wDay)).weekday;
        EXPECT_EQ(fields_of(back), expected);
    }
    EXPECT_EQ(ticks(FileTimeOf(1601, 1, 2)), 864000000000ULL) << "one day in 100-ns units";
    // 134774 days of 864000000000 units each.
    EXPECT_EQ(ticks(FileTimeOf(1970, 1, 1)), 116444736000000000ULL) << "the Unix epoch";

    SYSTEMTIME last {};
    FILETIME largest = file_time((uint64_t(1) << 63) - 1);
    ASSERT_TRUE(FileTimeToSystemTime(&largest, &last));
    // The two directions have different limits: this year comes out of a file time, yet the table
    // above shows it refused on the way in.
    EXPECT_EQ(fields_of(last), (Fields { 30828, 9, 14, 2, 48, 5, 477, 4 })) << "the largest file time";
    FILETIME beyond = file_time(uint64_t(1) << 63);
    EXPECT_FALSE(FileTimeToSystemTime(&beyond, &last));
    // 9999 units are one short of a millisecond, so rounding instead of cutting off would give 1.
    FILETIME subMillisecond = file_time(9999);
    ASSERT_TRUE(FileTimeToSystemTime(&subMillisecond, &last));
    EXPECT_EQ(last.wMilliseconds, 0) << "units below a millisecond are dropped";
}

TEST(Clock, ReadsTheInjectedMomentInUTCAndLocalTime)
{
    ZoneScope zone("IST-5:30");   // a fixed zone without daylight time
    ClockScope clock(FileTimeOf(2040, 2, 29, 20, 45, 30, 125));
    SYSTEMTIME utc {}, local {};
    GetSystemTime(&utc);
    GetLocalTime(&local);
    EXPECT_EQ(fields_of(utc), (Fields { 2040, 2, 29, 20, 45, 30, 125, 3 }));
    // 20:45 plus 5:30 is 26:15, so 2:15 on the next day, which is 1 March because 2040 has a 29
    // February.
    EXPECT_EQ(fields_of(local), (Fields { 2040, 3, 1, 2, 15, 30, 125, 4 })) << "past midnight into March";

    TIME_ZONE_INFORMATION info {};
    // For a zone without daylight time this result means success, not a failed call.
    EXPECT_EQ(GetTimeZoneInformation(&info), DWORD(TIME_ZONE_ID_UNKNOWN));
    // UTC is local time plus the bias, in minutes, so a zone ahead of UTC has a negative one: -(5
    // * 60 + 30).
    EXPECT_EQ(info.Bias, -330);
    EXPECT_EQ(info.DaylightBias, 0);
    EXPECT_EQ(info.StandardName[0], u'I');

    FILETIME moment = FileTimeOf(2006, 10, 2, 13, 5, 9), shifted {}, back {};
    ASSERT_TRUE(FileTimeToLocalFileTime(&moment, &shifted));
    EXPECT_EQ(ticks(shifted), ticks(FileTimeOf(2006, 10, 2, 18, 35, 9)));
    ASSERT_TRUE(LocalFileTimeToFileTime(&shifted, &back));
    EXPECT_EQ(ticks(back), ticks(moment));
    FILETIME start = file_time(0);
    EXPECT_FALSE(LocalFileTimeToFileTime(&start, &back)) << "before 1601 in UTC";
    FILETIME end = file_time((uint64_t(1) << 63) - 1);
    EXPECT_FALSE(FileTimeToLocalFileTime(&end, &back)) << "past the largest file time";
}

TEST(Clock, UTCHasBiasZero)
{
    ZoneScope zone("UTC0");
    TIME_ZONE_INFORMATION info {};
    EXPECT_EQ(GetTimeZoneInformation(&info), DWORD(TIME_ZONE_ID_UNKNOWN));
    EXPECT_EQ(info.Bias, 0);
}

TEST(Clock, DaylightZoneByTheInjectedNow)
{
    // In this POSIX notation M3.5.0 is month 3, week 5 (the last), day 0 (Sunday), at 2:00 unless
    // a time follows the slash.
    ZoneScope zone("CET-1CEST,M3.5.0,M10.5.0/3");
    struct Case { FILETIME now; DWORD id; int localHour; char const* why; };
    // The moments are in UTC. The change at 2:00 standard time is 1:00 UTC, when local clocks jump
    // from 2:00 to 3:00.
    Case const cases[] = {
        { FileTimeOf(2026, 7, 1, 12), TIME_ZONE_ID_DAYLIGHT, 14, "summer" },
        { FileTimeOf(2026, 1, 15, 12), TIME_ZONE_ID_STANDARD, 13, "winter" },
        { FileTimeOf(2026, 3, 29, 0, 59, 59), TIME_ZONE_ID_STANDARD, 1, "a second before the change" },
        { FileTimeOf(2026, 3, 29, 1), TIME_ZONE_ID_DAYLIGHT, 3, "at the change" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.why);
        ClockScope clock(c.now);
        TIME_ZONE_INFORMATION info {};
        EXPECT_EQ(GetTimeZoneInformation(&info), c.id);
        EXPECT_EQ(info.Bias, -60) << "the standard bias, whatever is in effect";
        // Added to the standard bias while daylight time runs: -60 + -60 = -120, so noon UTC is
        // 14:00.
        EXPECT_EQ(info.DaylightBias, -60);
        // Year 0 marks a yearly rule, in which the day field counts the weekday's occurrence in
        // the month and 5 means the last.
        EXPECT_EQ(fields_of(info.DaylightDate), (Fields { 0, 3, 5, 2, 0, 0, 0, 0 })) << "last Sunday of March, 2:00";
        EXPECT_EQ(fields_of(info.StandardDate), (Fields { 0, 10, 5, 3, 0, 0, 0, 0 })) << "last Sunday of October, 3:00";
        SYSTEMTIME local {};
        GetLocalTime(&local);
        EXPECT_EQ(local.wHour, c.localHour);
    }
    // The local file time of a winter moment uses the offset in effect now,
    // as Win32 does.
    ClockScope summer(FileTimeOf(2026, 7, 1, 12));
    FILETIME winter = FileTimeOf(2026, 1, 15, 12), local {};
    ASSERT_TRUE(FileTimeToLocalFileTime(&winter, &local));
    // Two hours are added, though one hour was in effect on that January day.
    EXPECT_EQ(ticks(local), ticks(FileTimeOf(2026, 1, 15, 14)));
}

TEST(Clock, DaylightZoneOfTheSouth)
{
    ZoneScope zone("AEST-10AEDT,M10.1.0,M4.1.0/3");   // daylight time over the new year
    ClockScope clock(FileTimeOf(2026, 1, 15, 0));
    TIME_ZONE_INFORMATION info {};
    // The period starts in October and ends in April, so a plain test for start <= now < end would
    // miss January.
    EXPECT_EQ(GetTimeZoneInformation(&info), DWORD(TIME_ZONE_ID_DAYLIGHT));
    EXPECT_EQ(info.Bias, -600);
    EXPECT_EQ(info.DaylightBias, -60);
    EXPECT_EQ(fields_of(info.DaylightDate), (Fields { 0, 10, 1, 2, 0, 0, 0, 0 })) << "first Sunday of October";
    EXPECT_EQ(fields_of(info.StandardDate), (Fields { 0, 4, 1, 3, 0, 0, 0, 0 })) << "first Sunday of April";
}

TEST(Clock, ZoneDataPast2038)
{
    ZoneScope zone("America/New_York");
    ClockScope clock(FileTimeOf(2040, 7, 4, 16));
    TIME_ZONE_INFORMATION info {};
    // The moment lies past the range of a signed 32-bit count of seconds, so the daylight rule
    // must still hold there.
    EXPECT_EQ(GetTimeZoneInformation(&info), DWORD(TIME_ZONE_ID_DAYLIGHT));
    EXPECT_EQ(info.Bias, 300);
    SYSTEMTIME local {};
    GetLocalTime(&local);
    EXPECT_EQ(local.wHour, 12) << "EDT, four hours behind UTC";
}

TEST(Clock, RealClockIsNearTheSystemsOwn)
{
    SYSTEMTIME now {};
    GetSystemTime(&now);
    FILETIME asFileTime {};
    ASSERT_TRUE(SystemTimeToFileTime(&now, &asFileTime));
    // 11644473600 is the number of seconds from 1601 to 1970, 134774 * 86400.
    int64_t unixSeconds = int64_t(ticks(asFileTime) / 10000000) - 11644473600LL;
    // The tolerance covers the dropped fraction and the time between the two readings.
    EXPECT_NEAR(double(unixSeconds), double(time(nullptr)), 2.0);
}
