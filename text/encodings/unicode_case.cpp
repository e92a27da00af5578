// text/encodings/unicode_case.cpp
//
// UTF-8 primitives and the case mapping over the 724 case pairs. Two maps of
// 1024 buckets take a code unit to a pair index: the upper map keyed by the
// first members, the lower map by the folded members. They are filled on the
// first case operation from index 723 down to 0, a later insertion replacing
// an earlier one, so that where a folded character occurs in several pairs
// the lowest index wins: the upper-case mapping is the inverse of the
// folding with the first pair preferred (U+03BC gives U+00B5, U+03B9 gives
// U+0345). The lazy filling takes no lock: threads are cooperative.
#include "text/encodings/unicode_case.h"

#include "runtime/memory/int_key_hash.h"
#include "runtime/memory/memory.h"
#include "text/strings/white_space.h"

#include <cstring>

namespace {

constexpr uint32_t kReplacement = 0xFFFD;

IntKeyHash g_upper_map;   // first member -> pair index
IntKeyHash g_lower_map;   // folded member -> pair index
bool g_maps_filled = false;

void fill_maps()
{
    if (g_maps_filled)
        return;
    for (int i = kCasePairCount - 1; i >= 0; --i) {
        g_upper_map.Set(kCasePairs[i].character, uint32_t(i));
        g_lower_map.Set(kCasePairs[i].folded, uint32_t(i));
    }
    g_maps_filled = true;
}

bool is_continuation(uint8_t b) { return (b & 0xC0) == 0x80; }

// Bytes of the sequence that a lead byte opens: every byte of 0x80 or more
// that is no two- or three-byte lead counts as the lead of four.
uint32_t sequence_length(uint8_t lead)
{
    if (lead < 0x80)
        return 1;
    if ((lead & 0xE0) == 0xC0)
        return 2;
    if ((lead & 0xF0) == 0xE0)
        return 3;
    return 4;
}

uint32_t decode(uint8_t const* p, uint8_t const* end, uint32_t* length)
{
    uint8_t lead = p[0];
    uint32_t n = sequence_length(lead);
    if (uint32_t(end - p) < n) {
        // Cut off by the end of the text: nothing past it is read.
        *length = uint32_t(end - p);
        return kReplacement;
    }
    *length = n;
    switch (n) {
    case 1:
        return lead;
    case 2:
        return (uint32_t(lead & 0x1F) << 6) | (p[1] & 0x3F);
    case 3:
        return (uint32_t(lead & 0x0F) << 12) | (uint32_t(p[1] & 0x3F) << 6) | (p[2] & 0x3F);
    default:
        return (uint32_t(lead & 0x07) << 18) | (uint32_t(p[1] & 0x3F) << 12)
             | (uint32_t(p[2] & 0x3F) << 6) | (p[3] & 0x3F);
    }
}

enum class CaseKind { Upper, Lower, Title };

// Maps one character; `wordStart` carries the title-case state.
uint32_t map_char(uint32_t c, CaseKind kind, bool& wordStart)
{
    switch (kind) {
    case CaseKind::Upper:
        return UnicodeToUpper(c);
    case CaseKind::Lower:
        return UnicodeToLower(c);
    default: {
        uint32_t mapped = wordStart ? UnicodeToUpper(c) : UnicodeToLower(c);
        wordStart = IsUnicodeWhiteSpace(mapped);
        return mapped;
    }
    }
}

void utf8_case(uint8_t const* text, uint32_t byteLength, uint8_t** buffer, uint32_t* length,
               CaseKind kind)
{
    if (!buffer && !length)
        return;
    auto* out = static_cast<uint8_t*>(RuntimeAllocateBlock(byteLength + 5));
    uint32_t written = 0;
    out[0] = 0;
    bool wordStart = true;
    uint8_t const* p = text;
    uint8_t const* end = text + byteLength;
    while (p < end) {
        uint32_t c = map_char(UTF8DecodeChar(p, end), kind, wordStart);
        UTF8Advance(&p, end, 1);
        // A mapping may lengthen the text; the buffer holds at most the
        // input's length plus one more character.
        if (written > byteLength)
            break;
        written += UTF8EncodeChar(c, out + written);
    }
    if (length)
        *length = written;
    if (buffer)
        *buffer = out;
    else
        RuntimeFreeBlock(out);
}

char16_t load_unit(void const* units, uint32_t i)
{
    char16_t unit;
    std::memcpy(&unit, static_cast<uint8_t const*>(units) + 2 * i, 2);
    return unit;
}

char16_t* utf16_case(void const* units, uint32_t byteLength, CaseKind kind)
{
    uint32_t count = byteLength / 2;
    if (count == 0)
        return nullptr;
    auto* out = static_cast<char16_t*>(RuntimeAllocateBlock(count * 2));
    bool wordStart = true;
    for (uint32_t i = 0; i < count; ++i)
        out[i] = char16_t(map_char(load_unit(units, i), kind, wordStart));   // surrogates map to themselves
    return out;
}

// 0 when the two characters count as equal, else -1 or 1 by code point
// (after upper-casing both when case is ignored).
int compare_chars(uint32_t x, uint32_t y, bool ignoreCase)
{
    if (x == y)
        return 0;
    if (ignoreCase) {
        x = UnicodeToUpper(x);
        y = UnicodeToUpper(y);
        if (x == y)
            return 0;
    }
    return x < y ? -1 : 1;
}

int compare_lengths(uint32_t a, uint32_t b) { return a == b ? 0 : (a < b ? -1 : 1); }

} // namespace

