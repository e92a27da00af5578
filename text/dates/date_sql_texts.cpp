// text/dates/date_sql_texts.cpp
//
// The SQL texts of a Date, "yyyy-mm-dd" and "yyyy-mm-dd hh:mm:ss", both
// ways (each field written by Format with a pattern of zeros), and the DateCommon helpers that the database classes and the Variant
// conversions use to make and read dates.
//
// Reading is lenient within a field (leading blanks, a sign, digits, and
// whatever follows ignored) but strict on the shape: a date part of three
// fields separated by "-" and, where a time part follows a space, three
// fields separated by ":". A text of another shape raises
// UnsupportedFormatException with no message and the date keeps its value.
// UTF-16 text is read in UTF-8.
#include "text/dates/date_class.h"

#include "runtime/error_reporter.h"
#include "runtime/exceptions/exception_classes.h"
#include "runtime/exceptions/exception_raise.h"
#include "runtime/objects/class_registry.h"
#include "runtime/objects/objects.h"
#include "text/numbers/format_engine.h"
#include "text/strings/string_fields.h"

#include <utility>

namespace {

TALVstring const& dash()
{
    static TALVstring const s_text = TALVstring::FromCString("-");
    return s_text;
}
TALVstring const& colon()
{
    static TALVstring const s_text = TALVstring::FromCString(":");
    return s_text;
}
TALVstring const& space()
{
    static TALVstring const s_text = TALVstring::FromCString(" ");
    return s_text;
}

// Leading blanks, an optional sign, then as many digits as follow; anything
// else ends the number. Beyond the 32-bit range it keeps the nearest end.
int32_t decimal_value(TALVstring const& text)
{
    uint8_t const* bytes = text.Bytes();
    uint32_t length = text.Length(), i = 0;
    while (i < length && (bytes[i] == ' ' || bytes[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < length && (bytes[i] == '-' || bytes[i] == '+'))
        negative = bytes[i++] == '-';
    int64_t value = 0;
    for (; i < length && bytes[i] >= '0' && bytes[i] <= '9'; ++i)
        value = value > INT32_MAX ? value : value * 10 + (bytes[i] - '0');
    value = negative ? -value : value;
    return value > INT32_MAX ? INT32_MAX : value < INT32_MIN ? INT32_MIN : int32_t(value);
}

int32_t field_value(TALVstring const& text, TALVstring const& separator, int32_t index)
{
    return decimal_value(nthField(text, separator, index));
}

void raise_unsupported_format()
{
    RuntimeRaiseNewException(UnsupportedFormatExceptionDefinition());
}

// A field under a Format pattern of zeros ("0000", "00").
void append_field(TALVstring& out, int32_t value, TALVstring const& pattern)
{
    out = TALVstring::Concat(out, FormatNumber(double(value), pattern));
}

// Years before year 1 keep their minus sign, which "0000" alone would drop.
TALVstring const& year_digits()
{
    static TALVstring const s_text = TALVstring::FromCString("0000;-0000");
    return s_text;
}
TALVstring const& two_digits()
{
    static TALVstring const s_text = TALVstring::FromCString("00");
    return s_text;
}

TALVstring sql_date(DateImp* imp)
{
    TALVstring out;
    append_field(out, imp->GetField(kDateFieldYear), year_digits());
    out = TALVstring::Concat(out, dash());
    append_field(out, imp->GetField(kDateFieldMonth), two_digits());
    out = TALVstring::Concat(out, dash());
    append_field(out, imp->GetField(kDateFieldDay), two_digits());
    return out;
}

StringRecord* ascii_text(TALVstring text)
{
    text.SetEncoding(kEncodingASCII);
    return text.leak();
}

} // namespace

extern "C" {

StringRecord* dateSQLDateGetter(RuntimeObject* self, int32_t /*parameter*/)
{
    DateImp* imp = DateImpOf(self);
    return imp ? ascii_text(sql_date(imp)) : nullptr;
}

StringRecord* dateSQLDateTimeGetter(RuntimeObject* self, int32_t /*parameter*/)
{
    DateImp* imp = DateImpOf(self);
    if (!imp)
        return nullptr;
    TALVstring out = TALVstring::Concat(sql_date(imp), space());
    append_field(out, imp->GetField(kDateFieldHour), two_digits());
    out = TALVstring::Concat(out, colon());
    append_field(out, imp->GetField(kDateFieldMinute), two_digits());
    out = TALVstring::Concat(out, colon());
    append_field(out, imp->GetField(kDateFieldSecond), two_digits());
    return ascii_text(std::move(out));
}

void dateSQLDateSetter(RuntimeObject* self, int32_t /*parameter*/, StringRecord* record)
{
    DateImp* imp = DateImpOf(self);
    if (!imp)
        return;
    TALVstring text = DateTextAsBytes(TALVstring::share(record));
    if (countFields(text, dash()) != 3) {
        raise_unsupported_format();
        return;
    }
    int32_t year = field_value(text, dash(), 1);
    int32_t month = field_value(text, dash(), 2);
    int32_t day = decimal_value(TALVstring::LeftBytes(nthField(text, dash(), 3), 2));
    imp->SetField(kDateFieldYear, year);
    imp->SetField(kDateFieldMonth, month);
    imp->SetField(kDateFieldDay, day);
}

void dateSQLDateTimeSetter(RuntimeObject* self, int32_t /*parameter*/, StringRecord* record)
{
    DateImp* imp = DateImpOf(self);
    if (!imp)
        return;
    TALVstring text = DateTextAsBytes(TALVstring::share(record));
    TALVstring date = nthField(text, space(), 1);
    TALVstring time = nthField(text, space(), 2);
    if (countFields(date, dash()) != 3 || (time.Length() && countFields(time, colon()) != 3)) {
        raise_unsupported_format();
        return;
    }
    int32_t const values[6] = {
        field_value(date, dash(), 1), field_value(date, dash(), 2), field_value(date, dash(), 3),
        time.Length() ? field_value(time, colon(), 1) : 0,
        time.Length() ? field_value(time, colon(), 2) : 0,
        time.Length() ? field_value(time, colon(), 3) : 0,
    };
    for (int32_t field = kDateFieldYear; field <= kDateFieldSecond; ++field)
        imp->SetField(field, values[field]);
}

} // extern "C"

namespace {

// A new Date; a failure is reported from the caller's line.
RuntimeObject* new_date(int32_t line)
{
    RuntimeObject* date = CreateInstance(DateDefinition());
    if (!date)
        ReportFailedAssertion(kDateCommonModule, line, "rv");
    return date;
}

} // namespace

RuntimeObject* DateFromFields(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute,
                              int32_t second)
{
    RuntimeObject* date = new_date(43);
    if (!date)
        return nullptr;
    if (year && month && day) {
        dateFieldSetter(date, kDateFieldYear, year);
        dateFieldSetter(date, kDateFieldMonth, month);
        dateFieldSetter(date, kDateFieldDay, day);
    }
    dateFieldSetter(date, kDateFieldHour, hour);
    dateFieldSetter(date, kDateFieldMinute, minute);
    dateFieldSetter(date, kDateFieldSecond, second);
    return date;
}

RuntimeObject* DateFromSQLDateTime(StringRecord* text)
{
    RuntimeObject* date = new_date(71);
    if (date)
        dateSQLDateTimeSetter(date, 0, text);
    return date;
}

StringRecord* DateToSQLDateTime(RuntimeObject* date)
{
    if (!date) {
        ReportFailedAssertion(kDateCommonModule, 90, "date");
        return nullptr;
    }
    return dateSQLDateTimeGetter(date, 0);
}
