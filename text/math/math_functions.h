// text/math/math_functions.h
//
// The language's numeric global functions on Double: Abs, Sign, the
// trigonometric and exponential functions, Pow, Ceil, Floor, Round, Max and
// Min. Domain errors give the IEEE results (NaN, infinities) and report
// nothing; ACos and ASin give RuntimeNaN outside [-1, 1].
#pragma once

#include "runtime/talvex_abi.h"

#include <cstdint>

extern "C" {
// The quiet NaN with every fraction bit set: the single-precision bits
// 0x7FFFFFFF widened to a Double.
double RuntimeNaN();

double RuntimeAbs(double value);
// -1, 0 or 1; NaN and both zeros give 0.
int32_t RuntimeSign(double value);
double RuntimeACos(double value);
double RuntimeASin(double value);
double RuntimeATan(double value);
double RuntimeATan2(double y, double x);
double RuntimeCos(double value);
double RuntimeSin(double value);
double RuntimeTan(double value);
double RuntimeExp(double value);
double RuntimeLog(double value);
double RuntimeSqrt(double value);
double RuntimePow(double base, double exponent);
double RuntimeCeil(double value);
double RuntimeFloor(double value);
// The nearest integer, halves away from zero.
double RuntimeRound(double value);
// The larger (smaller) of a and b, then of each element of the Double
// array `more` (a parameter array; nil or empty adds nothing). A comparison
// with NaN is false: NaN in a or b gives b, and a NaN element is passed over.
double RuntimeMax(double a, double b, ArrayObject* more);
double RuntimeMin(double a, double b, ArrayObject* more);
}
