// text/strings/byte_search.h
//
// Exact byte search: memchr for one byte, memmem for longer patterns, and
// the repeated search of one text. Positions are 0-based.
#pragma once

#include "runtime/talvex_abi.h"

#include <cstdint>

class TALVstring;
template <typename T>
class SimpleVector;

// 0-based position of `find` in `source` at or after `start`, -1 when not
// found; an empty find gives `start` unchanged, an empty source -1.
int32_t InStrBytes(int32_t start, TALVstring const& source, TALVstring const& find);

// Every match of a pattern in one text, left to right, each search starting
// where the caller says (after the previous match, for matches that do not
// overlap). Finds what InStrBytes finds from the same start, set up once for
// all the searches of one text: blocks of 16 places are tested at once for
// the pattern's first and last byte, the candidates' inner bytes compared,
// and the candidates of the block a match was found in are kept for the
// next search. Once the inner comparisons have cost more than the text they
// passed, the searches go on with memmem, whose time stays linear in the
// text.
//
// With a byte map (`fold`), a place matches where the map sends each byte
// of the text where it sends the pattern's byte: the case-insensitive search
// of single-byte text by its upper-case map. The blocks then test for every
// byte the map sends where it sends the pattern's first and last (up to
// four each; more leave the text to a byte loop), and there is no memmem.
class RepeatedByteSearch {
public:
    RepeatedByteSearch(uint8_t const* text, int32_t textLength, uint8_t const* pattern, int32_t patternLength,
                       uint8_t const* fold = nullptr);

    // 0-based position of the first match at or after `from`, -1 when
    // there is none. The pattern is at least one byte long.
    int32_t Next(int32_t from);
    // Appends the position of every match from the start of the text, none
    // overlapping the one before: what Next from the end of each match finds.
    void AppendAll(SimpleVector<int32_t>& positions);

private:
    static constexpr int32_t kBlock = 16;
    static constexpr int32_t kMostAlternatives = 4;

    // Calls found(at) for each match at or after `from`, each after the end
    // of the one before, until found returns true; returns that match, or -1.
    template <bool Folded, typename Found>
    int32_t scan(int32_t from, Found found);
    // Whether the candidate at `at`, longer than two bytes, matches in its
    // inner bytes; counts the bytes a failed exact comparison cost.
    template <bool Folded>
    bool matches_inside(int32_t at);
    // Whether the place at `at` matches the pattern's first and last byte.
    template <bool Folded>
    bool ends_match(int32_t at) const;
    // AppendAll of a one-byte pattern: each block's places of the byte (or
    // of its class, up to four bytes) in one test, the last places one by one.
    template <bool Folded>
    void append_each_byte(SimpleVector<int32_t>& positions);
    // The first match at or after `from` by memmem.
    int32_t linear_from(int32_t from) const;

    uint8_t const* m_text;
    int32_t m_length;
    uint8_t const* m_pattern;
    int32_t m_patternLength;
    uint8_t const* m_fold;
    uint8_t m_firstBytes[kMostAlternatives] {};   // the bytes the first may be, with a map
    uint8_t m_lastBytes[kMostAlternatives] {};
    int32_t m_firstCount { 0 };                   // how many there are (past 4: blocks are not used)
    int32_t m_lastCount { 0 };
    int64_t m_compared { 0 };        // inner bytes compared by candidates that failed
    bool m_linear { false };         // memmem from here on
    int32_t m_blockStart { -kBlock }; // the block the last match was found in
    uint32_t m_blockMask { 0 };      // all its candidates
};

extern "C" {
int32_t StringInStrB(int32_t start, StringRecord* source, StringRecord* find);
int32_t StringExtendsInStrB(StringRecord* source, int32_t start, StringRecord* find);
}
