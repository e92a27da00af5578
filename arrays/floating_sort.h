// arrays/floating_sort.h
//
// Sort of an array of Single or Double. The quicksort steps of
// array_reorder.h order these by the ordered greater-than, under which a NaN
// is after nothing and nothing is after it, and -0.0 equals 0.0. Where the
// two differ in bytes but not in order, the bytes left in each place follow
// the steps' path; everywhere else every correct sort leaves the same bytes.
// So:
//
// - an array with no NaN, and without zeros of both signs, holds only
//   values whose equal ones are equal in every bit, and any correct sort
//   will do. A short one (below kRadixFloatMinimum) is sorted as values by
//   comparison (a run in order left alone, one in descending order
//   reversed). A long one has its elements turned into unsigned integers
//   whose order is the numeric order (a negative value has every bit
//   inverted, any other only its sign bit), sorted by the integer sort
//   (runs in order left alone, radix passes), and turned back;
// - any other array takes the quicksort steps, so that where a NaN or a
//   signed zero lands stays exactly what those steps make of it.
#pragma once

#include "arrays/array_reorder.h"
#include "arrays/integer_sort.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace floating_sort {

template <typename F>
using BitsOf = std::conditional_t<sizeof(F) == 8, uint64_t, uint32_t>;

// True when equal values of keys[0..count-1] are equal in every bit: no NaN,
// and not both a -0.0 and a +0.0.
template <typename F>
bool EqualValuesHaveEqualBits(F const* keys, int32_t count)
{
    bool negative_zero = false;
    bool positive_zero = false;
    for (int32_t i = 0; i < count; ++i) {
        F const x = keys[i];
        // Below or above zero (one comparison, which a NaN fails too) is
        // the common case.
        if (__builtin_islessgreater(x, F(0)))
            continue;
        if (x != x)
            return false;
        if (std::signbit(x))
            negative_zero = true;
        else
            positive_zero = true;
    }
    return !(negative_zero && positive_zero);
}

// The unsigned integer of a value whose unsigned order is the numeric order
// (NaN aside), and back.
template <typename F>
BitsOf<F> OrderedBits(F value)
{
    using U = BitsOf<F>;
    constexpr U kSign = U(U(1) << (sizeof(U) * 8 - 1));
    U bits;
    std::memcpy(&bits, &value, sizeof bits);
    return (bits & kSign) ? U(~bits) : U(bits ^ kSign);
}

template <typename F>
F ValueOfOrderedBits(BitsOf<F> bits)
{
    using U = BitsOf<F>;
    constexpr U kSign = U(U(1) << (sizeof(U) * 8 - 1));
    U const original = (bits & kSign) ? U(bits ^ kSign) : U(~bits);
    F value;
    std::memcpy(&value, &original, sizeof value);
    return value;
}

// Below this many elements the comparison sort of the values takes fewer
// instructions than the radix passes with their two conversions, their
// counts and their scratch buffer.
template <typename F>
inline constexpr int32_t kRadixFloatMinimum = sizeof(F) == 8 ? 1 << 19 : 1 << 12;

// Sorts keys[0..count-1], whose equal values are equal in every bit, by
// comparing values.
template <typename F>
void SortByComparison(F* keys, int32_t count)
{
    if (!integer_sort::LeftInOrderOrReversed(keys, count))
        std::sort(keys, keys + count);
}

// The same through the integer sort of their ordered bits.
template <typename F>
void SortByRadix(F* keys, int32_t count)
{
    using U = BitsOf<F>;
    // The same storage holds each element first as a value, then as its
    // ordered bits, then as a value again.
    void* const storage = keys;
    auto* bits = static_cast<U*>(storage);
    for (int32_t i = 0; i < count; ++i) {
        U const b = OrderedBits(keys[i]);
        std::memcpy(&bits[i], &b, sizeof b);
    }
    integer_sort::SortIntegers(bits, count);
    for (int32_t i = 0; i < count; ++i) {
        F const v = ValueOfOrderedBits<F>(bits[i]);
        std::memcpy(&keys[i], &v, sizeof v);
    }
}

// Sorts keys[0..count-1] into ascending order, leaving the bytes that the
// quicksort steps would leave.
template <typename F>
void SortFloats(F* keys, int32_t count)
{
    static_assert(std::is_floating_point_v<F>, "Single and Double only");
    static_assert(kRadixFloatMinimum<F> >= integer_sort::kRadixSortMinimum, "the radix road runs radix passes");
    if (count < 2)
        return;
    if (!EqualValuesHaveEqualBits(keys, count))
        array_reorder::SortRun(keys, count, array_reorder::BuiltInAfter {});
    else if (count < kRadixFloatMinimum<F>)
        SortByComparison(keys, count);
    else
        SortByRadix(keys, count);
}

} // namespace floating_sort
