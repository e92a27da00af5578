// text/dates/date_class.cpp
//
// The Date class: its definition, its hooks, the forwarding properties,
// Operator_Compare and the global method ParseDate. The SQL texts and the
// DateCommon helpers are in text/dates/date_sql_texts.cpp.
#include "text/dates/date_class.h"

#include "runtime/memory/memory.h"
#include "runtime/objects/class_definitions.h"
#include "runtime/objects/class_registry.h"
#include "runtime/objects/objects.h"

#include <iterator>

namespace {

// The cast holds because the object header is the first member of DateObject, so both pointers
// have the same address.
DateObject* as_date(RuntimeObject* object) { return reinterpret_cast<DateObject*>(object); }

// The GMT offset is not part of the DateImp interface, so its two accessors need the concrete
// class. A null implementation stays null through the cast, which lets callers test the result.
DateImpWin32* win32_imp(RuntimeObject* date)
{
    return static_cast<DateImpWin32*>(DateImpOf(date));   // NewDateImp makes no other kind
}

// One getter and one setter serve all the numeric fields: the number given here comes back as
// their parameter. Reading Year, for instance, calls dateFieldGetter with kDateFieldYear, which
// GetField then switches on. A new field therefore needs a row here and a case in DateImpWin32.
#define DATE_FIELD(name, number) \
    CLASS_TABLE_PROPERTY(0x4, name, TypeOf(IntrinsicType::Integer), dateFieldGetter, dateFieldSetter, number)
#define DATE_FIELD_READ_ONLY(name, number) \
    CLASS_TABLE_READ_ONLY_AT(0x4, name, TypeOf(IntrinsicType::Integer), dateFieldGetter, number)
#define DATE_TEXT(name, kind) CLASS_TABLE_READ_ONLY_AT(0x4, name, TypeOf(IntrinsicType::String), dateStringGetter, kind)

PropertyDefinition g_date_properties[] = {
    DATE_FIELD("Year", kDateFieldYear),
    DATE_FIELD("Month", kDateFieldMonth),
    DATE_FIELD("Day", kDateFieldDay),
    DATE_FIELD("Hour", kDateFieldHour),
    DATE_FIELD("Minute", kDateFieldMinute),
    DATE_FIELD("Second", kDateFieldSecond),
    DATE_FIELD_READ_ONLY("DayOfWeek", kDateFieldDayOfWeek),
    DATE_FIELD_READ_ONLY("DayOfYear", kDateFieldDayOfYear),
    DATE_FIELD_READ_ONLY("WeekOfYear", kDateFieldWeekOfYear),
    DATE_TEXT("ShortDate", kDateTextShortDate),
    DATE_TEXT("LongDate", kDateTextLongDate),
    DATE_TEXT("AbbreviatedDate", kDateTextAbbreviatedDate),
    DATE_TEXT("ShortTime", kDateTextShortTime),
    DATE_TEXT("LongTime", kDateTextLongTime),
    CLASS_TABLE_PROPERTY(0x4, "TotalSeconds", TypeOf(IntrinsicType::Double), dateTotalSecondsGetter,
                         dateTotalSecondsSetter, 0),
    CLASS_TABLE_PROPERTY(0x4, "SQLDate", TypeOf(IntrinsicType::String), dateSQLDateGetter, dateSQLDateSetter, 0),
    CLASS_TABLE_PROPERTY(0x4, "SQLDateTime", TypeOf(IntrinsicType::String), dateSQLDateTimeGetter,
                         dateSQLDateTimeSetter, 0),
    CLASS_TABLE_PROPERTY(0x4, "GMTOffset", TypeOf(IntrinsicType::Double), dateGMTOffsetGetter, dateGMTOffsetSetter, 0),
};

#undef DATE_FIELD
#undef DATE_FIELD_READ_ONLY
#undef DATE_TEXT

// The type cannot be written in this table because the Date definition is a static inside
// DateDefinition, which fills it in.
ParameterDefinition g_compare_parameters[] = {
    { "someDate", nullptr, 0, 0, 0, {} },   // Date, set when built
};
MethodDefinition g_date_methods[] = {
    CLASS_TABLE_METHOD("Operator_Compare", TypeOf(IntrinsicType::Integer), g_compare_parameters, 1, DateCompare),
};

} // namespace

