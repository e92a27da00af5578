// tests/arrays/array_reorder_test.cpp
//
// Sort, SortWith, IndexOf and Shuffle through the slots of the tables.
#include "arrays/array_object.h"
#include "arrays/array_reorder.h"

#include "runtime/objects/objects.h"
#include "runtime/strings/string_boundary.h"
#include "runtime/strings/string_record.h"
#include "tests/support/raise_capture.h"
#include "tests/support/report_capture.h"
#include "tests/support/string_bytes.h"
#include "tests/support/array_values.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>
#include <random>
#include <string>
#include <vector>

// Seeds the generator that the Shuffle slot draws from. Its state outlives a single call, so a
// test that expects an exact order must seed immediately before the shuffle it checks.
extern "C" double srnd(double seed);

namespace {

// Copies the elements out, so the result stays valid after the array is sorted again or released.
// The count comes from the first upper bound alone: an empty array with bound -1 gives an empty
// vector, and a two-dimensional array would give just its first extent. For strings and objects
// the pointers are copied without taking a reference. T must have the width of the array's element
// type, because nothing here checks it.
template <typename T>
std::vector<T> values_of(ArrayObject* a)
{
    auto const* e = static_cast<T const*>(a->buffer);
    return std::vector<T>(e, e + a->upperBounds[0] + 1);
}

// The slot is variadic and finds the end of the companion list by a nil, so this wrapper appends
// one. A nil among the companions would end the list early. The routine comes from the key array's
// own table, which means the key type selects the comparison while companions may have other
// types.
template <typename... Companions>
void sort_with(ArrayObject* a, Companions... companions)
{
    reinterpret_cast<void (*)(ArrayObject*, ...)>(ArraySlotOf(a, kArraySlotSortWith))(a, companions...,
                                                                                      nullptr);
}

// Calls through the array's own table, so the same helper serves number, string and
// two-dimensional arrays.
void shuffle(ArrayObject* a) { reinterpret_cast<void (*)(ArrayObject*)>(ArraySlotOf(a, kArraySlotShuffle))(a); }

// T becomes part of the called signature, so it must match the element type of the array. Where
// the argument alone would deduce something else, such as nullptr or 0xFF, the caller has to name
// T explicitly.
template <typename T>
int32_t index_of(ArrayObject* a, T value, int32_t start)
{
    return reinterpret_cast<int32_t (*)(ArrayObject*, T, int32_t)>(ArraySlotOf(a, kArraySlotIndexOf))(a, value,
                                                                                                     start);
}

// Builds 0, 1, 2, ... so that each value is its own index. After a SortWith as companion, element
// k holds the original index of the key now at k, which makes the permutation readable.
ArrayObject* counting(int32_t count)
{
    std::vector<int32_t> v(static_cast<size_t>(count));
    std::iota(v.begin(), v.end(), 0);
    return array_of(kArrayInt32, v);
}

// The array takes over the reference that text() returns: no extra lock is made here, and later
// tests rely on a count of 1. Releasing the array therefore ends the strings too. The upper bound
// is the size less one, so an empty list would give bound -1.
ArrayObject* string_array(std::vector<char const*> const& values)
{
    ArrayObject* a = CreateArray(1, kArrayString, int32_t(values.size()) - 1);
    auto* e = static_cast<StringRecord**>(a->buffer);
    for (size_t i = 0; i < values.size(); ++i)
        e[i] = text(values[i]);
    return a;
}

// The sorted result of one element type against the standard library, over
// random, sorted, reversed, equal and organ-pipe inputs around the
// insertion-sort cut-off and well above it.
template <typename T>
void expect_sorts_like_the_standard_sort(int32_t code)
{
    // A fixed seed gives the same inputs on each run, so a failure can be repeated.
    std::mt19937 generator(7);
    for (int32_t n : { 0, 1, 2, 16, 17, 40, 1000 }) {
        std::vector<std::vector<T>> inputs(5, std::vector<T>(size_t(n)));
        for (int32_t i = 0; i < n; ++i) {
            // Just 50 distinct values, so longer inputs hold many duplicates. Signed and
            // floating-point types are shifted by 25 to the range -25 to 24, which mixes negative
            // and positive values.
            inputs[0][size_t(i)] = T(generator() % 50) - T(std::is_signed_v<T> ? 25 : 0);
            // For 8-bit types the cast wraps once n exceeds the range, so at n = 1000 this input
            // is a repeated ramp and not a sorted one. The expected result is computed from the
            // wrapped values, so the check still holds.
            inputs[1][size_t(i)] = T(i);
            inputs[2][size_t(i)] = T(n - i);
            inputs[3][size_t(i)] = T(3);
            // The organ pipe rises and then falls: n = 6 gives 0, 1, 2, 3, 2, 1.
            inputs[4][size_t(i)] = T(i < n / 2 ? i : n - i);
        }
        for (auto const& input : inputs) {
            ArrayObject* a = array_of(code, input);
            sort(a);
            std::vector<T> const result = values_of<T>(a);
            EXPECT_TRUE(std::is_sorted(result.begin(), result.end())) << code << " n=" << n;
            // The same values as the input: its sorted copy (std::is_permutation
            // takes quadratic time, minutes for a sanitized build).
            std::vector<T> expected = input;
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(result, expected) << code << " n=" << n;
            RuntimeUnlockArray(a);
        }
    }
}

} // namespace

