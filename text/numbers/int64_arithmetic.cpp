// text/numbers/int64_arithmetic.cpp
//
// 64-bit and Currency multiply, divide and remainder. Division works in
// 32-bit words with the processor's 64-by-32 divide, whose quotient must fit
// in 32 bits: a divisor of one word takes one or two such steps, a longer one
// is shifted until its top bit is set and each quotient word is estimated
// from its top word and corrected against the whole divisor (long division
// with 32-bit digits). The Currency forms keep an unsigned 128-bit
// magnitude in two 64-bit halves (the 32-bit target has no 128-bit type) and
// apply the sign at the end.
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

struct Division {
    uint64_t quotient;
    uint64_t remainder;
};

uint64_t magnitude(int64_t value)
{
    return value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
}

uint64_t wide_product(uint32_t a, uint32_t b) { return uint64_t(a) * b; }

UInt128 multiply_wide(uint64_t a, uint64_t b)
{
    uint32_t const a0 = uint32_t(a), a1 = uint32_t(a >> 32);
    uint32_t const b0 = uint32_t(b), b1 = uint32_t(b >> 32);
    uint64_t const p00 = wide_product(a0, b0), p01 = wide_product(a0, b1);
    uint64_t const p10 = wide_product(a1, b0), p11 = wide_product(a1, b1);
    uint64_t const middle = (p00 >> 32) + (p01 & 0xFFFFFFFFu) + (p10 & 0xFFFFFFFFu);
    UInt128 result;
    result.low = (middle << 32) | (p00 & 0xFFFFFFFFu);
    result.high = p11 + (p01 >> 32) + (p10 >> 32) + (middle >> 32);
    return result;
}

// (high:low) / divisor in one divide instruction; the caller makes sure that
// high < divisor, so that the quotient fits in 32 bits.
uint32_t divide_step(uint32_t high, uint32_t low, uint32_t divisor, uint32_t& remainder)
{
    uint32_t quotient;
    asm("divl %[divisor]" : "=a"(quotient), "=d"(remainder) : "a"(low), "d"(high), [divisor] "rm"(divisor));
    return quotient;
}

// (u2:u1:u0) / (d1:d0) for a divisor whose top bit is set, with (u2:u1)
// below the divisor, so that the quotient fits in 32 bits. The estimate from
// the divisor's top word is never too small and at most 2 too large: it is
// lowered while the remainder it leaves, (rest:u0) - quotient x d0, would be
// negative (never once rest reaches 2^32).
[[gnu::always_inline]] inline uint32_t divide_by_normalised(uint32_t u2, uint32_t u1, uint32_t u0, uint32_t d1,
                                                            uint32_t d0, uint64_t& remainder)
{
    uint32_t quotient = 0xFFFFFFFFu;
    uint32_t rest = u1 + d1;   // (u2:u1) - quotient x d1, its low 32 bits
    bool restFits = rest >= d1;   // for u2 = d1; below 2^32 after a divide
    if (u2 < d1) {
        quotient = divide_step(u2, u1, d1, rest);
        restFits = true;
    }
    uint64_t product = wide_product(quotient, d0);
    while (restFits && product > (uint64_t(rest) << 32 | u0)) {
        --quotient;
        product -= d0;
        rest += d1;
        restFits = rest >= d1;
    }
    remainder = (uint64_t(rest) << 32 | u0) - product;   // below the divisor, so exact modulo 2^64
    return quotient;
}

// numerator / divisor and the remainder, for a divisor that is not 0.
[[gnu::always_inline]] inline Division divide_unsigned(uint64_t numerator, uint64_t divisor)
{
    uint32_t const n1 = uint32_t(numerator >> 32), n0 = uint32_t(numerator);
    uint32_t const d1 = uint32_t(divisor >> 32), d0 = uint32_t(divisor);
    if (d1 == 0) {
        uint32_t remainder;
        if (n1 < d0) {
            uint32_t const quotient = divide_step(n1, n0, d0, remainder);
            return { quotient, remainder };
        }
        uint32_t const upper = divide_step(0, n1, d0, remainder);
        uint32_t const lower = divide_step(remainder, n0, d0, remainder);
        return { uint64_t(upper) << 32 | lower, remainder };
    }
    if (numerator < divisor)
        return { 0, numerator };
    int const shift = __builtin_clz(d1);
    if (shift == 0)   // the divisor is 2^63 or more: the quotient is 1
        return { 1, numerator - divisor };
    // Both shifted left until the divisor's top bit is set; the numerator's
    // top word, below 2^shift, lies under the divisor's.
    int const back = 32 - shift;
    uint64_t remainder;
    uint32_t const quotient = divide_by_normalised(n1 >> back, n1 << shift | n0 >> back, n0 << shift,
                                                   d1 << shift | d0 >> back, d0 << shift, remainder);
    return { quotient, remainder >> shift };
}

