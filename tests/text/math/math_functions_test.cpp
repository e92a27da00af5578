// tests/text/math/math_functions_test.cpp
#include "text/math/math_functions.h"

#include "tests/text/math/array_of_values.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <vector>

namespace {

// Checks the math functions where floating point is delicate: signed zero, NaN, infinities,
// subnormals, exact halves and arguments outside a function's domain. Where the sign of zero or
// the exact NaN matters, results are compared as bit patterns through bits_of, because == takes
// 0.0 and -0.0 as equal and a NaN as unequal to itself. Other results are compared by value or
// only tested for being a NaN.
constexpr double kInf = std::numeric_limits<double>::infinity();
double const kNaN = std::numeric_limits<double>::quiet_NaN();

uint64_t bits_of(double value) { return std::bit_cast<uint64_t>(value); }

TEST(MathFunctions, NaNHasEveryFractionBitSet)
{
    // Widening puts the single's 23 fraction bits at the top of the double's 52, so the low 29
    // bits are 0 and the pattern ends in E0000000.
    EXPECT_EQ(bits_of(RuntimeNaN()), 0x7FFFFFFFE0000000ull) << "single-precision 0x7FFFFFFF widened";
}

TEST(MathFunctions, AbsAndSignAtTheirEdges)
{
    struct Case { double value; double abs; int32_t sign; char const* why; };
    Case const cases[] = {
        { -3, 3, -1, "negative" },
        { 2.5, 2.5, 1, "positive" },
        { -0.0, -0.0, 0, "negative zero is not below zero: both keep it" },
        { kNaN, kNaN, 0, "NaN compares false both ways" },
        { -kInf, kInf, -1, "infinity" },
        { -std::numeric_limits<double>::denorm_min(), std::numeric_limits<double>::denorm_min(), -1,
          "smallest subnormal" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.why);
        // Clearing the sign bit, as std::fabs does, would turn -0.0 into 0.0 and fail here; the
        // sign has to change only for values below zero.
        EXPECT_EQ(bits_of(RuntimeAbs(c.value)), bits_of(c.abs));
        EXPECT_EQ(RuntimeSign(c.value), c.sign);
    }
}

TEST(MathFunctions, RoundsHalvesAwayFromZeroWithoutDrifting)
{
    struct Case { double value; double rounded; char const* why; };
    Case const cases[] = {
        { 2.5, 3, "half up" },
        { -2.5, -3, "half away from zero" },
        { 0.49999999999999994, 0, "largest double below one half: adding 0.5 would round it up" },
        { -0.49999999999999994, -0.0, "and its negative" },
        { 4503599627370497.0, 4503599627370497.0, "odd integer above 2^52 stays as it is" },
        { 1.5, 2, "" },
        { -1.4, -1, "" },
        { kInf, kInf, "infinity unchanged" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.why);
        // Adding 0.5 and taking the floor fails on two rows: 0.49999999999999994 + 0.5 rounds to
        // 1, and 4503599627370497 + 0.5 rounds to the even neighbour ending in 498.
        EXPECT_EQ(bits_of(RuntimeRound(c.value)), bits_of(c.rounded)) << c.value;
    }
    EXPECT_TRUE(std::isnan(RuntimeRound(kNaN)));
}

TEST(MathFunctions, ArcCosineAndSineOutsideTheirDomainGiveTheRuntimeNaN)
{
    // -1.0000000000000002 is the nearest double below -1, so the domain check must be exact, with
    // no tolerance.
    for (double value : { 1.5, -1.0000000000000002, kInf, -kInf }) {
        SCOPED_TRACE(value);
        EXPECT_EQ(bits_of(RuntimeACos(value)), bits_of(RuntimeNaN()));
        EXPECT_EQ(bits_of(RuntimeASin(value)), bits_of(RuntimeNaN()));
    }
    EXPECT_EQ(RuntimeACos(1), 0.0);
    EXPECT_DOUBLE_EQ(RuntimeACos(-1), M_PI);
    EXPECT_DOUBLE_EQ(RuntimeASin(1), M_PI / 2);
    EXPECT_TRUE(std::isnan(RuntimeACos(kNaN))) << "NaN is not outside the domain: it passes through";
}

TEST(MathFunctions, DomainErrorsGiveTheIeeeResults)
{
    EXPECT_TRUE(std::isnan(RuntimeSqrt(-1)));
    EXPECT_EQ(RuntimeLog(0), -kInf);
    EXPECT_TRUE(std::isnan(RuntimeLog(-1)));
    EXPECT_EQ(RuntimeExp(1000), kInf);
    EXPECT_EQ(RuntimeExp(-1000), 0.0);
    EXPECT_EQ(RuntimePow(0, -1), kInf);
    // 1.0 / 3 is not an integer, and a negative base with such an exponent gives NaN, not the real
    // cube root -2.
    EXPECT_TRUE(std::isnan(RuntimePow(-8, 1.0 / 3)));
    EXPECT_EQ(RuntimePow(2, 10), 1024.0);
    EXPECT_EQ(RuntimePow(kNaN, 0), 1.0);
    EXPECT_TRUE(std::isnan(RuntimeTan(kInf)));
    EXPECT_DOUBLE_EQ(RuntimeATan2(1, -1), 3 * M_PI / 4);
    EXPECT_DOUBLE_EQ(RuntimeATan(kInf), M_PI / 2);
    // == accepts either zero, so this pins the value but not its sign.
    EXPECT_EQ(RuntimeCeil(-0.5), -0.0);
    EXPECT_EQ(RuntimeFloor(-0.5), -1.0);
    EXPECT_DOUBLE_EQ(RuntimeCos(0) + RuntimeSin(0), 1.0);
}

TEST(MathFunctions, MaxAndMinOverTheParameterArray)
{
    // The NaN rows fit a running result m that starts as b and is replaced only by a value that
    // compares greater, or less for Min. With a NaN and b 2, the comparison is false and 2 stays;
    // with b NaN, neither 2 nor the element 1 can replace it.
    struct Case {
        double a, b;
        std::vector<double> more;
        bool nilArray;
        double max, min;
        char const* why;
    };
    Case const cases[] = {
        { 1, 2, {}, true, 2, 1, "two values, no array" },
        { 1, 2, {}, false, 2, 1, "empty parameter array" },
        { 1, 2, { 5, 3 }, false, 5, 1, "an element wins" },
        { 4, 2, { -7, 3 }, false, 4, -7, "first value wins Max, element wins Min" },
        { kNaN, 2, {}, true, 2, 2, "NaN in a: the result is b" },
        { 2, kNaN, { 1 }, false, kNaN, kNaN, "NaN in b: m is NaN, and no element beats it" },
        { 1, 2, { kNaN, 0 }, false, 2, 0, "a NaN element is passed over" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.why);
        ArrayObject* more = c.nilArray ? nullptr : ArrayOfValues(kArrayDouble, c.more);
        double const max = RuntimeMax(c.a, c.b, more);
        double const min = RuntimeMin(c.a, c.b, more);
        // Comparing bits lets the NaN rows match, and it also demands that the NaN passed as b
        // comes back unchanged.
        EXPECT_EQ(bits_of(max), bits_of(c.max)) << max;
        EXPECT_EQ(bits_of(min), bits_of(c.min)) << min;
        // Rows with nilArray reach this call too, so it has to accept null.
        RuntimeUnlockArray(more);
    }
}

} // namespace