// Each template type must agree with its code in width and signedness: the helper fills and reads
// the buffer as T, while the slot interprets it by the code.
TEST(ArraySort, EveryNumericTypeSortsInItsOwnOrder)
{
    expect_sorts_like_the_standard_sort<int32_t>(kArrayInt32);
    expect_sorts_like_the_standard_sort<uint32_t>(kArrayUInt32);
    expect_sorts_like_the_standard_sort<float>(kArraySingle);
    expect_sorts_like_the_standard_sort<double>(kArrayDouble);
    expect_sorts_like_the_standard_sort<int8_t>(kArrayInt8);
    expect_sorts_like_the_standard_sort<uint8_t>(kArrayUInt8);
    expect_sorts_like_the_standard_sort<int16_t>(kArrayInt16);
    expect_sorts_like_the_standard_sort<uint16_t>(kArrayUInt16);
    expect_sorts_like_the_standard_sort<int64_t>(kArrayInt64);
    expect_sorts_like_the_standard_sort<uint64_t>(kArrayUInt64);
}

namespace {

// Sort of an integer type against the quicksort steps run directly on a
// copy: the two must leave the same bytes, on random values over the whole
// range of the type (both signs, the extremes), sorted, reversed and
// all-equal inputs, small and large.
template <typename T>
void expect_the_bytes_of_the_quicksort_steps(int32_t code)
{
    // The 64-bit generator fills all bits of the widest types; narrower types keep the low bits of
    // each draw.
    std::mt19937_64 generator(11);
    // The smallest size is 2 because the extremes are written to elements 0 and 1 below. At 70000
    // there are more elements than 16-bit values, so the 8- and 16-bit inputs must contain
    // duplicates.
    for (int32_t n : { 2, 16, 17, 300, 70000 }) {
        std::vector<std::vector<T>> inputs(4, std::vector<T>(size_t(n)));
        for (int32_t i = 0; i < n; ++i) {
            inputs[0][size_t(i)] = T(generator());
            // For unsigned types the negative half wraps to large values: n = 2 gives -1, 0, which
            // is 255, 0 as uint8_t. The ramp then has one drop in the middle instead of being
            // sorted throughout.
            inputs[1][size_t(i)] = T(i - n / 2);
            inputs[2][size_t(i)] = T(n / 2 - i);
            inputs[3][size_t(i)] = T(-5);
        }
        // Random draws need not hit the ends of the range, so both are placed by hand. An ordering
        // that subtracts or misreads the sign would misplace them.
        inputs[0][0] = std::numeric_limits<T>::min();
        inputs[0][1] = std::numeric_limits<T>::max();
        for (auto const& input : inputs) {
            std::vector<T> expected = input;
            // The reference result. Equal integers have identical bytes, so a correctly ordered
            // run has just one byte pattern, and the slot may reach it by another algorithm
            // without failing the comparison.
            array_reorder::SortRun(expected.data(), n, array_reorder::BuiltInAfter {});
            ArrayObject* a = array_of(code, input);
            sort(a);
            EXPECT_EQ(std::memcmp(a->buffer, expected.data(), expected.size() * sizeof(T)), 0)
                << code << " n=" << n << " input " << (&input - inputs.data());
            // The same keys go through SortWith as well, because carrying a companion must not
            // change how the keys end up. The companion's own order is not checked here.
            ArrayObject* keys = array_of(code, input);
            ArrayObject* companion = counting(n);
            sort_with(keys, companion);
            EXPECT_EQ(std::memcmp(keys->buffer, expected.data(), expected.size() * sizeof(T)), 0) << code;
            for (ArrayObject* done : { a, keys, companion })
                RuntimeUnlockArray(done);
        }
    }
}

} // namespace

