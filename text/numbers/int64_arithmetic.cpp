// text/numbers/int64_arithmetic.cpp
//
// 64-bit and Currency multiply, divide and remainder. The Currency forms keep
// an unsigned 128-bit magnitude in two 64-bit halves (the 32-bit target has
// no 128-bit type) and apply the sign at the end.
#include "text/numbers/int64_arithmetic.h"

#include "runtime/exceptions/exception_classes.h"
#include "runtime/exceptions/exception_raise.h"
#include "runtime/strings/string_record.h"


namespace {

constexpr int64_t kCurrencyScale = 10000;

struct UInt128 {
    uint64_t high;
    uint64_t low;
};

uint64_t magnitude(int64_t value)
{
    return value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
}

UInt128 multiply_wide(uint64_t a, uint64_t b)
{
    uint64_t const a0 = a & 0xFFFFFFFFu, a1 = a >> 32;
    uint64_t const b0 = b & 0xFFFFFFFFu, b1 = b >> 32;
    uint64_t const p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
    uint64_t const middle = (p00 >> 32) + (p01 & 0xFFFFFFFFu) + (p10 & 0xFFFFFFFFu);
    UInt128 result;
    result.low = (middle << 32) | (p00 & 0xFFFFFFFFu);
    result.high = p11 + (p01 >> 32) + (p10 >> 32) + (middle >> 32);
    return result;
}

// Shift-and-subtract division of a 128-bit magnitude by a non-zero 64-bit
// one; the quotient's low 64 bits (the caller wraps there anyway).
uint64_t divide_wide(UInt128 dividend, uint64_t divisor)
{
    if (dividend.high == 0)
        return dividend.low / divisor;
    if (divisor <= 0xFFFFFFFFu) {
        // Four 32-bit digits, each divided with the remainder carried down:
        // every step's dividend stays below divisor x 2^32.
        uint32_t const digits[4] = { uint32_t(dividend.high >> 32), uint32_t(dividend.high),
                                     uint32_t(dividend.low >> 32), uint32_t(dividend.low) };
        uint64_t carried = 0;
        uint64_t quotient = 0;
        for (uint32_t digit : digits) {
            uint64_t const part = (carried << 32) | digit;
            quotient = (quotient << 32) | (part / divisor);
            carried = part % divisor;
        }
        return quotient;
    }
    uint64_t remainder = 0;
    uint64_t quotient = 0;
    for (int bit = 127; bit >= 0; --bit) {
        uint64_t const next =
            bit >= 64 ? (dividend.high >> (bit - 64)) & 1 : (dividend.low >> bit) & 1;
        bool const carry = (remainder >> 63) != 0;
        remainder = (remainder << 1) | next;
        quotient <<= 1;
        if (carry || remainder >= divisor) {
            remainder -= divisor;
            quotient |= 1;
        }
    }
    return quotient;
}

int64_t apply_sign(uint64_t value, bool negative)
{
    return static_cast<int64_t>(negative ? 0 - value : value);
}

} // namespace

void RaiseDivisionByZero()
{
    static char const kMessage[] = "Division by zero";
    TALVstring message;
    message.SetBytes(kMessage, sizeof kMessage - 1);
    RuntimeRaiseExceptionWithMessage(RuntimeExceptionDefinition(), message.record(), 0);
}

extern "C" {

int64_t RuntimeMulSInt64(int64_t a, int64_t b)
{
    return static_cast<int64_t>(static_cast<uint64_t>(a) * static_cast<uint64_t>(b));
}

uint64_t RuntimeMulUInt64(uint64_t a, uint64_t b) { return a * b; }

int64_t RuntimeDivSInt64(int64_t a, int64_t b)
{
    if (b == 0) {
        RaiseDivisionByZero();
        return 0;
    }
    if (b == -1)
        return static_cast<int64_t>(0 - static_cast<uint64_t>(a));
    return a / b;
}

uint64_t RuntimeDivUInt64(uint64_t a, uint64_t b)
{
    if (b == 0) {
        RaiseDivisionByZero();
        return 0;
    }
    return a / b;
}

int64_t RuntimeModSInt64(int64_t a, int64_t b)
{
    if (b == 0) {
        RaiseDivisionByZero();
        return 0;
    }
    if (b == -1)
        return 0;
    return a % b;
}

uint64_t RuntimeModUInt64(uint64_t a, uint64_t b)
{
    if (b == 0) {
        RaiseDivisionByZero();
        return 0;
    }
    return a % b;
}

int64_t RuntimeMulCurrency(int64_t a, int64_t b)
{
    UInt128 const product = multiply_wide(magnitude(a), magnitude(b));
    return apply_sign(divide_wide(product, kCurrencyScale), (a < 0) != (b < 0));
}

int64_t RuntimeDivCurrency(int64_t a, int64_t b)
{
    if (b == 0) {
        RaiseDivisionByZero();
        return 0;
    }
    UInt128 const scaled = multiply_wide(magnitude(a), kCurrencyScale);
    return apply_sign(divide_wide(scaled, magnitude(b)), (a < 0) != (b < 0));
}

} // extern "C"
