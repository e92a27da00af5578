// text/variant/variant_conversions.cpp
//
// The converters (ConvertObjectTo...) and the unboxing entry points
// (VariantTo...). Each target has its own cache of the method found for a
// class. Floating-point values outside an integer target's range give the
// saturated results of the numeric conversions.
#include "text/variant/variant_conversions.h"

#include "runtime/error_reporter.h"
#include "runtime/exceptions/exception_raise.h"
#include "runtime/memory/int_key_hash.h"
#include "runtime/objects/class_registry.h"
#include "runtime/objects/objects.h"
#include "runtime/strings/string_record.h"
#include "text/dates/date_class.h"
#include "text/numbers/numeric_conversions.h"
#include "text/variant/variant_values.h"

namespace {

// Converts an object to an intrinsic type, a string or a Date. Most converters first look for a
// conversion method on the object's class, through a cache kept per target, and otherwise fall
// back on the seconds or text of a Date. Conversion to a Date works differently: it branches on
// the variant type and raises its own exceptions. The VariantTo functions sit on top, give nil its
// silent result and turn a failed conversion into an exception.
constexpr int32_t kLineOut = 79;

// One target type: its signature code and the cache of its methods.
struct Target {
    char const* code;
    IntKeyHash* cache;
};

// The code is stored only on the first call for an index, so an index must always come with the
// same code. Pairing kInt32 with "f8" later would still search for "i4".
Target& target(char const* code, int index)
{
    // One slot for each name in the index list, 0 to 9. A new target needs a larger array as well
    // as a new name.
    static Target s_targets[10] = {};
    Target& t = s_targets[index];
    if (!t.cache) {
        t.code = code;
        t.cache = new IntKeyHash();   // lives as long as the classes
    }
    return t;
}

enum : int {
    kInt32, kUInt32, kInt64, kUInt64, kColor, kBoolean, kSingle, kDouble, kString, kCurrency,
};

// R has to be the type that the code stands for, because the found function is called through an
// unchecked cast. On false, result is left as it was. The converters rule out nil before coming
// here.
template <typename R>
bool call_convert(RuntimeObject* object, char const* code, int index, R* result)
{
    Target& t = target(code, index);
    // Passing the cache of this target keeps the results apart: the method found for a class under
    // "i4" must not answer a search for "f8".
    void* function = FindConvertOperator(object, t.code, *t.cache);
    if (!function)
        return false;
    *result = reinterpret_cast<R (*)(RuntimeObject*)>(function)(object);
    return true;
}

bool is_date(RuntimeObject* object) { return VarType(object) == kVarTypeDate; }

double seconds_of(RuntimeObject* date) { return dateTotalSecondsGetter(date, 0); }

// Only reports. If the reporter returns, the conversion goes on, which is why the callers test out
// again before storing.
void check_out(void const* out)
{
    if (!out)
        ReportFailedAssertion(kVariantConversionsModule, kLineOut, "out");
}

// The method, else a Date's seconds. The integer and Color converters
// check their out argument.
template <typename R>
bool convert_value(RuntimeObject* object, R* out, char const* code, int index, R (*fromSeconds)(double))
{
    // Nil counts as no conversion here and raises nothing. The unboxing functions catch nil
    // earlier, so this matters to direct callers of the converters.
    if (!object)
        return false;
    // A local receives the result because out may be null, and out must stay untouched when there
    // is no conversion.
    R value {};
    if (call_convert(object, code, index, &value)) {
        if (out)
            *out = value;
        return true;
    }
    // Reached only when the class has no matching method, so a method on a Date takes precedence
    // over its seconds.
    if (!is_date(object))
        return false;
    if (out)
        *out = fromSeconds(seconds_of(object));
    return true;
}

// Nil returns the zero value before the converter runs, so it raises nothing. A converter that
// answers false raises a type mismatch, and the caller still gets a zero value: 0, False or a null
// pointer, depending on R.
template <typename R>
R unbox(RuntimeObject* variant, bool (*converter)(RuntimeObject*, R*))
{
    R value {};
    if (!variant)
        return value;
    if (!converter(variant, &value)) {
        RaiseTypeMismatch();
        return R {};
    }
    return value;
}

// Adds the report of a null out for the four integer targets and Color. It comes before the nil
// test, so a null out is reported even for a nil object.
template <typename R>
bool convert_integer(RuntimeObject* object, R* out, char const* code, int index, R (*fromSeconds)(double))
{
    check_out(out);
    return convert_value(object, out, code, index, fromSeconds);
}

bool seconds_to_boolean(double s) { return s != 0.0; }
float seconds_to_single(double s) { return float(s); }
double seconds_to_double(double s) { return s; }
int32_t seconds_to_int32(double s) { return RuntimeCvtReal64ToSInt32(s); }
// Goes through the signed 64-bit conversion so that values above 2147483647, such as 3000000000,
// survive. The cast then keeps the low 32 bits.
uint32_t seconds_to_uint32(double s) { return uint32_t(RuntimeCvtReal64ToSInt64(s)); }
int64_t seconds_to_int64(double s) { return RuntimeCvtReal64ToSInt64(s); }
uint64_t seconds_to_uint64(double s) { return RuntimeCvtReal64ToUInt64(s); }
uint32_t seconds_to_colour(double s) { return uint32_t(RuntimeCvtReal64ToSInt32(s)); }

// The new Date belongs to the caller. Null means that no instance could be created, and
// ConvertObjectToDate then answers false.
RuntimeObject* date_from_seconds(double seconds)
{
    RuntimeObject* date = CreateInstance(DateDefinition());
    if (date)
        dateTotalSecondsSetter(date, 0, seconds);
    return date;
}

} // namespace

