// tests/text/dates/date_imp_test.cpp: the date implementation's fields and their
// normalisation, TotalSeconds, file times, the GMT offset, the locale texts
// and the parsing of dates. Expected calendar values come from Python's
// datetime, computed once.
#include "text/dates/date_imp.h"

#include "platform/text/nls.h"
#include "runtime/memory/memory.h"
#include "tests/support/report_capture.h"
#include "tests/support/settings_scopes.h"
#include "tests/support/string_bytes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

namespace {

// A deleter for smart pointers: the block goes back through RuntimeFreeBlock, not delete, because
// a DateImp comes from NewDateImp and not from a plain new. unique_ptr calls it with the stored
// pointer when that is not null, so a test that stops at an ASSERT still frees its date.
struct FreeDateImp {
    void operator()(DateImp* imp) const { RuntimeFreeBlock(imp); }
};
using Imp = std::unique_ptr<DateImp, FreeDateImp>;

Imp new_imp() { return Imp(NewDateImp()); }

struct Moment {
    int year, month, day, hour, minute, second;
};

// The nine parts GetField can give back: the six that a Moment sets and three derived from them.
// In the expected values dayOfWeek runs from 1 for Sunday to 7 for Saturday, dayOfYear starts at
// 1, and week 1 is the one holding January 1, with a new week on each Sunday.
struct Reading {
    int year, month, day, hour, minute, second, dayOfWeek, dayOfYear, weekOfYear;
    bool operator==(Reading const&) const = default;
};

// gtest finds this operator through the argument's type and uses it when an EXPECT_EQ on two
// Readings fails. Without it the failure would show raw bytes in place of a date.
std::ostream& operator<<(std::ostream& out, Reading const& r)
{
    return out << r.year << '-' << r.month << '-' << r.day << ' ' << r.hour << ':' << r.minute << ':' << r.second
               << " weekday " << r.dayOfWeek << " day " << r.dayOfYear << " week " << r.weekOfYear;
}

// Writes the six parts raw, largest first, with no read in between, so a value such as month 13 or
// day 0 reaches the date as it stands and is brought into range later. Second comes last, and
// assigning it also clears the milliseconds, which makes the resulting total a whole number of
// seconds.
void set(DateImp& imp, Moment m)
{
    imp.SetField(kDateFieldYear, m.year);
    imp.SetField(kDateFieldMonth, m.month);
    imp.SetField(kDateFieldDay, m.day);
    imp.SetField(kDateFieldHour, m.hour);
    imp.SetField(kDateFieldMinute, m.minute);
    imp.SetField(kDateFieldSecond, m.second);
}

Reading read(DateImp& imp)
{
    // Left uninitialised on purpose of speed or not, each of the nine members is assigned below
    // before the struct is returned; a member added to Reading needs its own line here, or the
    // comparison would read garbage.
    Reading r;
    r.year = imp.GetField(kDateFieldYear);
    r.month = imp.GetField(kDateFieldMonth);
    r.day = imp.GetField(kDateFieldDay);
    r.hour = imp.GetField(kDateFieldHour);
    r.minute = imp.GetField(kDateFieldMinute);
    r.second = imp.GetField(kDateFieldSecond);
    r.dayOfWeek = imp.GetField(kDateFieldDayOfWeek);
    r.dayOfYear = imp.GetField(kDateFieldDayOfYear);
    r.weekOfYear = imp.GetField(kDateFieldWeekOfYear);
    return r;
}

// A date holding a moment (initialised first, as every Date is).
Imp date_at(Moment m)
{
    Imp imp = new_imp();
    // Fills the date from the clock first. The six assignments in set then replace each clock
    // part, so the result doesn't depend on when the test runs.
    imp->EnsureInitialized();
    set(*imp, m);
    return imp;
}

} // namespace

