// text/numbers/text_to_number.cpp
//
// Val, CDbl and CLong. The decimal reader accepts only the decimal grammar
// (no hexadecimal floating point, no "inf" or "nan" words) and hands the
// bytes it accepted to the C library, whose conversion is correctly rounded.
#include "text/numbers/text_to_number.h"

#include "runtime/utility.h"
#include "text/numbers/locale_separators.h"
#include "text/numbers/hex_digits.h"
#include "text/numbers/radix_digits.h"
#include "text/strings/string_replace.h"
#include "text/encodings/text_encoding.h"

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

bool is_white(uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
bool is_blank(uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_exponent_letter(uint8_t c) { return c == 'e' || c == 'E' || c == 'd' || c == 'D'; }

// UTF-16 and the other encodings of the 0x100 family are read as UTF-8.
bool needs_utf8(TALVstring const& text)
{
    uint32_t const encoding = text.Encoding();
    return encoding != kEncodingUTF8 && (encoding & 0x100) != 0;
}

TALVstring readable(TALVstring const& text)
{
    return needs_utf8(text) ? RuntimeConvertStringEncoding(text, kEncodingUTF8) : text;
}

// Length of the leading decimal number after white space: sign, digits,
// point, digits, and an exponent only when it has digits.
uint32_t decimal_prefix(uint8_t const* s, uint32_t n)
{
    uint32_t k = 0;
    while (k < n && is_white(s[k]))
        ++k;
    if (k < n && (s[k] == '+' || s[k] == '-'))
        ++k;
    uint32_t digits = 0;
    while (k < n && IsASCIIDigit(s[k]))
        ++k, ++digits;
    if (k < n && s[k] == '.') {
        ++k;
        while (k < n && IsASCIIDigit(s[k]))
            ++k, ++digits;
    }
    if (digits == 0)
        return 0;
    if (k < n && (s[k] == 'e' || s[k] == 'E')) {
        uint32_t e = k + 1;
        if (e < n && (s[e] == '+' || s[e] == '-'))
            ++e;
        if (e < n && IsASCIIDigit(s[e])) {
            while (e < n && IsASCIIDigit(s[e]))
                ++e;
            k = e;
        }
    }
    return k;
}

double decimal_value(uint8_t const* s, uint32_t n)
{
    uint32_t const length = decimal_prefix(s, n);
    if (length == 0)
        return 0.0;
    char small[64];
    std::unique_ptr<char[]> large;
    char* copy = small;
    if (length >= sizeof small) {
        large.reset(new char[length + 1]);
        copy = large.get();
    }
    std::memcpy(copy, s, length);
    copy[length] = 0;
    return CStringToDouble(copy);
}

// The whole text is a number: blanks, then a sign or a point that is not
// the end, an integer part of digits and commas, a fraction, an exponent
// (e, E, d or D) with a sign and digits, and blanks only after an exponent.
bool is_numeric_text(uint8_t const* s, uint32_t n)
{
    uint32_t k = 0;
    while (k < n && is_blank(s[k]))
        ++k;
    if (k == n)
        return false;
    uint8_t const first = s[k];
    if (!IsASCIIDigit(first) && first != '+' && first != '-' && first != '.')
        return false;
    bool fraction = false;
    if (!IsASCIIDigit(first)) {
        fraction = first == '.';
        if (++k == n)
            return false;
    }
    bool exponent = false;
    bool digit = false;
    for (; k < n && !exponent; ++k) {
        uint8_t const c = s[k];
        if (IsASCIIDigit(c))
            digit = true;
        else if (!fraction && c == ',')
            continue;
        else if (!fraction && c == '.')
            fraction = true;
        else if (is_exponent_letter(c) && (fraction || digit))
            exponent = true;
        else
            return false;
    }
    if (!exponent)
        return true;
    if (k == n)
        return false;
    if (s[k] == '+' || s[k] == '-')
        ++k;
    for (; k < n; ++k)
        if (!IsASCIIDigit(s[k]) && !is_blank(s[k]))
            return false;
    return true;
}

} // namespace

double ParseNumericText(TALVstring const& source, bool* bad)
{
    if (bad)
        *bad = false;
    if (source.IsNil()) {
        if (bad)
            *bad = true;
        return 0.0;
    }
    // Most texts are read as they are, without a handle of their own to
    // release afterwards.
    TALVstring converted;
    if (needs_utf8(source))
        converted = RuntimeConvertStringEncoding(source, kEncodingUTF8);
    TALVstring const& text = needs_utf8(source) ? converted : source;
    uint8_t const* s = text.Bytes();
    uint32_t const n = text.Length();
    if (n > 1 && s[0] == '&') {
        char const* digits = reinterpret_cast<char const*>(s + 2);
        int32_t const count = int32_t(n - 2);
        switch (s[1]) {
        case 'h': case 'H': return ParseHexDigits(digits, count, bad);
        case 'o': case 'O': return ParseOctalDigits(digits, count, bad);
        case 'b': case 'B': return ParseBinaryDigits(digits, count, bad);
        default:
            if (bad)
                *bad = true;
            return 0.0;
        }
    }
    double const value = decimal_value(s, n);
    if (bad && !is_numeric_text(s, n))
        *bad = true;
    return value;
}

extern "C" {

double StringVal(StringRecord* str) { return ParseNumericText(BorrowedString(str).text()); }

double runCDbl(StringRecord* str)
{
    if (!str)
        return 0.0;
    TALVstring text = readable(TALVstring::share(str));
    TALVstring thousands;
    TALVstring decimal;
    LocaleNumberSeparators(&thousands, &decimal, nullptr, nullptr);
    if (thousands.Length() > 0)
        text = replaceAll(text, thousands, TALVstring());
    if (decimal.Length() > 0)
        text = replaceAll(text, decimal, TALVstring::FromCString("."));
    return ParseNumericText(text);
}

int64_t runCLong(StringRecord* str)
{
    if (!str)
        return 0;
    TALVstring const text = RuntimeConvertStringEncoding(TALVstring::share(str), kEncodingASCII);
    uint8_t const* s = text.Bytes();
    uint32_t const n = text.Length();
    if (n < 1)
        return 0;
    uint32_t base = 10;
    uint32_t k = 0;
    bool negative = false;
    if (s[0] == '&') {
        if (n < 2)
            return 0;
        switch (s[1]) {
        case 'b': case 'B': base = 2; break;
        case 'h': case 'H': base = 16; break;
        case 'o': case 'O': base = 8; break;
        default: return 0;
        }
        k = 2;
    } else if (s[0] == '-') {
        negative = true;
        k = 1;
    }
    uint64_t value = 0;
    for (; k < n; ++k) {
        int digit = HexDigitValue(s[k]);
        if (digit < 0 || uint32_t(digit) >= base)
            break;
        value = value * base + uint32_t(digit);
    }
    return int64_t(negative ? 0 - value : value);
}

} // extern "C"
