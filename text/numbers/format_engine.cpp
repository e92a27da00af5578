// text/numbers/format_engine.cpp
//
// The engine writes the number once with the standard library (fixed form
// with as many decimals as the section has decimal placeholders, or exponent
// form with as many mantissa decimals), then walks the section and takes
// each placeholder's digit from that text by its distance from the point.
// UTF-16 patterns are worked on in UTF-8 and the result converted back.
#include "text/numbers/format_engine.h"

#include "platform/text/nls.h"
#include "text/numbers/locale_separators.h"
#include "text/numbers/number_to_text.h"
#include "text/encodings/text_encoding.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

namespace {

constexpr std::string_view kScientific = "Scientific";
constexpr std::string_view kScientificPattern = "-#.000000E+";

// How the pattern's bytes step: in UTF-8 text that is not pure ASCII an
// escaped character is the whole UTF-8 sequence.
struct PatternForm {
    bool multiByteUTF8;

    // Bytes of the character at `at` (at least 1, never beyond `end`).
    uint32_t characterLength(uint8_t const* at, uint8_t const* end) const
    {
        uint32_t length = 1;
        if (multiByteUTF8) {
            uint8_t const lead = *at;
            length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        }
        return std::min<uint32_t>(length, uint32_t(end - at));
    }
};

PatternForm form_of(TALVstring const& pattern)
{
    return PatternForm { pattern.Encoding() == kEncodingUTF8 && !pattern.IsASCII() };
}

std::string_view view_of(TALVstring const& text)
{
    return std::string_view(text.CString(), text.Length());
}

std::string_view select_section(int32_t sign, std::string_view pattern, PatternForm form)
{
    if (pattern == kScientific)
        return kScientificPattern;
    uint8_t const* const begin = reinterpret_cast<uint8_t const*>(pattern.data());
    uint8_t const* const end = begin + pattern.size();
    size_t marks[2];
    int found = 0;
    for (uint8_t const* at = begin; at < end && found < 2; ++at) {
        if (*at == '\\') {
            if (at + 1 < end)
                at += form.characterLength(at + 1, end);
        } else if (*at == ';') {
            marks[found++] = size_t(at - begin);
        }
    }
    if (found == 0)
        return pattern;
    if (sign > 0 || (sign == 0 && found == 1))
        return pattern.substr(0, marks[0]);
    if (found == 1)
        return pattern.substr(marks[0] + 1);
    if (sign < 0)
        return pattern.substr(marks[0] + 1, marks[1] - marks[0] - 1);
    return pattern.substr(marks[1] + 1);
}

struct SectionShape {
    int32_t integerPlaceholders = 0;
    int32_t decimalPlaceholders = 0;
    bool point = false;
    bool percent = false;
    bool grouping = false;
    bool exponent = false;
};

SectionShape shape_of(std::string_view section, PatternForm form)
{
    SectionShape shape;
    uint8_t const* const begin = reinterpret_cast<uint8_t const*>(section.data());
    uint8_t const* const end = begin + section.size();
    for (uint8_t const* at = begin; at < end; ++at) {
        switch (*at) {
        case '\\':
            if (at + 1 < end)
                at += form.characterLength(at + 1, end);
            break;
        case '#':
        case '0':
            if (!shape.exponent)
                ++(shape.point ? shape.decimalPlaceholders : shape.integerPlaceholders);
            break;
        case '.': shape.point = true; break;
        case '%': shape.percent = true; break;
        case ',': shape.grouping = true; break;
        case 'e':
        case 'E': shape.exponent = true; break;
        default: break;
        }
    }
    return shape;
}

// The number's text and where its parts are.
struct NumberText {
    std::string_view text;
    int32_t exponentAt;      // index of "e", or the length
    int32_t integerDigits;   // index of ".", or exponentAt
};

class SectionWriter {
public:
    SectionWriter(NumberText const& number, SectionShape const& shape, std::string_view thousands,
                  std::string_view decimal, bool negative, bool positive)
        : m_number(number), m_shape(shape), m_thousands(thousands), m_decimal(decimal),
          m_negative(negative), m_positive(positive)
    {
    }

