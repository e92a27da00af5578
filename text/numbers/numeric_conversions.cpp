// text/numbers/numeric_conversions.cpp
//
// Numeric conversions between integers, floating point and Currency.
#include "text/numbers/numeric_conversions.h"

#include <cmath>
#include <limits>

namespace {

constexpr int64_t kCurrencyScale = 10000;
// Both powers of two are exact as doubles. 2^63 - 1 is not and would round up to 2^63, so the
// range tests compare against these limits with >=.
constexpr double kTwoTo63 = 9223372036854775808.0;
constexpr double kTwoTo64 = 18446744073709551616.0;

int32_t truncate_to_sint32(double value)
{
    // NaN has to be caught first: it fails both range comparisons and would reach the cast, which
    // is undefined for it.
    if (std::isnan(value))
        return 0;
    if (value <= -2147483648.0)
        return std::numeric_limits<int32_t>::min();
    // Int32 limits are exact in a double, so clamping here agrees with truncation: 2147483647.5
    // gives 2147483647 either way.
    if (value >= 2147483647.0)
        return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(value);
}

uint64_t truncate_to_uint64(double value)
{
    // 2^63 and above come round through the negative half, so the whole
    // unsigned range converts.
    if (value >= kTwoTo63 && value < kTwoTo64)
        value -= kTwoTo64;
    // After the subtraction the signed result carries the same bit pattern modulo 2^64. 2^63 +
    // 2048 becomes -2^63 + 2048, which reads back as 0x8000000000000800. Doubles in this range are
    // multiples of 2048, so subtracting loses nothing.
    return static_cast<uint64_t>(TruncateToSInt64(value));
}

} // namespace

int64_t TruncateToSInt64(double value)
{
    if (std::isnan(value))
        return 0;
    if (value <= -kTwoTo63)
        return std::numeric_limits<int64_t>::min();
    if (value >= kTwoTo63)
        return std::numeric_limits<int64_t>::max();
    return static_cast<int64_t>(value);
}

extern "C" {

double RuntimeCvtSInt32ToReal64(int32_t value) { return value; }

double RuntimeCvtUInt32ToReal64(uint32_t value) { return value; }

double RuntimeCvtSInt64ToReal64(int64_t value) { return static_cast<double>(value); }

double RuntimeCvtUInt64ToReal64(uint64_t value) { return static_cast<double>(value); }

// Widening comes before the multiplication, since 2147483647 x 10000 needs more than 32 bits.
int64_t RuntimeCvtSInt32ToCurrency(int32_t value) { return int64_t{value} * kCurrencyScale; }

int64_t RuntimeCvtUInt32ToCurrency(uint32_t value) { return int64_t{value} * kCurrencyScale; }

int64_t RuntimeCvtSInt64ToCurrency(int64_t value)
{
    // Multiplying as unsigned makes an overflow wrap modulo 2^64; the signed product would be
    // undefined. Negative values still come out right: -1 gives -10000.
    return static_cast<int64_t>(static_cast<uint64_t>(value) * kCurrencyScale);
}

int64_t RuntimeCvtUInt64ToCurrency(uint64_t value)
{
    return static_cast<int64_t>(value * kCurrencyScale);
}

int32_t RuntimeCvtReal32ToSInt32(float value) { return truncate_to_sint32(value); }

int32_t RuntimeCvtReal64ToSInt32(double value) { return truncate_to_sint32(value); }

uint32_t RuntimeCvtReal32ToUInt32(float value)
{
    // Going through 64 bits keeps values from 2^31 up, such as 3000000000, which a signed 32-bit
    // step would clamp.
    return static_cast<uint32_t>(TruncateToSInt64(value));
}

uint32_t RuntimeCvtReal64ToUInt32(double value)
{
    return static_cast<uint32_t>(TruncateToSInt64(value));
}

int64_t RuntimeCvtReal32ToSInt64(float value) { return TruncateToSInt64(value); }

int64_t RuntimeCvtReal64ToSInt64(double value) { return TruncateToSInt64(value); }

uint64_t RuntimeCvtReal32ToUInt64(float value) { return truncate_to_uint64(value); }

uint64_t RuntimeCvtReal64ToUInt64(double value) { return truncate_to_uint64(value); }

int64_t RuntimeCvtReal32ToCurrency(float value)
{
    // Scaling is done in double, so the product is not rounded to a Single's 24 bits before
    // truncation.
    return TruncateToSInt64(static_cast<double>(value) * 10000.0);
}

int64_t RuntimeCvtReal64ToCurrency(double value) { return TruncateToSInt64(value * 10000.0); }

int32_t RuntimeCvtCurrencyToSInt32(int64_t count)
{
    // Integer division drops the fraction toward zero: -15000 (-1.5) gives -1.
    return static_cast<int32_t>(count / kCurrencyScale);
}

uint32_t RuntimeCvtCurrencyToUInt32(int64_t count)
{
    return static_cast<uint32_t>(count / kCurrencyScale);
}

int64_t RuntimeCvtCurrencyToSInt64(int64_t count) { return count / kCurrencyScale; }

uint64_t RuntimeCvtCurrencyToUInt64(int64_t count)
{
    return static_cast<uint64_t>(count / kCurrencyScale);
}

// Counts beyond 2^53 may be rounded on becoming a double, before the division.
double RuntimeCvtCurrencyToReal64(int64_t count) { return static_cast<double>(count) / 10000.0; }

} // extern "C"
