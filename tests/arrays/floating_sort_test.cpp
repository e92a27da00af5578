// tests/arrays/floating_sort_test.cpp
//
// Sort of Single and Double through the table against the quicksort steps,
// byte for byte: the comparison sort and the radix road where equal values
// are equal bits, and the steps themselves wherever a NaN or zeros of both
// signs make the bytes depend on the steps' path. Lengths run past the
// insertion-sort limit and the radix minimum; NaN of both signs sits first,
// in the middle and last. At the size where Sort turns to the radix road
// the two roads are compared with each other.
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
    v.reserve(size_t(length));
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

// The radix road and the comparison sort of the values, from the same
// input, against each other and against what Sort leaves. The buffers are
// made once for a length and filled again for each input: near the Double
// crossover each is megabytes, and under the emulator the sanitizer's
// allocator maps every large block afresh, so that blocks made and freed by
// the hundred run out of the address space it watches.
template <typename F>
class CrossoverRoads {
public:
    CrossoverRoads(int32_t code, int32_t length)
        : m_byComparison(size_t(length)), m_byRadix(size_t(length)), m_array(CreateArray(1, code, length - 1))
    {
    }
    ~CrossoverRoads() { RuntimeUnlockArray(m_array); }
    CrossoverRoads(CrossoverRoads const&) = delete;
    CrossoverRoads& operator=(CrossoverRoads const&) = delete;

    ::testing::AssertionResult agree(std::vector<F> const& input)
    {
        size_t const bytes = input.size() * sizeof(F);
        std::memcpy(m_byComparison.data(), input.data(), bytes);
        std::memcpy(m_byRadix.data(), input.data(), bytes);
        std::memcpy(m_array->buffer, input.data(), bytes);
        floating_sort::SortByComparison(m_byComparison.data(), int32_t(input.size()));
        floating_sort::SortByRadix(m_byRadix.data(), int32_t(input.size()));
        reinterpret_cast<void (*)(ArrayObject*)>(ArraySlotOf(m_array, kArraySlotSort))(m_array);
        bool const roads = std::memcmp(m_byComparison.data(), m_byRadix.data(), bytes) == 0;
        bool const sorted = std::memcmp(m_array->buffer, m_byRadix.data(), bytes) == 0;
        if (roads && sorted)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << input.size() << " values: the roads " << (roads ? "agree" : "differ")
                                             << ", Sort " << (sorted ? "agrees" : "differs");
    }

private:
    std::vector<F> m_byComparison;
    std::vector<F> m_byRadix;
    ArrayObject* m_array;
};

// Below, at and above the size where Sort turns from the comparison sort to
// the radix road: every kind of input (in the sanitizer tree, for Double,
// whose crossover is megabytes, distinct values only), with zeros of one
// sign (either), and with a NaN or zeros of both signs, which take the steps
// at any size.
template <typename F>
void expect_the_roads_to_agree_at_the_crossover(int32_t code)
{
    int32_t const crossover = floating_sort::kRadixFloatMinimum<F>;
    std::vector<Kind> kinds { Kind::Distinct, Kind::FewValues, Kind::Ascending, Kind::Descending };
#if defined(__SANITIZE_ADDRESS__)
    if (sizeof(F) == 8)
        kinds = { Kind::Distinct };
#endif
    for (int32_t length : { crossover - 1, crossover, crossover + 1 }) {
        SCOPED_TRACE(length);
        CrossoverRoads<F> roads(code, length);
        std::vector<F> v;
        for (Kind kind : kinds) {
            std::vector<F> const plain = values<F>(length, kind, uint32_t(length) + 3);
            EXPECT_TRUE(roads.agree(plain)) << "kind " << int(kind);
            for (F zero : { F(0.0), F(-0.0) }) {
                v = plain;
                for (size_t at = 0; at < v.size(); ++at) {
                    if (v[at] == F(0) || at % (v.size() / 7) == 1)
                        v[at] = zero;
                }
                EXPECT_TRUE(roads.agree(v)) << "kind " << int(kind) << ", zeros of sign " << std::signbit(zero);
            }
        }
        v = values<F>(length, Kind::FewValues, 5);
        v[size_t(length / 3)] = -std::numeric_limits<F>::quiet_NaN();
        EXPECT_TRUE(sorts_as_the_steps(code, v)) << "a NaN";
        v[size_t(length / 3)] = F(-0.0);
        v[size_t(length / 2)] = F(0.0);
        EXPECT_TRUE(sorts_as_the_steps(code, v)) << "zeros of both signs";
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
    std::vector<double> keys = values<double>(3000, Kind::Distinct, 9);
    std::vector<double> expected = keys;
    array_reorder::SortRun(expected.data(), int32_t(expected.size()), array_reorder::BuiltInAfter {});
    integer_sort::FailRadixScratchForTesting(true);
    floating_sort::SortByRadix(keys.data(), int32_t(keys.size()));
    integer_sort::FailRadixScratchForTesting(false);
    EXPECT_EQ(std::memcmp(keys.data(), expected.data(), keys.size() * sizeof(double)), 0);
}

TEST(FloatingSort, TheRoadsAgreeWhereTheSortTurnsToRadix)
{
    expect_the_roads_to_agree_at_the_crossover<double>(kArrayDouble);
    expect_the_roads_to_agree_at_the_crossover<float>(kArraySingle);
}
