// arrays/array_structure.cpp
//
// Structure arrays: fixed-size records of plain data in any number of
// dimensions, first index fastest, under one table for every dimension
// count. A record holds no references, so nothing is locked or released;
// every access checks its indexes, the unchecked slots included. Records are
// copied in and out by the byte.
#include "arrays/array_object.h"
#include "arrays/array_reorder.h"

#include "runtime/exceptions/exception_raise.h"
#include "runtime/memory/memory.h"
#include "runtime/memory/simple_vector.h"

#include <cstdarg>
#include <cstring>

namespace {

// The pointers lead into the array itself, so a helper that resizes through them changes the
// array's own buffer, length and bounds in place.
ArrayShapeFields shape(StructureArray* array)
{
    return { &array->buffer, &array->bufferLength, &array->growthIncrement, array->upperBounds };
}

// Does no checking: flat must already have passed ArrayCheckedFlatIndex or come from a loop
// bounded by the element count. With 12-byte records, flat 3 is byte 36.
char* record_at(StructureArray* array, int32_t flat)
{
    return static_cast<char*>(array->buffer) + size_t(flat) * size_t(array->recordSize);
}

// Takes one bound for each dimension the array already has; that count alone tells how many
// variable arguments are read.
void redim(StructureArray* array, ...)
{
    SimpleVector<int32_t> bounds;
    va_list arguments;
    va_start(arguments, array);
    ArrayGatherBounds(bounds, array->dimensions, arguments);
    va_end(arguments);
    ArrayRedimShape(shape(array), bounds, array->recordSize, nullptr);
}

void insert(StructureArray* array, int32_t index, void const* record)
{
    if (!array) {
        RaiseNilObjectException();
        return;
    }
    // The address is worked out only after the append step has returned, so it uses the buffer as
    // that step left it. A null place means no room was opened, and nothing is copied.
    void* const place = ArrayAppendInPlace(array, index, uint32_t(array->recordSize))
        ? record_at(array, index)
        : ArrayOpenElement(shape(array), array->dimensions, index, array->recordSize);
    if (place)
        std::memcpy(place, record, size_t(array->recordSize));
}

// Nil raises OutOfBoundsException here, while insert raises NilObjectException for it.
void remove(StructureArray* array, int32_t index)
{
    if (!array) {
        RaiseOutOfBoundsException();
        return;
    }
    ArrayCloseElement(shape(array), array->dimensions, index, array->recordSize, nullptr);
}

// Fisher-Yates over the records as one flat run, through one temporary
// record.
void shuffle(StructureArray* array)
{
    // The dimension count is tested before upperBounds[0] is read, since an array without
    // dimensions has no bound stored there.
    if (!array || !array->buffer || array->dimensions < 1 || array->upperBounds[0] < 1)
        return;
    int32_t const count = ArrayElementCount(array->dimensions, array->upperBounds);
    size_t const size = size_t(array->recordSize);
    void* const spare = RuntimeAllocateBlock(uint32_t(size));
    // Stops at 1 because record 0 has nothing left to change places with: four records take i = 3,
    // 2, 1.
    for (int32_t i = count - 1; i >= 1; --i) {
        int32_t const j = array_reorder::DrawExchangeIndex(i);
        std::memcpy(spare, record_at(array, i), size);
        std::memcpy(record_at(array, i), record_at(array, j), size);
        std::memcpy(record_at(array, j), spare, size);
    }
    RuntimeFreeBlock(spare);
}

int32_t ubound(StructureArray* array, int32_t dimension)
{
    return ArrayUBoundOf(array->dimensions, array->upperBounds, dimension);
}

// RuntimeDirectReadStructureArray reads this slot to learn how many bytes to copy out.
int32_t record_size(StructureArray* array) { return array->recordSize; }

// The order must match the kArraySlot numbers, since callers pick an entry by index and cast it
// back to a signature the compiler can't check.
void* const g_structure_table[kArraySlotCount] = {
    reinterpret_cast<void*>(&StructureArrayElementAddress),
    reinterpret_cast<void*>(&StructureArrayStoreRecord),
    reinterpret_cast<void*>(&StructureArrayElementAddress),
    reinterpret_cast<void*>(&StructureArrayStoreRecord),
    reinterpret_cast<void*>(&redim),
    reinterpret_cast<void*>(&insert),
    reinterpret_cast<void*>(&remove),
    nullptr,   // no Sort, SortWith or IndexOf of records
    nullptr,
    nullptr,
    reinterpret_cast<void*>(&shuffle),
    reinterpret_cast<void*>(&ubound),
    nullptr,   // records hold no references
    nullptr,
    reinterpret_cast<void*>(&ArrayReleaseElements),
    reinterpret_cast<void*>(&record_size),
};

} // namespace

void* const* StructureArrayTable()
{
    return g_structure_table;
}

extern "C" {

// The bounds live in the same block, behind the structure: two dimensions add 8 bytes. The caller
// receives the single reference, or null when the bounds or buffer can't be had.
StructureArray* RuntimeCreateStructureArray(int32_t dimensions, int32_t recordSize, ...)
{
    int32_t const boundCount = dimensions > 0 ? dimensions : 0;
    auto* array = static_cast<StructureArray*>(
        RuntimeAllocateBlock(uint32_t(sizeof(StructureArray) + sizeof(int32_t) * uint32_t(boundCount))));
    array->refCount = 1;
    array->methodTable = g_structure_table;
    array->recordSize = recordSize;
    array->dimensions = dimensions;
    array->growthIncrement = kArrayInitialGrowth;
    va_list bounds;
    va_start(bounds, recordSize);
    bool const made = ArrayTakeBoundsAndBuffer(boundCount, array->upperBounds, bounds, recordSize, &array->buffer,
                                               &array->bufferLength);
    va_end(bounds);
    if (!made) {
        RuntimeFreeBlock(array);
        return nullptr;
    }
    return array;
}

// Gives an address inside the buffer, not a copy, so it must not be kept across a call that
// resizes the array. A failed index check gives null.
void* StructureArrayElementAddress(StructureArray* array, ...)
{
    va_list indexes;
    va_start(indexes, array);
    int32_t const flat = ArrayCheckedFlatIndex(array->dimensions, array->upperBounds, indexes);
    va_end(indexes);
    return flat < 0 ? nullptr : record_at(array, flat);
}

// The record comes before the indexes because the variable arguments must be last.
void StructureArrayStoreRecord(StructureArray* array, void const* record, ...)
{
    va_list indexes;
    va_start(indexes, record);
    int32_t const flat = ArrayCheckedFlatIndex(array->dimensions, array->upperBounds, indexes);
    va_end(indexes);
    // The source may be a record of this same array, as StructureArrayElementAddress returns, so
    // the copy must allow overlap.
    if (flat >= 0)
        std::memmove(record_at(array, flat), record, size_t(array->recordSize));
}

} // extern "C"
