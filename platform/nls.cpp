// platform/nls.cpp: conversions between code page 1252, UTF-8 and UTF-16.
#include "platform/nls.h"
#include "platform/last_error.h"

#include <cstring>
#include <vector>

namespace {

// Code page 1252 from 0x80 to 0x9F; the rest of the page is Latin-1. The five
// bytes that the page leaves undefined keep their own code point.
constexpr char16_t k_cp1252_high[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

constexpr char16_t k_replacement = 0xFFFD;

// Only 0x80 to 0x9F goes through the table, so 0x80 gives 0x20AC while 0xE9 stays 0xE9. Every byte
// has a result, so this direction cannot fail.
char16_t decode_cp1252(uint8_t byte)
{
    return byte >= 0x80 && byte < 0xA0 ? k_cp1252_high[byte - 0x80] : char16_t(byte);
}

// The byte for a unit, or -1 when the page has none.
int encode_cp1252(char16_t unit)
{
    // Units 0x80 to 0x9F are left to the table search: 0x81 is found at index 1 and gives byte
    // 0x81, but 0x80 has no entry and gives -1.
    if (unit < 0x80 || (unit >= 0xA0 && unit <= 0xFF))
        return unit;
    for (int i = 0; i < 32; ++i)
        if (k_cp1252_high[i] == unit)
            return 0x80 + i;
    return -1;
}

// Both conversions call this before IsValidCodePage, which does not accept CP_ACP itself.
UINT resolve(UINT codePage) { return codePage == CP_ACP ? CP_WINDOWS_1252 : codePage; }

// Decodes UTF-8; an ill-formed sequence becomes one U+FFFD per maximal
// subpart, or fails the whole conversion when `strict`.
bool decode_utf8(uint8_t const* s, size_t n, bool strict, std::vector<char16_t>& out)
{
    size_t i = 0;
    while (i < n) {
        uint8_t b = s[i];
        if (b < 0x80) {
            out.push_back(b);
            ++i;
            continue;
        }
        int extra = 0;
        // lo and hi bound the next continuation byte. Some lead bytes narrow them for the first
        // one only; the loop then restores 0x80 to 0xBF.
        uint32_t cp = 0, lo = 0x80, hi = 0xBF;
        // 0xC0 and 0xC1 are left out because they could only start overlong forms of values below
        // 0x80.
        if (b >= 0xC2 && b <= 0xDF) { extra = 1; cp = b & 0x1F; }
        else if (b >= 0xE0 && b <= 0xEF) {
            extra = 2; cp = b & 0x0F;
            // A second byte below 0xA0 would spell a value below 0x800, which has a shorter form.
            // The 0x90 bound after 0xF0 does the same for values below 0x10000.
            if (b == 0xE0) lo = 0xA0;
            if (b == 0xED) hi = 0x9F;   // no surrogates
        } else if (b >= 0xF0 && b <= 0xF4) {
            extra = 3; cp = b & 0x07;
            if (b == 0xF0) lo = 0x90;
            // Keeps the result at or below U+10FFFF, the last value a surrogate pair can express.
            if (b == 0xF4) hi = 0x8F;
        } else {
            if (strict) return false;
            out.push_back(k_replacement);
            ++i;
            continue;
        }
        size_t j = i + 1;
        int k = 0;
        for (; k < extra && j < n; ++k, ++j) {
            uint8_t c = s[j];
            if (c < lo || c > hi)
                break;
            // E2 82 AC runs 0x2, 0x82, 0x20AC.
            cp = (cp << 6) | (c & 0x3F);
            lo = 0x80;
            hi = 0xBF;
        }
        // Here j stands on the byte that did not fit, or at the end of the input. That byte is not
        // consumed but decoded afresh: E2 82 41 gives one U+FFFD and then 'A'.
        if (k < extra) {
            if (strict) return false;
            out.push_back(k_replacement);
            i = j;
            continue;
        }
        // U+1F600 leaves 0xF600, whose upper bits 0x3D give 0xD83D and whose lower ten bits 0x200
        // give 0xDE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(char16_t(0xD800 + (cp >> 10)));
            out.push_back(char16_t(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(char16_t(cp));
        }
        i = j;
    }
    return true;
}

// Encodes UTF-16 as UTF-8; a lone surrogate becomes U+FFFD, or fails the
// whole conversion when `strict`.
bool encode_utf8(char16_t const* s, size_t n, bool strict, std::vector<char>& out)
{
    for (size_t i = 0; i < n; ++i) {
        uint32_t cp = s[i];
        // The i + 1 < n test comes before the read of the next unit, so a high surrogate at the
        // very end counts as a lone one.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            if (strict) return false;
            cp = k_replacement;
        }
        if (cp < 0x80) {
            out.push_back(char(cp));
        } else if (cp < 0x800) {
            out.push_back(char(0xC0 | (cp >> 6)));
            out.push_back(char(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(char(0xE0 | (cp >> 12)));
            out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(char(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(char(0xF0 | (cp >> 18)));
            out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(char(0x80 | (cp & 0x3F)));
        }
    }
    return true;
}

// UTF-16 text often sits at odd addresses (inside string records, right
// after their length byte), so units are read and written bytewise.
char16_t load_unit(char16_t const* text, size_t i)
{
    char16_t unit;
    memcpy(&unit, reinterpret_cast<char const*>(text) + 2 * i, 2);
    return unit;
}

// Delivers all or nothing: a short destination is left untouched. Capacity counts elements of T,
// and the callers have already refused negative values and a null destination with a non-zero
// capacity.
template <typename T>
int deliver(std::vector<T> const& converted, T* destination, int capacity)
{
    if (capacity == 0)
        return int(converted.size());
    if (size_t(capacity) < converted.size()) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    memcpy(destination, converted.data(), converted.size() * sizeof(T));
    return int(converted.size());
}

} // namespace

UINT GetACP() { return CP_WINDOWS_1252; }

BOOL IsValidCodePage(UINT codePage)
{
    return codePage == CP_WINDOWS_1252 || codePage == CP_UTF8 ? TRUE : FALSE;
}

// Converts the whole source into a vector before deliver looks at the destination, so measuring
// and writing give the same count and a strict failure writes nothing.
int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR source, int sourceBytes,
                        LPWSTR destination, int destinationUnits)
{
    codePage = resolve(codePage);
    if (!source || sourceBytes == 0 || sourceBytes < -1 || destinationUnits < 0
        || (destinationUnits > 0 && !destination)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (!IsValidCodePage(codePage)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    size_t n = 0;
    if (sourceBytes == -1) {
        while (source[n]) ++n;
        ++n;   // the terminator is converted too
    } else {
        n = size_t(sourceBytes);
    }
    auto const* bytes = reinterpret_cast<uint8_t const*>(source);
    std::vector<char16_t> converted;
    // Enough without regrowth, since neither page yields more units than bytes: four UTF-8 bytes
    // make at most two units.
    converted.reserve(n);
    if (codePage == CP_UTF8) {
        if (!decode_utf8(bytes, n, flags & MB_ERR_INVALID_CHARS, converted)) {
            SetLastError(ERROR_NO_UNICODE_TRANSLATION);
            return 0;
        }
    } else {
        for (size_t i = 0; i < n; ++i)
            converted.push_back(decode_cp1252(bytes[i]));
    }
    return deliver(converted, destination, destinationUnits);
}

int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR source, int sourceUnits,
                        LPSTR destination, int destinationBytes, LPCSTR defaultChar,
                        BOOL* usedDefaultChar)
{
    codePage = resolve(codePage);
    // With UTF-8 a default character or a used flag is refused, as encode_utf8 has no use for
    // either.
    if (!source || sourceUnits == 0 || sourceUnits < -1 || destinationBytes < 0
        || (destinationBytes > 0 && !destination) || !IsValidCodePage(codePage)
        || (codePage == CP_UTF8 && (defaultChar || usedDefaultChar))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    size_t n = 0;
    if (sourceUnits == -1) {
        while (load_unit(source, n)) ++n;
        ++n;
    } else {
        n = size_t(sourceUnits);
    }
    // The copy gives the encoders aligned units that they can index directly, whatever the address
    // of the source.
    std::vector<char16_t> units(n);
    memcpy(units.data(), source, n * 2);
    std::vector<char> converted;
    // Only a starting size for UTF-8, where a single unit can take three bytes.
    converted.reserve(n);
    if (usedDefaultChar)
        *usedDefaultChar = FALSE;
    if (codePage == CP_UTF8) {
        if (!encode_utf8(units.data(), n, flags & WC_ERR_INVALID_CHARS, converted)) {
            SetLastError(ERROR_NO_UNICODE_TRANSLATION);
            return 0;
        }
    } else {
        // Only the first byte of defaultChar counts. The used flag is also set when the call
        // merely measures.
        char fallback = defaultChar ? *defaultChar : '?';
        for (size_t i = 0; i < n; ++i) {
            int byte = encode_cp1252(units[i]);
            if (byte < 0) {
                byte = uint8_t(fallback);
                if (usedDefaultChar)
                    *usedDefaultChar = TRUE;
            }
            converted.push_back(char(byte));
        }
    }
    return deliver(converted, destination, destinationBytes);
}

bool PlatformUtf16ToUtf8(std::u16string_view units, std::string& out)
{
    out.clear();
    // An empty view must be answered here, because WideCharToMultiByte treats a length of 0 as an
    // error.
    if (units.empty())
        return true;
    // The first call measures and also rejects lone surrogates; the second fills the string. The
    // explicit length keeps a terminator out of the result.
    int n = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, units.data(), int(units.size()),
                                nullptr, 0, nullptr, nullptr);
    if (n <= 0)
        return false;
    out.resize(size_t(n));
    if (WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, units.data(), int(units.size()),
                            out.data(), n, nullptr, nullptr) == n)
        return true;
    out.clear();
    return false;
}