TEST(DateFields, NormaliseIntoRange)
{
    struct Case { Moment set; Reading expected; char const* why; };
    // Most rows can be worked out by hand. Second 32767 is 9 * 3600 + 6 * 60 + 7, giving 9:06:07.
    // Minute -32768 is 22 days, 18 hours and 8 minutes back from 2 October, giving 9 September
    // 5:52. Day 0 is the last day of September, so day -400 lies 400 days before 30 September
    // 2006. For the week, 2 October 2006 is day 275 of a year that starts on a Sunday: 274 / 7 is
    // 39, plus 1 is week 40.
    static constexpr Case cases[] = {
        { { 2006, 13, 31, 0, 0, 0 }, { 2007, 1, 31, 0, 0, 0, 4, 31, 5 }, "month 13 is January of the next year" },
        { { 2006, 0, 15, 0, 0, 0 }, { 2005, 12, 15, 0, 0, 0, 5, 349, 51 }, "month 0 is December of the previous year" },
        { { 2006, 3, 0, 0, 0, 0 }, { 2006, 2, 28, 0, 0, 0, 3, 59, 9 }, "day 0 is the last day of the previous month" },
        { { 2004, 3, 0, 0, 0, 0 }, { 2004, 2, 29, 0, 0, 0, 1, 60, 10 }, "day 0 of March in a leap year" },
        { { 2006, 1, 32, 0, 0, 0 }, { 2006, 2, 1, 0, 0, 0, 4, 32, 5 }, "day 32 of January" },
        { { 2006, 10, 2, 25, 0, 0 }, { 2006, 10, 3, 1, 0, 0, 3, 276, 40 }, "hour 25" },
        { { 2006, 10, 2, -1, 0, 0 }, { 2006, 10, 1, 23, 0, 0, 1, 274, 40 }, "hour -1" },
        { { 2006, 10, 2, 0, 0, -1 }, { 2006, 10, 1, 23, 59, 59, 1, 274, 40 }, "second -1" },
        { { 2006, -13, 1, 0, 0, 0 }, { 2004, 11, 1, 0, 0, 0, 2, 306, 45 }, "month -13" },
        { { 2006, 10, -400, 0, 0, 0 }, { 2005, 8, 26, 0, 0, 0, 6, 238, 35 }, "a large negative day" },
        { { 2006, 10, 2, 0, 0, 32767 }, { 2006, 10, 2, 9, 6, 7, 2, 275, 40 }, "the largest second" },
        { { 2006, 10, 2, 0, -32768, 0 }, { 2006, 9, 9, 5, 52, 0, 7, 252, 36 }, "the smallest minute" },
        { { 1904, 1, 1, 0, 0, 0 }, { 1904, 1, 1, 0, 0, 0, 6, 1, 1 }, "the origin of TotalSeconds" },
        { { 2040, 2, 29, 12, 0, 0 }, { 2040, 2, 29, 12, 0, 0, 4, 60, 9 }, "29 February past 2038" },
        { { 2100, 2, 29, 0, 0, 0 }, { 2100, 3, 1, 0, 0, 0, 2, 60, 10 }, "29 February of 2100 is 1 March" },
        { { 9999, 12, 31, 23, 59, 59 }, { 9999, 12, 31, 23, 59, 59, 6, 365, 53 }, "the last second of 9999" },
        { { 1600, 2, 29, 6, 0, 0 }, { 1600, 2, 29, 6, 0, 0, 3, 60, 10 }, "before 1601" },
        { { 1, 1, 1, 0, 0, 0 }, { 1, 1, 1, 0, 0, 0, 2, 1, 1 }, "year 1" },
        { { 2005, 1, 1, 0, 0, 0 }, { 2005, 1, 1, 0, 0, 0, 7, 1, 1 }, "a January 1 that is a Saturday" },
        { { 2005, 1, 2, 0, 0, 0 }, { 2005, 1, 2, 0, 0, 0, 1, 2, 2 }, "the next day starts week 2" },
        { { 2006, 12, 31, 0, 0, 0 }, { 2006, 12, 31, 0, 0, 0, 1, 365, 53 }, "week 53" },
        { { 2006, 10, 2, 13, 5, 9 }, { 2006, 10, 2, 13, 5, 9, 2, 275, 40 }, "a Monday" },
        { { 2004, 12, 31, 0, 0, 0 }, { 2004, 12, 31, 0, 0, 0, 6, 366, 53 }, "day 366" },
        // Past what the reference calendar holds: the same rules, counted on.
        { { 10000, 1, 1, 0, 0, 0 }, { 10000, 1, 1, 0, 0, 0, 7, 1, 1 }, "the year 10000" },
        { { 1, 1, 0, 0, 0, 0 }, { 0, 12, 31, 0, 0, 0, 1, 366, 54 },
          "the day before year 1: year 0 is a leap year from a Saturday, so it has a week 54" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.why);
        Imp forward = date_at(c.set);
        EXPECT_EQ(read(*forward), c.expected);
        // Set in the opposite order, the fields give the same date.
        Imp backward = new_imp();
        // Here the day is assigned while the clock's month and year are still in place. If each
        // assignment were normalised at once, day 31 could roll over in a 30-day month before the
        // intended month arrived, and the two orders would disagree. Equal results show that the
        // parts are combined after the last assignment.
        backward->EnsureInitialized();
        backward->SetField(kDateFieldSecond, c.set.second);
        backward->SetField(kDateFieldMinute, c.set.minute);
        backward->SetField(kDateFieldHour, c.set.hour);
        backward->SetField(kDateFieldDay, c.set.day);
        backward->SetField(kDateFieldMonth, c.set.month);
        backward->SetField(kDateFieldYear, c.set.year);
        EXPECT_EQ(read(*backward), c.expected);
    }
}

