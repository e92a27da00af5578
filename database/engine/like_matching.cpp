// database/engine/like_matching.cpp
//
// LIKE's matching of a pattern against a field's bytes, as the engine's
// filters test it. It never backtracks: the work is bounded by the
// subject's length times the pattern's.
#include "database/engine/like_matching.h"

#include <cstring>

namespace {

// Whether the pattern's bytes [from, to) match the subject at `at`, "_"
// matching any byte.
bool segment_matches(uint8_t const* subject, char const* pattern, uint32_t from, uint32_t to)
{
    for (uint32_t i = from; i < to; ++i)
        if (pattern[i] != '_' && uint8_t(pattern[i]) != subject[i - from])
            return false;
    return true;
}

}   // namespace

// The pattern is cut at its "%" into segments. Without a "%" the one segment
// must cover the subject exactly. Otherwise the first segment must match at
// the start, the last at the end, and each middle one is taken at its
// leftmost place after the previous: a match anywhere further right leaves
// less room for the rest, so the leftmost place never loses a match. No
// earlier choice is ever revisited.
bool LikeMatch(uint8_t const* subject, uint32_t length, char const* pattern)
{
    uint32_t patternLength = uint32_t(std::strlen(pattern));
    uint32_t firstEnd = 0;
    while (firstEnd < patternLength && pattern[firstEnd] != '%')
        ++firstEnd;
    if (firstEnd == patternLength)
        return length == patternLength && segment_matches(subject, pattern, 0, patternLength);
    uint32_t lastStart = patternLength;
    while (pattern[lastStart - 1] != '%')
        --lastStart;
    uint32_t lastLength = patternLength - lastStart;
    if (firstEnd + lastLength > length || !segment_matches(subject, pattern, 0, firstEnd)
        || !segment_matches(subject + length - lastLength, pattern, lastStart, patternLength))
        return false;
    uint32_t at = firstEnd;
    uint32_t limit = length - lastLength;
    uint32_t i = firstEnd + 1;
    while (i < lastStart) {
        uint32_t end = i;
        while (pattern[end] != '%')
            ++end;
        uint32_t size = end - i;
        bool found = false;
        for (; at + size <= limit; ++at)
            if (segment_matches(subject + at, pattern, i, end)) {
                found = true;
                break;
            }
        if (!found)
            return false;
        at += size;
        i = end + 1;
    }
    return true;
}
