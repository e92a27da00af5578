// Tests of the 64-bit and Currency arithmetic and the numeric conversions.
#include "tests/support/raise_capture.h"
#include "text/numbers/int64_arithmetic.h"
#include "text/numbers/numeric_conversions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

// Checks 64-bit divide, modulo and multiply, Currency multiply and divide, and the numeric
// conversions, where a Currency value is an int64_t counting ten-thousandths. Fixed tables come
// first, with the expected numbers for truncation, wrapping and saturation written out. Two sweeps
// then pair the operands of division_edges with themselves: the integer one compares with the
// compiler's operators, the Currency one with long_product and long_quotient, which work on
// magnitudes before signed_result puts the sign back.
constexpr int64_t kMin64 = std::numeric_limits<int64_t>::min();
constexpr int64_t kMax64 = std::numeric_limits<int64_t>::max();

struct SignedCase {
    int64_t a, b, quotient, remainder;
};

TEST(Int64Arithmetic, SignedDivideAndModuloTruncateTowardZero)
{
    // Each row keeps a == quotient * b + remainder in wrapping 64-bit arithmetic, and a nonzero
    // remainder takes the dividend's sign: -7 is -3 * 2 - 1, while 7 is -3 * -2 + 1.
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
    // All 64 bits set tells the unsigned functions from the signed ones: read as -1, the operand
    // would give 0 here and -1 for the modulo.
    EXPECT_EQ(RuntimeDivUInt64(~uint64_t{0}, 3), 6148914691236517205u);
    EXPECT_EQ(RuntimeModUInt64(~uint64_t{0}, 10), 5u);
}

TEST(Int64Arithmetic, MultiplyWrapsModulo2To64)
{
    EXPECT_EQ(RuntimeMulSInt64(kMax64, 2), -2);
    EXPECT_EQ(RuntimeMulSInt64(kMin64, -1), kMin64);
    EXPECT_EQ(RuntimeMulSInt64(-3000000000, 3000000000), -9000000000000000000);
    // (2^32 + 1)^2 is 2^64 + 2^33 + 1, and dropping the 2^64 leaves 0x200000001.
    EXPECT_EQ(RuntimeMulUInt64(0x100000001u, 0x100000001u), 0x200000001u);
}

TEST(Int64Arithmetic, ZeroDivisorRaisesAndGivesZero)
{
    RaiseRecorder raises;
    RaisedException const expected { "RuntimeException", "Division by zero", 0 };
    // The raise does not unwind: the call still returns 0, and the exception is checked right
    // behind its own call, so a missing raise points at the right function.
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
    // The raw product carries the scale twice, so it is divided by 10,000 once: 15000 * 25000 =
    // 375,000,000 becomes 37500, which is 3.75.
    EXPECT_EQ(RuntimeMulCurrency(15000, 25000), 37500);
    EXPECT_EQ(RuntimeMulCurrency(-15000, 25000), -37500);
    EXPECT_EQ(RuntimeMulCurrency(1, 1), 0);       // 0.0001 x 0.0001 truncates
    // -9999 / 10000 truncates to 0, where rounding down would give -1.
    EXPECT_EQ(RuntimeMulCurrency(-1, 9999), 0);
    // The dividend is scaled before the divide: 10000 * 10000 / 30000 = 3333. Dividing first would
    // give 0.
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
        // For example 2^63 * 10,000 / (2^33 + 1) is 1250 short of 2^30 * 10,000, so the third
        // quotient is 10737418238750, positive because both operands are negative.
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
    // Scaling comes before truncation: 1.23456 * 10,000 is about 12345.6 and the fraction is
    // dropped.
    EXPECT_EQ(RuntimeCvtReal64ToCurrency(1.23456), 12345);
    EXPECT_EQ(RuntimeCvtReal64ToCurrency(-1.23456), -12345);
    EXPECT_EQ(RuntimeCvtReal64ToCurrency(0.00009), 0);
    EXPECT_EQ(RuntimeCvtReal32ToCurrency(1.5f), 15000);
    EXPECT_EQ(RuntimeCvtCurrencyToSInt32(25000), 2);
    EXPECT_EQ(RuntimeCvtCurrencyToSInt32(-25000), -2);
    // The whole part is -1, whose low 32 bits are all ones.
    EXPECT_EQ(RuntimeCvtCurrencyToUInt32(-10000), 0xFFFFFFFFu);
    EXPECT_EQ(RuntimeCvtCurrencyToSInt64(-99999), -9);
    EXPECT_EQ(RuntimeCvtCurrencyToReal64(12345), 1.2345);
    // Doubles from 2^63 up to 2^64 lie 2048 apart, so this is the first one past the signed range
    // and converts exactly both ways.
    uint64_t const big = (uint64_t { 1 } << 63) + 2048;
    EXPECT_EQ(RuntimeCvtReal64ToUInt64(9223372036854777856.0), big);
    EXPECT_EQ(RuntimeCvtUInt64ToReal64(big), 9223372036854777856.0);
    // This is 2^64 - 2048, the largest double below 2^64.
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
    // The signed conversions clamp to the nearest limit, unlike the conversion to UInt32, which
    // keeps the low 32 bits of 2^32 + 1.
    EXPECT_EQ(RuntimeCvtReal64ToSInt32(1e10), std::numeric_limits<int32_t>::max());
    EXPECT_EQ(RuntimeCvtReal64ToSInt32(-1e10), std::numeric_limits<int32_t>::min());
    EXPECT_EQ(RuntimeCvtReal64ToSInt64(1e300), kMax64);
    EXPECT_EQ(RuntimeCvtReal64ToCurrency(-1e300), kMin64);
    // Far out of range the unsigned result stops at the signed maximum, 2^63 - 1, not at 2^64 - 1.
    EXPECT_EQ(RuntimeCvtReal64ToUInt64(1e300), static_cast<uint64_t>(kMax64));
}