TEST(DateFields, SixteenBitFieldsAndTheEndsOfTheRange)
{
    // 65536 + 5 is 65541, whose low 16 bits are 5, so the day reads as 5 and the month does not
    // move on by thousands of days.
    Imp imp = date_at({ 2006, 10, 65536 + 5, 0, 0, 0 });
    EXPECT_EQ(imp->GetField(kDateFieldDay), 5) << "a field keeps the low 16 bits of its value";
    // Month 13 of year 32767 would be January 32768, which a signed 16-bit year can't hold. The
    // date stops at the end of its range instead of wrapping to a negative year.
    Imp latest = date_at({ 32767, 13, 1, 0, 0, 0 });
    Reading last = read(*latest);
    EXPECT_EQ(last.year, 32767) << "past the last year the field holds: its last second";
    // Month and day are packed into one number, so 1231 means 31 December. The time is packed the
    // same way below: 86399 is 23:59:59 in seconds.
    EXPECT_EQ(last.month * 100 + last.day, 1231);
    EXPECT_EQ(last.hour * 3600 + last.minute * 60 + last.second, 86399);
    // The mirror case: month 0 of the first year is December of the year before it, which is out
    // of range, so the date holds at 1 January of year -32768.
    Imp earliest = date_at({ -32768, 0, 1, 0, 0, 0 });
    EXPECT_EQ(earliest->GetField(kDateFieldYear), -32768);
    EXPECT_EQ(earliest->GetField(kDateFieldMonth), 1);
    EXPECT_EQ(earliest->GetField(kDateFieldDay), 1);

    // Field 9 is none of the known fields. Setting it and getting it each report their own
    // assertion, and the getter still returns a defined value, 0. The recorder has to exist before
    // the two calls to catch the reports.
    ReportRecorder reports;
    imp->SetField(9, 1);
    EXPECT_TRUE(reports.takeAssertion(kDateImpModule, 859));
    EXPECT_EQ(imp->GetField(9), 0);
    EXPECT_TRUE(reports.takeAssertion(kDateImpModule, 591));
}