    std::string write(std::string_view section, PatternForm form)
    {
        uint8_t const* const begin = reinterpret_cast<uint8_t const*>(section.data());
        uint8_t const* const end = begin + section.size();
        for (uint8_t const* at = begin; at < end; ++at) {
            uint8_t const c = *at;
            switch (c) {
            case '\\':
                // A backslash that ends the section writes nothing.
                if (at + 1 < end) {
                    uint32_t const length = form.characterLength(at + 1, end);
                    m_out.append(reinterpret_cast<char const*>(at + 1), length);
                    at += length;
                }
                break;
            case '#':
            case '0': placeholder(c == '0'); break;
            case '.':
                if (!m_afterPoint) {
                    m_out += m_decimal;
                    m_afterPoint = true;
                    m_done = 0;
                }
                break;
            case '+':
                if (m_positive)
                    m_out += '+';
                else if (m_negative)
                    m_out += '-';
                break;
            case '-':
                if (m_negative)
                    m_out += '-';
                break;
            case '%':
            case '(':
            case ')': m_out += char(c); break;
            case 'e':
            case 'E':
                if (m_shape.exponent && !m_exponentWritten)
                    at = exponent(c, at, end);
                break;
            default: break;
            }
        }
        return std::move(m_out);
    }

private:
    // Distance of the digit at `index` from the point is a multiple of 3.
    bool group_boundary(int32_t index) const { return (m_number.integerDigits - index) % 3 == 0; }

    void digit_at(int32_t index, bool zero)
    {
        if (index >= 0 && index < m_number.exponentAt) {
            m_out += m_number.text[size_t(index)];
            m_digitWritten = true;
        } else if (zero) {
            m_out += '0';
            m_digitWritten = true;
        }
    }

    void placeholder(bool zero)
    {
        if (m_exponentWritten)
            return;
        int32_t const integerDigits = m_number.integerDigits;
        int32_t const placeholders = m_shape.integerPlaceholders;
        if (m_afterPoint) {
            digit_at(integerDigits + m_done + 1, zero);
        } else if (m_done == 0 && integerDigits > placeholders) {
            // The first placeholder takes every digit that has none of its own.
            // Placeholders after an exponent letter are not counted: when the
            // text has no exponent, this one may be the first that is.
            int32_t const last = placeholders > 0 ? integerDigits - placeholders : integerDigits - 1;
            for (int32_t index = 0; index <= last; ++index) {
                if (index > 0 && m_shape.grouping && group_boundary(index))
                    m_out += m_thousands;
                m_out += m_number.text[size_t(index)];
            }
            m_digitWritten = true;
        } else {
            int32_t const index = integerDigits - (placeholders - m_done);
            if (m_shape.grouping && m_digitWritten && group_boundary(index))
                m_out += m_thousands;
            digit_at(index, zero);
        }
        ++m_done;
    }

    // Writes the letter and the number's exponent; steps over a "+" or "-"
    // that follows the letter.
    uint8_t const* exponent(uint8_t letter, uint8_t const* at, uint8_t const* end)
    {
        m_out += char(letter);
        std::string_view digits = m_number.text.substr(size_t(m_number.exponentAt) + 1);
        uint8_t const next = at + 1 < end ? at[1] : 0;
        if (next == '+') {
            if (digits.empty() || (digits[0] != '+' && digits[0] != '-'))
                m_out += '+';
            ++at;
        } else if (next == '-') {
            if (!digits.empty() && digits[0] == '+')
                digits.remove_prefix(1);
            ++at;
        }
        m_out += digits;
        m_exponentWritten = true;
        return at;
    }

    NumberText const& m_number;
    SectionShape const& m_shape;
    std::string_view m_thousands;
    std::string_view m_decimal;
    bool m_negative;
    bool m_positive;
    std::string m_out;
    bool m_afterPoint = false;
    int32_t m_done = 0;
    bool m_digitWritten = false;
    bool m_exponentWritten = false;
};

bool is_ascii(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return uint8_t(c) < 0x80; });
}

// The tag of a result: the pattern's encoding, except that an ASCII tag
// becomes UTF-8 when a separator outside ASCII was written.
uint32_t tag_of(std::string_view out, uint32_t encoding)
{
    return encoding == kEncodingASCII && !is_ascii(out) ? kEncodingUTF8 : encoding;
}

