// database/classes/database_value_texts.cpp
#include "database/classes/database_value_texts.h"

#include "platform/text/date_formats.h"

#include <cmath>
#include <limits>
#include <string>

namespace {

// Turns database values into text and text back into 64-bit numbers. Dates and times start from
// the current local clock, take the caller's fields, and go through the system formatter with a
// fixed picture. Number parsing runs in one direction: blanks, sign, an unsigned magnitude,
// trailing blanks, and only then the signed range check. Working unsigned until that last step
// lets the smallest 64-bit value be read and written without signed overflow. No state is kept
// between calls.
constexpr LCID kUserDefaultLocale = 0x400;

// Supplies valid values for the fields a caller leaves alone, since the formatter gets the whole
// structure.
SYSTEMTIME today()
{
    SYSTEMTIME now {};
    GetLocalTime(&now);
    return now;
}

using Formatter = int (*)(LCID, DWORD, SYSTEMTIME const*, LPCSTR, LPSTR, int);

// The formatter's text of the fields by the picture, else the fallback.
TALVstring formatted(Formatter format, SYSTEMTIME const& fields, char const* picture, char const* fallback)
{
    char text[64];
    // Zero means failure, so the buffer is read only after a nonzero result.
    if (format(kUserDefaultLocale, 0, &fields, picture, text, int(sizeof text)) == 0)
        return TALVstring::FromCString(fallback);
    return TALVstring::FromCString(text);
}

size_t skip_blanks(std::string_view text, size_t at)
{
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t'))
        ++at;
    return at;
}

// Reads digits into a magnitude; false on overflow of 64 unsigned bits.
bool read_digits(std::string_view text, size_t& at, uint64_t& magnitude, int32_t& count)
{
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
        uint64_t const digit = uint64_t(text[at] - '0');
        // Tested before multiplying, because unsigned wraparound would go unnoticed: after
        // 1844674407370955161 a digit 5 still fits, a 6 does not.
        if (magnitude > (std::numeric_limits<uint64_t>::max() - digit) / 10)
            return false;
        magnitude = magnitude * 10 + digit;
        ++at;
        ++count;
    }
    return true;
}

std::optional<int64_t> signed_value(bool negative, uint64_t magnitude)
{
    // The negative side reaches one further: 2^63 is accepted with a minus sign and refused
    // without.
    uint64_t const limit = negative ? uint64_t(1) << 63 : (uint64_t(1) << 63) - 1;
    if (magnitude > limit)
        return std::nullopt;
    return negative ? int64_t(0 - magnitude) : int64_t(magnitude);
}

} // namespace

TALVstring DatabaseDateText(uint16_t year, uint16_t month, uint16_t day)
{
    SYSTEMTIME date = today();
    date.wYear = year;
    date.wMonth = month;
    date.wDay = day;
    return formatted(GetDateFormatA, date, "yyyy-MM-dd", "0-00-00");
}

TALVstring DatabaseTimeText(uint16_t hour, uint16_t minute, uint16_t second)
{
    SYSTEMTIME time = today();
    time.wHour = hour;
    time.wMinute = minute;
    time.wSecond = second;
    return formatted(GetTimeFormatA, time, "HH':'mm':'ss", "00:00:00");
}

TALVstring CurrencyDecimalText(int64_t count)
{
    // Negated as unsigned, since the smallest int64_t has no positive counterpart.
    uint64_t const magnitude = count < 0 ? 0 - uint64_t(count) : uint64_t(count);
    std::string text = count < 0 ? "-" : "";
    text += std::to_string(magnitude / 10000);
    uint32_t fraction = uint32_t(magnitude % 10000);
    if (fraction != 0) {
        char digits[5] = { char('0' + fraction / 1000), char('0' + fraction / 100 % 10),
                           char('0' + fraction / 10 % 10), char('0' + fraction % 10), 0 };
        // A count of 15000 leaves fraction 5000, cut to "5", giving "1.5"; a count of 1 keeps
        // "0001". The nonzero fraction guarantees that the loop stops.
        int32_t length = 4;
        while (digits[length - 1] == '0')
            --length;
        text += '.';
        text.append(digits, uint32_t(length));
    }
    return TALVstring::FromBytes(text.data(), uint32_t(text.size()), kEncodingASCII);
}

std::optional<int64_t> ParseInt64Text(std::string_view text)
{
    size_t at = skip_blanks(text, 0);
    bool negative = false;
    if (at < text.size() && (text[at] == '-' || text[at] == '+'))
        negative = text[at++] == '-';
    uint64_t magnitude = 0;
    int32_t digits = 0;
    // A sign must touch its digits: "- 5" reads none and is refused.
    if (!read_digits(text, at, magnitude, digits) || digits == 0)
        return std::nullopt;
    if (skip_blanks(text, at) != text.size())
        return std::nullopt;
    return signed_value(negative, magnitude);
}

std::optional<int64_t> ParseCurrencyText(std::string_view text)
{
    size_t at = skip_blanks(text, 0);
    bool negative = false;
    if (at < text.size() && (text[at] == '-' || text[at] == '+'))
        negative = text[at++] == '-';
    uint64_t whole = 0;
    int32_t digits = 0;
    // No digits are required yet, so ".5" and "5." both pass; a lone "." fails the later count.
    if (!read_digits(text, at, whole, digits))
        return std::nullopt;
    uint64_t fraction = 0;
    int32_t decimals = 0;
    if (at < text.size() && text[at] == '.') {
        ++at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
            // Decimals past the fourth are still consumed, so "1.23456" gives 12345 without
            // rounding.
            if (decimals < 4) {
                fraction = fraction * 10 + uint64_t(text[at] - '0');
                ++decimals;
            }
            ++at;
            ++digits;
        }
    }
    if (digits == 0 || skip_blanks(text, at) != text.size())
        return std::nullopt;
    // Scales short fractions: "1.5" has 5 after one decimal, becomes 5000, and yields 15000.
    for (; decimals < 4; ++decimals)
        fraction *= 10;
    // Guards only the unsigned arithmetic; signed_value applies the narrower signed limit.
    if (whole > (std::numeric_limits<uint64_t>::max() - fraction) / 10000)
        return std::nullopt;
    return signed_value(negative, whole * 10000 + fraction);
}

int64_t TruncateToInt64(double value)
{
    // 2^63 is exact as a double; every double below it in magnitude fits.
    constexpr double kLimit = 9223372036854775808.0;
    // Checked before the cast, which is undefined for values out of range. Callers cannot tell
    // this result from a genuine -2^63.
    if (!(value >= -kLimit && value < kLimit))   // false for NaN too
        return std::numeric_limits<int64_t>::min();
    return int64_t(std::trunc(value));
}