TEST(DateTotals, SecondsFrom1904BothWays)
{
    struct Case { Moment moment; double seconds; char const* why; };
    // The 2006 row traced: from 1 January 1904 to 2 October 2006 there are 102 * 365 + 26 leap
    // days + 274 = 37530 days, or 3242592000 seconds. 13:05:09 adds 47109, giving 3242639109. The
    // 2038 row is the first second that no longer fits a signed 32-bit count from 1970.
    static constexpr Case cases[] = {
        { { 1904, 1, 1, 0, 0, 0 }, 0.0, "the origin" },
        { { 1904, 1, 2, 0, 0, 0 }, 86400.0, "a day later" },
        { { 1903, 12, 31, 23, 59, 59 }, -1.0, "a second before" },
        { { 2006, 10, 2, 13, 5, 9 }, 3242639109.0, "2006" },
        { { 2038, 1, 19, 3, 14, 8 }, 4230328448.0, "past 2038" },
        { { 9999, 12, 31, 23, 59, 59 }, 255485145599.0, "the end of 9999" },
        { { 1601, 1, 1, 0, 0, 0 }, -9561628800.0, "1601" },
        { { 1000, 6, 15, 12, 0, 0 }, -28513080000.0, "before 1601" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.why);
        // An exact comparison of Doubles is sound here: the totals are whole numbers far below
        // 2^53, so each one is held without rounding.
        EXPECT_EQ(date_at(c.moment)->GetTotalSeconds(), c.seconds);
        // This date never goes through EnsureInitialized, so the total alone has to supply each
        // part that is read back.
        Imp imp = new_imp();
        imp->SetTotalSeconds(c.seconds);
        Reading r = read(*imp);
        EXPECT_EQ(r.year, c.moment.year);
        EXPECT_EQ(r.month, c.moment.month);
        EXPECT_EQ(r.day, c.moment.day);
        EXPECT_EQ(r.hour * 3600 + r.minute * 60 + r.second,
                  c.moment.hour * 3600 + c.moment.minute * 60 + c.moment.second);
    }
}

TEST(DateTotals, MillisecondsRoundTrip)
{
    // A total with milliseconds comes back as the same Double, for dates from
    // 1601 to 9999 (a Double holds them to far better than a millisecond).
    Imp imp = new_imp();
    // A fixed seed makes each run test the same totals, so a failure can be repeated. The
    // multiplication below overflows on purpose; unsigned arithmetic wraps modulo 2^64.
    uint64_t state = 12345;
    for (int i = 0; i < 20000; ++i) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        int64_t ms = int64_t(state >> 20) % 265046774399999LL - 9561628800000LL;
        double seconds = double(ms) / 1000.0;
        imp->SetTotalSeconds(seconds);
        // An ASSERT, so the loop stops at the first total that fails instead of printing thousands
        // of failures. The millisecond count is printed because it identifies the value exactly.
        ASSERT_EQ(imp->GetTotalSeconds(), seconds) << ms;
    }
    imp->SetTotalSeconds(3242639109.9996);
    EXPECT_EQ(imp->GetTotalSeconds(), 3242639109.999) << "below a millisecond is dropped, not rounded up";
    // Half a millisecond before the origin separates rounding down from cutting toward zero: the
    // first gives -0.001, the second would give 0.
    imp->SetTotalSeconds(-0.0005);
    EXPECT_EQ(imp->GetTotalSeconds(), -0.001) << "and before the origin, toward the past";
    // The expected value is still the one from the previous step, so this check depends on the
    // order of the calls.
    imp->SetTotalSeconds(NAN);
    EXPECT_EQ(imp->GetTotalSeconds(), -0.001) << "not a number changes nothing";
    // 1e300 is finite but far beyond a 64-bit integer, so it has to be limited before any
    // conversion to whole milliseconds. The negative infinity below takes the same route to the
    // other end.
    imp->SetTotalSeconds(1e300);
    EXPECT_EQ(imp->GetField(kDateFieldYear), 32767) << "beyond the range: its end";
    imp->SetTotalSeconds(-HUGE_VAL);
    EXPECT_EQ(imp->GetField(kDateFieldYear), -32768);
}

TEST(DateTotals, NewDateIsTheLocalClockToTheMillisecond)
{
    // In this notation the sign is reversed: IST-5:30 is five and a half hours ahead of UTC. The
    // clock's 7:35:09.250 UTC is therefore 13:05:09.250 local time, which gives the total ending
    // in 109.25.
    ZoneScope zone("IST-5:30");
    ClockScope clock(FileTimeOf(2006, 10, 2, 7, 35, 9, 250));
    Imp imp = new_imp();
    imp->EnsureInitialized();
    EXPECT_EQ(imp->GetTotalSeconds(), 3242639109.25);
    imp->SetField(kDateFieldSecond, 10);
    EXPECT_EQ(imp->GetTotalSeconds(), 3242639110.0) << "assigning Second clears the milliseconds";
}

