// tests/platform/date_formats_test.cpp: GetDateFormatA and GetTimeFormatA
// over the pictures of two locales.
#include "platform/text/date_formats.h"
#include "platform/process/last_error.h"
#include "tests/support/settings_scopes.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The fields run year, month, weekday, day, hour, minute, second, millisecond, so this is 2
// October 2006, 13:05:09. The one-digit day, minute and second show where a picture pads with a
// zero, and the afternoon hour tells a 12-hour clock from a 24-hour one. Tests that expect
// "Monday" prove the weekday is worked out from the date.
constexpr SYSTEMTIME kMonday { 2006, 10, 0, 2, 13, 5, 9, 0 };   // weekday left 0 (Sunday) on purpose
// A year below 1000 shows the padding of years: yyyy gives 0987, y gives 87.
constexpr SYSTEMTIME kMorning { 987, 3, 0, 7, 0, 7, 5, 0 };

std::string date_text(DWORD flags, SYSTEMTIME const& date, char const* picture = nullptr)
{
    char out[256];
    int n = GetDateFormatA(LOCALE_USER_DEFAULT, flags, &date, picture, out, int(sizeof out));
    // The count includes the terminating zero, so the text is n - 1 long. A refusal becomes a
    // marker of its own, because an empty text (n == 1) is a success.
    return n > 0 ? std::string(out, size_t(n - 1)) : "<failed>";
}

std::string time_text(DWORD flags, SYSTEMTIME const& time, char const* picture = nullptr)
{
    char out[256];
    int n = GetTimeFormatA(LOCALE_USER_DEFAULT, flags, &time, picture, out, int(sizeof out));
    return n > 0 ? std::string(out, size_t(n - 1)) : "<failed>";
}

} // namespace

TEST(DateFormats, USEnglishPictures)
{
    LocaleScope locale("C");
    struct Case { DWORD flags; SYSTEMTIME date; char const* picture; char const* expected; };
    // In the quoted row, '' inside quotes gives one quote mark, '' on its own gives another, and
    // gg gives nothing, which leaves the trailing space. The last row shows that runs longer than
    // four letters count as four: dddddd is the full weekday and MMMMM the full month.
    Case const cases[] = {
        { DATE_SHORTDATE, kMonday, nullptr, "10/2/2006" },
        { DATE_LONGDATE, kMonday, nullptr, "Monday, October 2, 2006" },
        { 0, kMonday, nullptr, "10/2/2006" },
        { 0, kMonday, "ddd dd MMM yy", "Mon 02 Oct 06" },
        { 0, kMorning, "yyyy-MM-dd y", "0987-03-07 87" },
        { 0, kMonday, "'day' d 'o''clock' '' gg", "day 2 o'clock ' " },
        { 0, kMonday, "dddddd MMMMM", "Monday October" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.picture ? c.picture : "locale picture");
        EXPECT_EQ(date_text(c.flags, c.date, c.picture), c.expected);
    }
}

TEST(DateFormats, GermanPictures)
{
    LocaleScope locale("de_DE.UTF-8");
    EXPECT_EQ(date_text(DATE_SHORTDATE, kMonday), "02.10.2006");
    EXPECT_EQ(date_text(DATE_LONGDATE, kMonday), "Montag, 2. Oktober 2006");
    SYSTEMTIME march { 2006, 3, 0, 1, 0, 0, 0, 0 };
    // The escape ends before r, which is no hex digit, so the text holds the single byte E4 where
    // UTF-8 would need two.
    EXPECT_EQ(date_text(0, march, "MMMM"), "M\xE4rz") << "names in the ANSI code page";
    EXPECT_EQ(time_text(0, kMonday), "13:05:09");
    EXPECT_EQ(time_text(TIME_NOSECONDS, kMonday), "13:05");
}

