// arrays/array_reorder.h
//
// The algorithms that reorder or search the elements of an array, written
// once over the element's stored type and instantiated by the tables:
//
// - QuickSort: an iterative quicksort over a run of slots with explicit
//   stacks of ranges, a median-of-three pivot chosen on index variables, a
//   three-way partition, and insertion sort for ranges of 16 elements or
//   fewer. It is not stable but fully determined. A range still unsorted
//   after more partition passes than an n log n sort needs is merge sorted,
//   which bounds the time on inputs that defeat the median of three. A
//   slot is the element itself (Sort), an index into a key buffer, or a key
//   with the index it came from (SortWith); all make the same decisions, so
//   the keys end in the same order.
// - ApplyPermutation: a'[k] = a[perm[k]] in place, walking each cycle once
//   with one saved element per cycle and one visited byte per element.
// - ShuffleRun: Fisher-Yates over a flat run, drawing from `rnd`.
// - FindElement: the first element at or after a start that equals a value.
//
// Element moves are plain copies: String and object references move with
// their element and no count changes.
#pragma once

#include "arrays/array_object.h"

#include "runtime/error_reporter.h"
#include "runtime/memory/memory.h"
#include "runtime/memory/simple_vector.h"
#include "text/math/random_generator.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>


// A string comparison in the form sorts take: greater than zero when a
// comes after b. RuntimeStringCompare (text/strings/string_compare.h) is the one
// behind the language's string operators (case-insensitive).
using StringCompareFunction = int32_t (*)(StringRecord* a, StringRecord* b);

