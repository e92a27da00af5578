/* tests/apps/dates/dates.c
 *
 * Dates as compiled code uses them, through the symbol table: a Date made
 * from its class record (its initializer gives it the clock), fields
 * assigned out of range and read back normalised, TotalSeconds and
 * GMTOffset passed and returned as Doubles (on the stack and on the x87
 * stack), the SQL and locale texts, Operator_Compare and ParseDate. Run
 * with TZ=UTC0 and LC_ALL=C. The entry comes first in the code. */
#include "tests/apps/common/app_output.h"

int32_t dateFieldGetter(RuntimeObject* self, int32_t field);
void dateFieldSetter(RuntimeObject* self, int32_t field, int32_t value);
StringRecord* dateStringGetter(RuntimeObject* self, int32_t kind);
double dateTotalSecondsGetter(RuntimeObject* self, int32_t parameter);
void dateTotalSecondsSetter(RuntimeObject* self, int32_t parameter, double seconds);
double dateGMTOffsetGetter(RuntimeObject* self, int32_t parameter);
void dateGMTOffsetSetter(RuntimeObject* self, int32_t parameter, double hours);
StringRecord* dateSQLDateGetter(RuntimeObject* self, int32_t parameter);
void dateSQLDateSetter(RuntimeObject* self, int32_t parameter, StringRecord* text);
StringRecord* dateSQLDateTimeGetter(RuntimeObject* self, int32_t parameter);
int32_t DateCompare(RuntimeObject* self, RuntimeObject* other);
bool parseDate(StringRecord* text, RuntimeObject** value);

enum { kYear, kMonth, kDay, kHour, kMinute, kSecond, kDayOfWeek, kDayOfYear, kWeekOfYear };
enum { kShortDate, kLongDate, kAbbreviatedDate, kShortTime, kLongTime };

static void print_owned(StringRecord* label, StringRecord* text);

void dates_entry(void)
{
    RuntimeInitExternalClasses();
    RuntimeClass* dateClass = RuntimeLookupClass(TALVEX_LITERAL("Date"));
    print_flag(TALVEX_LITERAL("Date class found: "), dateClass != 0);
    if (!dateClass)
        return;

    RuntimeObject* date = CreateInstance(dateClass);
    print_flag(TALVEX_LITERAL("a new date has a year: "), dateFieldGetter(date, kYear) >= 2026);
    dateFieldSetter(date, kDay, 31);
    dateFieldSetter(date, kMonth, 13);
    dateFieldSetter(date, kYear, 2006);
    dateFieldSetter(date, kHour, 25);
    dateFieldSetter(date, kMinute, 0);
    dateFieldSetter(date, kSecond, 0);
    print_owned(TALVEX_LITERAL("Day 31, Month 13, Year 2006, Hour 25: "), dateSQLDateTimeGetter(date, 0));
    print_number(TALVEX_LITERAL("DayOfWeek: "), dateFieldGetter(date, kDayOfWeek));
    print_number(TALVEX_LITERAL("DayOfYear: "), dateFieldGetter(date, kDayOfYear));
    print_number(TALVEX_LITERAL("WeekOfYear: "), dateFieldGetter(date, kWeekOfYear));
    print_owned(TALVEX_LITERAL("LongDate: "), dateStringGetter(date, kLongDate));
    print_owned(TALVEX_LITERAL("AbbreviatedDate: "), dateStringGetter(date, kAbbreviatedDate));
    print_owned(TALVEX_LITERAL("LongTime: "), dateStringGetter(date, kLongTime));

    dateTotalSecondsSetter(date, 0, 86400.5);
    print_owned(TALVEX_LITERAL("TotalSeconds 86400.5: "), dateSQLDateTimeGetter(date, 0));
    print_number(TALVEX_LITERAL("twice TotalSeconds: "), FPToInt(dateTotalSecondsGetter(date, 0) * 2));
    print_number(TALVEX_LITERAL("GMTOffset in UTC: "), FPToInt(dateGMTOffsetGetter(date, 0)));
    dateGMTOffsetSetter(date, 0, 2.5);
    print_owned(TALVEX_LITERAL("GMTOffset 2.5: "), dateSQLDateTimeGetter(date, 0));

    dateSQLDateSetter(date, 0, TALVEX_LITERAL("0987-06-05"));
    print_owned(TALVEX_LITERAL("SQLDate 0987-06-05: "), dateSQLDateGetter(date, 0));

    RuntimeObject* later = CreateInstance(dateClass);
    print_number(TALVEX_LITERAL("Compare with a later date: "), DateCompare(date, later));
    print_number(TALVEX_LITERAL("Compare the later with nil: "), DateCompare(later, 0));

    RuntimeObject* parsed = later;
    print_flag(TALVEX_LITERAL("ParseDate 10/2/2006: "), parseDate(TALVEX_LITERAL("10/2/2006"), &parsed));
    print_flag(TALVEX_LITERAL("  a new object: "), parsed != later);
    print_owned(TALVEX_LITERAL("  "), dateSQLDateTimeGetter(parsed, 0));
    RuntimeObject* kept = parsed;
    print_flag(TALVEX_LITERAL("ParseDate 2006-10-02: "), parseDate(TALVEX_LITERAL("2006-10-02"), &parsed));
    print_flag(TALVEX_LITERAL("  the variable kept: "), parsed == kept);
    RuntimeUnlockObject(parsed);
    RuntimeUnlockObject(date);
    RuntimeConsolePrint(TALVEX_LITERAL("done"));
}

/* Prints a text that the call gave us, and releases it. */
static void print_owned(StringRecord* label, StringRecord* text)
{
    print_text(label, text);
    RuntimeUnlockString(text);
}
