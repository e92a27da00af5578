// text/variant/variant_values.h
//
// The language's Variant: an object reference and nothing else. Nil is the
// empty Variant, an object (a Date included) stands as itself, and a value
// of an intrinsic type is boxed in one of ten hidden value classes whose
// Operator_Convert methods turn it into the other intrinsic types. This
// header holds the boxed layouts (read by compiled code), the boxing entry
// points, VarType, the hashes, the operator look-up with its per-class
// caches, and the class definitions of the boxed classes and of Variant.
//
// A function that returns a Variant hands the caller one reference; a
// Variant argument is borrowed. Boxed objects are immutable. The caches and
// the pool of parked string boxes take no lock: callers are cooperative
// threads, one at a time.
#pragma once

#include "runtime/objects/class_definitions.h"
#include "runtime/talvex_abi.h"

#include <cstddef>
#include <cstdint>

class IntKeyHash;

// ---- Boxed layouts: the object header, then the value ----

struct VariantInt32Object {
    RuntimeObject header;
    int32_t value;   // +24
};
struct VariantUInt32Object {
    RuntimeObject header;
    uint32_t value;
};
struct VariantInt64Object {
    RuntimeObject header;
    int64_t value;
};
struct VariantUInt64Object {
    RuntimeObject header;
    uint64_t value;
};
struct VariantStringObject {
    RuntimeObject header;
    StringRecord* value;   // one reference held; nil is the empty string
};
struct VariantSingleObject {
    RuntimeObject header;
    float value;
};
struct VariantDoubleObject {
    RuntimeObject header;
    double value;
};
struct VariantBooleanObject {
    RuntimeObject header;
    uint8_t value;   // 0 or 1
};
struct VariantColorObject {
    RuntimeObject header;
    uint32_t value;
};
struct VariantCurrencyObject {
    RuntimeObject header;
    int64_t value;   // ten-thousandths
};

static_assert(offsetof(VariantInt32Object, value) == 24 && sizeof(VariantInt32Object) == 28);
static_assert(offsetof(VariantUInt32Object, value) == 24 && sizeof(VariantUInt32Object) == 28);
static_assert(offsetof(VariantInt64Object, value) == 24 && sizeof(VariantInt64Object) == 32);
static_assert(offsetof(VariantUInt64Object, value) == 24 && sizeof(VariantUInt64Object) == 32);
static_assert(offsetof(VariantStringObject, value) == 24 && sizeof(VariantStringObject) == 28);
static_assert(offsetof(VariantSingleObject, value) == 24 && sizeof(VariantSingleObject) == 28);
static_assert(offsetof(VariantDoubleObject, value) == 24 && sizeof(VariantDoubleObject) == 32);
static_assert(offsetof(VariantBooleanObject, value) == 24);
static_assert(offsetof(VariantColorObject, value) == 24 && sizeof(VariantColorObject) == 28);
static_assert(offsetof(VariantCurrencyObject, value) == 24 && sizeof(VariantCurrencyObject) == 32);

// The instance size of _VariantBoolean: the header and one byte.
inline constexpr uint32_t kVariantBooleanSize = sizeof(RuntimeObject) + 1;

// VarType codes.
enum : int32_t {
    kVarTypeNil = 0,
    kVarTypeInteger = 2,
    kVarTypeLong = 3,
    kVarTypeSingle = 4,
    kVarTypeDouble = 5,
    kVarTypeCurrency = 6,
    kVarTypeDate = 7,
    kVarTypeString = 8,
    kVarTypeObject = 9,
    kVarTypeBoolean = 11,
    kVarTypeColor = 16,
};

// The most string boxes kept for reuse.
inline constexpr uint32_t kStringVariantPoolSize = 256;

// The module name of the Variant reports.
inline constexpr char kVariantModule[] = "variant";

