// text/numbers/number_to_text.cpp
//
// Str, the shared double writer and its locale form. The standard library's
// conversion does the rounding (it is correctly rounded); this file only picks
// the form and precision and tidies the text, and writes the common short
// fixed forms itself with the same, exact rounding.
#include "text/numbers/number_to_text.h"

#include "platform/text/nls.h"
#include "runtime/utility.h"
#include "text/encodings/text_encoding.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// The fixed form's integer digits: how often the magnitude is divided by 10
// while it is at least 1. Infinities and NaN have none (dividing infinity
// never brings it below 1).
int32_t integer_digit_count(double magnitude)
{
    if (!std::isfinite(magnitude))
        return 0;
    int32_t count = 0;
    while (magnitude >= 1.0) {
        magnitude /= 10.0;
        ++count;
    }
    return count;
}

// "%.<decimals>f" of a value below 2^53 with at most three decimals, without
// the library: the value is m * 2^-s exactly (m below 2^53), so
// m * 10^decimals fits in 64 bits, and its quotient by 2^s rounded to the
// nearest, ties to even, is the library's rounding in the default rounding
// mode (which the runtime never changes). Writes the text at `out` (at
// least 32 bytes) and returns its length, or -1 for any other value, which
// the library then writes.
int32_t fixed_text_exactly(double value, int32_t decimals, char* out)
{
    constexpr int32_t kMostDecimals = 3;
    constexpr uint32_t kScale[kMostDecimals + 1] = { 1, 10, 100, 1000 };
    if (decimals > kMostDecimals)
        return -1;
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    bool const negative = bits >> 63;
    uint32_t const biased = uint32_t(bits >> 52) & 0x7FF;
    uint64_t mantissa = bits & ((uint64_t(1) << 52) - 1);
    int32_t shift = 1074;                       // subnormals and zero: m * 2^-1074
    if (biased != 0) {
        mantissa |= uint64_t(1) << 52;
        shift = 1075 - int32_t(biased);
    }
    if (biased == 0x7FF || shift < 0)
        return -1;                              // infinities, NaN and 2^53 up
    uint64_t const scaled = mantissa * kScale[decimals];
    uint64_t rounded = 0;                       // below half of 2^shift when shift >= 64
    if (shift == 0) {
        rounded = scaled;
    } else if (shift < 64) {
        rounded = scaled >> shift;
        uint64_t const rest = scaled & ((uint64_t(1) << shift) - 1);
        uint64_t const half = uint64_t(1) << (shift - 1);
        if (rest > half || (rest == half && (rounded & 1)))
            ++rounded;
    }
    // Digits from the right, at least one before the point.
    char digits[24];
    char* at = digits + sizeof digits;
    int32_t count = 0;
    while (rounded > 0xFFFFFFFFu) {
        uint32_t chunk = uint32_t(rounded % 1000000000u);
        rounded /= 1000000000u;
        for (int k = 0; k < 9; ++k, ++count) {
            *--at = char('0' + chunk % 10);
            chunk /= 10;
        }
    }
    for (uint32_t low = uint32_t(rounded); low != 0 || count <= decimals; low /= 10, ++count)
        *--at = char('0' + low % 10);
    char* o = out;
    if (negative)
        *o++ = '-';
    int32_t const integerDigits = count - decimals;
    std::memcpy(o, at, size_t(integerDigits));
    o += integerDigits;
    if (decimals > 0) {
        *o++ = '.';
        std::memcpy(o, at + integerDigits, size_t(decimals));
        o += decimals;
    }
    *o = 0;
    return int32_t(o - out);
}

TALVstring ascii_of(DoubleText const& text)
{
    return TALVstring::FromBytes(text.data(), uint32_t(text.length()), kEncodingASCII);
}

} // namespace

void DoubleText::print(double value, bool exponent, int32_t precision)
{
    if (precision < 0)
        precision = 0;
    m_data = m_small;
    if (!exponent) {
        int32_t const length = fixed_text_exactly(value, precision, m_small);
        if (length >= 0) {
            m_length = length;
            return;
        }
    }
    char const* format = exponent ? "%.*e" : "%.*f";
    int needed = snprintf(m_small, sizeof m_small, format, int(precision), value);
    m_data = m_small;
    if (needed >= int(sizeof m_small)) {
        m_large.reset(new char[size_t(needed) + 1]);
        snprintf(m_large.get(), size_t(needed) + 1, format, int(precision), value);
        m_data = m_large.get();
    }
    m_length = needed > 0 ? needed : 0;
}

