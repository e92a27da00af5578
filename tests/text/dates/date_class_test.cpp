// tests/text/dates/date_class_test.cpp: the Date class, its SQL texts,
// Operator_Compare, ParseDate and the DateCommon helpers.
#include "text/dates/date_class.h"

#include "platform/text/nls.h"
#include "runtime/objects/class_registry.h"
#include "runtime/objects/objects.h"
#include "tests/support/raise_capture.h"
#include "tests/support/report_capture.h"
#include "tests/support/settings_scopes.h"
#include "tests/support/string_bytes.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

// Holds one object reference.
class HeldDate {
public:
    // Takes over the reference it is given without locking the object again, so pass a newly
    // returned object, not a borrowed one.
    explicit HeldDate(RuntimeObject* object = nullptr) : m_object(object) { }
    // A HeldDate may be nil, as a default one is, so this relies on RuntimeUnlockObject accepting
    // null.
    ~HeldDate() { RuntimeUnlockObject(m_object); }
    HeldDate(HeldDate const&) = delete;
    HeldDate& operator=(HeldDate const&) = delete;
    RuntimeObject* get() const { return m_object; }
    // Lets parseDate replace the held object. The destructor releases whatever the slot holds by
    // then.
    RuntimeObject** slot() { return &m_object; }

private:
    RuntimeObject* m_object;
};

RuntimeObject* new_date() { return CreateInstance(DateDefinition()); }

RuntimeObject* date_at(int year, int month, int day, int hour = 0, int minute = 0, int second = 0)
{
    return DateFromFields(year, month, day, hour, minute, second);
}

// The getter returns a record with one reference, which this overload of bytes_of takes over and
// releases.
std::string sql_date_time(RuntimeObject* date) { return bytes_of(dateSQLDateTimeGetter(date, 0)); }

TALVstring ascii(char const* text) { return TALVstring::FromCString(text); }

} // namespace

TEST(DateClass, DefinitionHasTheLanguagesMembers)
{
    std::set<std::string> readOnly, readWrite;
    // Sorts the linked members by whether they have a setter. Sets make the check independent of
    // list order, though a name listed twice would not show.
    for (PropertyDescriptor* p = DateDefinition()->members; p; p = p->Next())
        (p->setter ? readWrite : readOnly).insert(std::string(p->name.CString(), p->name.Length()));
    EXPECT_EQ(readWrite, (std::set<std::string> { "Year", "Month", "Day", "Hour", "Minute", "Second", "TotalSeconds",
                                                   "SQLDate", "SQLDateTime", "GMTOffset" }));
    EXPECT_EQ(readOnly, (std::set<std::string> { "DayOfWeek", "DayOfYear", "WeekOfYear", "ShortDate", "LongDate",
                                                  "AbbreviatedDate", "ShortTime", "LongTime" }));
    ASSERT_NE(DateDefinition()->methods, nullptr);
    // Looks at the head of the method list only, so Operator_Compare has to stay first there.
    EXPECT_STREQ(DateDefinition()->methods->name.CString(), "Operator_Compare");
}

TEST(DateClass, NewDateHoldsTheLocalClock)
{
    // A POSIX rule counts hours west of UTC, so -5:30 means 5:30 ahead: 07:35:09 UTC is 13:05:09
    // local time. Both scopes must stand before the date is made, since it reads the clock then.
    ZoneScope zone("IST-5:30");
    ClockScope clock(FileTimeOf(2006, 10, 2, 7, 35, 9, 250));
    HeldDate date(new_date());
    ASSERT_NE(date.get(), nullptr);
    // The .25 is the clock's 250 milliseconds: the total keeps the fraction, while the SQL text
    // below shows whole seconds.
    EXPECT_EQ(dateTotalSecondsGetter(date.get(), 0), 3242639109.25);
    EXPECT_EQ(sql_date_time(date.get()), "2006-10-02 13:05:09");
    EXPECT_EQ(dateGMTOffsetGetter(date.get(), 0), 5.5);
    // The offset grows by two hours, from 5.5 to 7.5, and the shown time moves with it from
    // 13:05:09 to 15:05:09.
    dateGMTOffsetSetter(date.get(), 0, 7.5);
    EXPECT_EQ(sql_date_time(date.get()), "2006-10-02 15:05:09");
}

