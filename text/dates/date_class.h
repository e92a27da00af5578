// text/dates/date_class.h
//
// The language's Date class: a thin object that owns one date
// implementation (text/dates/date_imp.h) and forwards its properties to it;
// the global method ParseDate; and the helpers through which the database
// classes and the Variant conversions make and read dates (module
// DateCommon). A Date argument may be nil: the members then answer 0, 0.0 or
// the empty string, and setters do nothing.
#pragma once

#include "runtime/objects/class_definitions.h"
#include "runtime/talvex_abi.h"
#include "text/dates/date_imp.h"

#include <cstddef>
#include <cstdint>

// The instance layout: the object header, then the owned implementation.
struct DateObject {
    RuntimeObject header;
    DateImp* imp;
};
static_assert(sizeof(DateObject) == 28);
static_assert(offsetof(DateObject, imp) == 24);

// The module name of the DateCommon reports.
inline constexpr char kDateCommonModule[] = "DateCommon";

ObjectDefinition* DateDefinition();

// The implementation of a Date; nil for nil.
DateImp* DateImpOf(RuntimeObject* date);

extern "C" {
// Class hooks.
void AutoInitDate(RuntimeObject* self);
void DateFinalizer(RuntimeObject* self);

// Properties; the parameter is the field number or text kind.
int32_t dateFieldGetter(RuntimeObject* self, int32_t field);
void dateFieldSetter(RuntimeObject* self, int32_t field, int32_t value);
StringRecord* dateStringGetter(RuntimeObject* self, int32_t kind);
double dateTotalSecondsGetter(RuntimeObject* self, int32_t parameter);
void dateTotalSecondsSetter(RuntimeObject* self, int32_t parameter, double seconds);
double dateGMTOffsetGetter(RuntimeObject* self, int32_t parameter);
void dateGMTOffsetSetter(RuntimeObject* self, int32_t parameter, double hours);
// The SQL texts "yyyy-mm-dd" and "yyyy-mm-dd hh:mm:ss", tagged ASCII. An
// ill-formed text raises UnsupportedFormatException and changes nothing.
StringRecord* dateSQLDateGetter(RuntimeObject* self, int32_t parameter);
void dateSQLDateSetter(RuntimeObject* self, int32_t parameter, StringRecord* text);
StringRecord* dateSQLDateTimeGetter(RuntimeObject* self, int32_t parameter);
void dateSQLDateTimeSetter(RuntimeObject* self, int32_t parameter, StringRecord* text);

// Operator_Compare: -1, 0 or 1 by TotalSeconds; nil is before every date.
int32_t DateCompare(RuntimeObject* self, RuntimeObject* other);

// The global method ParseDate: on success a new Date replaces the one in
// `value` (whose reference is released); on failure `value` is untouched.
bool parseDate(StringRecord* text, RuntimeObject** value);
}

// DateCommon. New dates carry one reference for the caller.
// Year, month and day are set only when all three are non-zero (else the
// date keeps today); hour, minute and second always.
RuntimeObject* DateFromFields(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute,
                              int32_t second);
RuntimeObject* DateFromSQLDateTime(StringRecord* text);
StringRecord* DateToSQLDateTime(RuntimeObject* date);
