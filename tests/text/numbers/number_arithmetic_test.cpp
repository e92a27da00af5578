// Tests of the 64-bit and Currency arithmetic and the numeric conversions.
#include "tests/support/raise_capture.h"
#include "text/numbers/int64_arithmetic.h"
#include "text/numbers/numeric_conversions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

constexpr int64_t kMin64 = std::numeric_limits<int64_t>::min();
constexpr int64_t kMax64 = std::numeric_limits<int64_t>::max();

struct SignedCase {
    int64_t a, b, quotient, remainder;
};

TEST(Int64Arithmetic, SignedDivideAndModuloTruncateTowardZero)
{
    SignedCase const cases[] = {
        { -7, 2, -3, -1 },
        { 7, -2, -3, 1 },
        { -7, -2, 3, -1 },
        { kMax64, 10, 922337203685477580, 7 },
        { kMin64, 10, -922337203685477580, -8 },
        { kMin64, -1, kMin64, 0 },   // wraps instead of trapping
        { 5, -1, -5, 0 },
    };
    for (auto const& c : cases) {
        EXPECT_EQ(RuntimeDivSInt64(c.a, c.b), c.quotient) << c.a << " / " << c.b;
        EXPECT_EQ(RuntimeModSInt64(c.a, c.b), c.remainder) << c.a << " mod " << c.b;
    }
    EXPECT_EQ(RuntimeDivUInt64(~uint64_t{0}, 3), 6148914691236517205u);
    EXPECT_EQ(RuntimeModUInt64(~uint64_t{0}, 10), 5u);
}

TEST(Int64Arithmetic, MultiplyWrapsModulo2To64)
{
    EXPECT_EQ(RuntimeMulSInt64(kMax64, 2), -2);
    EXPECT_EQ(RuntimeMulSInt64(kMin64, -1), kMin64);
    EXPECT_EQ(RuntimeMulSInt64(-3000000000, 3000000000), -9000000000000000000);
    EXPECT_EQ(RuntimeMulUInt64(0x100000001u, 0x100000001u), 0x200000001u);
}

TEST(Int64Arithmetic, ZeroDivisorRaisesAndGivesZero)
{
    RaiseRecorder raises;
    RaisedException const expected { "RuntimeException", "Division by zero", 0 };
    EXPECT_EQ(RuntimeDivSInt64(1, 0), 0);
    EXPECT_TRUE(raises.takeOnly(expected));
    EXPECT_EQ(RuntimeModSInt64(1, 0), 0);
    EXPECT_TRUE(raises.takeOnly(expected));
    EXPECT_EQ(RuntimeDivUInt64(1, 0), 0u);
    EXPECT_TRUE(raises.takeOnly(expected));
    EXPECT_EQ(RuntimeModUInt64(1, 0), 0u);
    EXPECT_TRUE(raises.takeOnly(expected));
    EXPECT_EQ(RuntimeDivCurrency(10000, 0), 0);
    EXPECT_TRUE(raises.takeOnly(expected));
}

TEST(CurrencyArithmetic, ProductsAndQuotientsKeepFourPlaces)
{
    EXPECT_EQ(RuntimeMulCurrency(15000, 25000), 37500);
    EXPECT_EQ(RuntimeMulCurrency(-15000, 25000), -37500);
    EXPECT_EQ(RuntimeMulCurrency(1, 1), 0);       // 0.0001 x 0.0001 truncates
    EXPECT_EQ(RuntimeMulCurrency(-1, 9999), 0);
    EXPECT_EQ(RuntimeDivCurrency(10000, 30000), 3333);
    EXPECT_EQ(RuntimeDivCurrency(-10000, 30000), -3333);
    EXPECT_EQ(RuntimeDivCurrency(75000, 25000), 30000);
    EXPECT_EQ(RuntimeDivCurrency(kMin64, kMin64), 10000);
}

TEST(CurrencyArithmetic, IntermediateDoesNotWrap)
{
    // 1,000,000 x 1,000,000 = 10^12: the intermediate 10^20 needs 67 bits.
    int64_t const million = 1000000LL * 10000;
    EXPECT_EQ(RuntimeMulCurrency(million, million), 1000000000000LL * 10000);
    // 10^14 / 0.5: the scaled dividend 10^22 needs 74 bits.
    EXPECT_EQ(RuntimeDivCurrency(100000000000000LL * 10000, 5000), 200000000000000LL * 10000);
    // Only the final result wraps: 2^62 x 4 = 2^64 wraps to 0.
    EXPECT_EQ(RuntimeMulCurrency(int64_t{1} << 62, 40000), 0);
}