TEST(ArraySort, IntegerTypesGiveTheBytesOfTheQuicksortSteps)
{
    expect_the_bytes_of_the_quicksort_steps<int32_t>(kArrayInt32);
    expect_the_bytes_of_the_quicksort_steps<uint32_t>(kArrayUInt32);
    expect_the_bytes_of_the_quicksort_steps<int8_t>(kArrayInt8);
    expect_the_bytes_of_the_quicksort_steps<uint8_t>(kArrayUInt8);
    expect_the_bytes_of_the_quicksort_steps<int16_t>(kArrayInt16);
    expect_the_bytes_of_the_quicksort_steps<uint16_t>(kArrayUInt16);
    expect_the_bytes_of_the_quicksort_steps<int64_t>(kArrayInt64);
    expect_the_bytes_of_the_quicksort_steps<uint64_t>(kArrayUInt64);
}

TEST(ArraySort, InputsThatDefeatTheMedianOfThreeStillSortAndAgreeWithSortWith)
{
    // An organ pipe makes every pivot nearly the smallest value; past the
    // partition depth limit the ranges are merge sorted.
    int32_t const n = 20000;
    // With n = 20000 the values 1 to 9999 occur twice, while 0 and 10000 occur once.
    std::vector<int32_t> pipe(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i)
        pipe[size_t(i)] = i < n / 2 ? i : n - i;
    ArrayObject* sorted = array_of(kArrayInt32, pipe);
    ArrayObject* keys = array_of(kArrayInt32, pipe);
    ArrayObject* companion = counting(n);
    sort(sorted);
    sort_with(keys, companion);
    std::vector<int32_t> const result = values_of<int32_t>(sorted);
    EXPECT_TRUE(std::is_sorted(result.begin(), result.end()));
    std::vector<int32_t> expected = pipe;   // the same values: sorted, not by is_permutation,
    std::sort(expected.begin(), expected.end());   // which takes quadratic time
    EXPECT_EQ(result, expected);
    EXPECT_EQ(values_of<int32_t>(keys), result);
    std::vector<int32_t> const from = values_of<int32_t>(companion);
    // Checks that companion and keys moved together: from[k] names the original position of the
    // key now at k. Either position of a duplicated value passes, so the check does not depend on
    // how ties are ordered. The assertion stops at the first mismatch instead of reporting
    // thousands.
    for (int32_t k = 0; k < n; ++k)
        ASSERT_EQ(pipe[size_t(from[size_t(k)])], result[size_t(k)]) << k;
    for (ArrayObject* a : { sorted, keys, companion })
        RuntimeUnlockArray(a);
}

