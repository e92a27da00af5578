// runtime/objects/intrinsic_types.cpp
//
// The intrinsic type table with its text conversions, the numeric
// conversions that compiled code calls, and the generic field accessors.
// Fields are read and written through memcpy: their offsets come from class
// tables and need not be aligned.
#include "runtime/objects/intrinsic_types.h"

#include "runtime/objects/objects.h"
#include "runtime/strings/string_record.h"
#include "runtime/utility.h"

#include <cstring>

// Number text and the array object live in later subsystems. Until they are
// part of the program a Single has no text, and no array can exist to be
// locked or unlocked.
extern "C" StringRecord* StringStrSingle(float value) __attribute__((weak));
// A weak function that is not linked in has a null address, so callers test the name itself before
// calling.
extern "C" double StringVal(StringRecord* text) __attribute__((weak));
extern "C" void RuntimeLockArray(ArrayObject* array) __attribute__((weak));
extern "C" void RuntimeUnlockArray(ArrayObject* array) __attribute__((weak));

namespace {

// as_record and as_word carry a string pointer in a 32-bit value word and back, which loses
// nothing while this holds.
static_assert(sizeof(StringRecord*) == sizeof(uint32_t), "a value word holds a pointer");

StringRecord* as_record(uint32_t value)
{
    return reinterpret_cast<StringRecord*>(uintptr_t(value));
}

uint32_t as_word(StringRecord* record)
{
    return uint32_t(reinterpret_cast<uintptr_t>(record));
}

// Adds a reference and returns the same record, so that a getter or converter can hand it out as
// the caller's own.
StringRecord* retained(StringRecord* record)
{
    StringRecordShare(record);
    return record;
}

// The address of a field, computed as a number: the handle accessors are
// called with a nil object and an offset that may make it anything, 0 included.
uintptr_t field_address(RuntimeObject* object, int32_t offset)
{
    // The sum is done on unsigned numbers, where a negative offset wraps round to the right
    // address and a nil object is allowed: with object nil, the offset is itself the address.
    return reinterpret_cast<uintptr_t>(object) + uintptr_t(offset);
}

template <typename T>
T load_field(RuntimeObject* object, int32_t offset)
{
    T value;
    std::memcpy(&value, reinterpret_cast<void const*>(field_address(object, offset)), sizeof value);
    return value;
}

template <typename T>
void store_field(RuntimeObject* object, int32_t offset, T value)
{
    std::memcpy(reinterpret_cast<void*>(field_address(object, offset)), &value, sizeof value);
}

// Both the array and the function may be missing; in either case the call does nothing.
void lock_array(ArrayObject* array)
{
    if (array && RuntimeLockArray)
        RuntimeLockArray(array);
}

void unlock_array(ArrayObject* array)
{
    if (array && RuntimeUnlockArray)
        RuntimeUnlockArray(array);
}

} // namespace