// Builds the definition on the first call and returns the same object afterwards; a non-empty
// class name marks it as already begun.
ObjectDefinition* DateDefinition()
{
    static ObjectDefinition s_definition;
    if (s_definition.className.Length())
        return &s_definition;
    DefinitionBegin(&s_definition, "Date", sizeof(DateObject), nullptr);
    // Operator_Compare takes another Date, so the definition refers to itself. This must be set
    // before the method table is handed to ClassAddMethods below.
    g_compare_parameters[0].type = &s_definition;
    s_definition.initializer = CLASS_TABLE_MEMBER(AutoInitDate);
    s_definition.finalizer = CLASS_TABLE_MEMBER(DateFinalizer);
    ObjectDefinitionSetMembers(&s_definition,
                               ClassBuildProperties(g_date_properties, int32_t(std::size(g_date_properties))));
    ClassAddMethods(&s_definition, g_date_methods, int32_t(std::size(g_date_methods)));
    s_definition.built = 1;
    return &s_definition;
}

DateImp* DateImpOf(RuntimeObject* date)
{
    return date ? as_date(date)->imp : nullptr;
}

extern "C" {

// Gives a new object its implementation and sets it to the current local time. An object that
// already has an implementation keeps it, and with it the date it holds, so a repeated call
// changes nothing.
void AutoInitDate(RuntimeObject* self)
{
    if (!self)
        return;
    DateObject* date = as_date(self);
    if (!date->imp)
        date->imp = NewDateImp();
    date->imp->EnsureInitialized();
}

void DateFinalizer(RuntimeObject* self)
{
    if (!self)
        return;
    RuntimeFreeBlock(as_date(self)->imp);   // the implementation has nothing else to release
    // Clearing the pointer makes later property calls act as on a nil date, since they all test
    // the implementation first.
    as_date(self)->imp = nullptr;
}

int32_t dateFieldGetter(RuntimeObject* self, int32_t field)
{
    DateImp* imp = DateImpOf(self);
    return imp ? imp->GetField(field) : 0;
}

// The value is only stored here; an out-of-range one is carried into the other fields at the next
// read.
void dateFieldSetter(RuntimeObject* self, int32_t field, int32_t value)
{
    if (DateImp* imp = DateImpOf(self))
        imp->SetField(field, value);
}

StringRecord* dateStringGetter(RuntimeObject* self, int32_t kind)
{
    DateImp* imp = DateImpOf(self);
    return imp ? imp->GetDateString(kind) : nullptr;
}

double dateTotalSecondsGetter(RuntimeObject* self, int32_t /*parameter*/)
{
    DateImp* imp = DateImpOf(self);
    return imp ? imp->GetTotalSeconds() : 0.0;
}

void dateTotalSecondsSetter(RuntimeObject* self, int32_t /*parameter*/, double seconds)
{
    if (DateImp* imp = DateImpOf(self))
        imp->SetTotalSeconds(seconds);
}

double dateGMTOffsetGetter(RuntimeObject* self, int32_t /*parameter*/)
{
    DateImpWin32* imp = win32_imp(self);
    return imp ? imp->GMTOffset() : 0.0;
}

void dateGMTOffsetSetter(RuntimeObject* self, int32_t /*parameter*/, double hours)
{
    if (DateImpWin32* imp = win32_imp(self))
        imp->SetGMTOffset(hours);
}

// Both dates are compared by their local clock, and the GMT offset plays no part: 10:00 at offset
// 1 equals 10:00 at offset 3 on the same day.
int32_t DateCompare(RuntimeObject* self, RuntimeObject* other)
{
    // Two nil dates are equal, and a single nil sorts first: nil against a date gives -1, a date
    // against nil gives 1.
    if (!self || !other)
        return self ? 1 : other ? -1 : 0;
    double a = dateTotalSecondsGetter(self, 0), b = dateTotalSecondsGetter(other, 0);
    return a < b ? -1 : a > b ? 1 : 0;
}

bool parseDate(StringRecord* text, RuntimeObject** value)
{
    // The text is parsed into a fresh object, so a failure cannot touch the caller's date. That
    // object starts at the current time, and parsing today's date keeps that time of day, while
    // any other date gets midnight.
    RuntimeObject* parsed = CreateInstance(DateDefinition());
    DateImp* imp = DateImpOf(parsed);
    if (!imp || !value || !imp->ParseDate(TALVstring::share(text))) {
        RuntimeUnlockObject(parsed);
        return false;
    }
    // Only a successful parse reaches this point. The old reference is released, and the one held
    // on the new object passes to the caller's variable without a further lock.
    RuntimeUnlockObject(*value);
    *value = parsed;
    return true;
}

} // extern "C"
