// arrays/array_many_dimensions.cpp
//
// The two-dimensional and n-dimensional operation tables: element access
// with and without index checks (the 2-D forms compute the place directly,
// the n-D forms take their indexes as variable arguments), the flat store
// behind n-D writes, and the many-dimension Redim, which keeps every element
// whose indexes lie inside both the old and the new bounds and releases the
// String and object elements that fall outside. Elements lie first index
// fastest; all index arithmetic is signed 32-bit.
#include "arrays/array_element_traits.h"
#include "arrays/array_object.h"
#include "arrays/array_reorder.h"

#include "runtime/error_reporter.h"
#include "runtime/exceptions/exception_raise.h"
#include "runtime/memory/memory.h"
#include "runtime/memory/simple_vector.h"

#include <cstdarg>
#include <cstring>
#include <type_traits>

namespace {

// Numbers handed to ReportFailedAssertion to identify the check that failed.
constexpr int32_t kLineRedimMultiElementSize = 1560;
constexpr int32_t kLineStoreNil = 1610;

// Takes as many indexes from the arguments as the array has dimensions and tests none of them, so
// the caller must know they are in range; otherwise the result may lie outside the buffer.
int32_t unchecked_flat_index(ArrayObject* array, va_list indexes)
{
    return ArrayFlatIndex(array->dimensions, array->upperBounds, [&](int32_t, int32_t& index) {
        index = va_arg(indexes, int32_t);
        return true;
    });
}

// The operations for one element type. E decides the stored type and whether a lock or unlock does
// anything; for numbers both are empty. The checked and unchecked forms meet in read and write,
// which trust the flat index they are given.
template <typename E>
struct ManyDimensions {
    using T = typename E::Value;
    static constexpr int32_t kSize = int32_t(sizeof(T));

    static T* elements(ArrayObject* array) { return static_cast<T*>(array->buffer); }

    static T read(ArrayObject* array, int32_t flat)
    {
        T value = elements(array)[flat];
        E::Lock(value);   // the caller gets a reference of its own
        return value;
    }

    // The array takes a reference of its own and the caller keeps the one it has. The lock comes
    // before the unlock: if the slot already holds this very value and the only reference to it,
    // the other order would destroy it before it is stored again.
    static void write(ArrayObject* array, T value, int32_t flat)
    {
        T& slot = elements(array)[flat];
        E::Lock(value);
        E::Unlock(slot);
        slot = value;
    }

    // ---- Two dimensions ----

    static bool outside2(ArrayObject* array, int32_t i1, int32_t i2)
    {
        // The bound itself is a valid index. An empty dimension has bound -1 and so refuses every
        // index.
        return i1 < 0 || i1 > array->upperBounds[0] || i2 < 0 || i2 > array->upperBounds[1];
    }

    // Uses the same formula as the n-dimensional forms, so both agree on the layout: under bounds
    // {2, 3} the indexes (1, 2) give 1 + 2 * 3 = 7.
    static int32_t flat2(ArrayObject* array, int32_t i1, int32_t i2)
    {
        int32_t const indexes[2] = { i1, i2 };
        return ArrayFlatIndex(2, array->upperBounds, [&](int32_t k, int32_t& index) {
            index = indexes[k];
            return true;
        });
    }

    static T Get2(ArrayObject* array, int32_t i1, int32_t i2)
    {
        if (outside2(array, i1, i2)) {
            RaiseOutOfBoundsException();
            // Zero or nil after the raise; no reference is handed out.
            return T {};
        }
        return read(array, flat2(array, i1, i2));
    }

    static T GetUnchecked2(ArrayObject* array, int32_t i1, int32_t i2) { return read(array, flat2(array, i1, i2)); }

    // When an index is outside, nothing is stored and no reference count changes.
    static void Set2(ArrayObject* array, T value, int32_t i1, int32_t i2)
    {
        if (outside2(array, i1, i2)) {
            RaiseOutOfBoundsException();
            return;
        }
        write(array, value, flat2(array, i1, i2));
    }

    static void SetUnchecked2(ArrayObject* array, T value, int32_t i1, int32_t i2)
    {
        write(array, value, flat2(array, i1, i2));
    }

    // ---- n dimensions ----

    static T GetN(ArrayObject* array, ...)
    {
        va_list indexes;
        va_start(indexes, array);
        int32_t const flat = ArrayCheckedFlatIndex(array->dimensions, array->upperBounds, indexes);
        va_end(indexes);
        // The checked walk gives -1 after raising, and the buffer is then not touched.
        return flat < 0 ? T {} : read(array, flat);
    }

