// tests/arrays/floating_sort_test.cpp
//
// Sort of Single and Double through the table against the quicksort steps,
// byte for byte: the radix road where equal values are equal bits, and the
// steps themselves wherever a NaN or zeros of both signs make the bytes
// depend on the steps' path. Lengths run past the insertion-sort limit and
// the radix minimum; NaN of both signs sits first, in the middle and last.
#include "arrays/array_object.h"
#include "arrays/array_reorder.h"
#include "arrays/floating_sort.h"
#include "arrays/integer_sort.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace {

template <typename F>
::testing::AssertionResult sorts_as_the_steps(int32_t code, std::vector<F> const& input)
{
    std::vector<F> expected = input;
    array_reorder::SortRun(expected.data(), int32_t(expected.size()), array_reorder::BuiltInAfter {});
    ArrayObject* a = CreateArray(1, code, int32_t(input.size()) - 1);
    if (!input.empty())
        std::memcpy(a->buffer, input.data(), input.size() * sizeof(F));
    reinterpret_cast<void (*)(ArrayObject*)>(ArraySlotOf(a, kArraySlotSort))(a);
    bool const same = input.empty() || std::memcmp(a->buffer, expected.data(), input.size() * sizeof(F)) == 0;
    RuntimeUnlockArray(a);
    if (same)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << input.size() << " values";
}

enum class Kind { Distinct, FewValues, Ascending, Descending };

// Values of both signs, infinities and subnormals, with only positive
// zeros, only negative ones, or none.
template <typename F>
std::vector<F> values(int32_t length, Kind kind, uint32_t seed)
{
    std::mt19937 generator(seed);
    F const specials[] = { std::numeric_limits<F>::infinity(), -std::numeric_limits<F>::infinity(),
                           std::numeric_limits<F>::denorm_min(), -std::numeric_limits<F>::denorm_min(),
                           std::numeric_limits<F>::max(), std::numeric_limits<F>::lowest() };
    std::vector<F> v;
    for (int32_t i = 0; i < length; ++i) {
        F x;
        if (kind == Kind::FewValues)
            x = F(int32_t(generator() % 5) - 2) * F(0.5);
        else if (kind == Kind::Ascending || kind == Kind::Descending)
            x = F(i - length / 2);
        else if (i % 50 == 7)
            x = specials[generator() % 6];
        else
            x = F(int32_t(generator())) / F(1 << 12);
        v.push_back(x);
    }
    if (kind == Kind::Descending)
        std::reverse(v.begin(), v.end());
    return v;
}

constexpr int32_t kLengths[] = { 1, 2, 16, 17, 1023, 1024, 1025, 3000 };

template <typename F>
void expect_every_kind_sorted(int32_t code)
{
    F const nan = std::numeric_limits<F>::quiet_NaN();
    for (int32_t length : kLengths) {
        for (Kind kind : { Kind::Distinct, Kind::FewValues, Kind::Ascending, Kind::Descending }) {
            std::vector<F> const plain = values<F>(length, kind, uint32_t(length));
            EXPECT_TRUE(sorts_as_the_steps(code, plain)) << "kind " << int(kind);
            // A zero of the other sign, or a NaN of either sign, at either
            // end or in the middle, sends the array to the steps.
            for (F odd : { F(-0.0), F(0.0), nan, F(-nan) }) {
                for (size_t at : { size_t(0), size_t(length / 2), size_t(length - 1) }) {
                    std::vector<F> v = plain;
                    v[at] = odd;
                    if (odd == F(0) && at != 0)
                        v[0] = std::signbit(odd) ? F(0.0) : F(-0.0);
                    EXPECT_TRUE(sorts_as_the_steps(code, v))
                        << "kind " << int(kind) << ", odd value at " << at << ", signbit " << std::signbit(odd);
                }
            }
        }
    }
}

} // namespace

TEST(FloatingSort, LeavesTheBytesOfTheQuicksortSteps)
{
    expect_every_kind_sorted<double>(kArrayDouble);
    expect_every_kind_sorted<float>(kArraySingle);
}

TEST(FloatingSort, ZerosOfOneSignAndNoNaNTakeTheRadixRoad)
{
    struct Case {
        std::vector<double> keys;
        bool equalBits;
        char const* why;
    };
    double const nan = std::numeric_limits<double>::quiet_NaN();
    Case const cases[] = {
        { { 1.0, -0.0, -0.0, -2.0 }, true, "negative zeros only" },
        { { 0.0, 3.0, 0.0 }, true, "positive zeros only" },
        { { 0.0, 3.0, -0.0 }, false, "both zeros, the last one negative" },
        { { 1.0, 2.0, nan }, false, "a NaN last" },
        { { -nan, 2.0, 1.0 }, false, "a negative NaN first" },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(floating_sort::EqualValuesHaveEqualBits(c.keys.data(), int32_t(c.keys.size())), c.equalBits);
    }
}

TEST(FloatingSort, OrderedBitsFollowTheNumericOrderAndComeBack)
{
    double const ladder[] = { -std::numeric_limits<double>::infinity(), -1e300, -1.0, -1e-310, -0.0,
                              0.0, 1e-310, 1.0, 1e300, std::numeric_limits<double>::infinity() };
    for (size_t i = 0; i + 1 < std::size(ladder); ++i)
        EXPECT_LT(floating_sort::OrderedBits(ladder[i]), floating_sort::OrderedBits(ladder[i + 1])) << i;
    for (double x : ladder) {
        double const back = floating_sort::ValueOfOrderedBits<double>(floating_sort::OrderedBits(x));
        EXPECT_EQ(std::memcmp(&back, &x, sizeof x), 0) << x;
    }
}

TEST(FloatingSort, WithoutRadixScratchTheBitsAreSortedInPlace)
{
    integer_sort::FailRadixScratchForTesting(true);
    EXPECT_TRUE(sorts_as_the_steps(kArrayDouble, values<double>(3000, Kind::Distinct, 9)));
    integer_sort::FailRadixScratchForTesting(false);
}
