// arrays/array_element_traits.h
//
// What the operation tables of the element types differ in: the stored
// type, and for String and object elements the lock and unlock of the
// reference each element holds. Signed and unsigned types of one width share
// a stored type: the array keeps the bits as they are. Also the choice of a
// table by element-type code, each code with a table of its own (signed and
// unsigned types differ in their Sort slot, through SortKeyOf).
#pragma once

#include "arrays/array_object.h"
#include "runtime/objects/class_definitions.h"
#include "runtime/objects/objects.h"
#include "runtime/strings/string_boundary.h"

#include <cstdint>

template <typename T>
struct NumberElement {
    using Value = T;
    static constexpr bool kHoldsReferences = false;
    static void Lock(T) { }
    static void Unlock(T) { }
};

struct StringElement {
    using Value = StringRecord*;
    static constexpr bool kHoldsReferences = true;
    static void Lock(StringRecord* value) { RuntimeLockString(value); }
    static void Unlock(StringRecord* value) { RuntimeUnlockString(value); }
};

struct ObjectElement {
    using Value = RuntimeObject*;
    static constexpr bool kHoldsReferences = true;
    static void Lock(RuntimeObject* value) { RuntimeLockObject(value); }
    static void Unlock(RuntimeObject* value) { RuntimeUnlockObject(value); }
};

// The type by which the elements of a type code are ordered for Sort and
// SortWith; void for object arrays, which offer neither.
template <int32_t Code>
struct SortKeyOf {
    using Key = void;
};
template <> struct SortKeyOf<kArrayInt32> { using Key = int32_t; };
template <> struct SortKeyOf<kArrayUInt32> { using Key = uint32_t; };
template <> struct SortKeyOf<kArraySingle> { using Key = float; };
template <> struct SortKeyOf<kArrayDouble> { using Key = double; };
template <> struct SortKeyOf<kArrayString> { using Key = StringRecord*; };
template <> struct SortKeyOf<kArrayUInt8> { using Key = uint8_t; };
template <> struct SortKeyOf<kArrayInt8> { using Key = int8_t; };
template <> struct SortKeyOf<kArrayUInt16> { using Key = uint16_t; };
template <> struct SortKeyOf<kArrayInt16> { using Key = int16_t; };
template <> struct SortKeyOf<kArrayUInt64> { using Key = uint64_t; };
template <> struct SortKeyOf<kArrayInt64> { using Key = int64_t; };

// A function's address as an operation-table slot.
inline void* TableSlot(auto function) { return class_tables::fn(function); }

// A copy of a table's slots for one element-type code.
template <typename T, int32_t Code>
void* const* OwnTable()
{
    static void* const copy[kArraySlotCount] = {
        T::slots[0],  T::slots[1],  T::slots[2],  T::slots[3],  T::slots[4],  T::slots[5],
        T::slots[6],  T::slots[7],  T::slots[8],  T::slots[9],  T::slots[10], T::slots[11],
        T::slots[12], T::slots[13], T::slots[14], T::slots[15],
    };
    return copy;
}

// Shape<E, Code>::Get() for the element type of the code; nil for an
// unknown code.
template <template <typename, int32_t> class Shape>
void* const* TableForElementType(int32_t elementType)
{
    switch (elementType) {
    case kArrayInt32: return Shape<NumberElement<uint32_t>, kArrayInt32>::Get();
    case kArrayUInt32: return Shape<NumberElement<uint32_t>, kArrayUInt32>::Get();
    case kArraySingle: return Shape<NumberElement<float>, kArraySingle>::Get();
    case kArrayDouble: return Shape<NumberElement<double>, kArrayDouble>::Get();
    case kArrayString: return Shape<StringElement, kArrayString>::Get();
    case kArrayObject: return Shape<ObjectElement, kArrayObject>::Get();
    case kArrayUInt8: return Shape<NumberElement<uint8_t>, kArrayUInt8>::Get();
    case kArrayInt8: return Shape<NumberElement<uint8_t>, kArrayInt8>::Get();
    case kArrayUInt16: return Shape<NumberElement<uint16_t>, kArrayUInt16>::Get();
    case kArrayInt16: return Shape<NumberElement<uint16_t>, kArrayInt16>::Get();
    case kArrayUInt64: return Shape<NumberElement<uint64_t>, kArrayUInt64>::Get();
    case kArrayInt64: return Shape<NumberElement<uint64_t>, kArrayInt64>::Get();
    default: return nullptr;
    }
}
