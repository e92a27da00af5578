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
//   which bounds the time on inputs that defeat the median of three. A slot is either the
//   element itself (Sort) or an index into a key buffer (SortWith), so both
//   make the same decisions and the keys end in the same order.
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
    for (int32_t i = lo + 1; i <= hi; ++i) {
        S const v = a[i];
        auto const vk = key(v);
        int32_t j = i;
        while (j > lo && after(key(a[j - 1]), vk)) {
            a[j] = a[j - 1];
            --j;
        }
        a[j] = v;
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

template <typename S, typename KeyOf, typename After>
void QuickSort(S* a, int32_t first, int32_t last, KeyOf const& key, After const& after)
{
    SimpleVector<int32_t> starts;
    SimpleVector<int32_t> ends;
    SimpleVector<int32_t> depths;
    int32_t const depthLimit = PartitionDepthLimit(last - first + 1);
    starts.Append(first);
    ends.Append(last);
    depths.Append(0);
    while (starts.Count() > 0) {
        int32_t const lo = starts.PopLast();
        int32_t const hi = ends.PopLast();
        int32_t const depth = depths.PopLast();
        if (lo >= hi)
            continue;
        if (hi - lo < kInsertionSortLimit) {
            InsertionSort(a, lo, hi, key, after);
            continue;
        }
        if (depth >= depthLimit) {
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
        // Three-way partition: [lo, k) before v, [k, j] equal, (j, hi] after.
        int32_t i = lo;
        int32_t k = lo;
        int32_t j = hi;
        while (i <= j) {
            if (after(key(a[j]), v)) {
                --j;
                continue;
            }
            std::swap(a[i], a[j]);
            if (after(v, key(a[i]))) {
                std::swap(a[k], a[i]);
                ++k;
            }
            ++i;
        }
        starts.Append(j + 1);
        ends.Append(hi);
        depths.Append(depth + 1);
        starts.Append(lo);   // the lower range is taken next
        ends.Append(k - 1);
        depths.Append(depth + 1);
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