void FormatDoubleChars(double value, int32_t mode, int32_t precision, DoubleText& text)
{
    if (value == 0.0)
        value = 0.0;   // -0 prints as 0
    bool const exponent = mode == kDoubleFormExponent;
    text.print(value, exponent, exponent ? precision - 1 : precision);
    char* chars = text.data();
    int32_t length = text.length();
    if (exponent) {
        // At least two exponent digits come out of the library: e+07 becomes
        // e+7, while e-06 and e+100 stay.
        char* mark = static_cast<char*>(memmem(chars, size_t(length), "e+0", 3));
        if (mark) {
            std::memmove(mark + 2, mark + 3, size_t(chars + length - (mark + 3)) + 1);
            --length;
        }
    }
    if (length > 1 && chars[0] == '-'
        && std::strspn(chars + 1, "0.") == size_t(length - 1)) {
        std::memmove(chars, chars + 1, size_t(length));
        --length;
    }
    text.setLength(length);
}

TALVstring FormatDoubleText(double value, int32_t mode, int32_t precision)
{
    DoubleText text;
    FormatDoubleChars(value, mode, precision, text);
    return ascii_of(text);
}

TALVstring StringFromDouble(double value, int32_t mode, int32_t digits)
{
    if (value == 0.0)
        value = 0.0;
    double const magnitude = std::fabs(value);
    if (mode == kDoubleFormAutomatic)
        mode = (magnitude >= 0.00001 && magnitude <= 1000000.0) || magnitude == 0.0
                   ? kDoubleFormFixed
                   : kDoubleFormExponent;
    DoubleText text;
    if (mode != kDoubleFormFixed) {
        FormatDoubleChars(value, kDoubleFormExponent, digits, text);
        return ascii_of(text);
    }
    int32_t const decimals = digits - integer_digit_count(magnitude);
    FormatDoubleChars(value, kDoubleFormFixed, decimals, text);
    if (decimals > 0 && std::memchr(text.data(), '.', size_t(text.length()))) {
        int32_t length = text.length();
        while (text.data()[length - 1] == '0')
            --length;
        if (text.data()[length - 1] == '.')
            --length;
        text.setLength(length);
    }
    return ascii_of(text);
}

TALVstring DoubleToLocaleText(double value)
{
    TALVstring text = StringFromDouble(value, kDoubleFormAutomatic, 7);
    char const* chars = text.CString();
    char const* point = static_cast<char const*>(std::memchr(chars, '.', text.Length()));
    if (!point)
        return text;
    char separator[4] = {};
    int const count = GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, separator, sizeof separator);
    if (count < 1 || (count == 2 && separator[0] == '.'))
        return text;   // no answer from the locale: keep the point
    uint32_t const before = uint32_t(point - chars);
    // A separator outside ASCII is a byte of the ANSI code page.
    bool const ascii = std::all_of(separator, separator + count - 1,
                                   [](char c) { return uint8_t(c) < 0x80; });
    TALVstring result =
        TALVstring::FromBytes(chars, before, ascii ? kEncodingASCII : GetSystemEncoding());
    result.AppendCString(separator);
    result.AppendCString(point + 1);
    return result;
}

extern "C" {

StringRecord* StringStrDouble(double value)
{
    return StringFromDouble(value, kDoubleFormAutomatic, 7).leak();
}

StringRecord* StringStrSingle(float value)
{
    return StringFromDouble(double(value), kDoubleFormAutomatic, 7).leak();
}

StringRecord* StringStrInt8(int8_t value) { return Int32ToString(value).leak(); }
StringRecord* StringStrUInt8(uint8_t value) { return Int32ToString(value).leak(); }
StringRecord* StringStrInt16(int16_t value) { return Int32ToString(value).leak(); }
StringRecord* StringStrUInt16(uint16_t value) { return Int32ToString(value).leak(); }
StringRecord* StringStrInt32(int32_t value) { return Int32ToString(value).leak(); }
StringRecord* StringStrUInt32(uint32_t value) { return UInt64ToString(value).leak(); }
StringRecord* StringStrInt64(int64_t value) { return Int64ToString(value).leak(); }
StringRecord* StringStrUInt64(uint64_t value) { return UInt64ToString(value).leak(); }

} // extern "C"