TEST(ArraySort, SignednessAndFloatingPointEdges)
{
    // The byte 0x80 is the smallest value when signed (-128) but lies in the middle when unsigned
    // (128), so a table that used the wrong signedness would give a different order.
    ArrayObject* signed8 = array_of<int8_t>(kArrayInt8, { -1, 127, -128, 0 });
    ArrayObject* unsigned8 = array_of<uint8_t>(kArrayUInt8, { 255, 127, 128, 0 });
    sort(signed8);
    sort(unsigned8);
    EXPECT_EQ(values_of<int8_t>(signed8), (std::vector<int8_t> { -128, -1, 0, 127 }));
    EXPECT_EQ(values_of<uint8_t>(unsigned8), (std::vector<uint8_t> { 0, 127, 128, 255 }));
    // Read as signed, ~0 would be -1 and 0x8000000000000000 the most negative value, and both
    // would sort before 1. The expected order puts them after it.
    ArrayObject* unsigned64 = array_of<uint64_t>(kArrayUInt64, { ~0ull, 1, 0x8000000000000000ull });
    sort(unsigned64);
    EXPECT_EQ(values_of<uint64_t>(unsigned64), (std::vector<uint64_t> { 1, 0x8000000000000000ull, ~0ull }));

    double const nan = std::numeric_limits<double>::quiet_NaN();
    // Comparisons with NaN are false, so 1.0 is not moved past it and is never compared with 3.0.
    // The 2.0 already follows 1.0, and the input stays as it was.
    ArrayObject* withNaN = array_of<double>(kArrayDouble, { 3.0, nan, 1.0, 2.0 });
    sort(withNaN);   // nothing moves past a NaN
    std::vector<double> const kept = values_of<double>(withNaN);
    EXPECT_EQ(kept[0], 3.0);
    EXPECT_TRUE(std::isnan(kept[1]));
    EXPECT_EQ(kept[2], 1.0);
    EXPECT_EQ(kept[3], 2.0);

    ArrayObject* zeros = array_of<double>(kArrayDouble, { 2.0, -0.0, 0.0, 1.0, -0.0 });
    sort(zeros);   // -0.0 and 0.0 are equal and keep their order
    std::vector<double> const z = values_of<double>(zeros);
    EXPECT_EQ(z, (std::vector<double> { 0.0, 0.0, 0.0, 1.0, 2.0 }));
    // Vector equality treats -0.0 and 0.0 as the same value, so the sign bits are compared
    // separately. Input order was -0.0, 0.0, -0.0, hence true, false, true.
    EXPECT_EQ(std::vector<bool>({ std::signbit(z[0]), std::signbit(z[1]), std::signbit(z[2]) }),
              (std::vector<bool> { true, false, true }));
    for (ArrayObject* a : { signed8, unsigned8, unsigned64, withNaN, zeros })
        RuntimeUnlockArray(a);
}

TEST(ArraySort, EmptyNilAndOneElementArraysStayAsTheyAre)
{
    // An upper bound of -1 means no elements, and such an array has a null buffer.
    ArrayObject* empty = CreateArray(1, kArrayInt32, -1);
    ArrayObject* one = array_of<int32_t>(kArrayInt32, { 5 });
    ArrayObject* emptyStrings = CreateArray(1, kArrayString, -1);
    sort(empty);
    sort(one);
    sort(emptyStrings);
    // A nil array has no table to look in, so the slot is fetched from another array of the same
    // element type and then called with nil. Both the number and the string routine must return
    // without touching it.
    reinterpret_cast<void (*)(ArrayObject*)>(ArraySlotOf(empty, kArraySlotSort))(nullptr);
    reinterpret_cast<void (*)(ArrayObject*)>(ArraySlotOf(emptyStrings, kArraySlotSort))(nullptr);
    EXPECT_EQ(empty->buffer, nullptr);
    EXPECT_EQ(values_of<int32_t>(one), (std::vector<int32_t> { 5 }));
    for (ArrayObject* a : { empty, one, emptyStrings })
        RuntimeUnlockArray(a);
}

TEST(ArraySort, ObjectAndManyDimensionTablesOfferNoSort)
{
    for (auto [dimensions, code] : { std::pair { 1, int32_t(kArrayObject) }, std::pair { 2, int32_t(kArrayInt32) },
                                     std::pair { 3, int32_t(kArrayDouble) } }) {
        // The table is looked up by dimension count and element code, without creating an array. A
        // null entry means the operation is not offered, so callers must not call through that
        // slot for these arrays.
        void* const* table = ArrayMethodTableFor(dimensions, code);
        EXPECT_EQ(table[kArraySlotSort], nullptr);
        EXPECT_EQ(table[kArraySlotSortWith], nullptr);
        EXPECT_NE(table[kArraySlotShuffle], nullptr);
    }
    // Object arrays lack an ordering, but searching needs just equality, so IndexOf is still
    // present.
    EXPECT_NE(ArrayMethodTableFor(1, kArrayObject)[kArraySlotIndexOf], nullptr);
}