namespace array_reorder {

inline constexpr int32_t kInsertionSortLimit = 16;

// Insertion sort over a[lo..hi]: an element moves only past elements that
// come strictly after it, so equal elements keep their order.
template <typename S, typename KeyOf, typename After>
void InsertionSort(S* a, int32_t lo, int32_t hi, KeyOf const& key, After const& after)
{
    S* const first = a + lo;
    S* const last = a + hi;
    for (S* p = first + 1; p <= last; ++p) {
        S const v = *p;
        auto const vk = key(v);
        S* q = p;
        while (q > first && after(key(q[-1]), vk)) {
            *q = q[-1];
            --q;
        }
        *q = v;
    }
}

// The partition depth past which a range is merge sorted instead: twice the
// binary logarithm of the element count, plus a margin. Inputs that make
// the median of three choose badly again and again (an organ pipe, for
// one) would otherwise take quadratic time.
inline int32_t PartitionDepthLimit(int32_t count)
{
    int32_t depth = 4;
    for (uint32_t n = uint32_t(count); n > 1; n >>= 1)
        depth += 2;
    return depth;
}

// One range of slots still to sort, with the partition passes it came from.
struct PendingRange {
    int32_t lo;
    int32_t hi;
    int32_t depth;
};

// The three-way partition of a[lo..hi] around the key v; returns (k, j)
// with a[lo..k-1] before v, a[k..j] neither before nor after it and
// a[j+1..hi] after it. The steps: i = lo, k = lo, j = hi; while i <= j, if
// a[j] is after v then j decreases; else a[i] and a[j] are exchanged, then
// if v is after a[i] the slots a[k] and a[i] are exchanged and k
// increases, and i increases. The two exchanges are done as the three
// stores of what they leave (a[j] <- a[i], a[i] <- a[k], a[k] <- x), which
// is also what they leave when k, i and j are not all different.
//
// Kept out of line: inside the range loop an i386 has too few registers
// for the three cursors, the pivot and the slot in hand.
template <typename S, typename KeyOf, typename After, typename V>
[[gnu::noinline]] std::pair<int32_t, int32_t> PartitionThreeWay(S* a, int32_t lo, int32_t hi, V const v,
                                                                KeyOf const& key, After const& after)
{
    S* i = a + lo;
    S* k = i;
    S* j = a + hi;
    while (i <= j) {
        if (after(key(*j), v)) {
            --j;
            continue;
        }
        S const x = *j;
        *j = *i;
        if (after(v, key(x))) {
            *i = *k;
            *k = x;
            ++k;
        } else {
            *i = x;
        }
        ++i;
    }
    return { int32_t(k - a), int32_t(j - a) };
}

template <typename S, typename KeyOf, typename After>
void QuickSort(S* a, int32_t first, int32_t last, KeyOf const& key, After const& after)
{
    SimpleVector<PendingRange> pending;
    int32_t const depthLimit = PartitionDepthLimit(last - first + 1);
    pending.Append(PendingRange { first, last, 0 });
    while (pending.Count() > 0) {
        PendingRange const range = pending.PopLast();
        int32_t const lo = range.lo;
        int32_t const hi = range.hi;
        if (lo >= hi)
            continue;
        if (hi - lo < kInsertionSortLimit) {
            InsertionSort(a, lo, hi, key, after);
            continue;
        }
        if (range.depth >= depthLimit) {
            // Stable and O(n log n); equal elements keep their order here.
            std::stable_sort(a + lo, a + hi + 1, [&](S const& x, S const& y) { return after(key(y), key(x)); });
            continue;
        }
        // Median of three on index variables; no element moves here. The
        // midpoint is taken without forming lo + hi, which can overflow.
        int32_t p = lo;
        int32_t m = lo + (hi - lo) / 2;
        int32_t q = hi;
        if (after(key(a[p]), key(a[m])))
            std::swap(p, m);
        if (after(key(a[p]), key(a[q])))
            std::swap(p, q);
        if (after(key(a[m]), key(a[q])))
            std::swap(m, q);
        auto const v = key(a[m]);
        auto const [k, j] = PartitionThreeWay(a, lo, hi, v, key, after);
        pending.Append(PendingRange { j + 1, hi, range.depth + 1 });
        pending.Append(PendingRange { lo, k - 1, range.depth + 1 });   // the lower range is taken next
    }
}

// The built-in order of a numeric key: signed, unsigned or ordered floating
// point (a NaN is after nothing and nothing is after it; -0.0 equals 0.0).
struct BuiltInAfter {
    template <typename K>
    bool operator()(K a, K b) const { return a > b; }
};

struct ComparedAfter {
    StringCompareFunction compare;
    bool operator()(StringRecord* a, StringRecord* b) const { return compare(a, b) > 0; }
};

struct SelfKey {
    template <typename K>
    K operator()(K value) const { return value; }
};

template <typename K>
struct IndexedKey {
    K const* keys;
    K operator()(int32_t index) const { return keys[index]; }
};

// Sorts elements 0..count-1 of `keys` (stored as K, ordered as K).
template <typename K, typename After>
void SortRun(K* keys, int32_t count, After const& after)
{
    QuickSort(keys, 0, count - 1, SelfKey {}, after);
}

// Fills `perm` (count entries) with the order that SortRun would give the
// keys: perm[k] is the index of the key that ends at position k.
template <typename K, typename After>
void SortIndexes(K const* keys, int32_t* perm, int32_t count, After const& after)
{
    for (int32_t k = 0; k < count; ++k)
        perm[k] = k;
    QuickSort(perm, 0, count - 1, IndexedKey<K> { keys }, after);
}

// a'[k] = a[perm[k]] for elements of `Width` bytes.
template <size_t Width>
void ApplyPermutation(void* buffer, int32_t const* perm, int32_t count)
{
    if (count <= 0 || !buffer)
        return;
    struct Element {
        unsigned char bytes[Width];
    };
    auto* a = static_cast<Element*>(buffer);
    auto* visited = static_cast<unsigned char*>(RuntimeAllocateBlock(uint32_t(count)));
    std::memset(visited, 0, size_t(count));
    for (int32_t s = 0; s < count; ++s) {
        if (visited[s])
            continue;
        visited[s] = 1;
        if (perm[s] == s)
            continue;
        Element const saved = a[s];
        int32_t c = s;
        while (perm[c] != s) {
            a[c] = a[perm[c]];
            c = perm[c];
            visited[c] = 1;
        }
        a[c] = saved;
    }
    RuntimeFreeBlock(visited);
}

// A key beside the index it came from: sorting these makes the decisions
// that sorting indexes makes (each comparison sees the same two keys, each
// move moves the same index), but a comparison reads the key where the
// slot lies instead of through the index.
template <typename K>
struct KeyedIndex {
    K key;
    int32_t index;
};

struct KeyOfKeyedIndex {
    template <typename K>
    K operator()(KeyedIndex<K> const& slot) const { return slot.key; }
};

inline bool g_keyed_slots_fail = false;

// Test seam: while set, SortKeysWithPermutation finds no memory for its
// keyed slots and sorts indexes instead.
inline void FailKeyedSlotsForTesting(bool fails) { g_keyed_slots_fail = fails; }

// Sorts keys[0..count-1] as SortRun would and fills `perm` with where each
// came from (perm[k] is the index of the key that ends at position k). The
// keyed slots are asked for with an allocation that may fail; without them
// the indexes are sorted alone and the keys follow their permutation.
template <typename K, typename After>
void SortKeysWithPermutation(K* keys, int32_t* perm, int32_t count, After const& after)
{
    using Slot = KeyedIndex<K>;
    Slot* slots = nullptr;
    if (count > 0 && size_t(count) <= UINT32_MAX / sizeof(Slot) && !g_keyed_slots_fail)
        slots = static_cast<Slot*>(RuntimeNewPtr(uint32_t(size_t(count) * sizeof(Slot)), MayFail::Yes));
    if (!slots) {
        SortIndexes(keys, perm, count, after);
        ApplyPermutation<sizeof(K)>(keys, perm, count);
        return;
    }
    for (int32_t k = 0; k < count; ++k)
        slots[k] = Slot { keys[k], k };
    QuickSort(slots, 0, count - 1, KeyOfKeyedIndex {}, after);
    for (int32_t k = 0; k < count; ++k) {
        keys[k] = slots[k].key;
        perm[k] = slots[k].index;
    }
    RuntimeDisposePtr(slots);
}

// Applies a permutation to a buffer of elements of `size` bytes; false for
// a size other than 1, 2, 4 or 8.
inline bool ApplyPermutationBySize(void* buffer, int32_t size, int32_t const* perm, int32_t count)
{
    switch (size) {
    case 1: ApplyPermutation<1>(buffer, perm, count); return true;
    case 2: ApplyPermutation<2>(buffer, perm, count); return true;
    case 4: ApplyPermutation<4>(buffer, perm, count); return true;
    case 8: ApplyPermutation<8>(buffer, perm, count); return true;
    default: return false;
    }
}

// The index Fisher-Yates exchanges element i with, drawn from `rnd`.
inline int32_t DrawExchangeIndex(int32_t i)
{
    return int32_t(rnd() * double(i + 1));
}

// Fisher-Yates over `count` elements, exactly count - 1 draws.
template <typename T>
void ShuffleRun(T* elements, int32_t count)
{
    for (int32_t i = count - 1; i >= 1; --i)
        std::swap(elements[i], elements[DrawExchangeIndex(i)]);
}

// The element count of an array as one flat run: the product of (u + 1).
inline int32_t FlatElementCount(ArrayObject const* array)
{
    return ArrayElementCount(array->dimensions, array->upperBounds);
}

// Whether Shuffle has anything to do: a buffer and a first upper bound of
// at least 1 (only the first dimension decides).
inline bool ShuffleApplies(ArrayObject const* array)
{
    return array && array->buffer && array->dimensions >= 1 && array->upperBounds[0] >= 1;
}

// The Shuffle slot of every element table: the elements of any shape as one
// flat run.
template <typename T>
void ShuffleArray(ArrayObject* array)
{
    if (ShuffleApplies(array))
        ShuffleRun(static_cast<T*>(array->buffer), FlatElementCount(array));
}

} // namespace array_reorder