    static T GetUncheckedN(ArrayObject* array, ...)
    {
        va_list indexes;
        va_start(indexes, array);
        int32_t const flat = unchecked_flat_index(array, indexes);
        va_end(indexes);
        return read(array, flat);
    }

    // The value comes before the indexes, unlike in Insert, because the number of indexes varies
    // with the array.
    static void SetN(ArrayObject* array, T value, ...)
    {
        va_list indexes;
        va_start(indexes, value);
        int32_t const flat = ArrayCheckedFlatIndex(array->dimensions, array->upperBounds, indexes);
        va_end(indexes);
        if (flat >= 0)
            StoreAtFlatIndex(array, flat, value);
    }

    static void SetUncheckedN(ArrayObject* array, T value, ...)
    {
        va_list indexes;
        va_start(indexes, value);
        int32_t const flat = unchecked_flat_index(array, indexes);
        va_end(indexes);
        StoreAtFlatIndex(array, flat, value);
    }

    // The last step of both n-dimensional writes. The flat index is used as it is, so range checks
    // belong to the caller.
    static void StoreAtFlatIndex(ArrayObject* array, int32_t flat, T value)
    {
        if (!array) {
            ReportFailedAssertion(kArrayModule, kLineStoreNil, "array");
            return;
        }
        write(array, value, flat);
    }

    // ---- Redim ----

    // The slot: one new upper bound per dimension.
    static void RedimEntry(ArrayObject* array, ...)
    {
        SimpleVector<int32_t> bounds;
        va_list arguments;
        va_start(arguments, array);
        // The array's dimension count is the only guide to how many bounds were passed, so the
        // caller must pass exactly that many.
        ArrayGatherBounds(bounds, array->dimensions, arguments);
        va_end(arguments);
        ArrayRedimMulti(array, bounds);
    }

    static void ArrayRedimMulti(ArrayObject* array, SimpleVector<int32_t> const& bounds)
    {
        // The size is asked of the array's table. If the slot is empty, that is reported and the
        // size of this element type serves instead.
        auto size_of = reinterpret_cast<ArraySizeSlotFn>(ArraySlotOf(array, kArraySlotElementSize));
        int32_t size = kSize;
        if (size_of)
            size = size_of(array);
        else
            ReportFailedAssertion(kArrayModule, kLineRedimMultiElementSize, "elementGetter");
        // Pointers to the fields are passed so that ArrayRedimShape can replace them in place. The
        // unlock slot is nil for number elements, whose dropped values need no release.
        ArrayRedimShape(ArrayShapeFields { &array->buffer, &array->bufferLength, &array->growthIncrement,
                                           array->upperBounds },
                        bounds, size,
                        reinterpret_cast<ArrayElementSlotFn>(ArraySlotOf(array, kArraySlotUnlockElement)));
    }

    static int32_t ElementSize(ArrayObject*) { return kSize; }
    static void LockSlot(T value) { E::Lock(value); }
    static void UnlockSlot(T value) { E::Unlock(value); }
};

// One set of slots for each element type and shape; TwoDimensions only changes the four access
// slots.
template <typename E, bool TwoDimensions>
struct Table {
    using Ops = ManyDimensions<E>;
    using T = typename E::Value;
    // The entries must stand in the order of ArraySlot, since callers look them up by that number:
    // Redim is entry 4 and ElementSize entry 15.
    static inline void* const slots[kArraySlotCount] = {
        TwoDimensions ? TableSlot(&Ops::Get2) : TableSlot(&Ops::GetN),
        TwoDimensions ? TableSlot(&Ops::Set2) : TableSlot(&Ops::SetN),
        TwoDimensions ? TableSlot(&Ops::GetUnchecked2) : TableSlot(&Ops::GetUncheckedN),
        TwoDimensions ? TableSlot(&Ops::SetUnchecked2) : TableSlot(&Ops::SetUncheckedN),
        TableSlot(&Ops::RedimEntry),
        nullptr,   // Insert, Remove, Sort, SortWith and IndexOf are one-dimensional only
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        TableSlot(&array_reorder::ShuffleArray<T>),
        TableSlot(&ArrayUBound),
        E::kHoldsReferences ? TableSlot(&Ops::LockSlot) : nullptr,
        E::kHoldsReferences ? TableSlot(&Ops::UnlockSlot) : nullptr,
        std::is_same_v<E, StringElement> ? TableSlot(&ArrayReleaseStringElements) : TableSlot(&ArrayReleaseElements),
        TableSlot(&Ops::ElementSize),
    };
};

// Has the form that TableForElementType expects. The code gives each type its own copy of the
// slots, so Int32 and UInt32, which share a stored type, still have tables at different addresses.
template <typename E, int32_t Code>
struct TwoDimensionTable {
    static void* const* Get() { return OwnTable<Table<E, true>, Code>(); }
};

template <typename E, int32_t Code>
struct ManyDimensionTable {
    static void* const* Get() { return OwnTable<Table<E, false>, Code>(); }
};

} // namespace