extern "C" {
// Class definitions; each creator returns the same definition every time.
ObjectDefinition* VariantInt32Definition();
ObjectDefinition* VariantUInt32Definition();
ObjectDefinition* VariantInt64Definition();
ObjectDefinition* VariantUInt64Definition();
ObjectDefinition* VariantStringDefinition();
ObjectDefinition* VariantSingleDefinition();
ObjectDefinition* VariantDoubleDefinition();
ObjectDefinition* VariantBooleanDefinition();
ObjectDefinition* VariantColorDefinition();
ObjectDefinition* VariantCurrencyDefinition();
ObjectDefinition* VariantDefinition();
// Nine of the boxed classes (not _VariantCurrency), before any other class.
void RegisterVariantValueClasses();

// Boxing: a new Variant with one reference for the caller.
RuntimeObject* Int32ToVariant(int32_t value);
RuntimeObject* UInt32ToVariant(uint32_t value);
RuntimeObject* Int64ToVariant(int64_t value);
RuntimeObject* UInt64ToVariant(uint64_t value);
RuntimeObject* SingleToVariant(float value);
RuntimeObject* DoubleToVariant(double value);
RuntimeObject* BooleanToVariant(bool value);
RuntimeObject* ColorToVariant(uint32_t value);
RuntimeObject* CurrencyToVariant(int64_t value);
// A nil text gives a box holding the empty string; boxes are reused from
// the pool of parked ones, last parked first.
RuntimeObject* StringToVariant(StringRecord* text);
// The object with one reference added; nil stays nil.
RuntimeObject* DateToVariant(RuntimeObject* date);
RuntimeObject* ObjectToVariant(RuntimeObject* object);

int32_t VarType(RuntimeObject* variant);
int32_t VariantHash(RuntimeObject* variant);
bool IsNull(RuntimeObject* variant);

// The function of the object's Operator_Hash, or nil.
void* FindHashOperator(RuntimeObject* object);
void RaiseTypeMismatch();

// The methods of the boxed classes.
int32_t Int32ObjectToInt32(RuntimeObject* self);
int64_t Int32ObjectToInt64(RuntimeObject* self);
uint64_t Int32ObjectToUInt64(RuntimeObject* self);
bool Int32ObjectToBoolean(RuntimeObject* self);
float Int32ObjectToSingle(RuntimeObject* self);
double Int32ObjectToDouble(RuntimeObject* self);
uint32_t Int32ObjectToColor(RuntimeObject* self);
StringRecord* Int32ObjectToString(RuntimeObject* self);
int64_t Int32ObjectToCurrency(RuntimeObject* self);
int32_t Int32ObjectHash(RuntimeObject* self);

uint32_t UInt32ObjectToUInt32(RuntimeObject* self);
int64_t UInt32ObjectToInt64(RuntimeObject* self);
uint64_t UInt32ObjectToUInt64(RuntimeObject* self);
bool UInt32ObjectToBoolean(RuntimeObject* self);
float UInt32ObjectToSingle(RuntimeObject* self);
double UInt32ObjectToDouble(RuntimeObject* self);
uint32_t UInt32ObjectToColor(RuntimeObject* self);
StringRecord* UInt32ObjectToString(RuntimeObject* self);
int64_t UInt32ObjectToCurrency(RuntimeObject* self);
int32_t UInt32ObjectHash(RuntimeObject* self);

int32_t Int64ObjectToInt32(RuntimeObject* self);
uint32_t Int64ObjectToUInt32(RuntimeObject* self);
int64_t Int64ObjectToInt64(RuntimeObject* self);
uint64_t Int64ObjectToUInt64(RuntimeObject* self);
bool Int64ObjectToBoolean(RuntimeObject* self);
float Int64ObjectToSingle(RuntimeObject* self);
double Int64ObjectToDouble(RuntimeObject* self);
uint32_t Int64ObjectToColor(RuntimeObject* self);
StringRecord* Int64ObjectToString(RuntimeObject* self);
int64_t Int64ObjectToCurrency(RuntimeObject* self);
int32_t Int64ObjectHash(RuntimeObject* self);

int32_t UInt64ObjectToInt32(RuntimeObject* self);
uint32_t UInt64ObjectToUInt32(RuntimeObject* self);
int64_t UInt64ObjectToInt64(RuntimeObject* self);
uint64_t UInt64ObjectToUInt64(RuntimeObject* self);
bool UInt64ObjectToBoolean(RuntimeObject* self);
float UInt64ObjectToSingle(RuntimeObject* self);
double UInt64ObjectToDouble(RuntimeObject* self);
uint32_t UInt64ObjectToColor(RuntimeObject* self);
StringRecord* UInt64ObjectToString(RuntimeObject* self);
int64_t UInt64ObjectToCurrency(RuntimeObject* self);
int32_t UInt64ObjectHash(RuntimeObject* self);

int32_t StringObjectToInt32(RuntimeObject* self);
uint32_t StringObjectToUInt32(RuntimeObject* self);
int64_t StringObjectToInt64(RuntimeObject* self);
uint64_t StringObjectToUInt64(RuntimeObject* self);
bool StringObjectToBoolean(RuntimeObject* self);
float StringObjectToSingle(RuntimeObject* self);
double StringObjectToDouble(RuntimeObject* self);
uint32_t StringObjectToColor(RuntimeObject* self);
StringRecord* StringObjectToString(RuntimeObject* self);
int64_t StringObjectToCurrency(RuntimeObject* self);
int32_t StringObjectHash(RuntimeObject* self);
void StringObjectDestructor(RuntimeObject* self);
void StringObjectFinalizer(RuntimeObject* self);

int32_t SingleObjectToInt32(RuntimeObject* self);
uint32_t SingleObjectToUInt32(RuntimeObject* self);
int64_t SingleObjectToInt64(RuntimeObject* self);
uint64_t SingleObjectToUInt64(RuntimeObject* self);
bool SingleObjectToBoolean(RuntimeObject* self);
float SingleObjectToSingle(RuntimeObject* self);
double SingleObjectToDouble(RuntimeObject* self);
uint32_t SingleObjectToColor(RuntimeObject* self);
StringRecord* SingleObjectToString(RuntimeObject* self);
int64_t SingleObjectToCurrency(RuntimeObject* self);
int32_t SingleObjectHash(RuntimeObject* self);

int32_t DoubleObjectToInt32(RuntimeObject* self);
uint32_t DoubleObjectToUInt32(RuntimeObject* self);
int64_t DoubleObjectToInt64(RuntimeObject* self);
uint64_t DoubleObjectToUInt64(RuntimeObject* self);
bool DoubleObjectToBoolean(RuntimeObject* self);
float DoubleObjectToSingle(RuntimeObject* self);
double DoubleObjectToDouble(RuntimeObject* self);
uint32_t DoubleObjectToColor(RuntimeObject* self);
StringRecord* DoubleObjectToString(RuntimeObject* self);
int64_t DoubleObjectToCurrency(RuntimeObject* self);
int32_t DoubleObjectHash(RuntimeObject* self);

int32_t BooleanObjectToInt32(RuntimeObject* self);
int64_t BooleanObjectToInt64(RuntimeObject* self);
bool BooleanObjectToBoolean(RuntimeObject* self);
float BooleanObjectToSingle(RuntimeObject* self);
double BooleanObjectToDouble(RuntimeObject* self);
uint32_t BooleanObjectToColor(RuntimeObject* self);
StringRecord* BooleanObjectToString(RuntimeObject* self);
int32_t BooleanObjectHash(RuntimeObject* self);

int32_t ColorObjectToInt32(RuntimeObject* self);
int64_t ColorObjectToInt64(RuntimeObject* self);
bool ColorObjectToBoolean(RuntimeObject* self);
float ColorObjectToSingle(RuntimeObject* self);
double ColorObjectToDouble(RuntimeObject* self);
uint32_t ColorObjectToColor(RuntimeObject* self);
StringRecord* ColorObjectToString(RuntimeObject* self);
int32_t ColorObjectHash(RuntimeObject* self);

int32_t CurrencyObjectToInt32(RuntimeObject* self);
uint32_t CurrencyObjectToUInt32(RuntimeObject* self);
int64_t CurrencyObjectToInt64(RuntimeObject* self);
uint64_t CurrencyObjectToUInt64(RuntimeObject* self);
bool CurrencyObjectToBoolean(RuntimeObject* self);
float CurrencyObjectToSingle(RuntimeObject* self);
double CurrencyObjectToDouble(RuntimeObject* self);
StringRecord* CurrencyObjectToString(RuntimeObject* self);
int64_t CurrencyObjectToCurrency(RuntimeObject* self);
int32_t CurrencyObjectHash(RuntimeObject* self);
}

// The word hash of a block of 4 or 8 bytes: the first word with its halves
// swapped, XOR-ed with each further word.
uint32_t ValueBlockHash(void const* bytes, uint32_t count);
// The case-insensitive text hash (only a to z are folded).
uint32_t TextHash(StringRecord const* text);

// The function of the object's Operator_Convert method for a target code
// ("i4", "u4", "i8", "u8", "c", "b", "f4", "f8", "s", "e"), looked up once
// per class through `cache`; nil when the class has none.
void* FindConvertOperator(RuntimeObject* object, char const* code, IntKeyHash& cache);

// The boxed string as a handle (nil for the empty string).
StringRecord* VariantStringValue(RuntimeObject* box);
// The parked string boxes, for tests.
uint32_t StringVariantPoolCount();
