// arrays/array_one_dimension.cpp
//
// The one-dimensional operation tables: element access with and without
// index checks, Redim, Insert and Remove, IndexOf, Shuffle, and for every
// type but object Sort and SortWith; one instance per element type.
// Signed and unsigned types of one width store the same bits. A String or
// object element holds one reference: a write locks the new value before it
// releases the old one, so writing an element over itself keeps it alive.
#include "arrays/array_element_traits.h"
#include "arrays/array_object.h"
#include "arrays/array_reorder.h"
#include "arrays/floating_sort.h"
#include "arrays/integer_sort.h"

#include "runtime/error_reporter.h"
#include "runtime/exceptions/exception_raise.h"
#include "runtime/memory/guarded_blocks.h"
#include "runtime/memory/memory.h"
#include "runtime/objects/objects.h"
#include "runtime/strings/string_boundary.h"
#include "runtime/strings/string_record.h"
#include "text/strings/string_compare.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <type_traits>

namespace {

constexpr int32_t kLineRedimNil = 1452;
constexpr int32_t kLineRedimDimensions = 1453;
constexpr int32_t kLineSortDimensions = 1702;
constexpr int32_t kLineSortWithDimensions = 1780;
constexpr int32_t kLineSortWithUBound = 1795;
constexpr int32_t kLineSortWithElementSize = 1840;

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
        newBound = ArrayStoredBound(newBound);   // below -1: empty, as -1 is
        if (newBound == oldBound)
            return;
        int32_t length = 0;
        if (!ArrayBufferLength(1, &newBound, kSize, &length)) {
            ArrayRaiseOutOfMemory();   // the array stays as it was
            return;
        }
        T* const old = elements(array);
        if (E::kHoldsReferences && old) {
            for (int32_t i = newBound + 1; i <= oldBound; ++i)
                E::Unlock(old[i]);
        }
        int32_t const keep = array->bufferLength < length ? array->bufferLength : length;
        array->bufferLength = length;
        array->growthIncrement = kArrayInitialGrowth;
        // The elements kept stay where they are while the buffer changes
        // size: on the heap it grows or shrinks in place or by its pages.
        if (length > 0) {
            array->buffer = RuntimeResizeBlock(old, uint32_t(keep), uint32_t(length));
        } else {
            RuntimeFreeBlock(old);
            array->buffer = nullptr;
        }
        if (newBound > oldBound && array->buffer) {
            int32_t const from = oldBound + 1 > 0 ? oldBound + 1 : 0;
            std::memset(elements(array) + from, 0, size_t(newBound + 1 - from) * kSize);
        }
        array->upperBounds[0] = newBound;
    }

    static ArrayShapeFields shape(ArrayObject* array)
    {
        return { &array->buffer, &array->bufferLength, &array->growthIncrement, array->upperBounds };
    }

    static void Insert(ArrayObject* array, int32_t index, T value)
    {
        if (!array || !ArrayAppendInPlace(array, index, kSize)) {
            insert_opening(array, index, value);
            return;
        }
        elements(array)[index] = value;
        E::Lock(value);   // the array holds its own reference
    }

    // Every Insert but an append with room: out of line, so that the append
    // sets up nothing that only these need.
    [[gnu::noinline]] static void insert_opening(ArrayObject* array, int32_t index, T value)
    {
        if (!array) {
            RaiseNilObjectException();
            return;
        }
        if (void* place = ArrayOpenElement(shape(array), array->dimensions, index, kSize)) {
            *static_cast<T*>(place) = value;
            E::Lock(value);
        }
    }

    static void release(void* element) { E::Unlock(*static_cast<T*>(element)); }

    static void Remove(ArrayObject* array, int32_t index)
    {
        if (!array) {
            RaiseOutOfBoundsException();
            return;
        }
        ArrayCloseElement(shape(array), array->dimensions, index, kSize,
                          E::kHoldsReferences ? &release : nullptr);
    }

    // Same reference, or equal text without regard to case. The two
    // handles borrow the records (adopted, then let go) so that a search
    // changes no reference count.
    static bool StringsEqual(StringRecord* a, StringRecord* b)
    {
        if (a == b)
            return true;
        TALVstring left = TALVstring::adopt(a);
        TALVstring right = TALVstring::adopt(b);
        bool const equal = TALVstring::CompareText(left, right) == 0;
        (void)left.leak();
        (void)right.leak();
        return equal;
    }

    static int32_t IndexOf(ArrayObject* array, T value, int32_t start)
    {
        constexpr bool kString = std::is_same_v<E, StringElement>;
        if constexpr (kString)
            E::Lock(value);   // held while the search runs
        int32_t found = -1;
        if (array && array->buffer && array->upperBounds[0] >= 0) {
            int32_t const bound = array->upperBounds[0];
            if (start < -1 || start > bound) {
                RaiseOutOfBoundsException();
            } else {
                T const* const first = elements(array) + (start < 0 ? 0 : start);
                T const* const end = elements(array) + bound + 1;
                T const* at;
                if constexpr (kString)
                    at = std::find_if(first, end, [&](StringRecord* e) { return StringsEqual(e, value); });
                else
                    at = std::find(first, end, value);   // floating equality for Single and Double
                if (at != end)
                    found = int32_t(at - elements(array));
            }
        }
        if constexpr (kString)
            E::Unlock(value);
        return found;
    }

    static int32_t ElementSize(ArrayObject*) { return kSize; }

    static void LockSlot(T value) { E::Lock(value); }
    static void UnlockSlot(T value) { E::Unlock(value); }
};

