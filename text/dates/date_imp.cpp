// text/dates/date_imp.cpp
//
// DateImpWin32: the fields of a local date and time, their normalisation,
// TotalSeconds from 1904, file times, the GMT offset, the locale texts and
// the parsing of dates.
//
// Arithmetic runs on a signed count of milliseconds from 1601-01-01 of the
// local calendar: for the dates that FILETIME holds it is FILETIME / 10,000,
// and it goes on past both ends, so that every year of the 16-bit field
// normalises and counts the same way.
#include "text/dates/date_imp.h"

#include "platform/text/date_formats.h"
#include "runtime/error_reporter.h"
#include "runtime/memory/memory.h"
#include "text/encodings/text_encoding.h"

#include <cmath>
#include <new>

namespace {

constexpr int64_t kMillisecondsPerDay = 86400000;
constexpr int32_t kOldestYear = -32768;
constexpr int32_t kNewestYear = 32767;
// File times are limited to values below 2^63 ticks of 100 nanoseconds; the system's conversions
// reject anything from there on.
constexpr uint64_t kFileTimeLimit = uint64_t(1) << 63;

// C++ division rounds toward zero, but calendar carries must round down. For -1 and 12 the
// quotient is 0 with remainder -1, the signs differ, and the result is -1, that is, one year back.
int64_t floor_div(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

int64_t milliseconds_of_day(int64_t year, int32_t month, int32_t day)
{
    return PlatformDaysFrom1601(year, month, day) * kMillisecondsPerDay;
}

// The TotalSeconds origin, 1904-01-01 00:00:00.000, and the first and last
// moments the fields hold.
struct Limits {
    int64_t epoch = milliseconds_of_day(1904, 1, 1);
    int64_t oldest = milliseconds_of_day(kOldestYear, 1, 1);
    int64_t newest = milliseconds_of_day(kNewestYear + 1, 1, 1) - 1;
};

// Worked out on first use and then kept, so no calendar call runs during static initialisation.
Limits const& limits()
{
    static Limits const s_limits;
    return s_limits;
}

int64_t epoch_milliseconds() { return limits().epoch; }
int64_t oldest_milliseconds() { return limits().oldest; }
int64_t newest_milliseconds() { return limits().newest; }

void report(int32_t line, char const* message)
{
    ReportFailedAssertion(kDateImpModule, line, "0", message);
}

TALVstring system_text(char const* bytes)
{
    return TALVstring::FromCString(bytes, GetSystemEncoding());
}

bool ascii_digit(uint8_t c) { return c >= '0' && c <= '9'; }
bool ascii_letter(uint8_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
uint8_t ascii_upper(uint8_t c) { return c >= 'a' && c <= 'z' ? uint8_t(c - 32) : c; }

std::string locale_text(LCTYPE item)
{
    char buffer[80] {};
    if (GetLocaleInfoA(LOCALE_USER_DEFAULT, item, buffer, int(sizeof buffer)) <= 0)
        return std::string();
    return buffer;
}

// The first three bytes of each full month name, upper-cased.
void month_abbreviations(std::string (&out)[12])
{
    // The locale's month-name items are numbered consecutively, so adding i to the January item
    // gives each month in turn.
    for (int i = 0; i < 12; ++i) {
        std::string name = locale_text(LCTYPE(LOCALE_SMONTHNAME1 + i) | LOCALE_USE_CP_ACP).substr(0, 3);
        CharUpperBuffA(name.data(), DWORD(name.size()));
        out[i] = name;
    }
}

bool equal_ignoring_ascii_case(std::string const& a, std::string const& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (ascii_upper(uint8_t(a[i])) != ascii_upper(uint8_t(b[i])))
            return false;
    return true;
}

// A run of digits as a number; longer runs than any date needs saturate.
int64_t digits_value(std::string const& digits)
{
    // Growth stops once the value reaches 100,000,000,000, so at most twelve significant digits
    // count and the sum cannot overflow. Such a value is still far above 65535, so valid_date
    // refuses it.
    int64_t value = 0;
    for (char c : digits)
        value = value < 100000000000LL ? value * 10 + (c - '0') : value;
    return value;
}

struct ParsedDate {
    int64_t day, month, year;
};

// Up to three tokens: digit runs, and the first run of three or more ASCII
// letters as the month name (its first three letters).
struct DateTokens {
    std::string numbers[3];
    int numberCount = 0;
    std::string monthName;
    bool hasMonthName = false;
    int count() const { return numberCount + (hasMonthName ? 1 : 0); }
};

// Walks the text once and stops at the third token, so "5 March 2024 10:30" gives 5, Mar and 2024
// and the time is never read. The same limit keeps the index into numbers below 3. Separators and
// letter runs that are not taken as the month name are skipped.
DateTokens read_tokens(TALVstring const& text)
{
    DateTokens tokens;
    uint8_t const* bytes = text.Bytes();
    uint32_t length = text.Length();
    for (uint32_t i = 0; i < length && tokens.count() < 3;) {
        uint32_t j = i;
        if (ascii_digit(bytes[i])) {
            while (j < length && ascii_digit(bytes[j]))
                ++j;
            tokens.numbers[tokens.numberCount++].assign(reinterpret_cast<char const*>(bytes + i), j - i);
        } else if (ascii_letter(bytes[i])) {
            while (j < length && ascii_letter(bytes[j]))
                ++j;
            // Runs of one or two letters, such as the "th" in "5th", are not month names. Once a
            // name is found, later words are ignored.
            if (!tokens.hasMonthName && j - i >= 3) {
                tokens.monthName.assign(reinterpret_cast<char const*>(bytes + i), 3);
                tokens.hasMonthName = true;
            }
        } else {
            ++j;
        }
        i = j;
    }
    return tokens;
}

// Day, month and year of the tokens; false for a month name the locale
// does not have.
bool resolve_tokens(DateTokens const& tokens, ShortDateOrder order, ParsedDate* out)
{
    std::string const* yearText = nullptr;
    // With three numbers, the locale's order says which is which: for "dd/MM/yyyy" the day is
    // number 0, the month 1 and the year 2.
    if (!tokens.hasMonthName) {
        out->month = digits_value(tokens.numbers[order.month]);
        out->day = digits_value(tokens.numbers[order.day]);
        yearText = &tokens.numbers[order.year];
    } else {
        std::string months[12];
        month_abbreviations(months);
        out->month = 0;
        for (int i = 0; i < 12 && !out->month; ++i)
            if (equal_ignoring_ascii_case(months[i], tokens.monthName))
                out->month = i + 1;
        if (!out->month)
            return false;
        // With a month name only two numbers remain, so only the relative order of day and year
        // matters. Under month-day-year, "March 5, 2024" takes 5 as the day; under year-month-day,
        // "2024 Mar 5" takes 2024 as the year.
        bool dayFirst = order.day < order.year;
        out->day = digits_value(tokens.numbers[dayFirst ? 0 : 1]);
        yearText = &tokens.numbers[dayFirst ? 1 : 0];
    }
    out->year = digits_value(*yearText);
    // The test is on the length of the text, not on the value: in 2024 "24" becomes 2024, while
    // "0024" stays 24. The century is that of the current UTC year, so "99" becomes 2099, not
    // 1999.
    if (yearText->size() <= 2) {
        SYSTEMTIME utc {};
        GetSystemTime(&utc);
        out->year += utc.wYear / 100 * 100;
    }
    return true;
}

// Lets the system decide whether the day exists, which refuses 30 February as well as years before
// 1601. It also stops at year 30827, so a date accepted here fits the 16-bit fields.
bool valid_date(ParsedDate const& date)
{
    // This must come before the casts to WORD, which would otherwise wrap a day of 65541 to 5 and
    // accept it.
    if (date.year < 0 || date.year > 0xFFFF || date.month < 0 || date.month > 0xFFFF || date.day < 0
        || date.day > 0xFFFF)
        return false;
    SYSTEMTIME midnight {};
    midnight.wYear = WORD(date.year);
    midnight.wMonth = WORD(date.month);
    midnight.wDay = WORD(date.day);
    FILETIME ignored {};
    return SystemTimeToFileTime(&midnight, &ignored);
}

} // namespace

bool DateImp::ParseDate(TALVstring const& /*text*/)
{
    return false;
}

// Placement new runs the constructor in a block from the runtime's allocator, which is why the
// object is released with RuntimeFreeBlock and not with delete.
DateImp* NewDateImp()
{
    return new (RuntimeAllocateBlock(sizeof(DateImpWin32))) DateImpWin32();
}

DateImpWin32::DateImpWin32()
{
    TIME_ZONE_INFORMATION zone {};
    GetTimeZoneInformation(&zone);
    // Bias is in minutes to add to local time to get UTC, so the sign is turned: -60 gives 1.0
    // hour east, 300 gives -5.0. Only the base bias is used, without the daylight-saving part.
    m_gmt_offset = zone.Bias / -60.0;   // a zone of bias 0 gives -0.0
}

void DateImpWin32::to_system_time(SYSTEMTIME* out) const
{
    if (!out) {
        ReportFailedAssertion(kDateImpModule, 456, "st");
        return;
    }
    out->wYear = WORD(m_year);
    out->wMonth = WORD(m_month);
    // SYSTEMTIME counts weekdays from 0 for Sunday, the field from 1; from_system_time adds the 1
    // back.
    out->wDayOfWeek = WORD(m_weekday - 1);
    out->wDay = WORD(m_day);
    out->wHour = WORD(m_hour);
    out->wMinute = WORD(m_minute);
    out->wSecond = WORD(m_second);
    out->wMilliseconds = WORD(m_milliseconds);
}

void DateImpWin32::from_system_time(SYSTEMTIME const& in)
{
    m_year = int16_t(in.wYear);
    m_month = int16_t(in.wMonth);
    m_weekday = int16_t(in.wDayOfWeek + 1);
    m_day = int16_t(in.wDay);
    m_hour = int16_t(in.wHour);
    m_minute = int16_t(in.wMinute);
    m_second = int16_t(in.wSecond);
    m_milliseconds = int16_t(in.wMilliseconds);
}

// The inverse of set_local_milliseconds. Callers run Normalize first, because the month and day go
// straight to the platform's day count.
int64_t DateImpWin32::local_milliseconds() const
{
    return milliseconds_of_day(m_year, m_month, m_day)
           + ((int64_t(m_hour) * 60 + m_minute) * 60 + m_second) * 1000 + m_milliseconds;
}

// Sets every date and time field, the weekday included, from one count, so the result is always a
// consistent date. Counts beyond the 16-bit years are first clamped, which keeps the year cast
// below from wrapping.
void DateImpWin32::set_local_milliseconds(int64_t milliseconds)
{
    if (milliseconds < oldest_milliseconds())
        milliseconds = oldest_milliseconds();
    if (milliseconds > newest_milliseconds())
        milliseconds = newest_milliseconds();
    // Rounding down keeps the time of day between 0 and 86,399,999 for dates before 1601 too: -1
    // gives day -1 and 86,399,999, which is 23:59:59.999 on 31 December 1600.
    int64_t days = floor_div(milliseconds, kMillisecondsPerDay);
    int32_t ofDay = int32_t(milliseconds - days * kMillisecondsPerDay);   // 32-bit from here on
    PlatformCalendarDate date = PlatformDateFromDays(days);
    m_year = int16_t(date.year);
    m_month = int16_t(date.month);
    m_day = int16_t(date.day);
    m_weekday = int16_t(date.weekday + 1);
    m_hour = int16_t(ofDay / 3600000);
    m_minute = int16_t(ofDay / 60000 % 60);
    m_second = int16_t(ofDay / 1000 % 60);
    m_milliseconds = int16_t(ofDay % 1000);
}

// Turns the fields as assigned into a real date. Year and month are settled first, then day, hour,
// minute and second are added as a distance from the first of that month. So 31 February 2024
// becomes 2 March, and day 0 becomes the last day of the month before.
void DateImpWin32::Normalize()
{
    if (!m_changed || m_normalizing)
        return;
    m_normalizing = true;
    // Months are counted from 0 for the division. Month 13 is 12, which carries one year and
    // leaves 0, January; month 0 is -1, which goes back one year and leaves 11, December.
    int64_t month = int64_t(m_month) - 1;
    int64_t year = m_year + floor_div(month, 12);
    month -= floor_div(month, 12) * 12;
    int64_t seconds = m_second + 60 * int64_t(m_minute) + 3600 * int64_t(m_hour) + 86400 * (int64_t(m_day) - 1);
    set_local_milliseconds(milliseconds_of_day(year, int32_t(month + 1), 1) + seconds * 1000);
    m_initialized = true;
    m_changed = false;
    m_normalizing = false;
}

// Takes the clock only once: later calls return at once, as they do after a setter that gives a
// whole instant, such as SetTotalSeconds.
void DateImpWin32::EnsureInitialized()
{
    if (m_initialized)
        return;
    SYSTEMTIME now {};
    GetLocalTime(&now);
    from_system_time(now);
    m_initialized = true;
}

// Stores the value unchecked and marks the date for Normalize, so that setting day 31 before or
// after the month gives the same result. The other fields should already hold a date; for a Date
// object AutoInitDate has seen to that.
void DateImpWin32::SetField(int32_t field, int32_t value)
{
    m_changed = true;
    // Only the low 16 bits are kept: 70000 is stored as 4464.
    int16_t low = int16_t(uint16_t(uint32_t(value)));
    switch (field) {
    case kDateFieldYear: m_year = low; break;
    case kDateFieldMonth: m_month = low; break;
    case kDateFieldDay: m_day = low; break;
    case kDateFieldHour: m_hour = low; break;
    case kDateFieldMinute: m_minute = low; break;
    case kDateFieldSecond:
        m_second = low;
        // Setting the second means the start of that second, so any old fraction goes.
        m_milliseconds = 0;
        break;
    default: report(859, "Trying to set a non-existant long field on a date."); break;
    }
}

// Reading may rewrite the stored fields, because pending assignments are carried over here. The
// weekday, too, is only up to date after that.
int32_t DateImpWin32::GetField(int32_t field)
{
    EnsureInitialized();
    Normalize();
    switch (field) {
    case kDateFieldYear: return m_year;
    case kDateFieldMonth: return m_month;
    case kDateFieldDay: return m_day;
    case kDateFieldHour: return m_hour;
    case kDateFieldMinute: return m_minute;
    case kDateFieldSecond: return m_second;
    case kDateFieldDayOfWeek: return m_weekday;
    case kDateFieldDayOfYear:
    case kDateFieldWeekOfYear: {
        int64_t january1 = PlatformDaysFrom1601(m_year, 1, 1);
        // Counts from 0, so January 1 is 0 and the property adds 1.
        int64_t dayOfYear = PlatformDaysFrom1601(m_year, m_month, m_day) - january1;
        if (field == kDateFieldDayOfYear)
            return int32_t(dayOfYear + 1);
        int32_t januaryWeekday = PlatformDateFromDays(january1).weekday;
        // Adding the weekday of January 1, 0 for Sunday, aligns the count to Sundays. When January
        // 1 is a Monday, the 6th gives (1 + 5) / 7 + 1, cut to week 1, and Sunday the 7th gives (1
        // + 6) / 7 + 1, week 2.
        return int32_t((januaryWeekday + dayOfYear) / 7.0 + 1.0);
    }
    default: report(591, "You are trying to get a field on a date that does not exist."); return 0;
    }
}

StringRecord* DateImpWin32::GetDateString(int32_t kind)
{
    EnsureInitialized();
    Normalize();
    SYSTEMTIME fields {};
    to_system_time(&fields);
    // Years before 1 cannot be shown by the pictures; the text stays empty.
    bool showable = m_year >= 1;
    // Zeroed so that an unknown kind, a year before 1 or a failed format call leaves the empty
    // string.
    char buffer[256] {};
    switch (kind) {
    case kDateTextShortDate:
        if (showable)
            GetDateFormatA(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &fields, nullptr, buffer, int(sizeof buffer));
        break;
    case kDateTextLongDate:
        if (showable)
            GetDateFormatA(LOCALE_USER_DEFAULT, DATE_LONGDATE, &fields, nullptr, buffer, int(sizeof buffer));
        break;
    case kDateTextAbbreviatedDate:
        if (showable) {
            std::string picture = AbbreviateLongDateFormat(locale_text(LOCALE_SLONGDATE));
            // The flags are 0 because the system does not accept DATE_SHORTDATE or DATE_LONGDATE
            // together with a picture.
            GetDateFormatA(LOCALE_USER_DEFAULT, 0, &fields, picture.c_str(), buffer, int(sizeof buffer));
        }
        break;
    case kDateTextShortTime:
        GetTimeFormatA(LOCALE_USER_DEFAULT, TIME_NOSECONDS, &fields, nullptr, buffer, int(sizeof buffer));
        break;
    case kDateTextLongTime:
        GetTimeFormatA(LOCALE_USER_DEFAULT, 0, &fields, nullptr, buffer, int(sizeof buffer));
        break;
    default: report(520, "You are trying to get a non-existant date string."); break;
    }
    // leak hands the text's reference over to the caller.
    return system_text(buffer).leak();
}

double DateImpWin32::GetTotalSeconds()
{
    EnsureInitialized();
    Normalize();
    return double(local_milliseconds() - epoch_milliseconds()) / 1000.0;
}

// Replaces the whole date with the given instant, so assignments still pending are dropped rather
// than normalised into it.
void DateImpWin32::SetTotalSeconds(double seconds)
{
    if (std::isnan(seconds))
        return;   // no instant: the date stays as it is
    // Whole milliseconds, rounded down; a value within the rounding error of
    // a Double of a whole millisecond is that millisecond, so that what
    // GetTotalSeconds gives comes back unchanged.
    long double milliseconds = static_cast<long double>(seconds) * 1000.0L;   // exact
    constexpr long double kReach = 1e17L;   // far beyond the range, well inside int64_t
    // Clamped before the conversion, since casting a value outside int64_t, infinity included, is
    // undefined. set_local_milliseconds then clamps to the real range.
    if (milliseconds > kReach)
        milliseconds = kReach;
    if (milliseconds < -kReach)
        milliseconds = -kReach;
    int64_t whole = int64_t(milliseconds);   // toward zero
    if (static_cast<long double>(whole) != milliseconds) {
        long double nearest = std::nearbyint(milliseconds);
        // The tolerance grows with the value, as the rounding error of a Double does. Half a
        // millisecond before 1904, -0.0005, is -0.5 here: far outside the tolerance, so it is
        // rounded down to -1, which is 23:59:59.999 on the last day of 1903.
        whole = std::fabs(milliseconds - nearest) <= std::fabs(milliseconds) * 0x1p-51L
                    ? int64_t(nearest)
                    : int64_t(std::floor(milliseconds));
    }
    set_local_milliseconds(whole + epoch_milliseconds());
    m_initialized = true;
    m_changed = false;
}

// Converts in two steps, UTC to local ticks and then to fields, and stores nothing unless both
// succeed.
void DateImpWin32::SetFromFileTime(FILETIME const& utc)
{
    FILETIME local {};
    SYSTEMTIME fields {};
    if (!FileTimeToLocalFileTime(&utc, &local) || !FileTimeToSystemTime(&local, &fields))
        return;   // beyond the file-time range: the date stays as it is
    from_system_time(fields);
    m_initialized = true;
    m_changed = true;
}

void DateImpWin32::GetFileTime(FILETIME* utc)
{
    if (!utc)
        return;
    EnsureInitialized();
    Normalize();
    // Dates outside the file-time range give its nearest end.
    int64_t milliseconds = local_milliseconds();
    // The bound is tested before multiplying, so the product stays below 2^63. Counts up to the
    // start of 1601 give 0.
    uint64_t ticks = milliseconds <= 0 ? 0
                     : uint64_t(milliseconds) >= kFileTimeLimit / 10000 ? kFileTimeLimit - 1
                                                                        : uint64_t(milliseconds) * 10000;
    FILETIME local { DWORD(ticks), DWORD(ticks >> 32) };
    // The shift to UTC can leave the range near either end even when the local value is inside it.
    // The half of the range that the local ticks lie in then decides which end is returned.
    if (!LocalFileTimeToFileTime(&local, utc))
        *utc = ticks < kFileTimeLimit / 2 ? FILETIME { 0, 0 } : FILETIME { 0xFFFFFFFF, 0x7FFFFFFF };
}

void DateImpWin32::SetGMTOffset(double hours)
{
    // Uses the old offset, so it must be worked out before the new one is stored. Going from 1 to
    // 3 hours adds 7200 seconds, and 10:00 becomes 12:00.
    double change = (hours - m_gmt_offset) * 3600.0;
    SetTotalSeconds(GetTotalSeconds() + change);
    m_gmt_offset = hours;
}

// Splits the text into tokens, assigns them to day, month and year by the locale's order, and
// stores them only after every check has passed, so a refused text leaves the held date alone.
bool DateImpWin32::ParseDate(TALVstring const& text)
{
    EnsureInitialized();
    ShortDateOrder order = GetShortDateOrder(locale_text(LOCALE_SSHORTDATE));
    DateTokens tokens = read_tokens(DateTextAsBytes(text));
    if (tokens.count() < 3)
        return false;
    ParsedDate date {};
    if (!resolve_tokens(tokens, order, &date))
        return false;
    // A text that names the date already held keeps its time of day; a different date must pass
    // valid_date and starts at midnight.
    if (date.day != m_day || date.month != m_month || date.year != m_year) {
        if (!valid_date(date))
            return false;
        m_day = int16_t(date.day);
        m_month = int16_t(date.month);
        m_year = int16_t(date.year);
        m_hour = m_minute = m_second = m_milliseconds = 0;
    }
    // The weekday still belongs to the old date; the next read normalises and works it out again.
    m_changed = true;
    return true;
}

TALVstring DateTextAsBytes(TALVstring const& text)
{
    return text.Encoding() == kEncodingUTF16 ? RuntimeConvertStringEncoding(text, kEncodingUTF8) : text;
}

// The three results are always a permutation of 0, 1 and 2, so resolve_tokens can use them as
// indexes. "MM/yyyy" gives month 0 and year 1, and the missing day takes 2.
ShortDateOrder GetShortDateOrder(std::string const& picture)
{
    int month = -1, day = -1, year = -1, next = 0;
    bool quoted = false;
    for (char c : picture) {
        if (c == '\'')
            quoted = !quoted;
        else if (quoted)
            continue;
        else if (c == 'M' && month < 0)
            month = next++;
        else if (c == 'd' && day < 0)
            day = next++;
        else if (c == 'y' && year < 0)
            year = next++;
    }
    if (month < 0)
        month = next++;
    if (day < 0)
        day = next++;
    if (year < 0)
        year = next++;
    return { month, day, year };
}

// One pass turns "dddd, MMMM d, yyyy" into "ddd, MMM d, yyyy". Another is needed when a shortened
// run meets a further letter: "ddddd" becomes "dddd" and only then "ddd".
std::string AbbreviateLongDateFormat(std::string const& picture)
{
    std::string current = picture;
    for (;;) {
        std::string out;
        for (size_t i = 0; i < current.size();) {
            if (current[i] == '\'') {
                size_t end = current.find('\'', i + 1);
                // An unclosed quote runs to the end of the picture, which is copied as it is.
                end = end == std::string::npos ? current.size() : end + 1;
                out.append(current, i, end - i);
                i = end;
            } else if (current.compare(i, 4, "dddd") == 0 || current.compare(i, 4, "MMMM") == 0) {
                out.append(current, i, 3);
                i += 4;
            } else {
                out += current[i++];
            }
        }
        // A pass either shortens the picture or leaves it the same, so the loop ends at the first
        // pass that saves nothing.
        if (out.size() >= current.size())
            return out;
        current = out;
    }
}
