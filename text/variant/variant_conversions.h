// text/variant/variant_conversions.h
//
// Reading a Variant as an intrinsic type. A converter asks the object's
// class for an Operator_Convert method whose result is the target type (so
// boxed values and application classes convert alike); a Date without one
// converts through its TotalSeconds, or to String through its SQL
// date-time text. The converters answer false when there is no conversion;
// the unboxing entry points (VariantTo...) turn that into
// TypeMismatchException and give the nil result. Nil converts silently to
// the nil result (0, False, 0.0, the empty string, nil).
#pragma once

#include "runtime/talvex_abi.h"

#include <cstdint>

// The module name of the converters' reports.
inline constexpr char kVariantConversionsModule[] = "VariantConversions";

extern "C" {
// (object, out): true and the value in out, or false with out untouched.
bool ConvertObjectToInt32(RuntimeObject* object, int32_t* out);
bool ConvertObjectToUInt32(RuntimeObject* object, uint32_t* out);
bool ConvertObjectToInt64(RuntimeObject* object, int64_t* out);
bool ConvertObjectToUInt64(RuntimeObject* object, uint64_t* out);
bool ConvertObjectToColor(RuntimeObject* object, uint32_t* out);
bool ConvertObjectToBoolean(RuntimeObject* object, bool* out);
bool ConvertObjectToSingle(RuntimeObject* object, float* out);
bool ConvertObjectToDouble(RuntimeObject* object, double* out);
// out receives one reference.
bool ConvertObjectToString(RuntimeObject* object, StringRecord** out);
bool ConvertObjectToCurrency(RuntimeObject* object, int64_t* out);
// A new or shared Date in out, with one reference; nil raises
// NilObjectException, a type without a date form TypeMismatchException.
bool ConvertObjectToDate(RuntimeObject* variant, RuntimeObject** out);

int32_t VariantToInt32(RuntimeObject* variant);
uint32_t VariantToUInt32(RuntimeObject* variant);
int64_t VariantToInt64(RuntimeObject* variant);
uint64_t VariantToUInt64(RuntimeObject* variant);
uint32_t VariantToColor(RuntimeObject* variant);
bool VariantToBoolean(RuntimeObject* variant);
float VariantToSingle(RuntimeObject* variant);
double VariantToDouble(RuntimeObject* variant);
StringRecord* VariantToString(RuntimeObject* variant);   // one reference for the caller
int64_t VariantToCurrency(RuntimeObject* variant);
RuntimeObject* VariantToObject(RuntimeObject* variant);  // one reference added
RuntimeObject* VariantToDate(RuntimeObject* variant);    // one reference for the caller
}
