// runtime/objects/intrinsic_types.h
//
// The records of the language's built-in value types, which type fields of
// class tables point to (a type is String when its field points to the
// String record: records are compared by address), with their text
// conversions; the floating-point and integer conversions that compiled code
// calls; and the generic accessors, which read and write a plain field of an
// instance at the byte offset they are given as their parameter.
#pragma once

#include "runtime/talvex_abi.h"

#include <cstdint>

struct ArrayObject;

// Conversion functions take and give field values as 32-bit words: a string
// record pointer, an integer, a Boolean byte, the bits of a Single.
using IntrinsicToText = StringRecord* (*)(uint32_t value);        // a new text
using IntrinsicFromText = bool (*)(StringRecord* text, uint32_t* value);
using IntrinsicRelease = void (*)(uint32_t value);
using IntrinsicRetain = uint32_t (*)(uint32_t value);

// A type descriptor of kind 0. Types without a conversion have nil there.
struct IntrinsicTypeRecord {
    int32_t kind;                 // 0
    char const* name;
    IntrinsicToText toText;
    IntrinsicFromText fromText;
    IntrinsicRelease release;
    IntrinsicRetain retain;
};
static_assert(sizeof(IntrinsicTypeRecord) == 24, "six words");

// The order of the type table.
enum class IntrinsicType : uint32_t {
    String, Integer, UInt32, Int64, UInt64, Int16, UInt16, Int8, UInt8, Boolean, Single,
    Double, Currency, Color, Ptr, WindowPtr, OSType, CString, PString, Short,
    Count
};

extern "C" {
// One record per type in the order above, then an all-zero record.
extern IntrinsicTypeRecord const kIntrinsicTypeTable[uint32_t(IntrinsicType::Count) + 1];

// Fills a table of 12 pointers with the records of String, Integer, Boolean,
// Single, Double, Color, Ptr, WindowPtr, OSType, CString, PString and Short;
// returns the table.
IntrinsicTypeRecord const** FillSpawnTypeTable(IntrinsicTypeRecord const** table);

// Truncating toward zero; a value outside the 32-bit range (NaN included)
// gives -2147483648.
int32_t FPToInt(double value);
int32_t SingleToInt(float value);
double IntToFP(int32_t value);

StringRecord* StringTypeToText(uint32_t value);
bool StringTypeFromText(StringRecord* text, uint32_t* value);
void StringTypeRelease(uint32_t value);
uint32_t StringTypeRetain(uint32_t value);
StringRecord* IntegerTypeToText(uint32_t value);
bool IntegerTypeFromText(StringRecord* text, uint32_t* value);
StringRecord* BooleanTypeToText(uint32_t value);
bool BooleanTypeFromText(StringRecord* text, uint32_t* value);
StringRecord* SingleTypeToText(uint32_t value);
bool SingleTypeFromText(StringRecord* text, uint32_t* value);
StringRecord* ColorTypeToText(uint32_t value);
bool ColorTypeFromText(StringRecord* text, uint32_t* value);

// Generic accessors: (object, field offset) and (object, field offset,
// value). Callers pass a non-nil object. Getters of strings, objects and
// arrays give a new reference; their setters take a reference to the new
// value before the old one is released, so assigning a field its own value
// never frees it.
uint32_t byteGetter(RuntimeObject* object, int32_t offset);
void byteSetter(RuntimeObject* object, int32_t offset, int32_t value);
bool boolGetter(RuntimeObject* object, int32_t offset);
void boolSetter(RuntimeObject* object, int32_t offset, uint8_t value);
int32_t shortGetter(RuntimeObject* object, int32_t offset);
void shortSetter(RuntimeObject* object, int32_t offset, int32_t value);
int32_t intGetter(RuntimeObject* object, int32_t offset);
void intSetter(RuntimeObject* object, int32_t offset, int32_t value);
int64_t int64Getter(RuntimeObject* object, int32_t offset);
void int64Setter(RuntimeObject* object, int32_t offset, int64_t value);
float singleGetter(RuntimeObject* object, int32_t offset);
void singleSetter(RuntimeObject* object, int32_t offset, float value);
double doubleGetter(RuntimeObject* object, int32_t offset);
void doubleSetter(RuntimeObject* object, int32_t offset, double value);
StringRecord* stringGetter(RuntimeObject* object, int32_t offset);
void stringSetter(RuntimeObject* object, int32_t offset, StringRecord* value);
// The field is a string handle; the address object + offset may be 0.
StringRecord* StringToSSGetter(RuntimeObject* object, int32_t offset);
void SSToStringSetter(RuntimeObject* object, int32_t offset, StringRecord* value);
RuntimeObject* objGetter(RuntimeObject* object, int32_t offset);
void objSetter(RuntimeObject* object, int32_t offset, RuntimeObject* value);
ArrayObject* arrayGetter(RuntimeObject* object, int32_t offset);
void arraySetter(RuntimeObject* object, int32_t offset, ArrayObject* value);
}

inline IntrinsicTypeRecord const* IntrinsicTypeRecordOf(IntrinsicType type)
{
    return &kIntrinsicTypeTable[uint32_t(type)];
}