TEST(ArraySort, StringsIgnoreCaseAndShortRunsKeepEqualOrder)
{
    // Six elements are few enough for the stable path, so the three spellings of apple keep their
    // input order. The nil string sorts first and reads back as empty text.
    ArrayObject* words = string_array({ "pear", "Apple", nullptr, "apple", "APPLE", "banana" });
    auto* before = static_cast<StringRecord**>(words->buffer);
    // The pointers are kept from before the sort, so the reference counts can be checked on the
    // very same records afterwards.
    std::vector<StringRecord*> const original(before, before + 6);
    sort(words);
    std::vector<std::string> sorted;
    for (StringRecord* s : values_of<StringRecord*>(words))
        sorted.push_back(borrowed_bytes(s));
    EXPECT_EQ(sorted, (std::vector<std::string> { "", "Apple", "apple", "APPLE", "banana", "pear" }));
    for (StringRecord* s : original) {
        if (s) {
            EXPECT_EQ(s->refCount, 1);   // moved, not locked
        }
    }
    RuntimeUnlockArray(words);
}

TEST(ArraySort, SeventeenEqualStringsEndWithTheLastFirst)
{
    // The spellings alternate but are equal without regard to case, so the comparison sees 17
    // ties. Seventeen is one past the short stable run, which makes the order of equal elements
    // observable.
    std::vector<std::string> names;
    for (int i = 0; i < 17; ++i)
        names.push_back(i % 2 ? "same" : "SAME");
    ArrayObject* a = CreateArray(1, kArrayString, 16);
    auto* e = static_cast<StringRecord**>(a->buffer);
    for (int i = 0; i < 17; ++i)
        e[i] = text(names[size_t(i)].c_str());
    std::vector<StringRecord*> const original(e, e + 17);
    sort(a);
    // Comparing record pointers, not text, tells equal strings apart: the record from index 16
    // comes first, followed by 0 to 15 unchanged.
    std::vector<StringRecord*> expected { original[16] };
    expected.insert(expected.end(), original.begin(), original.begin() + 16);
    EXPECT_EQ(values_of<StringRecord*>(a), expected);
    RuntimeUnlockArray(a);
}

TEST(ArraySortWith, CompanionsFollowTheKeysInTheSortOrder)
{
    // The companion starts as 0, 1, 2, ..., so its expected value lists the original index of each
    // sorted key. This fixes the order of ties, which the sorted keys alone cannot show.
    struct Case {
        char const* name;
        std::vector<int32_t> keys;
        std::vector<int32_t> companion;
    };
    std::vector<int32_t> alternating;
    // Gives 1, 0, 1, ..., 1: eight zeros at odd indices and nine ones at even ones. The expected
    // companion therefore begins with the odd indices and ends with the even ones.
    for (int i = 0; i < 17; ++i)
        alternating.push_back(i % 2 ? 0 : 1);
    std::vector<int32_t> threeOneTwo;
    for (int i = 0; i < 6; ++i)
        threeOneTwo.insert(threeOneTwo.end(), { 3, 1, 2 });
    // The long cases are not stable, and their tie order is part of what is checked, so changing
    // the pivot choice, the cut-off or the exchanges can fail them even when the keys are sorted.
    // In the short case 2, 1, 2, 1 the ones come from 1 and 3 and the twos from 0 and 2, giving 1,
    // 3, 0, 2.
    Case const cases[] = {
        { "17 equal", std::vector<int32_t>(17, 4), { 16, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15 } },
        { "20 equal", std::vector<int32_t>(20, 4),
          { 19, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18 } },
        { "alternating", alternating, { 1, 3, 5, 7, 9, 11, 13, 15, 2, 8, 0, 10, 4, 12, 16, 14, 6 } },
        { "3 1 2", threeOneTwo, { 16, 1, 4, 13, 7, 10, 5, 2, 14, 8, 11, 17, 12, 9, 6, 15, 3, 0 } },
        { "short and stable", { 2, 1, 2, 1 }, { 1, 3, 0, 2 } },
    };
    for (Case const& c : cases) {
        ArrayObject* keys = array_of(kArrayInt32, c.keys);
        // A second copy of the keys is sorted alone, to show that Sort and SortWith leave the keys
        // in the same order.
        ArrayObject* sortedAlone = array_of(kArrayInt32, c.keys);
        ArrayObject* companion = counting(int32_t(c.keys.size()));
        sort_with(keys, companion);
        sort(sortedAlone);
        EXPECT_EQ(values_of<int32_t>(companion), c.companion) << c.name;
        EXPECT_EQ(values_of<int32_t>(keys), values_of<int32_t>(sortedAlone)) << c.name;
        for (ArrayObject* a : { keys, sortedAlone, companion })
            RuntimeUnlockArray(a);
    }
}