// Sort and SortWith of the element type of a code, ordered by its key type.
template <typename E, int32_t Code>
struct Ordering {
    using K = typename SortKeyOf<Code>::Key;
    static constexpr bool kString = std::is_same_v<K, StringRecord*>;

    // True when there is something to sort; nil, no buffer and no element
    // are silently nothing.
    static bool sortable(ArrayObject* array, int32_t dimensionsLine)
    {
        if (!array || !array->buffer || array->upperBounds[0] < 0)
            return false;
        if (array->dimensions != 1)
            ReportFailedAssertion(kArrayModule, dimensionsLine, "1 == array->dimensions");
        return true;
    }

    template <typename F>
    static void with_order(F const& f)
    {
        if constexpr (kString)
            f(array_reorder::ComparedAfter { RuntimeStringCompare });
        else
            f(array_reorder::BuiltInAfter {});
    }

    static void Sort(ArrayObject* array)
    {
        if (!sortable(array, kLineSortDimensions))
            return;
        if constexpr (std::is_integral_v<K>) {
            integer_sort::SortIntegers(static_cast<K*>(array->buffer), array->upperBounds[0] + 1);
            return;
        } else if constexpr (std::is_floating_point_v<K>) {
            floating_sort::SortFloats(static_cast<K*>(array->buffer), array->upperBounds[0] + 1);
            return;
        }
        with_order([&](auto const& after) {
            array_reorder::SortRun(static_cast<K*>(array->buffer), array->upperBounds[0] + 1, after);
        });
    }

    // (array, companion 1, ..., nil): every companion must be 1-D with the
    // key array's upper bound, else OutOfBoundsException and nothing moves.
    static void SortWith(ArrayObject* array, ...)
    {
        if (kString ? !sortable(array, kLineSortWithDimensions) : !array)
            return;
        int32_t const bound = array->upperBounds[0];
        SimpleVector<ArrayObject*> companions;
        va_list arguments;
        va_start(arguments, array);
        while (ArrayObject* companion = va_arg(arguments, ArrayObject*)) {
            auto ubound = reinterpret_cast<ArrayUBoundSlotFn>(ArraySlotOf(companion, kArraySlotUBound));
            if (!ubound)
                ReportFailedAssertion(kArrayModule, kLineSortWithUBound, "fp");
            if (!ubound || ubound(companion, -1) != 1 || ubound(companion, 1) != bound) {
                va_end(arguments);
                RaiseOutOfBoundsException();
                return;
            }
            companions.Append(companion);
        }
        va_end(arguments);
        if (!kString && !sortable(array, kLineSortWithDimensions))
            return;
        with_order([&](auto const& after) { SortWithCompanions(array, companions, after); });
    }

    template <typename After>
    static void SortWithCompanions(ArrayObject* array, SimpleVector<ArrayObject*> const& companions,
                                   After const& after)
    {
        int32_t const count = array->upperBounds[0] + 1;
        auto* perm = static_cast<int32_t*>(RuntimeAllocateBlock(uint32_t(count) * sizeof(int32_t)));
        array_reorder::SortKeysWithPermutation(static_cast<K*>(array->buffer), perm, count, after);
        for (uint32_t c = 0; c < companions.Count(); ++c) {
            ArrayObject* companion = companions.At(c);
            auto size_of = reinterpret_cast<ArraySizeSlotFn>(ArraySlotOf(companion, kArraySlotElementSize));
            int32_t const size = size_of ? size_of(companion) : 0;
            if (!array_reorder::ApplyPermutationBySize(ArrayCurrentBuffer(companion), size, perm, count))
                ReportFailedAssertion(kArrayModule, kLineSortWithElementSize, "0");
        }
        RuntimeFreeBlock(perm);
    }
};

template <typename Order, bool Sorts>
void* sort_slot()
{
    if constexpr (Sorts)
        return TableSlot(&Order::Sort);
    else
        return nullptr;
}

template <typename Order, bool Sorts>
void* sort_with_slot()
{
    if constexpr (Sorts)
        return TableSlot(&Order::SortWith);
    else
        return nullptr;
}

template <typename E, int32_t Code>
struct Table {
    using Ops = OneDimension<E>;
    using Order = Ordering<E, Code>;
    static constexpr bool kSorts = !std::is_void_v<typename SortKeyOf<Code>::Key>;
    static inline void* const slots[kArraySlotCount] = {
        TableSlot(&Ops::Get),
        TableSlot(&Ops::Set),
        TableSlot(&Ops::GetUnchecked),
        TableSlot(&Ops::SetUnchecked),
        TableSlot(&Ops::Redim),
        TableSlot(&Ops::Insert),
        TableSlot(&Ops::Remove),
        sort_slot<Order, kSorts>(),
        sort_with_slot<Order, kSorts>(),
        TableSlot(&Ops::IndexOf),
        TableSlot(&array_reorder::ShuffleArray<typename E::Value>),
        TableSlot(&ArrayUBound),
        E::kHoldsReferences ? TableSlot(&Ops::LockSlot) : nullptr,
        E::kHoldsReferences ? TableSlot(&Ops::UnlockSlot) : nullptr,
        std::is_same_v<E, StringElement> ? TableSlot(&ArrayReleaseStringElements) : TableSlot(&ArrayReleaseElements),
        TableSlot(&Ops::ElementSize),
    };
};

} // namespace

namespace {
template <typename E, int32_t Code>
struct OneDimensionTable {
    static void* const* Get() { return OwnTable<Table<E, Code>, Code>(); }
};
} // namespace

void* const* ArrayOneDimensionTable(int32_t elementType)
{
    return TableForElementType<OneDimensionTable>(elementType);
}