TEST(DateFileTimes, UTCFileTimesThroughTheZone)
{
    ZoneScope zone("IST-5:30");
    Imp imp = new_imp();
    imp->SetFromFileTime(FileTimeOf(2006, 10, 2, 7, 35, 9, 500));
    // This read comes between setting and getting the file time, and it matters: it normalises the
    // date, which drops the 500 milliseconds. The file time expected below is therefore built
    // without them.
    EXPECT_EQ(read(*imp), (Reading { 2006, 10, 2, 13, 5, 9, 2, 275, 40 }));
    FILETIME back {};
    imp->GetFileTime(&back);
    FILETIME expected = FileTimeOf(2006, 10, 2, 7, 35, 9);
    EXPECT_EQ(back.dwLowDateTime, expected.dwLowDateTime) << "normalised on reading: milliseconds gone";
    EXPECT_EQ(back.dwHighDateTime, expected.dwHighDateTime);

    Imp early = date_at({ 1500, 1, 1, 0, 0, 0 });
    early->GetFileTime(&back);
    // Joining both halves with OR gives 0 exactly when each half is 0.
    EXPECT_EQ(back.dwLowDateTime | back.dwHighDateTime, 0u) << "before 1601: the first file time";
    // The second member is the high half, so this sets the top bit of the 64-bit value, which
    // would be negative as a signed number. The date keeps the moment it had.
    FILETIME beyond { 0, 0x80000000 };
    imp->SetFromFileTime(beyond);
    EXPECT_EQ(imp->GetField(kDateFieldYear), 2006) << "a file time out of range changes nothing";
}

TEST(DateGMTOffset, FromTheZoneAndMovingTheClock)
{
    {
        ZoneScope zone("UTC0");
        // GMTOffset and SetGMTOffset are reached through DateImpWin32, so the pointer is cast down
        // with no check at run time. That holds as long as NewDateImp creates this class.
        auto imp = std::unique_ptr<DateImpWin32, FreeDateImp>(static_cast<DateImpWin32*>(NewDateImp()));
        EXPECT_EQ(imp->GMTOffset(), 0.0);
        // -0.0 and 0.0 compare equal, so the check above can't tell them apart. The sign bit can.
        EXPECT_TRUE(std::signbit(imp->GMTOffset())) << "0 divided by -60";
    }
    {
        ZoneScope zone("CET-1CEST,M3.5.0,M10.5.0/3");
        // 1 July lies between the zone's last Sunday of March and last Sunday of October, when its
        // clocks are two hours ahead. An offset that followed daylight saving would be 2.0 here.
        ClockScope summer(FileTimeOf(2026, 7, 1, 12));
        auto imp = std::unique_ptr<DateImpWin32, FreeDateImp>(static_cast<DateImpWin32*>(NewDateImp()));
        EXPECT_EQ(imp->GMTOffset(), 1.0) << "the standard offset, in summer too";
    }
    ZoneScope zone("IST-5:30");
    auto imp = std::unique_ptr<DateImpWin32, FreeDateImp>(static_cast<DateImpWin32*>(NewDateImp()));
    EXPECT_EQ(imp->GMTOffset(), 5.5);
    imp->EnsureInitialized();
    set(*imp, { 2006, 10, 2, 13, 5, 9 });
    // Changing the offset moves the held time by the difference: 1.0 - 5.5 is -4.5 hours, so 13:05
    // becomes 8:35. The total is taken after this step, so the next one, from 1.0 to 3.0, must add
    // exactly 7200 seconds.
    imp->SetGMTOffset(1.0);
    double before = imp->GetTotalSeconds();
    EXPECT_EQ(imp->GetField(kDateFieldHour), 8);
    EXPECT_EQ(imp->GetField(kDateFieldMinute), 35);
    imp->SetGMTOffset(3.0);
    EXPECT_EQ(imp->GetTotalSeconds() - before, 7200.0);
    EXPECT_EQ(imp->GetField(kDateFieldHour), 10);
    EXPECT_EQ(imp->GMTOffset(), 3.0);
}