TEST(ArraySortWith, CompanionsOfOtherTypesMoveElementForElement)
{
    // The keys sort into the order of indices 1, 2, 0, and each companion below must follow it
    // whatever its element size.
    ArrayObject* keys = array_of<double>(kArrayDouble, { 3.5, -1.0, 2.0 });
    ArrayObject* names = string_array({ "c", "a", "b" });
    ArrayObject* wide = array_of<int64_t>(kArrayInt64, { 30, 10, 20 });
    ArrayObject* bytes = array_of<uint8_t>(kArrayUInt8, { 3, 1, 2 });
    // Made-up addresses serve as objects because the reorder moves the pointers without following
    // them.
    RuntimeObject* first = reinterpret_cast<RuntimeObject*>(0x1000);
    RuntimeObject* second = reinterpret_cast<RuntimeObject*>(0x2000);
    ArrayObject* objects = array_of<RuntimeObject*>(kArrayObject, { second, first, nullptr });
    sort_with(keys, names, wide, objects);
    EXPECT_EQ(values_of<double>(keys), (std::vector<double> { -1.0, 2.0, 3.5 }));
    std::vector<std::string> got;
    for (StringRecord* s : values_of<StringRecord*>(names))
        got.push_back(borrowed_bytes(s));
    EXPECT_EQ(got, (std::vector<std::string> { "a", "b", "c" }));
    EXPECT_EQ(values_of<int64_t>(wide), (std::vector<int64_t> { 10, 20, 30 }));
    EXPECT_EQ(values_of<RuntimeObject*>(objects), (std::vector<RuntimeObject*> { first, nullptr, second }));
    ArrayObject* wideAgain = array_of<int64_t>(kArrayInt64, { 30, 10, 20 });
    // One-byte keys with an eight-byte companion: the companion must be moved by its own element
    // size, not by that of the keys.
    sort_with(bytes, wideAgain);
    EXPECT_EQ(values_of<int64_t>(wideAgain), (std::vector<int64_t> { 10, 20, 30 }));
    // Clears the three slots, at four bytes each, before the release below would treat the made-up
    // addresses as objects.
    std::memset(objects->buffer, 0, 12);   // not real objects: nothing to release
    for (ArrayObject* a : { keys, names, wide, bytes, objects, wideAgain })
        RuntimeUnlockArray(a);
}

TEST(ArraySortWith, AMismatchedCompanionRaisesAndNothingMoves)
{
    RaiseRecorder raises;
    ArrayObject* keys = array_of<int32_t>(kArrayInt32, { 2, 1, 0 });
    ArrayObject* good = counting(3);
    ArrayObject* shorter = counting(2);
    ArrayObject* longer = counting(4);
    // Its first upper bound is 2, the same as the keys', so a check of that bound alone would
    // accept it.
    ArrayObject* square = CreateArray(2, kArrayInt32, 2, 2);
    for (ArrayObject* bad : { shorter, longer, square }) {
        // The matching companion comes first in the list and must still be unchanged afterwards.
        // So the whole list has to be checked before any element moves, keys included.
        sort_with(keys, good, bad);
        EXPECT_TRUE(raises.takeOnly("OutOfBoundsException"));
        EXPECT_EQ(values_of<int32_t>(keys), (std::vector<int32_t> { 2, 1, 0 }));
        EXPECT_EQ(values_of<int32_t>(good), (std::vector<int32_t> { 0, 1, 2 }));
    }
    // A nil ends the list: the third companion is not even checked.
    reinterpret_cast<void (*)(ArrayObject*, ...)>(ArraySlotOf(keys, kArraySlotSortWith))(keys, good, nullptr,
                                                                                          shorter, nullptr);
    // The keys 2, 1, 0 are reversed by the sort, so the companion 0, 1, 2 becomes 2, 1, 0.
    EXPECT_EQ(values_of<int32_t>(good), (std::vector<int32_t> { 2, 1, 0 }));
    EXPECT_TRUE((raises.count() == 0));

    // Empty numeric keys still check their companions; empty String keys do not.
    ArrayObject* none = CreateArray(1, kArrayInt32, -1);
    ArrayObject* alsoNone = CreateArray(1, kArrayInt32, -1);
    ArrayObject* noStrings = CreateArray(1, kArrayString, -1);
    ArrayObject* one = counting(1);
    sort_with(none, alsoNone);
    EXPECT_TRUE((raises.count() == 0));
    sort_with(none, one);
    EXPECT_TRUE(raises.takeOnly("OutOfBoundsException"));
    sort_with(noStrings, one);
    EXPECT_TRUE((raises.count() == 0));
    for (ArrayObject* a : { keys, good, shorter, longer, square, none, alsoNone, noStrings, one })
        RuntimeUnlockArray(a);
}

