// text/strings/byte_search.cpp: InStrB and the exact byte searches.
#include "text/strings/byte_search.h"

#include "runtime/strings/string_record.h"
#include "text/strings/string_forms.h"

#include <cstring>

namespace {

// One table for the process, rebuilt at the start of every long search.
// Threads are cooperative and a search never yields, so none shares it
// mid-search.
int32_t g_skip[256];

// The shift of the search window by the byte under its last position: the
// distance from the byte's last occurrence before the pattern's end to that
// end, the whole length for a byte not in the pattern.
void build_bad_character_table(uint8_t const* pattern, int32_t m)
{
    for (int32_t& entry : g_skip)
        entry = m;
    for (int32_t j = 0; j < m - 1; ++j)
        g_skip[pattern[j]] = m - j - 1;
}

} // namespace

int32_t BadCharacterSearch(uint8_t const* pattern, int32_t m, uint8_t const* text, int32_t n)
{
    build_bad_character_table(pattern, m);
    uint8_t const last = pattern[m - 1];
    for (int32_t i = 0; i <= n - m;) {
        uint8_t c = text[i + m - 1];
        if (c == last && std::memcmp(text + i, pattern, uint32_t(m - 1)) == 0)
            return i;
        i += g_skip[c];
    }
    return n;
}

int32_t InStrBytes(int32_t start, TALVstring const& source, TALVstring const& find)
{
    int32_t length = int32_t(source.Length());
    if (length == 0)
        return -1;
    int32_t findLength = int32_t(find.Length());
    if (findLength == 0)
        return start;
    if (start < 0)
        start = 0;
    if (start >= length)
        return -1;
    int32_t room = length - start - findLength;
    if (room < 0)
        return -1;
    uint8_t const* text = source.Bytes();
    uint8_t const* pattern = find.Bytes();
    if (findLength == 1) {
        void const* found = std::memchr(text + start, pattern[0], uint32_t(room + 1));
        return found ? int32_t(static_cast<uint8_t const*>(found) - text) : -1;
    }
    // The C library's search gives the first match as a scan would, with
    // word-wide and two-way scanning that the table search does not match.
    void const* found = memmem(text + start, uint32_t(length - start), pattern, uint32_t(findLength));
    return found ? int32_t(static_cast<uint8_t const*>(found) - text) : -1;
}

RepeatedByteSearch::RepeatedByteSearch(uint8_t const* text, int32_t textLength, uint8_t const* pattern,
                                       int32_t patternLength)
    : m_text(text), m_length(textLength), m_pattern(pattern), m_patternLength(patternLength)
{
}

int32_t RepeatedByteSearch::Next(int32_t from)
{
    if (from < 0)
        from = 0;
    int32_t const m = m_patternLength;
    if (from > m_length - m)
        return -1;
    uint8_t const first = m_pattern[0];
    uint8_t const* p = m_text + from;
    uint8_t const* const last = m_text + (m_length - m);   // the last place a match can start
    if (m == 1) {
        void const* found = std::memchr(p, first, size_t(last - p) + 1);
        return found ? int32_t(static_cast<uint8_t const*>(found) - m_text) : -1;
    }
    while (!m_linear) {
        p = static_cast<uint8_t const*>(std::memchr(p, first, size_t(last - p) + 1));
        if (!p)
            return -1;
        if (std::memcmp(p + 1, m_pattern + 1, size_t(m - 1)) == 0)
            return int32_t(p - m_text);
        m_compared += m - 1;
        ++p;
        if (p > last)
            return -1;
        m_linear = m_compared > int64_t(p - m_text) + 4096;
    }
    void const* found = memmem(p, size_t(m_length - (p - m_text)), m_pattern, size_t(m));
    return found ? int32_t(static_cast<uint8_t const*>(found) - m_text) : -1;
}

int32_t InStrBFrom(int32_t start, TALVstring const& source, TALVstring const& find)
{
    return InStrBytes(start, source, find);
}

extern "C" {

int32_t StringInStrB(int32_t start, StringRecord* source, StringRecord* find)
{
    return InStrBytes(ClampToInt32(int64_t(start) - 1), TALVstring::share(source), TALVstring::share(find))
        + 1;
}

int32_t StringExtendsInStrB(StringRecord* source, int32_t start, StringRecord* find)
{
    return StringInStrB(start, source, find);
}

} // extern "C"
