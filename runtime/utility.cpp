// runtime/utility.cpp
//
// The shared small routines: byte-string wrappers, the two byte-range
// comparisons behind string comparison, the decimal parser, number texts and
// the two- and four-character codes. Every text built here is tagged ASCII
// and returned with one reference.
#include "runtime/utility.h"

#include "runtime/memory/memory.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

// "C" locale lower case: only A to Z change.
uint8_t ascii_lower(uint8_t byte) { return byte >= 'A' && byte <= 'Z' ? uint8_t(byte + 32) : byte; }

int sign_of(int value) { return (value > 0) - (value < 0); }

// The path for texts of different lengths: bytes (mapped through `fold`)
// compared as signed 8-bit values over the common prefix, then the longer
// text is the greater. Never 0.
template <typename Fold>
int compare_unequal_lengths(uint8_t const* a, uint32_t lengthA, uint8_t const* b,
                            uint32_t lengthB, Fold fold)
{
    uint32_t const common = lengthA < lengthB ? lengthA : lengthB;
    for (uint32_t k = 0; k < common; ++k) {
        auto const x = int8_t(fold(a[k]));
        auto const y = int8_t(fold(b[k]));
        if (x != y)
            return x > y ? 1 : -1;
    }
    return lengthA > lengthB ? 1 : -1;
}

// Null rules of the equal-length path. Two empty texts are equal whatever
// their pointers: a nil string and an empty record are the same text.
bool equal_length_special(uint8_t const* a, uint8_t const* b, uint32_t length, int* result)
{
    if (length == 0) {
        *result = 0;
        return true;
    }
    if (!a) {
        *result = b ? -1 : 0;
        return true;
    }
    if (!b) {
        *result = 1;
        return true;
    }
    return false;
}

TALVstring ascii_text(void const* bytes, uint32_t length)
{
    return TALVstring::FromBytes(bytes, length, kEncodingASCII);
}

// Decimal digits of a magnitude, least significant first, written backwards
// from the end of `buffer`; returns the first digit.
char* decimal_digits(uint64_t magnitude, char* end)
{
    char* cursor = end;
    // 64-bit division is a library call here: the high part goes first,
    // then 32-bit arithmetic does the rest.
    while (magnitude > UINT32_MAX) {
        *--cursor = char('0' + magnitude % 10);
        magnitude /= 10;
    }
    uint32_t low = uint32_t(magnitude);
    do {
        *--cursor = char('0' + low % 10);
        low /= 10;
    } while (low != 0);
    return cursor;
}

} // namespace

// Upper case for the unequal-length comparison: ASCII letters, and the
// accented lower-case letters of Mac Roman in rows 8, 9, B, C, D and F.
extern uint8_t const kCaseFoldTable[256] = {
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F,
    0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F,
    0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2A, 0x2B, 0x2C, 0x2D, 0x2E, 0x2F,
    0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F,
    0x40, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F,
    0x50, 0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0x5B, 0x5C, 0x5D, 0x5E, 0x5F,
    0x60, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F,
    0x50, 0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0x7B, 0x7C, 0x7D, 0x7E, 0x7F,
    0x80, 0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0xE7, 0xCB, 0xE5, 0x80, 0xCC, 0x81, 0x82, 0x83, 0xE9,
    0xE6, 0xE8, 0xEA, 0xED, 0xEB, 0xEC, 0x84, 0xEE, 0xF1, 0xEF, 0x85, 0xCD, 0xF2, 0xF4, 0xF3, 0x86,
    0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF,
    0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7, 0xB8, 0xB9, 0xBA, 0xBB, 0xBC, 0xBD, 0xAE, 0xAF,
    0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0xCA, 0xCB, 0xCC, 0xCD, 0xCE, 0xCE,
    0xD0, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7, 0xD9, 0xD9, 0xDA, 0xDB, 0xDC, 0xDD, 0xDE, 0xDF,
    0xE0, 0xE1, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9, 0xEA, 0xEB, 0xEC, 0xED, 0xEE, 0xEF,
    0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0x49, 0xF6, 0xF7, 0xF8, 0xF9, 0xFA, 0xFB, 0xFC, 0xFD, 0xFE, 0xFF,
};

uint32_t CStringLength(char const* text) { return uint32_t(strlen(text)); }

char* CStringDuplicate(char const* text)
{
    uint32_t const bytes = CStringLength(text) + 1;
    auto* copy = static_cast<char*>(RuntimeNewPtr(bytes, MayFail::No));
    memcpy(copy, text, bytes);
    return copy;
}