TEST(ArraySortWith, KeyAsItsOwnCompanionIsReorderedTwice)
{
    // Sorting the keys first gives 0, 1, 2. The array is then reordered again as a companion by
    // the same permutation, so element k takes the sorted element perm[k], which gives 1, 2, 0.
    ArrayObject* a = array_of<int32_t>(kArrayInt32, { 2, 0, 1 });
    sort_with(a, a);
    // perm = [1, 2, 0]; after the second application a[k] = key[perm[perm[k]]].
    EXPECT_EQ(values_of<int32_t>(a), (std::vector<int32_t> { 1, 2, 0 }));
    RuntimeUnlockArray(a);
}

TEST(ArraySortWith, ARecordCompanionOfAnOddSizeIsReportedAndKeepsItsOrder)
{
    ReportRecorder reports;
    ArrayObject* keys = array_of<int32_t>(kArrayInt32, { 1, 0 });
    // Two records of three bytes each, matching the six bytes copied in next.
    StructureArray* records = RuntimeCreateStructureArray(1, 3, 1);
    std::memcpy(records->buffer, "abcxyz", 6);
    ArrayObject* counts = counting(2);
    // The record array stands between the keys and an ordinary companion. Skipping it must not end
    // the walk through the list, so counts still has to become 1, 0.
    sort_with(keys, reinterpret_cast<ArrayObject*>(records), counts);
    EXPECT_EQ(std::memcmp(records->buffer, "abcxyz", 6), 0);
    EXPECT_EQ(values_of<int32_t>(counts), (std::vector<int32_t> { 1, 0 }));
    EXPECT_TRUE(reports.takeAssertion(kArrayModule, 1840));
    RuntimeUnlockArray(keys);
    RuntimeUnlockArray(counts);
    RuntimeUnlockArray(reinterpret_cast<ArrayObject*>(records));
}

TEST(ArrayIndexOf, FindsTheFirstEqualElementFromTheStart)
{
    RaiseRecorder raises;
    ArrayObject* a = array_of<int32_t>(kArrayInt32, { 3, 7, 7 });
    // A start of -1 means from the beginning, like 0. A start of 1 finds the element at 1 itself,
    // so the start is inclusive.
    for (int32_t start : { -1, 0, 1 })
        EXPECT_EQ(index_of(a, 7, start), 1) << start;
    EXPECT_EQ(index_of(a, 7, 2), 2);
    EXPECT_EQ(index_of(a, 8, -1), -1);
    EXPECT_TRUE((raises.count() == 0));
    // With three elements the accepted starts run from -1 to 2. One step outside on either side
    // raises and also returns -1, the same value as for not found.
    for (int32_t start : { 3, -2 }) {
        EXPECT_EQ(index_of(a, 7, start), -1);
        EXPECT_TRUE(raises.takeOnly("OutOfBoundsException"));
    }
    ArrayObject* empty = CreateArray(1, kArrayInt32, -1);
    EXPECT_EQ(index_of(empty, 7, 5), -1);   // no element: the start is not tested
    EXPECT_TRUE((raises.count() == 0));

    // NaN equals nothing, itself included, so the search misses it even at index 0. The two zeros
    // are equal by value, so -0.0 finds the 0.0 at index 1.
    ArrayObject* doubles = array_of<double>(kArrayDouble, { std::nan(""), 0.0, 2.0 });
    EXPECT_EQ(index_of(doubles, std::nan(""), -1), -1);
    EXPECT_EQ(index_of(doubles, -0.0, -1), 1);
    // The array holds signed bytes, but the value is passed as unsigned 255. It must match the
    // stored 0xFF, so the comparison has to work at byte width and not on differently extended
    // values.
    ArrayObject* bytes = array_of<uint8_t>(kArrayInt8, { 1, 0xFF });
    EXPECT_EQ(index_of<uint8_t>(bytes, 0xFF, -1), 1);
    for (ArrayObject* x : { a, empty, doubles, bytes })
        RuntimeUnlockArray(x);
}