TEST(DateClass, FieldAssignmentsInAnyOrder)
{
    // The clock is not fixed here, so both dates start at the moment of the run. The expected text
    // must come from the three assigned fields alone, whatever today is.
    HeldDate a(new_date()), b(new_date());
    dateFieldSetter(a.get(), kDateFieldYear, 2006);
    // Month 13 of 2006 is carried to January 2007. Setting the day first, as for b, must not lose
    // the 31 to a shorter month on the way.
    dateFieldSetter(a.get(), kDateFieldMonth, 13);
    dateFieldSetter(a.get(), kDateFieldDay, 31);
    dateFieldSetter(b.get(), kDateFieldDay, 31);
    dateFieldSetter(b.get(), kDateFieldMonth, 13);
    dateFieldSetter(b.get(), kDateFieldYear, 2006);
    EXPECT_EQ(bytes_of(dateSQLDateGetter(a.get(), 0)), "2007-01-31");
    EXPECT_EQ(bytes_of(dateSQLDateGetter(b.get(), 0)), "2007-01-31");
    // Days of the week count from 1 for Sunday, so 4 is the Wednesday that the long date below
    // spells out.
    EXPECT_EQ(dateFieldGetter(a.get(), kDateFieldDayOfWeek), 4);
    // The long date follows the user's locale, so it is fixed before the text is made.
    LocaleScope locale("C");
    EXPECT_EQ(bytes_of(dateStringGetter(a.get(), kDateTextLongDate)), "Wednesday, January 31, 2007");
}

TEST(DateClass, NilDateAnswersEmpty)
{
    // A nil date reads as zero from the number getters and as a nil string from the text getters.
    EXPECT_EQ(dateFieldGetter(nullptr, kDateFieldYear), 0);
    EXPECT_EQ(dateStringGetter(nullptr, kDateTextShortDate), nullptr);
    EXPECT_EQ(dateTotalSecondsGetter(nullptr, 0), 0.0);
    EXPECT_EQ(dateGMTOffsetGetter(nullptr, 0), 0.0);
    EXPECT_EQ(dateSQLDateGetter(nullptr, 0), nullptr);
    // The setters have no result to compare; the test only needs them to return when there is no
    // date to change.
    dateFieldSetter(nullptr, kDateFieldYear, 1);
    dateSQLDateTimeSetter(nullptr, 0, nullptr);
}

TEST(DateSQLTexts, Written)
{
    struct Case { int year, month, day, hour, minute, second; char const* date; char const* dateTime; };
    // Years are padded to at least four digits: 987 becomes 0987, 10000 keeps its five, and -5
    // puts the sign before the padding, -0005.
    static constexpr Case cases[] = {
        { 2006, 10, 2, 13, 5, 9, "2006-10-02", "2006-10-02 13:05:09" },
        { 987, 1, 1, 0, 0, 0, "0987-01-01", "0987-01-01 00:00:00" },
        { 10000, 12, 31, 23, 59, 59, "10000-12-31", "10000-12-31 23:59:59" },
        { -5, 6, 1, 0, 0, 0, "-0005-06-01", "-0005-06-01 00:00:00" },
    };
    for (auto const& c : cases) {
        HeldDate date(date_at(c.year, c.month, c.day, c.hour, c.minute, c.second));
        // The string is held here instead of going through bytes_of, because its encoding is
        // checked as well as its text.
        TALVstring sqlDate = TALVstring::adopt(dateSQLDateGetter(date.get(), 0));
        EXPECT_EQ(std::string(sqlDate.CString()), c.date);
        EXPECT_EQ(sqlDate.Encoding(), kEncodingASCII);
        EXPECT_EQ(sql_date_time(date.get()), c.dateTime);
    }
}

TEST(DateSQLTexts, ReadBack)
{
    // The expected text is a full date and time even for dateOnly cases, so it also shows that the
    // time of day was kept.
    struct Case { bool dateOnly; char const* text; char const* expected; bool raises; char const* why; };
    // Carrying, worked through for 2006-13-00: month 13 is January 2007, and day 0 is the day
    // before its first, 2006-12-31.
    static constexpr Case cases[] = {
        { true, "2006-10-02", "2006-10-02 08:30:15", false, "a date keeps the time of day" },
        { true, "2006-10-02 13:05:09", "2006-10-02 08:30:15", false, "and so does a date with a time" },
        { true, " 2006-+3-7x", "2006-03-07 08:30:15", false, "blanks, signs and trailing text in a field" },
        { true, "2006-13-00", "2006-12-31 08:30:15", false, "fields out of range are carried" },
        { true, "2006/10/02", "2001-02-03 08:30:15", true, "slashes" },
        { true, "2006-10", "2001-02-03 08:30:15", true, "two fields" },
        { true, "", "2001-02-03 08:30:15", true, "nothing" },
        { false, "2006-10-02 13:05:09", "2006-10-02 13:05:09", false, "a date and a time" },
        { false, "2006-10-02", "2006-10-02 00:00:00", false, "a date alone is at midnight" },
        { false, "2006-10-02 7:5", "2001-02-03 08:30:15", true, "two time fields" },
        { false, "2006-10 13:05:09", "2001-02-03 08:30:15", true, "two date fields" },
        { false, "2006-10-02 24:00:00", "2006-10-03 00:00:00", false, "hour 24 is the next day" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.why);
        // Each case gets a fresh date whose fields differ from the inputs, so a refused text shows
        // as 2001-02-03 08:30:15, unchanged.
        HeldDate date(date_at(2001, 2, 3, 8, 30, 15));
        TALVstring text = ascii(c.text);
        RaiseRecorder raises;
        if (c.dateOnly)
            dateSQLDateSetter(date.get(), 0, text.record());
        else
            dateSQLDateTimeSetter(date.get(), 0, text.record());
        if (c.raises) {
            EXPECT_TRUE(raises.takeOnly(RaisedException { "UnsupportedFormatException", "", 0 }));
        }
        EXPECT_EQ(sql_date_time(date.get()), c.expected);
    }
}