// A separator in the result's encoding: the locale gives UTF-8.
std::string_view separator_in(LocaleSeparator const& separator, uint32_t encoding, TALVstring& converted)
{
    std::string_view const text = separator.text();
    if (is_ascii(text) || encoding == kEncodingUTF8 || encoding == kEncodingASCII)
        return text;
    converted = RuntimeConvertStringEncoding(
        TALVstring::FromBytes(text.data(), uint32_t(text.size()), kEncodingUTF8), encoding);
    return view_of(converted);
}

bool g_plain_format = false;

// Writes `text` at `out` without a call: separators are a byte or two.
char* put(char* out, std::string_view text)
{
    for (char c : text)
        *out++ = c;
    return out;
}

// The hot path of patterns made only of "#", "0", "," and "." (one section,
// no sign, percent, exponent or escape). It writes what the section writer
// writes, by the same rules, straight into a buffer on the stack; false
// declines, and the section writer then does the work.
bool format_plain(double value, std::string_view pattern, std::string_view thousands,
                  std::string_view decimal, uint32_t encoding, TALVstring& result)
{
    if (g_plain_format)
        return false;
    int32_t placeholders = 0;        // integer placeholders
    int32_t decimals = 0;            // decimal placeholders
    bool point = false;
    bool grouping = false;
    for (char const c : pattern) {
        if (c == '#' || c == '0')
            ++(point ? decimals : placeholders);
        else if (c == ',')
            grouping = true;
        else if (c == '.')
            point = true;
        else
            return false;
    }
    constexpr int32_t kMostPlaceholders = 64;
    if (placeholders + decimals > kMostPlaceholders)
        return false;

    DoubleText printed;
    FormatDoubleChars(value < 0.0 ? -value : value, kDoubleFormFixed, decimals, printed);
    char const* const text = printed.data();
    int32_t length = printed.length();
    if (decimals > 0)
        while (length > 0 && text[length - 1] == '0')
            --length;
    // Fixed form has no "e"; the digits before the point are the integer digits.
    int32_t integerDigits = 0;
    while (integerDigits < length && text[integerDigits] != '.')
        ++integerDigits;

    // Every digit, every "0" and a separator before each third of them, at most.
    int32_t const digits = std::max(integerDigits, placeholders);
    char out[1024];
    size_t const bound = size_t(digits + decimals) + size_t(digits / 3 + 1) * thousands.size()
                         + decimal.size();
    if (bound > sizeof out)
        return false;

    char* at = out;
    int32_t done = 0;
    bool afterPoint = false;
    bool digitWritten = false;
    for (char const c : pattern) {
        if (c == ',')
            continue;
        if (c == '.') {
            if (!afterPoint) {
                at = put(at, decimal);
                afterPoint = true;
                done = 0;
            }
            continue;
        }
        if (afterPoint) {
            int32_t const index = integerDigits + done + 1;
            if (index < length)
                *at++ = text[index];
            else if (c == '0')
                *at++ = '0';
        } else if (done == 0 && integerDigits > placeholders) {
            // The first placeholder takes every digit without one of its own.
            int32_t const last = integerDigits - placeholders;
            int32_t untilGroup = integerDigits % 3;   // digits before the next separator
            for (int32_t index = 0; index <= last; ++index) {
                if (untilGroup == 0) {
                    if (index > 0 && grouping)
                        at = put(at, thousands);
                    untilGroup = 3;
                }
                --untilGroup;
                *at++ = text[index];
            }
            digitWritten = true;
        } else {
            int32_t const fromPoint = placeholders - done;   // distance of the digit from the point
            if (grouping && digitWritten && fromPoint % 3 == 0)
                at = put(at, thousands);
            int32_t const index = integerDigits - fromPoint;
            if (index >= 0) {
                *at++ = text[index];
                digitWritten = true;
            } else if (c == '0') {
                *at++ = '0';
                digitWritten = true;
            }
        }
        ++done;
    }
    std::string_view const written(out, size_t(at - out));
    result = TALVstring::FromBytes(out, uint32_t(written.size()), tag_of(written, encoding));
    return true;
}