// The bounds are kept as passed, even below -1; ArrayRedimShape clamps them when it stores them.
void ArrayGatherBounds(SimpleVector<int32_t>& bounds, int32_t dimensions, va_list arguments)
{
    for (int32_t k = 0; k < dimensions; ++k)
        bounds.Append(va_arg(arguments, int32_t));
}

void ArrayRedimShape(ArrayShapeFields const& shape, SimpleVector<int32_t> const& bounds, int32_t size,
                     ArrayElementSlotFn unlock)
{
    // The number of dimensions is taken from the list, which must therefore have one entry for
    // each dimension of the old shape.
    int32_t const n = int32_t(bounds.Count());
    int32_t length = 0;
    if (!ArrayBufferLength(n, bounds.Data(), size, &length)) {
        ArrayRaiseOutOfMemory();   // the array stays as it was
        return;
    }
    void* fresh = nullptr;
    // A new shape without elements gets no buffer. Places that no old element moves into stay 0 or
    // nil.
    if (length > 0) {
        fresh = RuntimeAllocateBlock(uint32_t(length));
        std::memset(fresh, 0, size_t(length));
    }
    // A buffer exists only if every old dimension has an element, so the walk can start at index 0
    // in all of them.
    if (void* old = *shape.buffer) {
        // Visit every old element once, in ascending flat order: those
        // inside the new bounds move as they are, the others are released.
        SimpleVector<int32_t> index;
        for (int32_t k = 0; k < n; ++k)
            index.Append(0);
        for (;;) {
            int32_t const from = ArrayFlatIndexOf(index, shape.upperBounds);
            // If the new shape is empty, one of its bounds is negative and this test fails for
            // every element, so nothing is copied into the nil buffer.
            if (ArrayIndexesWithinBounds(index, bounds.Data())) {
                // The flat place can differ between the shapes. Going from bounds {2, 1} to {1,
                // 2}, the element (1, 1) moves from 1 + 1 * 3 = 4 to 1 + 1 * 2 = 3, while (2, 0)
                // is released. A moved reference is neither locked nor unlocked, as it only
                // changes buffers.
                int32_t const to = ArrayFlatIndexOf(index, bounds.Data());
                std::memcpy(static_cast<char*>(fresh) + size_t(to) * size_t(size),
                            static_cast<char*>(old) + size_t(from) * size_t(size), size_t(size));
            } else if (unlock) {
                // The old buffer is read as pointers here, so an unlock function may be given only
                // when size is that of a pointer.
                unlock(static_cast<void**>(old)[from]);
            }
            // Counts up like an odometer with the first index fastest. Old bounds {1, 1} are
            // visited as (0, 0), (1, 0), (0, 1), (1, 1); when the last dimension wraps as well, k
            // reaches n and the walk ends.
            int32_t k = 0;
            for (; k < n; ++k) {
                int32_t& i = index.At(uint32_t(k));
                if (++i <= shape.upperBounds[k])
                    break;
                i = 0;
            }
            if (k == n)
                break;
        }
        RuntimeFreeBlock(old);
    }
    *shape.buffer = fresh;
    *shape.bufferLength = length;
    *shape.growthIncrement = kArrayInitialGrowth;
    // The old bounds are overwritten last because the walk above needs them to find each element
    // and to know where to stop.
    for (int32_t k = 0; k < n; ++k)
        shape.upperBounds[k] = ArrayStoredBound(bounds.At(uint32_t(k)));
}

// Only the upper side is tested; the walk in ArrayRedimShape starts at 0 and never produces a
// negative index.
bool ArrayIndexesWithinBounds(SimpleVector<int32_t> const& indexes, int32_t const* upperBounds)
{
    for (uint32_t k = 0; k < indexes.Count(); ++k) {
        if (indexes.At(k) > upperBounds[k])
            return false;
    }
    return true;
}

int32_t ArrayFlatIndexOf(SimpleVector<int32_t> const& indexes, int32_t const* upperBounds)
{
    return ArrayFlatIndex(int32_t(indexes.Count()), upperBounds, [&](int32_t k, int32_t& index) {
        index = indexes.At(uint32_t(k));
        return true;
    });
}

void* const* ArrayTwoDimensionTable(int32_t elementType)
{
    return TableForElementType<TwoDimensionTable>(elementType);
}

// Also serves dimension counts of 0 or less, which ArrayMethodTableFor sends here.
void* const* ArrayManyDimensionTable(int32_t elementType)
{
    return TableForElementType<ManyDimensionTable>(elementType);
}