TEST(DateTexts, InTwoLocales)
{
    Imp imp = date_at({ 2006, 10, 2, 13, 5, 9 });
    struct Case { char const* locale; int32_t kind; char const* expected; };
    static constexpr Case cases[] = {
        { "C", kDateTextShortDate, "10/2/2006" },
        { "C", kDateTextLongDate, "Monday, October 2, 2006" },
        { "C", kDateTextAbbreviatedDate, "Mon, Oct 2, 2006" },
        { "C", kDateTextShortTime, "1:05 PM" },
        { "C", kDateTextLongTime, "1:05:09 PM" },
        { "de_DE.UTF-8", kDateTextShortDate, "02.10.2006" },
        { "de_DE.UTF-8", kDateTextLongDate, "Montag, 2. Oktober 2006" },
        { "de_DE.UTF-8", kDateTextAbbreviatedDate, "Mo, 2. Okt 2006" },
        { "de_DE.UTF-8", kDateTextShortTime, "13:05" },
        { "de_DE.UTF-8", kDateTextLongTime, "13:05:09" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(testing::Message() << c.locale << " kind " << c.kind);
        // The locale changes in each round while the date stays the same object, so a text kept
        // from an earlier call would show up as a wrong result.
        LocaleScope locale(c.locale);
        EXPECT_EQ(bytes_of(imp->GetDateString(c.kind)), c.expected);
    }
    LocaleScope locale("C");
    ReportRecorder reports;
    // 5 is not a known kind: the result is an empty text with an assertion reported, not a
    // failure.
    EXPECT_EQ(bytes_of(imp->GetDateString(5)), "");
    EXPECT_TRUE(reports.takeAssertion(kDateImpModule, 520));
    Imp yearZero = date_at({ 0, 6, 1, 8, 0, 0 });
    EXPECT_EQ(bytes_of(yearZero->GetDateString(kDateTextShortDate)), "") << "no picture shows year 0";
    EXPECT_EQ(bytes_of(yearZero->GetDateString(kDateTextLongTime)), "8:00:00 AM") << "its time still shows";
}

TEST(DateTexts, AbbreviatedPicturesAndShortDateOrder)
{
    struct Abbreviation { char const* picture; char const* expected; };
    // Runs of four or more d or M shrink to three, even runs of five or eight, and a run already
    // at three stays. Text in quotes is copied untouched, which is why the quoted dddd survives.
    static constexpr Abbreviation abbreviations[] = {
        { "dddd, MMMM d, yyyy", "ddd, MMM d, yyyy" },
        { "ddddd MMMMMMMM", "ddd MMM" },
        { "'dddd' MMMM", "'dddd' MMM" },
        { "d. MMM yyyy", "d. MMM yyyy" },
    };
    for (auto const& a : abbreviations)
        EXPECT_EQ(AbbreviateLongDateFormat(a.picture), a.expected) << a.picture;

    struct Order { char const* picture; ShortDateOrder expected; };
    // Each expected triple is month, day, year, as positions from 0. For dd.MM.yyyy the day is
    // first, so month is 1, day is 0 and year is 2. A part missing from the picture takes the
    // place left over: d/M puts the year at 2, and an empty picture gives month, day, year. The
    // quoted 'Day' must be skipped, or its y would put the year first.
    static constexpr Order orders[] = {
        { "M/d/yyyy", { 0, 1, 2 } },
        { "dd.MM.yyyy", { 1, 0, 2 } },
        { "yyyy-MM-dd", { 1, 2, 0 } },
        { "d/M", { 1, 0, 2 } },
        { "", { 0, 1, 2 } },
        { "'Day' M/d/y", { 0, 1, 2 } },
    };
    for (auto const& o : orders) {
        ShortDateOrder got = GetShortDateOrder(o.picture);
        EXPECT_EQ(got.month, o.expected.month) << o.picture;
        EXPECT_EQ(got.day, o.expected.day) << o.picture;
        EXPECT_EQ(got.year, o.expected.year) << o.picture;
    }
}

TEST(DateParsing, InTwoLocales)
{
    ZoneScope zone("UTC0");
    // One fixed clock serves three purposes: its century completes two-digit and one-digit years,
    // its date decides which row counts as today, and its time is what a new date holds before
    // parsing.
    ClockScope clock(FileTimeOf(2026, 12, 15, 10, 20, 30));
    struct Case { char const* locale; char const* text; bool parsed; Moment expected; char const* why; };
    // The locale's short date order decides how bare numbers are read. In C the month comes first,
    // so 2006-10-02 asks for month 2006 and fails, while in German 2.10.2006 is 2 October. A month
    // name fixes the month wherever it stands, and the remaining two numbers are day and year.
    // Rows that don't parse leave their expected moment empty, as it is never compared.
    static constexpr Case cases[] = {
        { "C", "10/2/2006", true, { 2006, 10, 2, 0, 0, 0 }, "month, day, year" },
        { "C", "Oct 2, 06", true, { 2006, 10, 2, 0, 0, 0 }, "a month name, a year in the current century" },
        { "C", "october 2 2006", true, { 2006, 10, 2, 0, 0, 0 }, "a full month name in any case" },
        { "C", "10.2.6", true, { 2006, 10, 2, 0, 0, 0 }, "other separators, a one-digit year" },
        { "C", "Mo 10/2/2006 13:05", true, { 2006, 10, 2, 0, 0, 0 }, "short letter runs and what follows" },
        { "C", "2/29/2004", true, { 2004, 2, 29, 0, 0, 0 }, "29 February of a leap year" },
        { "C", "12/15/2026", true, { 2026, 12, 15, 10, 20, 30 }, "today keeps the time of day" },
        { "C", "2006-10-02", false, {}, "month 2006" },
        { "C", "2/29/2006", false, {}, "29 February of another year" },
        { "C", "10/2", false, {}, "two numbers" },
        { "C", "Foo 2, 2006", false, {}, "no such month" },
        { "C", "1/1/1500", false, {}, "before 1601" },
        { "C", "1/1/006", false, {}, "a three-digit year is not in the century" },
        { "C", "", false, {}, "nothing" },
        { "de_DE.UTF-8", "2.10.2006", true, { 2006, 10, 2, 0, 0, 0 }, "day first" },
        { "de_DE.UTF-8", "2 Okt 06", true, { 2006, 10, 2, 0, 0, 0 }, "the locale's month name" },
        { "de_DE.UTF-8", "Dez 24 2006", true, { 2006, 12, 24, 0, 0, 0 }, "a month name first, then day and year" },
        { "de_DE.UTF-8", "31.02.2006", false, {}, "31 February" },
        { "de_DE.UTF-8", "2 Oct 2006", false, {}, "an English month name" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(testing::Message() << c.locale << " \"" << c.text << "\": " << c.why);
        LocaleScope locale(c.locale);
        Imp imp = new_imp();
        // Without this there would be no settled earlier state to compare with after a failed
        // parse.
        imp->EnsureInitialized();
        Reading before = read(*imp);
        EXPECT_EQ(imp->ParseDate(TALVstring::FromCString(c.text)), c.parsed);
        Reading after = read(*imp);
        // A failed parse must leave each of the nine parts as it was, including the clock's time
        // of day. The rest of the round is skipped because the row holds no expected moment.
        if (!c.parsed) {
            EXPECT_EQ(after, before) << "nothing changed";
            continue;
        }
        EXPECT_EQ(after.year, c.expected.year);
        EXPECT_EQ(after.month, c.expected.month);
        EXPECT_EQ(after.day, c.expected.day);
        EXPECT_EQ(after.hour * 3600 + after.minute * 60 + after.second,
                  c.expected.hour * 3600 + c.expected.minute * 60 + c.expected.second);
    }
}