// Division by 32-bit steps against the compiler's own 64-bit operators, at
// the edges of each way: a divisor of one word with the dividend's top word
// below it or not, a divisor of two words whose top word needs no shift
// (2^63 and above) or a shift of 1 to 31, quotients that need the
// estimate corrected, and dividends on either side of the divisor.
std::vector<uint64_t> division_edges()
{
    // The callers use the list for both operands. Zero belongs here as a dividend and a factor, so
    // a caller must skip it as a divisor. Duplicates only repeat a check.
    std::vector<uint64_t> values = { 0, 1, 2, 3, 7, 10000, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFE, 0xFFFFFFFF,
                                     0x100000000, 0x100000001, 0x1FFFFFFFF, 0x200000000, 0xFFFFFFFF00000000,
                                     0x8000000000000000, 0x8000000000000001, 0x7FFFFFFFFFFFFFFF,
                                     0xFFFFFFFFFFFFFFFF, 0xFFFFFFFFFFFFFFFE, 0x4000000080000000,
                                     0x800000007FFFFFFF, 0x80000000FFFFFFFF, 0x7FFFFFFF00000000,
                                     0x0000000180000000, 0x00000001FFFFFFFF };
    // Currency quotients (the dividend times 10,000) whose estimate from the
    // divisor's top word is taken without a divide, as the dividend's top
    // word equals it (the second pair with the rest wrapping past 32 bits),
    // and one whose estimate is corrected twice.
    for (uint64_t value : { uint64_t { 1844674407800451 }, uint64_t { 4294967297 }, uint64_t { 4074945989600331851 },
                            uint64_t { 12926053101 }, uint64_t { 2758810200044437299 }, uint64_t { 3366841427942 } })
        values.push_back(value);
    // The bits are 1, 10, 19, 28, 37, 46 and 55, so the powers and their neighbours fall in both
    // 32-bit words.
    for (int bit = 1; bit < 64; bit += 9) {
        values.push_back(uint64_t { 1 } << bit);
        values.push_back((uint64_t { 1 } << bit) - 1);
        values.push_back((uint64_t { 1 } << bit) + 1);
    }
    // Pseudo-random operands of every width (xorshift, fixed seed).
    uint64_t state = 0x9E3779B97F4A7C15u;
    // Each xorshift step can be undone, so a nonzero state never becomes zero, and the fixed seed
    // brings a failing pair back on the next run.
    for (int i = 0; i < 40; ++i) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        // The state also picks its own shift, 0 to 63, which stays below the 64 bits where a shift
        // would be undefined.
        values.push_back(state >> (state % 64));
    }
    return values;
}

TEST(Int64Arithmetic, DivisionAgreesWithTheCompilersOperators)
{
    std::vector<uint64_t> const values = division_edges();
    for (uint64_t a : values) {
        for (uint64_t b : values) {
            if (b == 0)
                continue;
            ASSERT_EQ(RuntimeDivUInt64(a, b), a / b) << a << " / " << b;
            ASSERT_EQ(RuntimeModUInt64(a, b), a % b) << a << " mod " << b;
            for (int signs = 0; signs < 4; ++signs) {
                // The two bits of signs choose which operand is negated. Negating while still
                // unsigned is defined for every value; 2^63 simply maps to itself.
                int64_t const x = signs & 1 ? int64_t(0 - a) : int64_t(a);
                int64_t const y = signs & 2 ? int64_t(0 - b) : int64_t(b);
                // kMin64 / -1 overflows, which is undefined for the compiler's operators, so the
                // conditional keeps them from being evaluated and supplies the wrapped answer.
                bool const wraps = x == kMin64 && y == -1;
                ASSERT_EQ(RuntimeDivSInt64(x, y), wraps ? kMin64 : x / y) << x << " / " << y;
                ASSERT_EQ(RuntimeModSInt64(x, y), wraps ? 0 : x % y) << x << " mod " << y;
            }
        }
    }
}

