// text/math/math_functions.cpp: the numeric global functions on Double.
#include "text/math/math_functions.h"

#include "text/math/parameter_array.h"

#include <bit>
#include <cmath>

extern "C" {

// Supplies numeric functions on doubles, mostly by passing the argument straight to the C++ maths
// library. The exceptions use explicit comparisons, whose outcome for NaN and signed zero decides
// the result. Max and Min settle the first two values, then fold in the array elements.
double RuntimeNaN() { return double(std::bit_cast<float>(uint32_t(0x7FFFFFFF))); }

// Negative zero is not below 0, so it comes back with its sign.
double RuntimeAbs(double value) { return value < 0 ? -value : value; }

int32_t RuntimeSign(double value) { return value < 0 ? -1 : value > 0 ? 1 : 0; }

double RuntimeACos(double value)
{
    // NaN fails both tests and goes on to std::acos, which returns NaN.
    if (value < -1 || value > 1)
        return RuntimeNaN();
    return std::acos(value);
}

double RuntimeASin(double value)
{
    if (value < -1 || value > 1)
        return RuntimeNaN();
    return std::asin(value);
}

double RuntimeATan(double value) { return std::atan(value); }
double RuntimeATan2(double y, double x) { return std::atan2(y, x); }
double RuntimeCos(double value) { return std::cos(value); }
double RuntimeSin(double value) { return std::sin(value); }
double RuntimeTan(double value) { return std::tan(value); }
double RuntimeExp(double value) { return std::exp(value); }
double RuntimeLog(double value) { return std::log(value); }
double RuntimeSqrt(double value) { return std::sqrt(value); }
double RuntimePow(double base, double exponent) { return std::pow(base, exponent); }
double RuntimeCeil(double value) { return std::ceil(value); }
double RuntimeFloor(double value) { return std::floor(value); }

// round() rather than adding 0.5 and truncating: the sum rounds up for
// 0.49999999999999994 and for odd integers between 2^52 and 2^53.
double RuntimeRound(double value) { return std::round(value); }

double RuntimeMax(double a, double b, ArrayObject* more)
{
    // If b is NaN, m stays NaN, since no element compares greater than it. Equal operands pick b,
    // so 0.0 and -0.0 give -0.0.
    double m = a > b ? a : b;
    ForEachParameterArrayElement<double>(more, [&m](double element) {
        if (element > m)
            m = element;
    });
    return m;
}

double RuntimeMin(double a, double b, ArrayObject* more)
{
    double m = a < b ? a : b;
    ForEachParameterArrayElement<double>(more, [&m](double element) {
        // Strict, so an equal element leaves m as it is.
        if (element < m)
            m = element;
    });
    return m;
}

} // extern "C"
