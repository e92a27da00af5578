// arrays/array_one_dimension.cpp
//
// The one-dimensional operation tables: element access with and without
// index checks, Redim, Insert and Remove, one instance per element type.
// Signed and unsigned types of one width store the same bits. A String or
// object element holds one reference: a write locks the new value before it
// releases the old one, so writing an element over itself keeps it alive.
//
// Sort, SortWith, IndexOf and Shuffle are empty slots for now.
#include "arrays/array_element_traits.h"
#include "arrays/array_object.h"

#include "runtime/error_reporter.h"
#include "runtime/exceptions/exception_raise.h"
#include "runtime/memory/memory.h"
#include "runtime/objects/objects.h"
#include "runtime/strings/string_boundary.h"

#include <cstring>

namespace {

constexpr int32_t kLineInsertDimensions = 936;
constexpr int32_t kLineInsertGrowth = 966;
constexpr int32_t kLineRemoveDimensions = 1045;
constexpr int32_t kLineRedimNil = 1452;
constexpr int32_t kLineRedimDimensions = 1453;

template <typename E>
struct OneDimension {
    using T = typename E::Value;
    static constexpr int32_t kSize = int32_t(sizeof(T));

    static T* elements(ArrayObject* array) { return static_cast<T*>(array->buffer); }
    static bool outside(ArrayObject* array, int32_t index)
    {
        return index < 0 || index > array->upperBounds[0];
    }

    static T Get(ArrayObject* array, int32_t index)
    {
        if (outside(array, index)) {
            RaiseOutOfBoundsException();
            return T {};
        }
        return GetUnchecked(array, index);
    }

    static T GetUnchecked(ArrayObject* array, int32_t index)
    {
        T value = elements(array)[index];
        E::Lock(value);   // the caller gets a reference of its own
        return value;
    }

    static void Set(ArrayObject* array, T value, int32_t index)
    {
        if (outside(array, index)) {
            RaiseOutOfBoundsException();
            return;
        }
        SetUnchecked(array, value, index);
    }

    static void SetUnchecked(ArrayObject* array, T value, int32_t index)
    {
        T& slot = elements(array)[index];
        E::Lock(value);
        E::Unlock(slot);
        slot = value;
    }

    static void Redim(ArrayObject* array, int32_t newBound)
    {
        if (!array) {
            ReportFailedAssertion(kArrayModule, kLineRedimNil, "array");
            return;
        }
        if (array->dimensions != 1)
            ReportFailedAssertion(kArrayModule, kLineRedimDimensions, "1 == array->dimensions");
        int32_t const oldBound = array->upperBounds[0];
        if (newBound == oldBound)
            return;
        T* const old = elements(array);
        if (E::kHoldsReferences && old) {
            for (int32_t i = newBound + 1; i <= oldBound; ++i)
                E::Unlock(old[i]);
        }
        int32_t const length = newBound + 1 > 0 ? (newBound + 1) * kSize : 0;
        int32_t const keep = array->bufferLength < length ? array->bufferLength : length;
        array->bufferLength = length;
        array->growthIncrement = kArrayInitialGrowth;
        array->buffer = length > 0 ? RuntimeAllocateBlock(uint32_t(length)) : nullptr;
        if (old) {
            if (keep > 0)
                std::memcpy(array->buffer, old, size_t(keep));
            RuntimeFreeBlock(old);
        }
        if (newBound > oldBound && array->buffer) {
            int32_t const from = oldBound + 1 > 0 ? oldBound + 1 : 0;
            std::memset(elements(array) + from, 0, size_t(newBound + 1 - from) * kSize);
        }
        array->upperBounds[0] = newBound;
    }