extern "C" {

// ---- Conversion functions ----

StringRecord* StringTypeToText(uint32_t value)
{
    // Text and value are the same record, so no characters are copied. The caller receives a
    // reference of its own.
    return retained(as_record(value));
}

// The value word takes its own reference on the text, separate from the caller's;
// StringTypeRelease gives it back. It cannot fail.
bool StringTypeFromText(StringRecord* text, uint32_t* value)
{
    *value = as_word(retained(text));
    return true;
}

void StringTypeRelease(uint32_t value)
{
    // A zero word is a nil string and holds no reference to release.
    if (value)
        StringRecordRelease(as_record(value));
}

uint32_t StringTypeRetain(uint32_t value)
{
    return as_word(retained(as_record(value)));
}

StringRecord* IntegerTypeToText(uint32_t value)
{
    // leak passes the new string's reference to the caller, who has to release it.
    return Int32ToString(int32_t(value)).leak();
}

// Optionally signed decimal digits after leading blanks; no digits give 0.
bool IntegerTypeFromText(StringRecord* text, uint32_t* value)
{
    *value = uint32_t(CStringToInteger(StringRecordCString(text)));
    return true;
}

// A Boolean is a byte: only the low byte of the word counts.
StringRecord* BooleanTypeToText(uint32_t value)
{
    // The cast keeps the low byte alone: 1 gives True, while 256 has a low byte of 0 and gives
    // False.
    return TALVstring::FromCString(uint8_t(value) ? "True" : "False").leak();
}

// Only the exact text "True" is true.
bool BooleanTypeFromText(StringRecord* text, uint32_t* value)
{
    *value = StringRecordLength(text) == 4 && std::memcmp(StringRecordCString(text), "True", 4) == 0;
    return true;
}

StringRecord* SingleTypeToText(uint32_t value)
{
    // Without the number-text function the result is a null record, which reads as no text.
    if (!StringStrSingle)
        return nullptr;
    float number;
    // The word holds the float's bit pattern, not a number to convert: 0x3F800000 becomes 1.0. A
    // cast would give 1065353216.0 instead.
    std::memcpy(&number, &value, sizeof number);
    return StringStrSingle(number);
}

bool SingleTypeFromText(StringRecord* text, uint32_t* value)
{
    // On failure *value is left unwritten, so the caller must look at the result before using it.
    if (!StringVal)
        return false;
    // The text is parsed as a double and rounded to a float, so digits beyond single precision are
    // lost.
    float number = float(StringVal(text));
    std::memcpy(value, &number, sizeof number);
    return true;
}

// A color's text is its whole word as a signed decimal number, so 255 gives 255 and not a
// hexadecimal form.
StringRecord* ColorTypeToText(uint32_t value)
{
    return IntegerTypeToText(value);
}

bool ColorTypeFromText(StringRecord* text, uint32_t* value)
{
    return IntegerTypeFromText(text, value);
}

// ---- The type table ----

IntrinsicTypeRecord const kIntrinsicTypeTable[uint32_t(IntrinsicType::Count) + 1] = {
    { 0, "String", StringTypeToText, StringTypeFromText, StringTypeRelease, StringTypeRetain },
    { 0, "Integer", IntegerTypeToText, IntegerTypeFromText, nullptr, nullptr },
    { 0, "UInt32", IntegerTypeToText, IntegerTypeFromText, nullptr, nullptr },
    { 0, "Int64", nullptr, nullptr, nullptr, nullptr },
    { 0, "UInt64", nullptr, nullptr, nullptr, nullptr },
    { 0, "Int16", IntegerTypeToText, IntegerTypeFromText, nullptr, nullptr },
    { 0, "UInt16", IntegerTypeToText, IntegerTypeFromText, nullptr, nullptr },
    { 0, "Int8", IntegerTypeToText, IntegerTypeFromText, nullptr, nullptr },
    { 0, "UInt8", IntegerTypeToText, IntegerTypeFromText, nullptr, nullptr },
    { 0, "Boolean", BooleanTypeToText, BooleanTypeFromText, nullptr, nullptr },
    { 0, "Single", SingleTypeToText, SingleTypeFromText, nullptr, nullptr },
    { 0, "Double", nullptr, nullptr, nullptr, nullptr },
    { 0, "Currency", nullptr, nullptr, nullptr, nullptr },
    { 0, "Color", ColorTypeToText, ColorTypeFromText, nullptr, nullptr },
    { 0, "Ptr", nullptr, nullptr, nullptr, nullptr },
    { 0, "WindowPtr", nullptr, nullptr, nullptr, nullptr },
    { 0, "OSType", nullptr, nullptr, nullptr, nullptr },
    { 0, "CString", nullptr, nullptr, nullptr, nullptr },
    { 0, "PString", nullptr, nullptr, nullptr, nullptr },
    { 0, "Short", nullptr, nullptr, nullptr, nullptr },
    { 0, nullptr, nullptr, nullptr, nullptr, nullptr },
};

// Fills the caller's array with pointers to the shared records; it must have room for 12. A slot
// is the position in kSpawnOrder, not the row in the type table: Boolean goes to slot 2 but stands
// in row 9 above. A null table is returned untouched.
IntrinsicTypeRecord const** FillSpawnTypeTable(IntrinsicTypeRecord const** table)
{
    static constexpr IntrinsicType kSpawnOrder[] = {
        IntrinsicType::String, IntrinsicType::Integer, IntrinsicType::Boolean,
        IntrinsicType::Single, IntrinsicType::Double, IntrinsicType::Color,
        IntrinsicType::Ptr, IntrinsicType::WindowPtr, IntrinsicType::OSType,
        IntrinsicType::CString, IntrinsicType::PString, IntrinsicType::Short,
    };
    if (!table)
        return table;
    for (uint32_t i = 0; i < sizeof kSpawnOrder / sizeof kSpawnOrder[0]; ++i)
        table[i] = IntrinsicTypeRecordOf(kSpawnOrder[i]);
    return table;
}

// ---- Numeric conversions ----

// The range test stands where the processor's conversion would give its
// "integer indefinite" value, which is -2147483648.
int32_t FPToInt(double value)
{
    // The bounds are open and lie one beyond the integer range because the conversion drops the
    // fraction: -2147483648.9 passes and gives -2147483648, and 2147483647.9 gives 2147483647. The
    // test is written as a negation so that NaN, which fails both comparisons, also gets
    // INT32_MIN.
    if (!(value > -2147483649.0 && value < 2147483648.0))
        return INT32_MIN;
    return int32_t(value);
}

int32_t SingleToInt(float value)
{
    // Unlike the double version, the lower bound is included: -2147483649 has no float of its own
    // and would round to -2147483648, so an open bound there would reject a valid value. NaN again
    // fails the test.
    if (!(value >= -2147483648.0f && value < 2147483648.0f))
        return INT32_MIN;
    return int32_t(value);
}

double IntToFP(int32_t value)
{
    // Exact for each 32-bit value, since a double has 53 bits of precision.
    return double(value);
}

// ---- Generic accessors ----

uint32_t byteGetter(RuntimeObject* object, int32_t offset)
{
    // The byte is read as unsigned, so 0xFF gives 255, not -1.
    return load_field<uint8_t>(object, offset);
}

void byteSetter(RuntimeObject* object, int32_t offset, int32_t value)
{
    // Keeps the low 8 bits: 300 is stored as 44.
    store_field(object, offset, uint8_t(value));
}

bool boolGetter(RuntimeObject* object, int32_t offset)
{
    // Any byte other than 0 counts as true, not just 1.
    return load_field<uint8_t>(object, offset) != 0;
}

void boolSetter(RuntimeObject* object, int32_t offset, uint8_t value)
{
    // The byte is stored as given, not reduced to 0 or 1; boolGetter does that on reading.
    store_field(object, offset, value);
}

int32_t shortGetter(RuntimeObject* object, int32_t offset)
{
    // The sign is extended to 32 bits: a stored 0xFFFF reads as -1.
    return load_field<int16_t>(object, offset);
}

void shortSetter(RuntimeObject* object, int32_t offset, int32_t value)
{
    // Keeps the low 16 bits, so 40000 is stored and then read back as -25536.
    store_field(object, offset, int16_t(value));
}

int32_t intGetter(RuntimeObject* object, int32_t offset)
{
    return load_field<int32_t>(object, offset);
}

void intSetter(RuntimeObject* object, int32_t offset, int32_t value)
{
    store_field(object, offset, value);
}

int64_t int64Getter(RuntimeObject* object, int32_t offset)
{
    return load_field<int64_t>(object, offset);
}

void int64Setter(RuntimeObject* object, int32_t offset, int64_t value)
{
    store_field(object, offset, value);
}

float singleGetter(RuntimeObject* object, int32_t offset)
{
    return load_field<float>(object, offset);
}

void singleSetter(RuntimeObject* object, int32_t offset, float value)
{
    store_field(object, offset, value);
}

double doubleGetter(RuntimeObject* object, int32_t offset)
{
    return load_field<double>(object, offset);
}

void doubleSetter(RuntimeObject* object, int32_t offset, double value)
{
    store_field(object, offset, value);
}

StringRecord* stringGetter(RuntimeObject* object, int32_t offset)
{
    // The caller gets its own reference, so the text outlives a later change of the field.
    return retained(load_field<StringRecord*>(object, offset));
}

void stringSetter(RuntimeObject* object, int32_t offset, StringRecord* value)
{
    StringRecord* old = load_field<StringRecord*>(object, offset);
    // The new text is retained before the old one is released. When both are the same record, the
    // opposite order could drop its last reference and leave the field with a freed record.
    store_field(object, offset, retained(value));
    StringRecordRelease(old);
}

StringRecord* StringToSSGetter(RuntimeObject* object, int32_t offset)
{
    // A nil object with offset 0 means there is no field at all, and it reads as a nil string.
    // With a nil object and another offset, the string is read at that address.
    if (field_address(object, offset) == 0)
        return nullptr;
    return retained(load_field<StringRecord*>(object, offset));
}

void SSToStringSetter(RuntimeObject* object, int32_t offset, StringRecord* value)
{
    if (field_address(object, offset) == 0)
        return;
    StringRecord* old = load_field<StringRecord*>(object, offset);
    // Storing the same record again changes neither the field nor the reference count.
    if (old == value)
        return;
    store_field(object, offset, retained(value));
    StringRecordRelease(old);
}

RuntimeObject* objGetter(RuntimeObject* object, int32_t offset)
{
    RuntimeObject* value = load_field<RuntimeObject*>(object, offset);
    // The lock belongs to the caller, who must unlock the object when done with it.
    RuntimeLockObject(value);
    return value;
}

// The field holds the new object before the old one is unlocked, so the old
// one's destructors and finalizers never find themselves in the field.
void objSetter(RuntimeObject* object, int32_t offset, RuntimeObject* value)
{
    RuntimeObject* old = load_field<RuntimeObject*>(object, offset);
    // Locking first also covers assigning the object already held: its count goes up and then
    // down, and does not reach zero in between.
    RuntimeLockObject(value);
    store_field(object, offset, value);
    RuntimeUnlockObject(old);
}

ArrayObject* arrayGetter(RuntimeObject* object, int32_t offset)
{
    ArrayObject* value = load_field<ArrayObject*>(object, offset);
    lock_array(value);
    return value;
}

void arraySetter(RuntimeObject* object, int32_t offset, ArrayObject* value)
{
    ArrayObject* old = load_field<ArrayObject*>(object, offset);
    // The same array needs no work, so its lock count is left alone.
    if (old == value)
        return;
    // Same order as in objSetter: lock the new array, store it, then unlock the old one, which may
    // be destroyed at that point and is no longer in the field.
    lock_array(value);
    store_field(object, offset, value);
    unlock_array(old);
}

} // extern "C"