int CStringCompare(char const* a, char const* b)
{
    if (!a || !b)
        return (a != nullptr) - (b != nullptr);   // null first, two nulls equal
    auto const* x = reinterpret_cast<uint8_t const*>(a);
    auto const* y = reinterpret_cast<uint8_t const*>(b);
    for (;; ++x, ++y) {
        int const difference = int(ascii_lower(*x)) - int(ascii_lower(*y));
        if (difference != 0 || *x == 0)
            return difference;
    }
}

int CStringCompareUnchecked(char const* a, char const* b) { return strcmp(a, b); }

double CStringToDouble(char const* text) { return strtod(text, nullptr); }

int CompareBytes(uint8_t const* a, uint32_t lengthA, uint8_t const* b, uint32_t lengthB)
{
    if (lengthA != lengthB)
        return compare_unequal_lengths(a, lengthA, b, lengthB, [](uint8_t byte) { return byte; });
    int result = 0;
    if (equal_length_special(a, b, lengthA, &result))
        return result;
    // Every byte counts, zero bytes too: texts that differ after a zero byte
    // are different texts.
    for (uint32_t k = 0; k < lengthA; ++k) {
        if (a[k] != b[k])
            return int(a[k]) - int(b[k]);
    }
    return 0;
}

int CompareBytesNoCase(uint8_t const* a, uint32_t lengthA, uint8_t const* b, uint32_t lengthB)
{
    if (lengthA != lengthB)
        return compare_unequal_lengths(a, lengthA, b, lengthB,
                                       [](uint8_t byte) { return kCaseFoldTable[byte]; });
    int result = 0;
    if (equal_length_special(a, b, lengthA, &result))
        return result;
    for (uint32_t k = 0; k < lengthA; ++k) {
        auto const x = int8_t(ascii_lower(a[k]));
        auto const y = int8_t(ascii_lower(b[k]));
        if (x != y)
            return sign_of(x - y);
    }
    return 0;
}

int32_t CStringToInteger(char const* text)
{
    while (*text == ' ')
        ++text;
    bool const negative = *text == '-';
    if (*text == '-' || *text == '+')
        ++text;
    uint32_t value = 0;   // wraps modulo 2^32, as the 32-bit accumulation does
    for (; *text >= '0' && *text <= '9'; ++text)
        value = value * 10 + uint32_t(*text - '0');
    return int32_t(negative ? 0u - value : value);
}

TALVstring Int32ToString(int32_t value)
{
    char buffer[12];
    char* first = buffer + sizeof buffer;
    // The magnitude in unsigned arithmetic, so the minimum value has one too.
    uint32_t magnitude = value < 0 ? 0 - uint32_t(value) : uint32_t(value);
    do {
        *--first = char('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0)
        *--first = '-';
    return ascii_text(first, uint32_t(buffer + sizeof buffer - first));
}

TALVstring Int64ToString(int64_t value)
{
    char buffer[24];
    char* const end = buffer + sizeof buffer;
    // The magnitude in unsigned arithmetic, so the minimum value has one too.
    uint64_t const magnitude = value < 0 ? 0 - uint64_t(value) : uint64_t(value);
    char* first = decimal_digits(magnitude, end);
    if (value < 0)
        *--first = '-';
    return ascii_text(first, uint32_t(end - first));
}

TALVstring UInt64ToString(uint64_t value)
{
    char buffer[24];
    char* const end = buffer + sizeof buffer;
    char* first = decimal_digits(value, end);
    return ascii_text(first, uint32_t(end - first));
}

TALVstring UInt32ToHexString(uint32_t value)
{
    char text[8];
    for (int k = 7; k >= 0; --k, value >>= 4)
        text[k] = kHexDigits[value & 0xF];
    return ascii_text(text, sizeof text);
}

TALVstring TwoCharCodeToString(uint16_t code)
{
    uint8_t const bytes[2] = { uint8_t(code), uint8_t(code >> 8) };
    return ascii_text(bytes, sizeof bytes);
}

TALVstring OSTypeToString(uint32_t code)
{
    uint8_t const bytes[4] = { uint8_t(code >> 24), uint8_t(code >> 16), uint8_t(code >> 8),
                               uint8_t(code) };
    return ascii_text(bytes, sizeof bytes);
}

uint16_t BytesToTwoCharCode(uint8_t const* bytes) { return uint16_t(bytes[0] | bytes[1] << 8); }

uint32_t BytesToOSType(uint8_t const* bytes)
{
    return uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8
        | uint32_t(bytes[3]);
}

bool EqualsIgnoringAsciiCase(char const* name, std::string_view other)
{
    auto fold = [](unsigned char c) { return c >= 'a' && c <= 'z' ? c - 32 : c; };
    size_t i = 0;
    for (; name[i]; ++i) {
        if (i == other.size() || fold(name[i]) != fold(other[i]))
            return false;
    }
    return i == other.size();
}