    static void Insert(ArrayObject* array, int32_t index, T value)
    {
        if (!array) {
            RaiseNilObjectException();
            return;
        }
        if (array->dimensions != 1)
            ReportFailedAssertion(kArrayModule, kLineInsertDimensions, "1 == array->dimensions");
        int32_t const bound = array->upperBounds[0];
        if (index < 0 || index > bound + 1) {
            RaiseOutOfBoundsException();
            return;
        }
        int32_t const needed = (bound + 2) * kSize;
        if (needed > array->bufferLength) {
            array->bufferLength += array->growthIncrement * kSize;
            if (array->bufferLength < needed) {
                ReportFailedAssertion(kArrayModule, kLineInsertGrowth,
                                      "array->bufferLength >= minimumBufferSize");
                array->bufferLength = needed;   // never write past the block
            }
            T* const old = elements(array);
            T* const grown = static_cast<T*>(RuntimeAllocateBlock(uint32_t(array->bufferLength)));
            if (array->growthIncrement < kArrayLargestGrowth)
                array->growthIncrement *= 2;
            if (old) {
                std::memcpy(grown, old, size_t(index) * kSize);
                std::memcpy(grown + index + 1, old + index, size_t(bound + 1 - index) * kSize);
                RuntimeFreeBlock(old);
            }
            array->buffer = grown;
        } else if (index <= bound) {
            std::memmove(elements(array) + index + 1, elements(array) + index,
                         size_t(bound + 1 - index) * kSize);
        }
        array->upperBounds[0] = bound + 1;
        elements(array)[index] = value;
        E::Lock(value);
    }

    static void Remove(ArrayObject* array, int32_t index)
    {
        if (!array) {
            RaiseOutOfBoundsException();
            return;
        }
        if (array->dimensions != 1)
            ReportFailedAssertion(kArrayModule, kLineRemoveDimensions, "1 == array->dimensions");
        int32_t const bound = array->upperBounds[0];
        if (index < 0 || index > bound) {
            RaiseOutOfBoundsException();
            return;
        }
        T* const old = elements(array);
        E::Unlock(old[index]);
        array->bufferLength = bound * kSize;
        array->growthIncrement = kArrayInitialGrowth;
        T* const shrunk = bound > 0 ? static_cast<T*>(RuntimeAllocateBlock(uint32_t(bound * kSize))) : nullptr;
        if (shrunk) {
            std::memcpy(shrunk, old, size_t(index) * kSize);
            std::memcpy(shrunk + index, old + index + 1, size_t(bound - index) * kSize);
        }
        RuntimeFreeBlock(old);
        array->buffer = shrunk;
        array->upperBounds[0] = bound - 1;
    }

    static int32_t ElementSize(ArrayObject*) { return kSize; }

    static void LockSlot(T value) { E::Lock(value); }
    static void UnlockSlot(T value) { E::Unlock(value); }
};

template <typename E>
struct Table {
    using Ops = OneDimension<E>;
    static inline void* const slots[kArraySlotCount] = {
        TableSlot(&Ops::Get),
        TableSlot(&Ops::Set),
        TableSlot(&Ops::GetUnchecked),
        TableSlot(&Ops::SetUnchecked),
        TableSlot(&Ops::Redim),
        TableSlot(&Ops::Insert),
        TableSlot(&Ops::Remove),
        nullptr,   // Sort
        nullptr,   // SortWith
        nullptr,   // IndexOf
        nullptr,   // Shuffle
        TableSlot(&ArrayUBound),
        E::kHoldsReferences ? TableSlot(&Ops::LockSlot) : nullptr,
        E::kHoldsReferences ? TableSlot(&Ops::UnlockSlot) : nullptr,
        TableSlot(&ArrayReleaseElements),
        TableSlot(&Ops::ElementSize),
    };
};

} // namespace

namespace {
template <typename E, int32_t Code>
struct OneDimensionTable {
    static void* const* Get() { return OwnTable<Table<E>, Code>(); }
};
} // namespace

void* const* ArrayOneDimensionTable(int32_t elementType)
{
    return TableForElementType<OneDimensionTable>(elementType);
}
