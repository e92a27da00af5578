// platform/text/nls.cpp: code-page conversions, lead bytes, ANSI case and
// character types.
//
// UTF-8 is decoded and encoded here; single-byte pages by their generated
// tables (the way back by a sorted list built once per page); the double-byte
// pages, UTF-7 and EBCDIC 37 through iconv (platform/text/iconv_code_pages.cpp).
// Character properties come from ICU's character database.
#include "platform/text/nls.h"
#include "platform/process/last_error.h"
#include "platform/text/code_page_tables.h"
#include "platform/text/iconv_code_pages.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

namespace {

constexpr char16_t kReplacement = 0xFFFD;

// Where a conversion puts its output: counted only (no buffer, when
// measuring), or stored while it fits. Stores go bytewise, since UTF-16
// buffers often sit at odd addresses (inside string records).
template <typename T>
struct Sink {
    T* out;
    size_t capacity;
    size_t count = 0;
    void put(T value)
    {
        if (out && count < capacity)
            memcpy(out + count, &value, sizeof value);
        ++count;
    }
};

// UTF-16 text often sits at odd addresses (inside string records, right
// after their length byte), so units are read and written bytewise.
char16_t load_unit(char16_t const* text, size_t i)
{
    char16_t unit;
    memcpy(&unit, reinterpret_cast<char const*>(text) + 2 * i, 2);
    return unit;
}

// A sink with room for everything that will be put: UTF-8 never gives more
// units than it has bytes, so a buffer of one unit per byte needs no checks.
struct RoomySink {
    char16_t* out;
    size_t count = 0;
    void put(char16_t value)
    {
        memcpy(out + count, &value, sizeof value);
        ++count;
    }
};

bool is_continuation(uint8_t c) { return (c & 0xC0) == 0x80; }

// Decodes UTF-8; an ill-formed sequence becomes one U+FFFD per maximal
// subpart, or fails the whole conversion when `strict`. ASCII and the
// well-formed two- and three-byte sequences take a short road first.
template <typename Out>
__attribute__((noinline)) bool decode_utf8(uint8_t const* s, size_t n, bool strict, Out& sink)
{
    // Worked on as a local, which the compiler keeps in registers.
    Out out = sink;
    size_t i = 0;
    while (i < n) {
        uint8_t b = s[i];
        if (b < 0x80) {
            out.put(b);
            ++i;
            continue;
        }
        if (b >= 0xC2 && b <= 0xDF && i + 1 < n && is_continuation(s[i + 1])) {
            out.put(char16_t(((b & 0x1F) << 6) | (s[i + 1] & 0x3F)));
            i += 2;
            continue;
        }
        if (b >= 0xE1 && b <= 0xEF && b != 0xED && i + 2 < n && is_continuation(s[i + 1])
            && is_continuation(s[i + 2])) {
            out.put(char16_t(((b & 0x0F) << 12) | ((s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F)));
            i += 3;
            continue;
        }
        int extra = 0;
        uint32_t cp = 0, lo = 0x80, hi = 0xBF;
        if (b >= 0xC2 && b <= 0xDF) { extra = 1; cp = b & 0x1F; }
        else if (b >= 0xE0 && b <= 0xEF) {
            extra = 2; cp = b & 0x0F;
            if (b == 0xE0) lo = 0xA0;
            if (b == 0xED) hi = 0x9F;   // no surrogates
        } else if (b >= 0xF0 && b <= 0xF4) {
            extra = 3; cp = b & 0x07;
            if (b == 0xF0) lo = 0x90;
            if (b == 0xF4) hi = 0x8F;
        } else {
            if (strict) {
                sink = out;
                return false;
            }
            out.put(kReplacement);
            ++i;
            continue;
        }
        size_t j = i + 1;
        int k = 0;
        for (; k < extra && j < n; ++k, ++j) {
            uint8_t c = s[j];
            if (c < lo || c > hi)
                break;
            cp = (cp << 6) | (c & 0x3F);
            lo = 0x80;
            hi = 0xBF;
        }
        if (k < extra) {
            if (strict) {
                sink = out;
                return false;
            }
            out.put(kReplacement);
            i = j;
            continue;
        }
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.put(char16_t(0xD800 + (cp >> 10)));
            out.put(char16_t(0xDC00 + (cp & 0x3FF)));
        } else {
            out.put(char16_t(cp));
        }
        i = j;
    }
    sink = out;
    return true;
}

// Encodes UTF-16 as UTF-8; a lone surrogate becomes U+FFFD, or fails the
// whole conversion when `strict`.
bool encode_utf8(char16_t const* text, size_t n, bool strict, Sink<char>& out)
{
    for (size_t i = 0; i < n; ++i) {
        uint32_t cp = load_unit(text, i);
        uint32_t next = i + 1 < n ? load_unit(text, i + 1) : 0;
        if (cp >= 0xD800 && cp <= 0xDBFF && next >= 0xDC00 && next <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (next - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            if (strict) return false;
            cp = kReplacement;
        }
        if (cp < 0x80) {
            out.put(char(cp));
        } else if (cp < 0x800) {
            out.put(char(0xC0 | (cp >> 6)));
            out.put(char(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.put(char(0xE0 | (cp >> 12)));
            out.put(char(0x80 | ((cp >> 6) & 0x3F)));
            out.put(char(0x80 | (cp & 0x3F)));
        } else {
            out.put(char(0xF0 | (cp >> 18)));
            out.put(char(0x80 | ((cp >> 12) & 0x3F)));
            out.put(char(0x80 | ((cp >> 6) & 0x3F)));
            out.put(char(0x80 | (cp & 0x3F)));
        }
    }
    return true;
}

// The Win32 result of a conversion: the count when measuring or when it
// fitted, else 0 and ERROR_INSUFFICIENT_BUFFER.
template <typename T>
int finish(Sink<T> const& sink)
{
    if (sink.out && sink.count > sink.capacity) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    return int(sink.count);
}

template <typename T>
void put_all(std::vector<T> const& converted, Sink<T>& sink)
{
    if (sink.out && converted.size() <= sink.capacity) {
        memcpy(sink.out, converted.data(), converted.size() * sizeof(T));
        sink.count = converted.size();
        return;
    }
    sink.count = converted.size();
}

// ---- Single-byte pages ----

// The way back from units to bytes of one table page: (unit, byte) sorted by
// unit; where two bytes read as one unit the lower byte is kept.
struct ReverseTable {
    std::vector<std::pair<char16_t, uint8_t>> entries;
};

ReverseTable const& reverse_table(SingleByteCodePage const& page)
{
    static std::mutex lock;
    static std::map<uint32_t, ReverseTable> tables;
    std::lock_guard<std::mutex> guard(lock);
    auto [it, added] = tables.try_emplace(page.codePage);
    if (added) {
        auto& entries = it->second.entries;
        for (int b = 255; b >= 0; --b)
            if (page.units[b] != kReplacement)
                entries.emplace_back(page.units[b], uint8_t(b));
        // Stable, from the highest byte down: the lower byte of a doubled
        // unit ends up first.
        std::stable_sort(entries.begin(), entries.end(),
                         [](auto const& x, auto const& y) { return x.first < y.first; });
        entries.erase(std::unique(entries.begin(), entries.end(),
                                  [](auto const& x, auto const& y) { return x.first == y.first; }),
                      entries.end());
    }
    return it->second;
}

// The byte of a unit in a table page, or -1 when the page has none.
int table_byte(SingleByteCodePage const& page, ReverseTable const& back, char16_t unit)
{
    if (unit < 0x80 && page.units[unit] == unit)
        return unit;
    auto it = std::lower_bound(back.entries.begin(), back.entries.end(), unit,
                               [](auto const& entry, char16_t u) { return entry.first < u; });
    return it != back.entries.end() && it->first == unit ? it->second : -1;
}

// ---- Pages by kind ----

UINT g_ansi_code_page = CP_WINDOWS_1252;

UINT resolve(UINT codePage) { return codePage == CP_ACP ? g_ansi_code_page : codePage; }

bool is_iconv_page(UINT codePage)
{
    switch (codePage) {
    case 37: case 932: case 936: case 949: case 950: case 1361: case CP_UTF7:
        return true;
    default:
        return false;
    }
}

bool lead_byte(UINT codePage, uint8_t b)
{
    switch (codePage) {
    case 932:
        return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
    case 936:
    case 949:
    case 950:
        return b >= 0x81 && b <= 0xFE;
    case 1361:
        return (b >= 0x84 && b <= 0xD3) || (b >= 0xD8 && b <= 0xDE) || (b >= 0xE0 && b <= 0xF9);
    default:
        return false;
    }
}

// ---- ANSI case and character types ----

struct AnsiCaseMaps {
    uint8_t upper[256];
    uint8_t lower[256];
    bool doubleByte;
};

// Built once from the ANSI page: a byte maps to the byte of its simple case
// partner when the page has that character, else to itself. A double-byte
// page maps only ASCII letters (its single bytes are ASCII and katakana).
AnsiCaseMaps const& ansi_case_maps()
{
    static AnsiCaseMaps const maps = [] {
        AnsiCaseMaps m {};
        UINT page = g_ansi_code_page;
        m.doubleByte = false;
        for (int b = 0; b < 256; ++b)
            m.doubleByte = m.doubleByte || lead_byte(page, uint8_t(b));
        SingleByteCodePage const* table = m.doubleByte ? nullptr : FindSingleByteCodePage(page);
        for (int b = 0; b < 256; ++b) {
            m.upper[b] = m.lower[b] = uint8_t(b);
            if (!table) {
                if (b >= 'a' && b <= 'z') m.upper[b] = uint8_t(b - 32);
                if (b >= 'A' && b <= 'Z') m.lower[b] = uint8_t(b + 32);
                continue;
            }
            ReverseTable const& back = reverse_table(*table);
            char16_t unit = table->units[b];
            int up = table_byte(*table, back, char16_t(u_toupper(unit)));
            int low = table_byte(*table, back, char16_t(u_tolower(unit)));
            if (up >= 0) m.upper[b] = uint8_t(up);
            if (low >= 0) m.lower[b] = uint8_t(low);
        }
        return m;
    }();
    return maps;
}

DWORD map_case(LPSTR text, DWORD length, uint8_t const* map)
{
    if (!text)
        return 0;
    AnsiCaseMaps const& maps = ansi_case_maps();
    auto* bytes = reinterpret_cast<uint8_t*>(text);
    for (DWORD i = 0; i < length; ++i) {
        if (maps.doubleByte && lead_byte(g_ansi_code_page, bytes[i])) {
            ++i;   // the trail byte belongs to the character: never cased
            continue;
        }
        bytes[i] = map[bytes[i]];
    }
    return length;
}

WORD c1_type(UChar32 c)
{
    WORD type = 0;
    if (u_isupper(c)) type |= C1_UPPER;
    if (u_islower(c)) type |= C1_LOWER;
    if (u_isdigit(c)) type |= C1_DIGIT;
    if (u_isspace(c) || (c >= 0x09 && c <= 0x0D)) type |= C1_SPACE;
    if (u_ispunct(c) || (u_charType(c) >= U_MATH_SYMBOL && u_charType(c) <= U_OTHER_SYMBOL))
        type |= C1_PUNCT;
    if (u_iscntrl(c)) type |= C1_CNTRL;
    if (u_isblank(c)) type |= C1_BLANK;
    if (u_isxdigit(c)) type |= C1_XDIGIT;
    if (u_isalpha(c)) type |= C1_ALPHA;
    if (u_isdefined(c) && c != 0xFFFD) type |= C1_DEFINED;
    return type;
}

} // namespace

UINT GetACP() { return g_ansi_code_page; }

void PlatformSetAnsiCodePageForTesting(UINT codePage) { g_ansi_code_page = codePage; }

BOOL IsValidCodePage(UINT codePage)
{
    if (codePage == CP_UTF8 || FindSingleByteCodePage(codePage))
        return TRUE;
    return is_iconv_page(codePage) && IconvCodePageAvailable(codePage) ? TRUE : FALSE;
}

BOOL IsDBCSLeadByteEx(UINT codePage, BYTE byte)
{
    return lead_byte(resolve(codePage), byte) ? TRUE : FALSE;
}

int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR source, int sourceBytes,
                        LPWSTR destination, int destinationUnits)
{
    codePage = resolve(codePage);
    if (!source || sourceBytes == 0 || sourceBytes < -1 || destinationUnits < 0
        || (destinationUnits > 0 && !destination) || !IsValidCodePage(codePage)) {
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
    bool strict = flags & MB_ERR_INVALID_CHARS;
    Sink<char16_t> sink { destinationUnits ? destination : nullptr, size_t(destinationUnits) };
    bool illFormed = false;
    if (codePage == CP_UTF8 && sink.out && sink.capacity >= n) {
        RoomySink roomy { sink.out };
        illFormed = !decode_utf8(bytes, n, strict, roomy);
        sink.count = roomy.count;
    } else if (codePage == CP_UTF8) {
        illFormed = !decode_utf8(bytes, n, strict, sink);
    } else if (SingleByteCodePage const* page = FindSingleByteCodePage(codePage)) {
        // One unit per byte: measuring needs no table.
        sink.count = n;
        if (sink.out && n <= sink.capacity) {
            for (size_t i = 0; i < n; ++i) {
                char16_t unit = page->units[bytes[i]];
                illFormed = illFormed || unit == kReplacement;
                memcpy(sink.out + i, &unit, 2);
            }
        } else if (strict) {
            for (size_t i = 0; i < n; ++i)
                illFormed = illFormed || page->units[bytes[i]] == kReplacement;
        }
    } else {
        std::vector<char16_t> converted;
        IconvDecode(codePage, bytes, n, converted, &illFormed);
        put_all(converted, sink);
    }
    if (strict && illFormed) {
        SetLastError(ERROR_NO_UNICODE_TRANSLATION);
        return 0;
    }
    return finish(sink);
}

int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR source, int sourceUnits,
                        LPSTR destination, int destinationBytes, LPCSTR defaultChar,
                        BOOL* usedDefaultChar)
{
    codePage = resolve(codePage);
    bool unicodePage = codePage == CP_UTF8 || codePage == CP_UTF7;
    if (!source || sourceUnits == 0 || sourceUnits < -1 || destinationBytes < 0
        || (destinationBytes > 0 && !destination) || !IsValidCodePage(codePage)
        || (unicodePage && (defaultChar || usedDefaultChar))) {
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
    Sink<char> sink { destinationBytes ? destination : nullptr, size_t(destinationBytes) };
    bool used = false;
    if (codePage == CP_UTF8) {
        if (!encode_utf8(source, n, flags & WC_ERR_INVALID_CHARS, sink)) {
            SetLastError(ERROR_NO_UNICODE_TRANSLATION);
            return 0;
        }
    } else if (SingleByteCodePage const* page = FindSingleByteCodePage(codePage)) {
        ReverseTable const& back = reverse_table(*page);
        char fallback = defaultChar ? *defaultChar : '?';
        for (size_t i = 0; i < n; ++i) {
            int byte = table_byte(*page, back, load_unit(source, i));
            if (byte < 0) {
                byte = uint8_t(fallback);
                used = true;
            }
            sink.put(char(byte));
        }
    } else {
        std::vector<char16_t> units(n);
        memcpy(units.data(), source, n * 2);
        std::vector<char> converted;
        IconvEncode(codePage, units.data(), n, defaultChar, &used, converted);
        put_all(converted, sink);
    }
    if (usedDefaultChar)
        *usedDefaultChar = used ? TRUE : FALSE;
    return finish(sink);
}

DWORD CharUpperBuffA(LPSTR text, DWORD length) { return map_case(text, length, ansi_case_maps().upper); }

DWORD CharLowerBuffA(LPSTR text, DWORD length) { return map_case(text, length, ansi_case_maps().lower); }

BOOL GetStringTypeExA(LCID /*locale*/, DWORD infoType, LPCSTR text, int length, WORD* types)
{
    if (infoType != CT_CTYPE1 || !text || !types || length == 0 || length < -1) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    size_t n = length == -1 ? strlen(text) + 1 : size_t(length);
    UINT page = g_ansi_code_page;
    for (size_t i = 0; i < n;) {
        size_t width = lead_byte(page, uint8_t(text[i])) && i + 1 < n ? 2 : 1;
        char16_t units[2] = { 0, 0 };
        int got = MultiByteToWideChar(page, 0, text + i, int(width), units, 2);
        WORD type = got > 0 ? c1_type(units[0]) : 0;
        for (size_t k = 0; k < width; ++k)
            types[i + k] = type;
        i += width;
    }
    return TRUE;
}

bool PlatformIconvPageToUtf8(UINT codePage, char const* bytes, size_t count, std::vector<char>& out)
{
    codePage = resolve(codePage);
    if (codePage == CP_UTF8 || FindSingleByteCodePage(codePage) || !IsValidCodePage(codePage))
        return false;
    bool illFormed = false;
    return IconvDecodeToUtf8(codePage, reinterpret_cast<uint8_t const*>(bytes), count, out, &illFormed);
}

bool PlatformUtf16ToUtf8(std::u16string_view units, std::string& out)
{
    out.clear();
    if (units.empty())
        return true;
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