extern "C" {

// For a Date without an "i4" method, total seconds of 90.0 give 90. The sibling converters differ
// only in code, cache slot and fallback function.
bool ConvertObjectToInt32(RuntimeObject* object, int32_t* out)
{
    return convert_integer(object, out, "i4", kInt32, seconds_to_int32);
}

bool ConvertObjectToUInt32(RuntimeObject* object, uint32_t* out)
{
    return convert_integer(object, out, "u4", kUInt32, seconds_to_uint32);
}

bool ConvertObjectToInt64(RuntimeObject* object, int64_t* out)
{
    return convert_integer(object, out, "i8", kInt64, seconds_to_int64);
}

bool ConvertObjectToUInt64(RuntimeObject* object, uint64_t* out)
{
    return convert_integer(object, out, "u8", kUInt64, seconds_to_uint64);
}

bool ConvertObjectToColor(RuntimeObject* object, uint32_t* out)
{
    return convert_integer(object, out, "c", kColor, seconds_to_colour);
}

bool ConvertObjectToBoolean(RuntimeObject* object, bool* out)
{
    return convert_value(object, out, "b", kBoolean, seconds_to_boolean);
}

bool ConvertObjectToSingle(RuntimeObject* object, float* out)
{
    return convert_value(object, out, "f4", kSingle, seconds_to_single);
}

bool ConvertObjectToDouble(RuntimeObject* object, double* out)
{
    return convert_value(object, out, "f8", kDouble, seconds_to_double);
}

// Written out separately because its fallback is the date-time text rather than the seconds, and
// because the result carries a reference that someone has to release.
bool ConvertObjectToString(RuntimeObject* object, StringRecord** out)
{
    check_out(out);
    if (!object)
        return false;
    StringRecord* value = nullptr;
    if (!call_convert(object, "s", kString, &value)) {
        if (!is_date(object))
            return false;
        value = DateToSQLDateTime(object);
    }
    // With no out to take the reference, the string is released here; otherwise it would leak.
    if (out)
        *out = value;
    else
        StringRecordRelease(value);
    return true;
}

// A Date has no Currency form.
bool ConvertObjectToCurrency(RuntimeObject* object, int64_t* out)
{
    // Nil and a missing method both answer false before out is written. Callers must pass a valid
    // out, as it is stored to without a test.
    if (!object)
        return false;
    int64_t value = 0;
    if (!call_convert(object, "e", kCurrency, &value))
        return false;
    *out = value;
    return true;
}

// The source type alone decides, with no search for a conversion method to Date. Out is written
// only at the very end, so each failing path leaves it untouched.
bool ConvertObjectToDate(RuntimeObject* variant, RuntimeObject** out)
{
    RuntimeObject* date = nullptr;
    switch (VarType(variant)) {
    case kVarTypeNil:
        RuntimeNilObject();
        return false;
    case kVarTypeInteger:
    case kVarTypeBoolean:
    case kVarTypeColor: {
        double seconds = VariantToInt32(variant);
        // Reads the 32 bits as unsigned, so large second counts keep their value: 3000000000 is
        // held as -1294967296, and adding 4294967296 restores it.
        if (seconds < 0)
            seconds += 4294967296.0;
        date = date_from_seconds(seconds);
        break;
    }
    case kVarTypeDouble:
        date = date_from_seconds(VariantToDouble(variant));
        break;
    case kVarTypeDate:
        // The result is the same Date, not a copy, so it needs an extra reference for the caller.
        // A change made through either reference shows in both.
        RuntimeLockObject(variant);
        date = variant;
        break;
    case kVarTypeString: {
        // Takes over the reference that VariantToString returned and releases it at the end of
        // this block, after the text has been parsed.
        TALVstring text = TALVstring::adopt(VariantToString(variant));
        date = DateFromSQLDateTime(text.record());
        break;
    }
    default:
        RaiseTypeMismatch();
        return false;
    }
    // Covers a Date that could not be created and a text that gave none. No type mismatch is
    // raised here.
    if (!date)
        return false;
    *out = date;
    return true;
}

// R follows from the converter passed in, so each of these wrappers gets nil handling and the
// mismatch exception from unbox.
int32_t VariantToInt32(RuntimeObject* variant) { return unbox(variant, ConvertObjectToInt32); }
uint32_t VariantToUInt32(RuntimeObject* variant) { return unbox(variant, ConvertObjectToUInt32); }
int64_t VariantToInt64(RuntimeObject* variant) { return unbox(variant, ConvertObjectToInt64); }
uint64_t VariantToUInt64(RuntimeObject* variant) { return unbox(variant, ConvertObjectToUInt64); }
uint32_t VariantToColor(RuntimeObject* variant) { return unbox(variant, ConvertObjectToColor); }
bool VariantToBoolean(RuntimeObject* variant) { return unbox(variant, ConvertObjectToBoolean); }
float VariantToSingle(RuntimeObject* variant) { return unbox(variant, ConvertObjectToSingle); }
double VariantToDouble(RuntimeObject* variant) { return unbox(variant, ConvertObjectToDouble); }
StringRecord* VariantToString(RuntimeObject* variant) { return unbox(variant, ConvertObjectToString); }
int64_t VariantToCurrency(RuntimeObject* variant) { return unbox(variant, ConvertObjectToCurrency); }

// Nothing is converted: the variant already is the object. The added reference is the caller's to
// release.
RuntimeObject* VariantToObject(RuntimeObject* variant)
{
    RuntimeLockObject(variant);
    return variant;
}

// Does not use unbox, which would raise a type mismatch on top of the exception from the
// conversion. Testing nil first keeps it silent, where ConvertObjectToDate would raise.
RuntimeObject* VariantToDate(RuntimeObject* variant)
{
    if (!variant)
        return nullptr;
    RuntimeObject* date = nullptr;
    if (!ConvertObjectToDate(variant, &date)) {
        // The conversion raised already for a type without a date form; a
        // text that is no date raised its own exception.
        return nullptr;
    }
    return date;
}

} // extern "C"