// ---- UTF-8 primitives ----

void UTF8Advance(uint8_t const** position, uint8_t const* end, int32_t n)
{
    uint8_t const* p = *position;
    for (int32_t i = 0; i < n && p < end; ++i) {
        ++p;
        while (p < end && is_continuation(*p))
            ++p;
    }
    *position = p;
}

void UTF8Retreat(uint8_t const** position, uint8_t const* start, int32_t n)
{
    uint8_t const* p = *position;
    for (int32_t i = 0; i < n && p > start; ++i) {
        --p;
        while (p > start && is_continuation(*p))
            --p;
    }
    *position = p;
}

uint32_t UTF8EncodeChar(uint32_t c, uint8_t* out)
{
    uint32_t n;
    if (c < 0x80) {
        out[0] = uint8_t(c);
        n = 1;
    } else if (c < 0x800) {
        out[0] = uint8_t(0xC0 | (c >> 6));
        out[1] = uint8_t(0x80 | (c & 0x3F));
        n = 2;
    } else if (c < 0x10000) {
        out[0] = uint8_t(0xE0 | (c >> 12));
        out[1] = uint8_t(0x80 | ((c >> 6) & 0x3F));
        out[2] = uint8_t(0x80 | (c & 0x3F));
        n = 3;
    } else if (c < 0x200000) {
        out[0] = uint8_t(0xF0 | (c >> 18));
        out[1] = uint8_t(0x80 | ((c >> 12) & 0x3F));
        out[2] = uint8_t(0x80 | ((c >> 6) & 0x3F));
        out[3] = uint8_t(0x80 | (c & 0x3F));
        n = 4;
    } else {
        n = 0;
    }
    out[n] = 0;
    return n;
}

uint32_t UTF8DecodeChar(uint8_t const* position, uint8_t const* end)
{
    if (position >= end)
        return 0;
    uint32_t length;
    return decode(position, end, &length);
}

uint32_t UTF8NextChar(uint8_t const** position, uint8_t const* end)
{
    if (*position >= end)
        return 0;
    uint32_t length;
    uint32_t c = decode(*position, end, &length);
    *position += length;
    return c;
}

// ---- Case mapping ----

uint32_t UnicodeToUpper(uint32_t c)
{
    if (c > 0xFFFF)
        return c;
    fill_maps();
    uint32_t index;
    return g_lower_map.Lookup(c, &index) ? kCasePairs[index].character : c;
}

uint32_t UnicodeToLower(uint32_t c)
{
    if (c > 0xFFFF)
        return c;
    fill_maps();
    uint32_t index;
    return g_upper_map.Lookup(c, &index) ? kCasePairs[index].folded : c;
}

void UTF8ToUpperCase(uint8_t const* text, uint32_t byteLength, uint8_t** buffer, uint32_t* length)
{
    utf8_case(text, byteLength, buffer, length, CaseKind::Upper);
}

void UTF8ToLowerCase(uint8_t const* text, uint32_t byteLength, uint8_t** buffer, uint32_t* length)
{
    utf8_case(text, byteLength, buffer, length, CaseKind::Lower);
}

void UTF8ToTitleCase(uint8_t const* text, uint32_t byteLength, uint8_t** buffer, uint32_t* length)
{
    utf8_case(text, byteLength, buffer, length, CaseKind::Title);
}

char16_t* UTF16ToUpperCase(void const* units, uint32_t byteLength)
{
    return utf16_case(units, byteLength, CaseKind::Upper);
}

char16_t* UTF16ToLowerCase(void const* units, uint32_t byteLength)
{
    return utf16_case(units, byteLength, CaseKind::Lower);
}

char16_t* UTF16ToTitleCase(void const* units, uint32_t byteLength)
{
    return utf16_case(units, byteLength, CaseKind::Title);
}

bool UTF8IsCaseless(uint8_t const* text, uint32_t byteLength)
{
    fill_maps();
    uint8_t const* p = text;
    uint8_t const* end = text + byteLength;
    while (p < end) {
        uint32_t c = UTF8NextChar(&p, end);
        if (c <= 0xFFFF && (g_upper_map.Lookup(c, nullptr) || g_lower_map.Lookup(c, nullptr)))
            return false;
    }
    return true;
}

int UTF8Compare(uint8_t const* a, uint32_t aLength, uint8_t const* b, uint32_t bLength, bool ignoreCase)
{
    uint8_t const* p = a;
    uint8_t const* q = b;
    uint8_t const* aEnd = a + aLength;
    uint8_t const* bEnd = b + bLength;
    while (p < aEnd && q < bEnd) {
        uint32_t x = UTF8NextChar(&p, aEnd);
        if (int order = compare_chars(x, UTF8NextChar(&q, bEnd), ignoreCase))
            return order;
    }
    return compare_lengths(aLength, bLength);
}

int UTF16Compare(void const* a, uint32_t aLength, void const* b, uint32_t bLength, bool ignoreCase)
{
    uint32_t aCount = aLength / 2;
    uint32_t bCount = bLength / 2;
    uint32_t common = aCount < bCount ? aCount : bCount;
    for (uint32_t i = 0; i < common; ++i)
        if (int order = compare_chars(load_unit(a, i), load_unit(b, i), ignoreCase))
            return order;
    return compare_lengths(aCount, bCount);
}