TALVstring format_in(double value, TALVstring const& pattern, uint32_t encoding)
{
    FormatSeparators const& separators = LocaleFormatSeparators();
    TALVstring thousandsConverted;
    TALVstring decimalConverted;
    std::string_view const thousands = separator_in(separators.thousands, encoding, thousandsConverted);
    std::string_view const decimal = separator_in(separators.decimal, encoding, decimalConverted);
    TALVstring fast;
    if (format_plain(value, view_of(pattern), thousands, decimal, encoding, fast))
        return fast;

    int32_t const sign = value < 0.0 ? -1 : value == 0.0 ? 0 : 1;
    bool const negative = sign < 0;
    bool const positive = value > 0.0;
    if (negative)
        value = -value;
    PatternForm const form = form_of(pattern);
    std::string_view const section = select_section(sign, view_of(pattern), form);
    SectionShape shape = shape_of(section, form);
    if (shape.percent)
        value *= 100.0;

    DoubleText printed;
    int32_t const decimals = shape.decimalPlaceholders;
    if (shape.exponent)
        FormatDoubleChars(value, kDoubleFormExponent, decimals + 1, printed);
    else
        FormatDoubleChars(value, kDoubleFormFixed, decimals, printed);
    char* chars = printed.data();
    int32_t length = printed.length();
    char const* e = static_cast<char const*>(std::memchr(chars, 'e', size_t(length)));
    if (decimals > 0) {
        // Trailing zeros of the fraction go, so that "#" shows only
        // significant digits.
        if (!shape.exponent) {
            while (length > 0 && chars[length - 1] == '0')
                --length;
        } else if (e) {
            char* mantissaEnd = const_cast<char*>(e);
            char* cut = mantissaEnd;
            while (cut > chars && cut[-1] == '0')
                --cut;
            std::memmove(cut, mantissaEnd, size_t(chars + length - mantissaEnd));
            length -= int32_t(mantissaEnd - cut);
            e = cut;
        }
    }
    NumberText number;
    number.text = std::string_view(chars, size_t(length));
    number.exponentAt = e ? int32_t(e - chars) : length;
    if (!e)
        shape.exponent = false;
    char const* point = static_cast<char const*>(std::memchr(chars, '.', size_t(number.exponentAt)));
    number.integerDigits = point ? int32_t(point - chars) : number.exponentAt;

    SectionWriter writer(number, shape, thousands, decimal, negative, positive);
    std::string const out = writer.write(section, form);
    return TALVstring::FromBytes(out.data(), uint32_t(out.size()), tag_of(out, encoding));
}

} // namespace

TALVstring SelectFormatSection(int32_t sign, TALVstring const& pattern)
{
    std::string_view const section = select_section(sign, view_of(pattern), form_of(pattern));
    return TALVstring::FromBytes(section.data(), uint32_t(section.size()),
                                 pattern.IsNil() ? kEncodingASCII : pattern.Encoding());
}

TALVstring FormatNumber(double value, TALVstring const& pattern)
{
    uint32_t const encoding = pattern.IsNil() ? kEncodingASCII : pattern.Encoding();
    if (encoding >= kEncodingUTF16 && encoding <= 0x200) {
        // A pattern of the UTF-16 family is walked as UTF-8.
        TALVstring const wide = format_in(value, pattern.ToUTF8(), kEncodingUTF8);
        return RuntimeConvertStringEncoding(wide, encoding);
    }
    return format_in(value, pattern, encoding);
}

void FormatTakesPlainPathForTesting(bool plain) { g_plain_format = plain; }

int32_t FindByteFrom(int32_t start, TALVstring const& text, uint8_t byte)
{
    if (start < 0)
        start = 0;
    uint32_t const length = text.Length();
    if (uint32_t(start) >= length)
        return -1;
    void const* found = std::memchr(text.Bytes() + start, byte, length - uint32_t(start));
    return found ? int32_t(static_cast<uint8_t const*>(found) - text.Bytes()) : -1;
}

extern "C" {

StringRecord* StringFormat(double value, StringRecord* format)
{
    return FormatNumber(value, BorrowedString(format).text()).leak();
}

} // extern "C"
