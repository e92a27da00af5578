// tests/arrays/quicksort_steps_test.cpp
//
// The quicksort of array_reorder.h against the steps it must take, written
// out here the plain way (explicit range stacks, exchanges for the
// partition), and SortWith's keyed slots against sorting indexes alone. The
// order of equal keys is where a shortcut in either shows, so most inputs
// have few distinct keys, at lengths around the insertion-sort limit.
#include "arrays/array_object.h"
#include "arrays/array_reorder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

namespace {

// A key with a tag that the order does not see: equal keys stay apart.
struct Tagged {
    int32_t key;
    int32_t tag;
    bool operator==(Tagged const&) const = default;
};

struct KeyOfTagged {
    int32_t operator()(Tagged const& t) const { return t.key; }
};

// The steps, one exchange at a time.
void reference_quicksort(std::vector<Tagged>& a)
{
    auto after = [](Tagged const& x, Tagged const& y) { return x.key > y.key; };
    int32_t const count = int32_t(a.size());
    if (count == 0)
        return;
    std::vector<int32_t> starts { 0 }, ends { count - 1 }, depths { 0 };
    int32_t const limit = array_reorder::PartitionDepthLimit(count);
    while (!starts.empty()) {
        int32_t const lo = starts.back(), hi = ends.back(), depth = depths.back();
        starts.pop_back(), ends.pop_back(), depths.pop_back();
        if (lo >= hi)
            continue;
        if (hi - lo < 16) {
            for (int32_t i = lo + 1; i <= hi; ++i) {
                Tagged const v = a[size_t(i)];
                int32_t j = i;
                for (; j > lo && after(a[size_t(j - 1)], v); --j)
                    a[size_t(j)] = a[size_t(j - 1)];
                a[size_t(j)] = v;
            }
            continue;
        }
        if (depth >= limit) {
            std::stable_sort(a.begin() + lo, a.begin() + hi + 1, [&](auto& x, auto& y) { return after(y, x); });
            continue;
        }
        int32_t p = lo, m = lo + (hi - lo) / 2, q = hi;
        if (after(a[size_t(p)], a[size_t(m)]))
            std::swap(p, m);
        if (after(a[size_t(p)], a[size_t(q)]))
            std::swap(p, q);
        if (after(a[size_t(m)], a[size_t(q)]))
            std::swap(m, q);
        Tagged const v = a[size_t(m)];
        int32_t i = lo, k = lo, j = hi;
        while (i <= j) {
            if (after(a[size_t(j)], v)) {
                --j;
                continue;
            }
            std::swap(a[size_t(i)], a[size_t(j)]);
            if (after(v, a[size_t(i)])) {
                std::swap(a[size_t(k)], a[size_t(i)]);
                ++k;
            }
            ++i;
        }
        starts.push_back(j + 1), ends.push_back(hi), depths.push_back(depth + 1);
        starts.push_back(lo), ends.push_back(k - 1), depths.push_back(depth + 1);
    }
}

struct Input {
    int32_t length;
    int32_t distinct;   // keys drawn from 0..distinct-1
    char const* why;
};

constexpr Input kInputs[] = {
    { 0, 1, "nothing" },
    { 1, 1, "one" },
    { 16, 3, "the longest run of one insertion sort" },
    { 17, 3, "the shortest run that is partitioned" },
    { 18, 2, "two keys, the partition's ends meet at once" },
    { 33, 4, "partition then two insertion runs" },
    { 40, 1, "all equal" },
    { 1000, 5, "few keys, deep middle ranges" },
    { 1000, 1000, "mostly distinct" },
    { 4097, 64, "many ranges" },
};

std::vector<Tagged> tagged_input(Input const& in, uint32_t seed)
{
    std::mt19937 generator(seed);
    std::vector<Tagged> v(size_t(in.length));
    for (int32_t i = 0; i < in.length; ++i)
        v[size_t(i)] = { int32_t(generator() % uint32_t(in.distinct)), i };
    return v;
}

} // namespace

TEST(QuicksortSteps, SlotsEndWhereTheExchangeStepsLeaveThem)
{
    for (Input const& in : kInputs) {
        for (uint32_t seed : { 1u, 2u, 3u }) {
            SCOPED_TRACE(in.why);
            std::vector<Tagged> expected = tagged_input(in, seed);
            std::vector<Tagged> sorted = expected;
            reference_quicksort(expected);
            if (!sorted.empty())
                array_reorder::QuickSort(sorted.data(), 0, in.length - 1, KeyOfTagged {},
                                         array_reorder::BuiltInAfter {});
            EXPECT_EQ(sorted, expected) << in.length << " slots, seed " << seed;
        }
    }
}

// Keyed slots and the index sort they stand for give the same permutation
// and the same keys, also when the slots cannot be had.
TEST(QuicksortSteps, KeyedSlotsGiveThePermutationOfTheIndexSort)
{
    for (bool slotsFail : { false, true }) {
        array_reorder::FailKeyedSlotsForTesting(slotsFail);
        for (Input const& in : kInputs) {
            SCOPED_TRACE(in.why);
            std::vector<Tagged> const input = tagged_input(in, 7);
            std::vector<double> keys;
            for (Tagged const& t : input)
                keys.push_back(double(t.key));
            std::vector<int32_t> expectedPerm(input.size()), perm(input.size());
            array_reorder::SortIndexes(keys.data(), expectedPerm.data(), in.length, array_reorder::BuiltInAfter {});
            std::vector<double> sorted = keys;
            array_reorder::SortKeysWithPermutation(sorted.data(), perm.data(), in.length,
                                                   array_reorder::BuiltInAfter {});
            EXPECT_EQ(perm, expectedPerm) << in.length << " keys, slots fail: " << slotsFail;
            std::vector<double> expectedKeys = keys;
            array_reorder::SortRun(expectedKeys.data(), in.length, array_reorder::BuiltInAfter {});
            EXPECT_EQ(sorted, expectedKeys);
        }
    }
    array_reorder::FailKeyedSlotsForTesting(false);
}
