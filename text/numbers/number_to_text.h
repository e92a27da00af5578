// text/numbers/number_to_text.h
//
// Numbers written as text: Str of every numeric type, the shared double
// writer (automatic, exponent or fixed form with a count of significant
// digits), the standard library's %e / %f text it is built on, and the
// locale form that CStr uses. Number text is ASCII digits with "." as the
// decimal point; only DoubleToLocaleText uses the locale's separator.
#pragma once

#include "runtime/strings/string_record.h"

#include <cstdint>
#include <memory>

// Forms of StringFromDouble and FormatDoubleText.
enum : int32_t {
    kDoubleFormAutomatic = -1,
    kDoubleFormExponent = 0,
    kDoubleFormFixed = 1,
};

// The text of a double in a buffer of its own: short texts stay on the
// stack, long ones (a fixed form of 1e300, hundreds of decimals) on the heap.
class DoubleText {
public:
    char const* data() const { return m_data; }
    char* data() { return m_data; }
    int32_t length() const { return m_length; }
    void setLength(int32_t length) { m_length = length; }
    // Writes the value with "%.<precision>e" or "%.<precision>f"; a negative
    // precision counts as 0.
    void print(double value, bool exponent, int32_t precision);

private:
    char m_small[64];
    std::unique_ptr<char[]> m_large;
    char* m_data { m_small };
    int32_t m_length { 0 };
};

// The standard library's text of the value: mode 0 the exponent form with
// precision significant digits (e+0N written e+N), mode 1 the fixed form with
// precision decimals. A zero of either sign is +0, a negative value that
// rounds to zero loses its "-", infinities and NaN are "inf", "-inf", "nan",
// "-nan".
void FormatDoubleChars(double value, int32_t mode, int32_t precision, DoubleText& text);
TALVstring FormatDoubleText(double value, int32_t mode, int32_t precision);

// Mode -1 takes the fixed form for 0 and for magnitudes from 0.00001 to
// 1000000, else the exponent form. In the fixed form `digits` counts the
// significant digits in all, and trailing zeros (then a trailing ".") of the
// fraction are removed.
TALVstring StringFromDouble(double value, int32_t mode, int32_t digits);

// StringFromDouble(value, -1, 7) with the locale's decimal separator.
TALVstring DoubleToLocaleText(double value);

extern "C" {
StringRecord* StringStrDouble(double value);
StringRecord* StringStrSingle(float value);
StringRecord* StringStrInt8(int8_t value);
StringRecord* StringStrUInt8(uint8_t value);
StringRecord* StringStrInt16(int16_t value);
StringRecord* StringStrUInt16(uint16_t value);
StringRecord* StringStrInt32(int32_t value);
StringRecord* StringStrUInt32(uint32_t value);
StringRecord* StringStrInt64(int64_t value);
StringRecord* StringStrUInt64(uint64_t value);
}
