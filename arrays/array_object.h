// arrays/array_object.h
//
// The array object (its layout is in runtime/talvex_abi.h), its element
// types and the sixteen slots of its operation table. Everything an array
// does goes through its table: nothing switches on the element type.
//
// Ownership: an array is born with one reference; the last unlock destroys
// it (elements released, buffer freed, object freed, destroy hook told). A
// String or object element holds one reference of what it points to.
// Arrays take no lock: one cooperative thread runs at a time.
#pragma once

#include "runtime/talvex_abi.h"

#include <cstdarg>
#include <cstdint>

inline constexpr char kArrayModule[] = "RuntimeArrayFoundation";

enum ArrayElementType : int32_t {
    kArrayInt32 = 0,
    kArraySingle = 1,
    kArrayDouble = 2,
    kArrayString = 3,
    kArrayObject = 4,
    kArrayUInt8 = 5,
    kArrayInt8 = 6,
    kArrayUInt16 = 7,
    kArrayInt16 = 8,
    kArrayUInt32 = 9,
    kArrayUInt64 = 10,
    kArrayInt64 = 11,
    kArrayElementTypeCount = 12,
};

enum ArraySlot : uint32_t {
    kArraySlotGet = 0,
    kArraySlotSet = 1,
    kArraySlotGetUnchecked = 2,
    kArraySlotSetUnchecked = 3,
    kArraySlotRedim = 4,
    kArraySlotInsert = 5,
    kArraySlotRemove = 6,
    kArraySlotSort = 7,
    kArraySlotSortWith = 8,
    kArraySlotIndexOf = 9,
    kArraySlotShuffle = 10,
    kArraySlotUBound = 11,
    kArraySlotLockElement = 12,
    kArraySlotUnlockElement = 13,
    kArraySlotDestroy = 14,
    kArraySlotElementSize = 15,
    kArraySlotCount = 16,
};

// The growth increment of a new, redimensioned or shrunk array, and the
// value at which Insert stops doubling it.
inline constexpr int32_t kArrayInitialGrowth = 16;
inline constexpr int32_t kArrayLargestGrowth = 0x20000;

using ArrayDestroyHook = void (*)(ArrayObject* array);
using ArrayUBoundSlotFn = int32_t (*)(ArrayObject* array, int32_t dimension);
using ArrayElementSlotFn = void (*)(void* element);
using ArrayVoidSlotFn = void (*)(ArrayObject* array);
using ArraySizeSlotFn = int32_t (*)(ArrayObject* array);
using ArrayRedimSlotFn = void (*)(ArrayObject* array, int32_t upperBound);

// The function in a slot of the array's table, or nil for an empty slot.
inline void* ArraySlotOf(ArrayObject const* array, ArraySlot slot)
{
    return array->methodTable ? array->methodTable[slot] : nullptr;
}

extern "C" {
// dimensions, element type, then one upper bound per dimension.
ArrayObject* CreateArray(int32_t dimensions, int32_t elementType, ...);
int32_t RuntimeUBound(ArrayObject* array);
int32_t RuntimeUBound2Param(ArrayObject* array, int32_t dimension);
void RuntimeLockArray(ArrayObject* array);
void RuntimeUnlockArray(ArrayObject* array);
void RuntimeLockUnlockArrays(ArrayObject* toLock, ArrayObject* toUnlock);
void RuntimeSetArrayDestroyHook(ArrayDestroyHook hook);

int32_t ArrayElementSize(int32_t elementType);
// Nil (reported) for an element type or shape that has no table.
void* const* ArrayMethodTableFor(int32_t dimensions, int32_t elementType);
void ArrayAllocateBuffer(void** buffer, int32_t* bufferLength, int32_t dimensions,
                         int32_t const* upperBounds, int32_t elementSize);
void ArrayDestroy(ArrayObject* array);
int32_t ArrayUBound(ArrayObject* array, int32_t dimension);
void ArrayReleaseElements(ArrayObject* array);
// The same for an array of strings: their references are dropped together.
void ArrayReleaseStringElements(ArrayObject* array);

// dimensions, record size, then one upper bound per dimension.
StructureArray* RuntimeCreateStructureArray(int32_t dimensions, int32_t recordSize, ...);
// The address of a record inside the buffer (nil after raising
// OutOfBoundsException), valid until the buffer is next replaced.
void* StructureArrayElementAddress(StructureArray* array, ...);
// record address, then one index per dimension: copies the record in.
void StructureArrayStoreRecord(StructureArray* array, void const* record, ...);
// The array seen as an array of the class; one reference for the caller.
ArrayObject* RuntimeCreateArrayCastWrapper(ArrayObject* array, RuntimeClass* castClass);
}

// The one structure-array table and the cast-wrapper table.
void* const* StructureArrayTable();
void* const* ArrayCastWrapperTable();

// An upper bound as an array keeps it: a bound below -1 is taken as -1, an
// empty dimension. Creation and Redim store every bound through this, so an
// array's bounds are never below -1 and a count or index built from them
// never reaches before its buffer.
inline int32_t ArrayStoredBound(int32_t bound) { return bound < -1 ? -1 : bound; }

// The element count of a shape: the product of (u + 1), 0 when any
// dimension is empty (a bound below 0) whatever the others are, and -1 when
// the product does not fit a signed 32-bit number.
int32_t ArrayElementCount(int32_t dimensions, int32_t const* upperBounds);

