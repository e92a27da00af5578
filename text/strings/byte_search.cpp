// text/strings/byte_search.cpp: InStrB and the exact byte searches.
#include "text/strings/byte_search.h"

#include "runtime/memory/simple_vector.h"
#include "runtime/strings/string_record.h"
#include "text/strings/string_forms.h"

#include <algorithm>
#include <cstring>

#include <emmintrin.h>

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
                                       int32_t patternLength, uint8_t const* fold)
    : m_text(text), m_length(textLength), m_pattern(pattern), m_patternLength(patternLength), m_fold(fold)
{
    if (!fold || patternLength < 1)
        return;
    // The bytes the map sends where it sends the pattern's first and last.
    uint8_t const first = fold[pattern[0]];
    uint8_t const last = fold[pattern[patternLength - 1]];
    for (int32_t b = 0; b < 256; ++b) {
        if (fold[b] == first && m_firstCount++ < kMostAlternatives)
            m_firstBytes[m_firstCount - 1] = uint8_t(b);
        if (fold[b] == last && m_lastCount++ < kMostAlternatives)
            m_lastBytes[m_lastCount - 1] = uint8_t(b);
    }
}

namespace {

// The bytes one end of the pattern may be, one in each lane of a vector.
struct ByteClass {
    __m128i bytes[4];
    int32_t count;
};

// A class of more than four bytes is not tested in blocks; it is kept short.
ByteClass class_of(uint8_t const* bytes, int32_t count)
{
    ByteClass c {};
    c.count = std::min(count, 4);
    count = c.count;
    for (int32_t k = 0; k < count; ++k)
        c.bytes[k] = _mm_set1_epi8(char(bytes[k]));
    return c;
}

// Lanes of `x` that hold a byte of the class.
template <bool Folded>
inline __m128i in_class(__m128i x, ByteClass const& c)
{
    __m128i r = _mm_cmpeq_epi8(x, c.bytes[0]);
    if (Folded)
        for (int32_t k = 1; k < c.count; ++k)
            r = _mm_or_si128(r, _mm_cmpeq_epi8(x, c.bytes[k]));
    return r;
}

// Bit k: the place at + k holds a byte of `first`, and the place
// at + k + m - 1 one of `last`. The caller keeps both loads inside the text.
template <bool Folded>
inline uint32_t candidates_at(uint8_t const* at, int32_t m, ByteClass const& first, ByteClass const& last)
{
    __m128i const heads = _mm_loadu_si128(reinterpret_cast<__m128i const*>(at));
    __m128i const tails = _mm_loadu_si128(reinterpret_cast<__m128i const*>(at + m - 1));
    return uint32_t(_mm_movemask_epi8(_mm_and_si128(in_class<Folded>(heads, first), in_class<Folded>(tails, last))));
}

} // namespace

template <bool Folded>
bool RepeatedByteSearch::matches_inside(int32_t at)
{
    int32_t const m = m_patternLength;
    if (Folded) {
        uint8_t const* const fold = m_fold;
        for (int32_t k = 1; k < m - 1; ++k)
            if (fold[m_text[at + k]] != fold[m_pattern[k]])
                return false;
        return true;
    }
    if (std::memcmp(m_text + at + 1, m_pattern + 1, size_t(m - 2)) == 0)
        return true;
    m_compared += m - 2;
    m_linear = m_compared > int64_t(at) + 4096;
    return false;
}

template <bool Folded>
bool RepeatedByteSearch::ends_match(int32_t at) const
{
    int32_t const m = m_patternLength;
    if (Folded)
        return m_fold[m_text[at]] == m_fold[m_pattern[0]] && m_fold[m_text[at + m - 1]] == m_fold[m_pattern[m - 1]];
    return m_text[at] == m_pattern[0] && m_text[at + m - 1] == m_pattern[m - 1];
}