TEST(CurrencyArithmetic, WideQuotientsAgreeWithExactArithmetic)
{
    // Exact products and quotients truncated toward zero, reduced mod 2^64:
    // divisors below and above 2^32, dividends above 2^64.
    struct Case {
        int64_t a, b, result;
    } const products[] = {
        { kMax64, kMax64, -3868282232256892974 },
        { kMin64, 3, -2767011611056432 },
        { 123456789012345678, 987654321, -34720239160495939 },
        { kMin64, kMin64, -3866437557849522019 },
    }, quotients[] = {
        { kMax64, 7, 5270498306774156176 },
        { kMax64, 1099511627779, 83886079999 },
        { kMin64, -8589934593, 10737418238750 },
        { int64_t { 1 } << 62, 4294967295, 10737418242500 },
    };
    for (auto const& c : products)
        EXPECT_EQ(RuntimeMulCurrency(c.a, c.b), c.result) << c.a << " x " << c.b;
    for (auto const& c : quotients)
        EXPECT_EQ(RuntimeDivCurrency(c.a, c.b), c.result) << c.a << " / " << c.b;
}

TEST(NumericConversions, TheEdgeCases)
{
    EXPECT_EQ(RuntimeCvtReal64ToCurrency(1.23456), 12345);
    EXPECT_EQ(RuntimeCvtReal64ToCurrency(-1.23456), -12345);
    EXPECT_EQ(RuntimeCvtReal64ToCurrency(0.00009), 0);
    EXPECT_EQ(RuntimeCvtReal32ToCurrency(1.5f), 15000);
    EXPECT_EQ(RuntimeCvtCurrencyToSInt32(25000), 2);
    EXPECT_EQ(RuntimeCvtCurrencyToSInt32(-25000), -2);
    EXPECT_EQ(RuntimeCvtCurrencyToUInt32(-10000), 0xFFFFFFFFu);
    EXPECT_EQ(RuntimeCvtCurrencyToSInt64(-99999), -9);
    EXPECT_EQ(RuntimeCvtCurrencyToReal64(12345), 1.2345);
    uint64_t const big = (uint64_t { 1 } << 63) + 2048;
    EXPECT_EQ(RuntimeCvtReal64ToUInt64(9223372036854777856.0), big);
    EXPECT_EQ(RuntimeCvtUInt64ToReal64(big), 9223372036854777856.0);
    EXPECT_EQ(RuntimeCvtReal64ToUInt64(18446744073709549568.0), 18446744073709549568u);
    EXPECT_EQ(RuntimeCvtUInt32ToReal64(0xFFFFFFFFu), 4294967295.0);
    EXPECT_EQ(RuntimeCvtSInt64ToReal64(kMin64), -9223372036854775808.0);
    EXPECT_EQ(RuntimeCvtSInt32ToCurrency(-2), -20000);
    EXPECT_EQ(RuntimeCvtUInt32ToCurrency(0xFFFFFFFFu), 42949672950000);
    EXPECT_EQ(RuntimeCvtSInt64ToCurrency(kMin64), 0);   // low 64 bits of the product
    EXPECT_EQ(RuntimeCvtReal64ToSInt32(-2.9), -2);
    EXPECT_EQ(RuntimeCvtReal32ToSInt32(2.9f), 2);
    EXPECT_EQ(RuntimeCvtReal64ToUInt32(4294967297.5), 1u);   // low 32 bits
    EXPECT_EQ(RuntimeCvtReal64ToUInt32(-1.0), 0xFFFFFFFFu);
    EXPECT_EQ(RuntimeCvtReal32ToUInt64(-1.0f), ~uint64_t{0});
}

TEST(NumericConversions, NaNAndOutOfRangeAreDefined)
{
    double const nan = std::nan("");
    EXPECT_EQ(RuntimeCvtReal64ToSInt32(nan), 0);
    EXPECT_EQ(RuntimeCvtReal64ToSInt64(nan), 0);
    EXPECT_EQ(RuntimeCvtReal64ToSInt32(1e10), std::numeric_limits<int32_t>::max());
    EXPECT_EQ(RuntimeCvtReal64ToSInt32(-1e10), std::numeric_limits<int32_t>::min());
    EXPECT_EQ(RuntimeCvtReal64ToSInt64(1e300), kMax64);
    EXPECT_EQ(RuntimeCvtReal64ToCurrency(-1e300), kMin64);
    EXPECT_EQ(RuntimeCvtReal64ToUInt64(1e300), static_cast<uint64_t>(kMax64));
}

} // namespace