TEST(DateFormats, RefusesBadDatesFlagsAndBuffers)
{
    LocaleScope locale("C");
    struct Case { DWORD flags; SYSTEMTIME date; char const* picture; DWORD error; char const* why; };
    // The first three rows break the date itself (2006 is no leap year) and give
    // ERROR_INVALID_PARAMETER. The last two have a good date but flags that contradict the picture
    // or each other, which is a different error.
    Case const cases[] = {
        { DATE_SHORTDATE, { 2006, 2, 0, 29, 0, 0, 0, 0 }, nullptr, ERROR_INVALID_PARAMETER, "29 February 2006" },
        { DATE_SHORTDATE, { 2006, 13, 0, 1, 0, 0, 0, 0 }, nullptr, ERROR_INVALID_PARAMETER, "month 13" },
        { DATE_SHORTDATE, { 0, 1, 0, 1, 0, 0, 0, 0 }, nullptr, ERROR_INVALID_PARAMETER, "year 0" },
        { DATE_SHORTDATE, kMonday, "d", ERROR_INVALID_FLAGS, "a picture and a flag" },
        { DATE_SHORTDATE | DATE_LONGDATE, kMonday, nullptr, ERROR_INVALID_FLAGS, "both pictures" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.why);
        char out[64];
        // Cleared for each row, so that an error left by the row before cannot satisfy the check
        // below.
        SetLastError(0);
        EXPECT_EQ(GetDateFormatA(LOCALE_USER_DEFAULT, c.flags, &c.date, c.picture, out, 64), 0);
        EXPECT_EQ(GetLastError(), c.error);
    }
    // "10/2/2006" has 9 characters, and the zero makes 10. A size of 0 asks for this count, so the
    // null buffer is no error.
    EXPECT_EQ(GetDateFormatA(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &kMonday, nullptr, nullptr, 0), 10)
        << "measures, with the terminating zero";
    char small[4];
    EXPECT_EQ(GetDateFormatA(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &kMonday, nullptr, small, 4), 0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
    // The date is good and the hour is one past 23, so the hour alone causes the refusal.
    SYSTEMTIME lateHour { 2006, 10, 0, 2, 24, 0, 0, 0 };
    EXPECT_EQ(time_text(0, lateHour), "<failed>");
}

TEST(TimeFormats, USEnglishPicturesAndFlags)
{
    LocaleScope locale("C");
    // Hour 0 is where the clocks differ most: h and hh show 12, HH shows 00.
    SYSTEMTIME midnight { 2006, 10, 0, 2, 0, 7, 5, 0 };
    struct Case { DWORD flags; SYSTEMTIME time; char const* picture; char const* expected; };
    // Dropping minutes or seconds drops their separators too. Forcing 24 hours keeps the PM
    // marker, while TIME_NOTIMEMARKER removes tt together with the space beside it, even from a
    // picture the caller gave: "tt h:mm" becomes "1:05".
    Case const cases[] = {
        { 0, kMonday, nullptr, "1:05:09 PM" },
        { TIME_NOSECONDS, kMonday, nullptr, "1:05 PM" },
        { TIME_NOMINUTESORSECONDS, kMonday, nullptr, "1 PM" },
        { TIME_NOTIMEMARKER, kMonday, nullptr, "1:05:09" },
        { TIME_FORCE24HOURFORMAT, kMonday, nullptr, "13:05:09 PM" },
        { 0, midnight, nullptr, "12:07:05 AM" },
        { 0, midnight, "hh HH m s t", "12 00 7 5 A" },
        { TIME_NOTIMEMARKER, kMonday, "tt h:mm", "1:05" },
        { 0, kMonday, "H 'h' mm", "13 h 05" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.picture ? c.picture : "locale picture");
        EXPECT_EQ(time_text(c.flags, c.time, c.picture), c.expected);
    }
}

TEST(DateFormats, NilDateIsNow)
{
    LocaleScope locale("C");
    // The expected texts need a fixed zone as well as a fixed clock: 18:30 read five and a half
    // hours further east would already be 25 December.
    ZoneScope zone("UTC0");
    ClockScope clock(FileTimeOf(2031, 12, 24, 18, 30));
    char out[64];
    ASSERT_GT(GetDateFormatA(LOCALE_USER_DEFAULT, DATE_LONGDATE, nullptr, nullptr, out, 64), 0);
    EXPECT_STREQ(out, "Wednesday, December 24, 2031");
    ASSERT_GT(GetTimeFormatA(LOCALE_USER_DEFAULT, 0, nullptr, nullptr, out, 64), 0);
    EXPECT_STREQ(out, "6:30:00 PM");
}
