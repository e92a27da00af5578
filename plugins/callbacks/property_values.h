// plugins/callbacks/property_values.h
//
// Property values by name for plug-ins: TALVGetPropValue<T> (object, name,
// out value) and TALVSetPropValue<T> (object, name, value) find the property
// in the object's class table (a per-class cache of 256-bucket maps,
// negative entries included), accept it when its type name is one the value
// type converts from or to, and call its accessor with the value converted by
// the usual numeric rules (Currency taken as its raw 64-bit count). Getters
// without a property fall back to a method "Name() as T" and then to the
// conventional names of boxed values; numeric setters to an Assigns method.
// Every function answers true on success and writes its out value only then.
//
// The boxed-value conversions (ConvertObjectTo...) and VarType belong to the
// Variant classes; they are reached by their names and, while this build has
// none, the conventional names answer false.
#pragma once

#include "runtime/talvex_abi.h"

#include <cstdint>

extern "C" {
bool PluginFindPropertyByName(RuntimeObject* object, char const* name, StringRecord** outTypeName,
                              void** outGetter, void** outSetter, int32_t* outParameter);

bool TALVGetPropValueInt(RuntimeObject* object, char const* name, int32_t* value);
bool TALVGetPropValueInt64(RuntimeObject* object, char const* name, int64_t* value);
bool TALVGetPropValueUInt64(RuntimeObject* object, char const* name, uint64_t* value);
bool TALVGetPropValueUInt32(RuntimeObject* object, char const* name, uint32_t* value);
bool TALVGetPropValueUInt16(RuntimeObject* object, char const* name, uint16_t* value);
bool TALVGetPropValueInt16(RuntimeObject* object, char const* name, int16_t* value);
bool TALVGetPropValueUInt8(RuntimeObject* object, char const* name, uint8_t* value);
bool TALVGetPropValueInt8(RuntimeObject* object, char const* name, int8_t* value);
bool TALVGetPropValueDouble(RuntimeObject* object, char const* name, double* value);
bool TALVGetPropValueSingle(RuntimeObject* object, char const* name, float* value);
bool TALVGetPropValueString(RuntimeObject* object, char const* name, StringRecord** value);
bool TALVGetPropValueObject(RuntimeObject* object, char const* name, RuntimeObject** value);

bool TALVSetPropValueInt(RuntimeObject* object, char const* name, int32_t value);
bool TALVSetPropValueUInt32(RuntimeObject* object, char const* name, uint32_t value);
bool TALVSetPropValueUInt64(RuntimeObject* object, char const* name, uint64_t value);
bool TALVSetPropValueInt64(RuntimeObject* object, char const* name, int64_t value);
bool TALVSetPropValueUInt16(RuntimeObject* object, char const* name, uint16_t value);
bool TALVSetPropValueInt16(RuntimeObject* object, char const* name, int16_t value);
bool TALVSetPropValueUInt8(RuntimeObject* object, char const* name, uint8_t value);
bool TALVSetPropValueInt8(RuntimeObject* object, char const* name, int8_t value);
bool TALVSetPropValueSingle(RuntimeObject* object, char const* name, float value);
bool TALVSetPropValueDouble(RuntimeObject* object, char const* name, double value);
bool TALVSetPropValueString(RuntimeObject* object, char const* name, StringRecord* value);
bool TALVSetPropValueObject(RuntimeObject* object, char const* name, RuntimeObject* value);
}

// Tests: how many times a class's property table was walked by the cache.
uint32_t PluginPropertyTableWalks();
