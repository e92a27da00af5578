// arrays/integer_sort.h
//
// Sort of an array of an integer element type. Equal integers cannot be told
// apart, so every correct sort leaves the same bytes as the quicksort steps
// of array_reorder.h; this one takes the fastest road instead:
//
// - a run already in order is left alone, and one in descending order is
//   reversed, each found by one pass that stops at the first element out of
//   that order;
// - a short run goes to std::sort;
// - a long one is radix sorted, least significant byte first, through one
//   scratch buffer of the run's size; a byte that is the same in every key
//   costs no pass. The sign bit of a signed type is flipped in the counts
//   of the top byte, so negative numbers come first.
//
// The scratch is asked for with an allocation that may fail: an array that
// fills most of the address space has no room for a second copy, and then
// the quicksort steps sort it in place. A sort never ends the process for
// want of memory it can do without.
//
// SortWith keeps the quicksort steps: there the order of equal keys shows in
// the companions.
#pragma once

#include "arrays/array_reorder.h"
#include "runtime/memory/memory.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

namespace integer_sort {

// Below this many elements std::sort beats the radix passes and their
// scratch buffer.
inline constexpr int32_t kRadixSortMinimum = 1024;

// The byte of a key at byte position B, with the sign bit of a signed type
// flipped in the top byte so that the unsigned order of the digits is the
// key order. B is a constant, so a 64-bit key costs no variable shift.
template <unsigned B, typename K>
inline uint32_t digit(K key)
{
    using U = std::make_unsigned_t<K>;
    U bits = U(key);
    if constexpr (std::is_signed_v<K> && B == sizeof(K) - 1)
        bits ^= U(U(1) << (sizeof(K) * 8 - 1));
    return uint32_t(bits >> (B * 8)) & 0xFFu;
}

// One counting pass: the counts of every byte position of every key.
template <typename K, unsigned... B>
void count_digits(K const* keys, size_t n, uint32_t* counts, std::integer_sequence<unsigned, B...>)
{
    for (size_t i = 0; i < n; ++i) {
        K const key = keys[i];
        ((++counts[B * 256 + digit<B>(key)]), ...);
    }
}

// One distribution pass by the byte at position B: false, with nothing
// moved, when that byte is the same in every key.
template <unsigned B, typename K>
bool distribute(K const* from, K* to, size_t n, uint32_t* c)
{
    if (c[digit<B>(from[0])] == n)
        return false;
    uint32_t offset = 0;
    for (unsigned d = 0; d < 256; ++d) {
        uint32_t const here = c[d];
        c[d] = offset;
        offset += here;
    }
    for (size_t i = 0; i < n; ++i) {
        K const key = from[i];
        to[c[digit<B>(key)]++] = key;
    }
    return true;
}

template <typename K, unsigned... B>
void distribute_all(K*& from, K*& to, size_t n, uint32_t* counts, std::integer_sequence<unsigned, B...>)
{
    ((distribute<B>(from, to, n, counts + B * 256) ? (std::swap(from, to), 0) : 0), ...);
}

inline bool g_radix_scratch_fails = false;

// Test seam: while set, the radix passes find no memory for their scratch,
// as when the address space is nearly full.
inline void FailRadixScratchForTesting(bool fails) { g_radix_scratch_fails = fails; }

// The radix passes; false, with the keys untouched, when the scratch or the
// counts cannot be had.
template <typename K>
bool RadixSort(K* keys, int32_t count)
{
    constexpr unsigned kBytes = sizeof(K);
    size_t const n = size_t(count);
    if (n > UINT32_MAX / sizeof(K) || g_radix_scratch_fails)
        return false;
    K* scratch = static_cast<K*>(RuntimeNewPtr(uint32_t(n * sizeof(K)), MayFail::Yes));
    if (!scratch)
        return false;
    auto* counts = static_cast<uint32_t*>(RuntimeNewPtr(kBytes * 256 * sizeof(uint32_t), MayFail::Yes));
    if (!counts) {
        RuntimeDisposePtr(scratch);
        return false;
    }
    // All the counts in one pass over the keys, then one pass for each byte
    // position, least significant first.
    std::memset(counts, 0, kBytes * 256 * sizeof(uint32_t));
    count_digits(keys, n, counts, std::make_integer_sequence<unsigned, kBytes> {});
    K* from = keys;
    K* to = scratch;
    distribute_all(from, to, n, counts, std::make_integer_sequence<unsigned, kBytes> {});
    if (from != keys)
        std::memcpy(keys, from, n * sizeof(K));
    RuntimeDisposePtr(counts);
    RuntimeDisposePtr(scratch);
    return true;
}

// True, with keys[0..count-1] in ascending order, when they were in
// ascending order or in descending order (then reversed); false, with
// nothing moved, otherwise. For keys whose equal values cannot be told
// apart.
template <typename K>
bool LeftInOrderOrReversed(K* keys, int32_t count)
{
    int32_t ascending = 1;
    while (ascending < count && !(keys[ascending] < keys[ascending - 1]))
        ++ascending;
    if (ascending == count)
        return true;
    if (ascending == 1) {
        int32_t descending = 1;
        while (descending < count && !(keys[descending - 1] < keys[descending]))
            ++descending;
        if (descending == count) {
            std::reverse(keys, keys + count);
            return true;
        }
    }
    return false;
}

// Sorts keys[0..count-1] into ascending order.
template <typename K>
void SortIntegers(K* keys, int32_t count)
{
    static_assert(std::is_integral_v<K>, "integer keys only");
    if (count < 2 || LeftInOrderOrReversed(keys, count))
        return;
    if (count < kRadixSortMinimum)
        std::sort(keys, keys + count);
    else if (!RadixSort(keys, count))
        array_reorder::SortRun(keys, count, array_reorder::BuiltInAfter {});
}

} // namespace integer_sort
