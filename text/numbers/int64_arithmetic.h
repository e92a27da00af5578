// text/numbers/int64_arithmetic.h
//
// The 64-bit and Currency arithmetic that compiled code calls because a
// 32-bit processor has no single instruction for it. Everything wraps modulo
// 2^64. The minimum divided by -1 wraps to the minimum (remainder 0) instead
// of trapping; a zero divisor raises RuntimeException "Division by zero" and
// gives 0. Currency products and quotients are worked out on 128 bits and
// wrapped only at the end, so 1,000,000 x 1,000,000 comes out exact.
#pragma once

#include <cstdint>

extern "C" {
int64_t RuntimeMulSInt64(int64_t a, int64_t b);
uint64_t RuntimeMulUInt64(uint64_t a, uint64_t b);
int64_t RuntimeDivSInt64(int64_t a, int64_t b);
uint64_t RuntimeDivUInt64(uint64_t a, uint64_t b);
int64_t RuntimeModSInt64(int64_t a, int64_t b);
uint64_t RuntimeModUInt64(uint64_t a, uint64_t b);
int64_t RuntimeMulCurrency(int64_t a, int64_t b);
int64_t RuntimeDivCurrency(int64_t a, int64_t b);
}

// Raises RuntimeException with the message "Division by zero".
void RaiseDivisionByZero();