// Exact Currency results worked out the long way: the 128-bit product of
// the magnitudes from 16-bit digits, then one bit at a time.
struct Wide128 {
    uint64_t high, low;
};

// Schoolbook multiplication in base 65536 with digits[0] the lowest. It shares no wide arithmetic
// with the code under test, so both are unlikely to be wrong in the same way.
Wide128 long_product(uint64_t a, uint64_t b)
{
    uint32_t digits[8] = {};
    for (int i = 0; i < 4; ++i) {
        uint32_t carry = 0;
        for (int j = 0; j < 4; ++j) {
            uint32_t const part = uint32_t((a >> (16 * i)) & 0xFFFF) * uint32_t((b >> (16 * j)) & 0xFFFF);
            // Digit, partial product and carry add up to at most 0xFFFF + 0xFFFE0001 + 0xFFFF =
            // 0xFFFFFFFF, so the next carry always fits 16 bits.
            uint64_t const sum = uint64_t(digits[i + j]) + (part & 0xFFFF) + carry;
            digits[i + j] = uint32_t(sum & 0xFFFF);
            carry = uint32_t(sum >> 16) + (part >> 16);
        }
        // Earlier rows reached no further than digit i + 3, so digit i + 4 is still zero and takes
        // the whole carry in one step.
        for (int k = i + 4; carry && k < 8; ++k) {
            uint32_t const sum = digits[k] + carry;
            digits[k] = sum & 0xFFFF;
            carry = sum >> 16;
        }
    }
    Wide128 result { 0, 0 };
    for (int k = 7; k >= 0; --k) {
        // The top 16 bits of low must move into high before low is shifted, or they would be lost.
        result.high = result.high << 16 | result.low >> 48;
        result.low = result.low << 16 | digits[k];
    }
    return result;
}

// Binary long division from the top bit down. The remainder stays below the divisor after each
// step, so one subtraction is enough. Quotient bits above 64 shift out, which leaves the result
// mod 2^64 as Currency expects. The divisor must not be zero.
uint64_t long_quotient(Wide128 dividend, uint64_t divisor)
{
    uint64_t remainder = 0, quotient = 0;
    for (int bit = 127; bit >= 0; --bit) {
        uint64_t const next = bit >= 64 ? (dividend.high >> (bit - 64)) & 1 : (dividend.low >> bit) & 1;
        // With a divisor above 2^63 the shift can push out the remainder's top bit. For divisor
        // 2^63 + 1 and remainder 2^63 the doubled value is 2^64, held as 0; the carry forces the
        // subtraction, which wraps to the right 2^63 - 1.
        bool const carry = remainder >> 63;
        remainder = remainder << 1 | next;
        quotient <<= 1;
        if (carry || remainder >= divisor) {
            remainder -= divisor;
            quotient |= 1;
        }
    }
    return quotient;
}

// Negating as unsigned gives 2^63 for the smallest value, which has no positive int64_t.
uint64_t magnitude_of(int64_t value) { return value < 0 ? 0 - uint64_t(value) : uint64_t(value); }

int64_t signed_result(uint64_t value, bool negative) { return int64_t(negative ? 0 - value : value); }

TEST(CurrencyArithmetic, AgreesWithLongArithmetic)
{
    std::vector<uint64_t> const values = division_edges();
    for (uint64_t ua : values) {
        for (uint64_t ub : values) {
            // Edges from 2^63 up become negative here, so the list covers both signs without a
            // loop over them.
            int64_t const a = int64_t(ua), b = int64_t(ub);
            bool const negative = (a < 0) != (b < 0);
            uint64_t const product = long_quotient(long_product(magnitude_of(a), magnitude_of(b)), 10000);
            ASSERT_EQ(RuntimeMulCurrency(a, b), signed_result(product, negative)) << a << " x " << b;
            // The product is checked before this skip, so multiplying by zero is covered too.
            if (b == 0)
                continue;
            uint64_t const quotient = long_quotient(long_product(magnitude_of(a), 10000), magnitude_of(b));
            ASSERT_EQ(RuntimeDivCurrency(a, b), signed_result(quotient, negative)) << a << " / " << b;
        }
    }
}

} // namespace