// The buffer length in bytes of a shape: element size times its element
// count. False when that does not fit a signed 32-bit number.
bool ArrayBufferLength(int32_t dimensions, int32_t const* upperBounds, int32_t elementSize,
                       int32_t* length);

// The flat element number of one index per dimension under the upper
// bounds, first index fastest: i1 + i2*(u1+1) + i3*(u1+1)*(u2+1) + ..., in
// wrapping 32-bit arithmetic as compiled code's own. `next(k, index)` gives
// the index of dimension k, in rising k; when it returns false the walk
// stops and the result is -1.
template <typename Next>
inline int32_t ArrayFlatIndex(int32_t dimensions, int32_t const* upperBounds, Next const& next)
{
    uint32_t flat = 0;
    uint32_t stride = 1;
    for (int32_t k = 0; k < dimensions; ++k) {
        int32_t index = 0;
        if (!next(k, index))
            return -1;
        flat += uint32_t(index) * stride;
        stride *= uint32_t(upperBounds[k]) + 1u;
    }
    return int32_t(flat);
}

// Creation's common part: reads `boundCount` upper bounds from `bounds`,
// then gives the shape its zeroed buffer. False, with OutOfMemoryException
// raised and no buffer, when the length does not fit 32 bits.
bool ArrayTakeBoundsAndBuffer(int32_t boundCount, int32_t* upperBounds, va_list bounds, int32_t elementSize,
                              void** buffer, int32_t* bufferLength);
// The flat index of `dimensions` indexes read from `indexes`, or -1 with
// OutOfBoundsException raised at the first index outside its dimension; the
// later ones are not looked at.
int32_t ArrayCheckedFlatIndex(int32_t dimensions, int32_t const* upperBounds, va_list indexes);
// UBound over a dimension count and its bounds: -1 gives the count, 1 to
// the count a bound; any other dimension raises OutOfBoundsException and
// gives -1.
int32_t ArrayUBoundOf(int32_t dimensions, int32_t const* upperBounds, int32_t dimension);
// Raises OutOfMemoryException: a buffer too large to describe is treated as
// an allocation that failed, and the operation leaves the array unchanged.
void ArrayRaiseOutOfMemory();
// The elements of an array as they are now; for a cast wrapper the buffer
// of the array it wraps.
void* ArrayCurrentBuffer(ArrayObject* array);

// The tables of an element type by shape (arrays/array_one_dimension.cpp,
// arrays/array_many_dimensions.cpp); nil for an unknown code.
void* const* ArrayOneDimensionTable(int32_t elementType);
void* const* ArrayTwoDimensionTable(int32_t elementType);
void* const* ArrayManyDimensionTable(int32_t elementType);

template <typename T>
class SimpleVector;
// True when every index of the list is at most the bound of the same place
// (signed), over the list's length.
bool ArrayIndexesWithinBounds(SimpleVector<int32_t> const& indexes, int32_t const* upperBounds);
// The flat index of an index list under the bounds, first index fastest.
int32_t ArrayFlatIndexOf(SimpleVector<int32_t> const& indexes, int32_t const* upperBounds);

// The fields that Redim changes, wherever the kind of array keeps them.
struct ArrayShapeFields {
    void** buffer;
    int32_t* bufferLength;
    int32_t* growthIncrement;
    int32_t* upperBounds;
};
// The many-dimension Redim: a zeroed buffer of the new shape (one bound per
// entry of `bounds`), every element whose indexes lie inside both shapes
// moved over, the others released through `unlock` when it is given.
// Insert without the store: makes room for one element at the index of a
// 1-D run and returns its address; nil after raising OutOfBoundsException
// for an index outside 0 to upper bound + 1, and nil, reported and with
// nothing changed, for an array that is not 1-D.
void* ArrayOpenElement(ArrayShapeFields const& shape, int32_t dimensions, int32_t index, int32_t size);
// The append that a loop of appends makes again and again: at upper bound +
// 1 of a 1-D array whose buffer has room for one more element of `size`
// bytes, it raises the bound and is true, and the caller stores the element
// at the index; that is all Insert does there (nothing moves, nothing
// grows). False, with nothing changed, for every other case, which the
// caller hands to ArrayOpenElement. Inline, so that an element table's
// Insert answers without a call; A is ArrayObject or StructureArray.
template <typename A>
inline bool ArrayAppendInPlace(A* array, int32_t index, uint32_t size)
{
    uint32_t const next = uint32_t(array->upperBounds[0]) + 1;   // the bound is never below -1
    if (array->dimensions != 1 || uint32_t(index) != next || size == 0
        || next >= uint32_t(array->bufferLength) / size)
        return false;
    array->upperBounds[0] = index;
    return true;
}
// Remove: hands the element to `release` (when given), then shrinks the
// buffer to the remaining elements; false after raising OutOfBoundsException,
// and false, reported and with nothing changed, for an array that is not 1-D.
bool ArrayCloseElement(ArrayShapeFields const& shape, int32_t dimensions, int32_t index, int32_t size,
                       void (*release)(void* element));
// The bounds that a many-dimension Redim slot receives, one per dimension.
void ArrayGatherBounds(SimpleVector<int32_t>& bounds, int32_t dimensions, va_list arguments);
void ArrayRedimShape(ArrayShapeFields const& shape, SimpleVector<int32_t> const& bounds, int32_t size,
                     ArrayElementSlotFn unlock);