template <bool Folded, typename Found>
int32_t RepeatedByteSearch::scan(int32_t from, Found found)
{
    if (from < 0)
        from = 0;
    int32_t const m = m_patternLength;
    int32_t const lastStart = m_length - m;   // the last place a match can start
    if (from > lastStart)
        return -1;
    if (!m_linear) {
        uint8_t const* const text = m_text;
        bool const inner = m > 2;             // first and last byte are not the whole pattern
        ByteClass const first = Folded ? class_of(m_firstBytes, m_firstCount) : class_of(m_pattern, 1);
        ByteClass const last = Folded ? class_of(m_lastBytes, m_lastCount) : class_of(m_pattern + m - 1, 1);
        // A map that sends many bytes to one leaves the blocks to the byte loop.
        bool const blocks = !Folded || (m_firstCount <= kMostAlternatives && m_lastCount <= kMostAlternatives);
        int32_t const lastBlock = blocks ? lastStart - (kBlock - 1) : -1;   // the last place a block may start
        int32_t base = from;
        uint32_t mask = 0;
        if (from >= m_blockStart && from < m_blockStart + kBlock) {
            // The block the last search stopped in, tested again from `from`.
            base = m_blockStart;
            mask = m_blockMask;
        } else if (from <= lastBlock) {
            mask = candidates_at<Folded>(text + from, m, first, last);
        } else {
            base = from - kBlock;   // too near the end for a block: the tail below
        }
        bool linear = false;
        uint32_t block = mask;   // every candidate of the block at base
        for (;;) {
            while (mask != 0) {
                int32_t const at = base + __builtin_ctz(mask);
                mask &= mask - 1;
                if (at < from)
                    continue;           // before the start, or inside the last match
                if (!inner || matches_inside<Folded>(at)) {
                    if (found(at)) {
                        m_blockStart = base;
                        m_blockMask = block;
                        return at;
                    }
                    from = at + m;
                } else if (m_linear) {
                    from = at + 1;
                    linear = true;
                    break;
                }
            }
            if (linear)
                break;
            base = std::max(base + kBlock, from);
            while (base <= lastBlock && (mask = candidates_at<Folded>(text + base, m, first, last)) == 0)
                base += kBlock;
            if (base > lastBlock)
                break;
            block = mask;
        }
        if (!m_linear) {
            // The last places, fewer than a block, one by one.
            m_blockStart = -kBlock;
            for (int32_t at = std::max(base, from); at <= lastStart; ++at) {
                if (ends_match<Folded>(at) && (!inner || matches_inside<Folded>(at))) {
                    if (found(at))
                        return at;
                    at += m - 1;
                }
            }
            return -1;
        }
    }
    for (int32_t at = linear_from(from); at >= 0; at = linear_from(at + m))
        if (found(at))
            return at;
    return -1;
}

int32_t RepeatedByteSearch::Next(int32_t from)
{
    auto const first = [](int32_t) { return true; };
    return m_fold ? scan<true>(from, first) : scan<false>(from, first);
}

template <bool Folded>
void RepeatedByteSearch::append_each_byte(SimpleVector<int32_t>& positions)
{
    // Matches of one byte cannot overlap: every place of the class is one.
    // A first pass counts them, so that the positions take room once; each
    // lane counts its matches up to 255 blocks, then the lanes are summed.
    ByteClass const c = Folded ? class_of(m_firstBytes, m_firstCount) : class_of(m_pattern, 1);
    uint8_t const* const text = m_text;
    int32_t const blocksEnd = m_length - m_length % kBlock;
    auto const matches_in = [text, &c](int32_t at) {
        return in_class<Folded>(_mm_loadu_si128(reinterpret_cast<__m128i const*>(text + at)), c);
    };
    constexpr int32_t kLaneLimit = 255 * kBlock;   // a lane counts to 255
    uint32_t count = 0;
    for (int32_t at = 0; at < blocksEnd;) {
        int32_t const stop = blocksEnd - at > kLaneLimit ? at + kLaneLimit : blocksEnd;
        __m128i lanes = _mm_setzero_si128();
        for (; at < stop; at += kBlock)
            lanes = _mm_sub_epi8(lanes, matches_in(at));   // a match lane is -1
        __m128i const sums = _mm_sad_epu8(lanes, _mm_setzero_si128());
        count += uint32_t(_mm_cvtsi128_si32(sums)) + uint32_t(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
    }
    for (int32_t at = blocksEnd; at < m_length; ++at)
        count += ends_match<Folded>(at) ? 1 : 0;
    if (count == 0)
        return;
    int32_t* out = positions.AppendSlots(count);
    if (!out)
        return;   // reported; the positions are as they were
    for (int32_t at = 0; at < blocksEnd; at += kBlock)
        for (uint32_t mask = uint32_t(_mm_movemask_epi8(matches_in(at))); mask != 0; mask &= mask - 1)
            *out++ = at + __builtin_ctz(mask);
    for (int32_t at = blocksEnd; at < m_length; ++at)
        if (ends_match<Folded>(at))
            *out++ = at;
}

void RepeatedByteSearch::AppendAll(SimpleVector<int32_t>& positions)
{
    auto const each = [&positions](int32_t at) {
        positions.Append(at);
        return false;
    };
    if (m_patternLength == 1 && !m_fold)
        append_each_byte<false>(positions);
    else if (m_patternLength == 1 && m_firstCount <= kMostAlternatives)
        append_each_byte<true>(positions);
    else if (m_fold)
        scan<true>(0, each);
    else
        scan<false>(0, each);
}

int32_t RepeatedByteSearch::linear_from(int32_t from) const
{
    if (from > m_length - m_patternLength)
        return -1;
    void const* found = memmem(m_text + from, size_t(m_length - from), m_pattern, size_t(m_patternLength));
    return found ? int32_t(static_cast<uint8_t const*>(found) - m_text) : -1;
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