// A 128-bit magnitude below 2^127 (a product of two magnitudes of at most
// 2^63, or one times the scale) divided by a non-zero 64-bit one; the
// quotient's low 64 bits (the caller wraps there anyway).
uint64_t divide_wide(UInt128 dividend, uint64_t divisor)
{
    if (dividend.high == 0)
        return divide_unsigned(dividend.low, divisor).quotient;
    // Four 32-bit words, kept in variables rather than an array: an array
    // of them is copied with 16-byte stores, which would make the entry
    // points that inline this realign their frames.
    uint32_t const w3 = uint32_t(dividend.high >> 32), w2 = uint32_t(dividend.high);
    uint32_t const w1 = uint32_t(dividend.low >> 32), w0 = uint32_t(dividend.low);
    if (divisor <= 0xFFFFFFFFu) {
        // Each word divided with the remainder carried down: every step's
        // dividend stays below divisor x 2^32. The top two quotient words
        // lie past the 64 bits kept.
        uint32_t const d = uint32_t(divisor);
        uint32_t carried;
        divide_step(0, w3, d, carried);
        divide_step(carried, w2, d, carried);
        uint32_t const q1 = divide_step(carried, w1, d, carried);
        uint32_t const q0 = divide_step(carried, w0, d, carried);
        return uint64_t(q1) << 32 | q0;
    }
    // The divisor shifted until its top bit is set, the dividend with it
    // into five words, of which the top two, below 2^62, lie under the
    // divisor: a quotient word for each of the lower three.
    int const shift = __builtin_clzll(divisor);
    uint64_t const normalised = divisor << shift;
    uint32_t const d1 = uint32_t(normalised >> 32), d0 = uint32_t(normalised);
    uint32_t u4 = 0, u3 = w3, u2 = w2, u1 = w1, u0 = w0;
    if (shift > 0) {
        int const back = 32 - shift;
        u4 = w3 >> back;
        u3 = w3 << shift | w2 >> back;
        u2 = w2 << shift | w1 >> back;
        u1 = w1 << shift | w0 >> back;
        u0 = w0 << shift;
    }
    uint64_t remainder;
    divide_by_normalised(u4, u3, u2, d1, d0, remainder);
    uint32_t const q1 = divide_by_normalised(uint32_t(remainder >> 32), uint32_t(remainder), u1, d1, d0, remainder);
    uint32_t const q0 = divide_by_normalised(uint32_t(remainder >> 32), uint32_t(remainder), u0, d1, d0, remainder);
    return uint64_t(q1) << 32 | q0;
}

int64_t apply_sign(uint64_t value, bool negative)
{
    return static_cast<int64_t>(negative ? 0 - value : value);
}

// The zero result of a zero divisor, after the raise: kept out of the
// dividing functions, whose own path then needs no global offset table.
[[gnu::cold, gnu::noinline]] int64_t zero_after_raising()
{
    RaiseDivisionByZero();
    return 0;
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

// The minimum divided by -1 needs no case of its own: its magnitude 2^63
// divided by 1 and given the positive sign wraps to the minimum.
int64_t RuntimeDivSInt64(int64_t a, int64_t b)
{
    if (b == 0)
        return zero_after_raising();
    return apply_sign(divide_unsigned(magnitude(a), magnitude(b)).quotient, (a < 0) != (b < 0));
}

uint64_t RuntimeDivUInt64(uint64_t a, uint64_t b)
{
    if (b == 0)
        return zero_after_raising();
    return divide_unsigned(a, b).quotient;
}

int64_t RuntimeModSInt64(int64_t a, int64_t b)
{
    if (b == 0)
        return zero_after_raising();
    return apply_sign(divide_unsigned(magnitude(a), magnitude(b)).remainder, a < 0);
}

uint64_t RuntimeModUInt64(uint64_t a, uint64_t b)
{
    if (b == 0)
        return zero_after_raising();
    return divide_unsigned(a, b).remainder;
}

int64_t RuntimeMulCurrency(int64_t a, int64_t b)
{
    UInt128 const product = multiply_wide(magnitude(a), magnitude(b));
    return apply_sign(divide_wide(product, kCurrencyScale), (a < 0) != (b < 0));
}

int64_t RuntimeDivCurrency(int64_t a, int64_t b)
{
    if (b == 0)
        return zero_after_raising();
    UInt128 const scaled = multiply_wide(magnitude(a), kCurrencyScale);
    return apply_sign(divide_wide(scaled, magnitude(b)), (a < 0) != (b < 0));
}

} // extern "C"