TEST(ArrayIndexOf, StringsMatchWithoutRegardToCase)
{
    ArrayObject* a = string_array({ "x", "abc", nullptr });
    StringRecord* wanted = text("ABC");
    EXPECT_EQ(index_of(a, wanted, -1), 1);
    EXPECT_EQ(wanted->refCount, 1);   // its hold is given back
    // A nil wanted string finds the nil element. The type is named because nullptr alone would not
    // deduce a string pointer.
    EXPECT_EQ(index_of<StringRecord*>(a, nullptr, -1), 2);
    // The search string was never stored in the array, so the test releases its own reference.
    RuntimeUnlockString(wanted);
    RuntimeUnlockArray(a);
}

TEST(ArrayShuffle, ExchangesFollowTheGenerator)
{
    // From seed 1 the generator steps 16807, 282475249, 1622650073,
    // 984943658, 1144108930; each gives j = (step & 0xFFFFF) / 2^20 * (i + 1),
    // so the exchanges are (5,0), (4,1), (3,1), (2,0), (1,0).
    srnd(1);
    // Starting from 0 1 2 3 4 5, the exchanges give 5 1 2 3 4 0, then 5 4 2 3 1 0, 5 3 2 4 1 0, 2
    // 3 5 4 1 0 and finally 3 2 5 4 1 0.
    ArrayObject* a = counting(6);
    shuffle(a);
    EXPECT_EQ(values_of<int32_t>(a), (std::vector<int32_t> { 3, 2, 5, 4, 1, 0 }));
    srnd(1);
    // Bounds 2 and 1 make 3 by 2 elements. The same seed must give the same order as the
    // one-dimensional array, so the shuffle counts all six and ignores rows. The buffer is read
    // directly because values_of would return three.
    ArrayObject* b = CreateArray(2, kArrayInt32, 2, 1);   // one flat run of six
    std::iota(static_cast<int32_t*>(b->buffer), static_cast<int32_t*>(b->buffer) + 6, 0);
    shuffle(b);
    std::vector<int32_t> const flat(static_cast<int32_t*>(b->buffer), static_cast<int32_t*>(b->buffer) + 6);
    EXPECT_EQ(flat, (std::vector<int32_t> { 3, 2, 5, 4, 1, 0 }));
    // One element draws nothing: the next draw is still the sixth step.
    srnd(1);
    ArrayObject* single = counting(1);
    shuffle(single);
    ArrayObject* two = counting(2);
    shuffle(two);   // 16807 / 2^20 * 2 < 1: exchanges 1 with 0
    EXPECT_EQ(values_of<int32_t>(two), (std::vector<int32_t> { 1, 0 }));
    for (ArrayObject* x : { a, b, single, two })
        RuntimeUnlockArray(x);
}

TEST(ArrayShuffle, AFirstBoundOfZeroChangesNothingAndCountsStay)
{
    srnd(1);
    // One row of six elements. Although there is plenty to exchange, a first upper bound of 0
    // leaves the array as it is.
    ArrayObject* tall = CreateArray(2, kArrayInt32, 0, 5);
    std::iota(static_cast<int32_t*>(tall->buffer), static_cast<int32_t*>(tall->buffer) + 6, 0);
    shuffle(tall);
    EXPECT_EQ(static_cast<int32_t*>(tall->buffer)[5], 5);
    EXPECT_EQ(static_cast<int32_t*>(tall->buffer)[0], 0);
    ArrayObject* words = string_array({ "a", "b", "c", "d" });
    shuffle(words);
    std::vector<std::string> got;
    for (StringRecord* s : values_of<StringRecord*>(words)) {
        // Shuffling moves the string pointers without locking or releasing them, so each count
        // stays 1.
        EXPECT_EQ(s->refCount, 1);
        got.push_back(borrowed_bytes(s));
    }
    // The order after the shuffle is not what is tested here; sorting the texts shows that none
    // was lost or duplicated.
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::string> { "a", "b", "c", "d" }));
    RuntimeUnlockArray(tall);
    RuntimeUnlockArray(words);
}