TEST(DateSQLTexts, ReadFromUTF16)
{
    HeldDate date(date_at(2001, 2, 3, 8, 30, 15));
    std::u16string units = u"2006-10-02 13:05:09";
    // FromBytes takes a count of bytes, so the 19 units are passed as 38.
    TALVstring text = TALVstring::FromBytes(units.data(), uint32_t(units.size() * 2), kEncodingUTF16);
    dateSQLDateTimeSetter(date.get(), 0, text.record());
    EXPECT_EQ(sql_date_time(date.get()), "2006-10-02 13:05:09");
    LocaleScope locale("C");
    units = u"Oct 2, 2006";
    // Assigning a new string here gives parseDate its own UTF-16 text; having no time, it yields
    // midnight.
    text = TALVstring::FromBytes(units.data(), uint32_t(units.size() * 2), kEncodingUTF16);
    EXPECT_TRUE(parseDate(text.record(), date.slot()));
    EXPECT_EQ(sql_date_time(date.get()), "2006-10-02 00:00:00");
}

TEST(DateCompare, ByTotalSecondsWithNil)
{
    // The dates lie one second apart, the smallest step the fields can express. Nil equals nil and
    // sorts before a date.
    HeldDate early(date_at(2006, 10, 2, 13, 5, 9)), late(date_at(2006, 10, 2, 13, 5, 10));
    EXPECT_EQ(DateCompare(early.get(), late.get()), -1);
    EXPECT_EQ(DateCompare(late.get(), early.get()), 1);
    EXPECT_EQ(DateCompare(early.get(), early.get()), 0);
    EXPECT_EQ(DateCompare(nullptr, nullptr), 0);
    EXPECT_EQ(DateCompare(nullptr, early.get()), -1);
    EXPECT_EQ(DateCompare(early.get(), nullptr), 1);
}

TEST(DateParse, ReplacesTheVariableOnlyOnSuccess)
{
    LocaleScope locale("C");
    HeldDate value(date_at(2001, 2, 3));
    RuntimeObject* old = value.get();
    // Without this reference the replacement could free the old date; reading it below would then
    // be invalid, and a new object might even reuse its address.
    RuntimeLockObject(old);   // a second holder of the old date
    EXPECT_TRUE(parseDate(ascii("10/2/2006").record(), value.slot()));
    EXPECT_NE(value.get(), old);
    EXPECT_EQ(sql_date_time(value.get()), "2006-10-02 00:00:00");
    EXPECT_EQ(sql_date_time(old), "2001-02-03 00:00:00") << "the old object is not changed";
    RuntimeUnlockObject(old);

    RuntimeObject* parsed = value.get();
    // The SQL form that the property setters accept is not a date to parseDate in this locale, so
    // it serves as the failing text.
    EXPECT_FALSE(parseDate(ascii("2006-10-02").record(), value.slot()));
    EXPECT_EQ(value.get(), parsed) << "failure leaves the variable";
    HeldDate nil;
    EXPECT_FALSE(parseDate(ascii("nonsense").record(), nil.slot()));
    EXPECT_EQ(nil.get(), nullptr);
}

TEST(DateCommon, MakingAndReadingDates)
{
    // With local time equal to UTC, today is the clock's own date, 2026-12-15.
    ZoneScope zone("UTC0");
    ClockScope clock(FileTimeOf(2026, 12, 15, 10, 20, 30));
    HeldDate timeOnly(DateFromFields(0, 0, 0, 7, 8, 9));
    EXPECT_EQ(sql_date_time(timeOnly.get()), "2026-12-15 07:08:09") << "a zero day keeps today";
    HeldDate fromText(DateFromSQLDateTime(ascii("2006-10-02 13:05:09").record()));
    EXPECT_EQ(bytes_of(DateToSQLDateTime(fromText.get())), "2006-10-02 13:05:09");
    // Made only now, so a report from the conversions above would still fail the test. The nil
    // date below must give exactly one failed assertion, matched by module and line.
    ReportRecorder reports;
    EXPECT_EQ(DateToSQLDateTime(nullptr), nullptr);
    EXPECT_TRUE(reports.takeAssertion(kDateCommonModule, 90));
}
