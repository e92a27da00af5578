// runtime/strings/string_concatenation.h
//
// StringConcatenation: many texts joined one after the other, with the
// result that joining them pairwise from the left with TALVstring::Concat
// gives (the same bytes, the same encoding, each text converted where that
// join converts it), built once: the pieces are kept, their lengths summed,
// and one record receives their bytes at the end. Joining pairwise copies
// the result so far at every step, n pieces costing n times their bytes.
//
// Invariant: m_pieces hold the bytes of the result in order, each already
// in the form the result takes, m_length is the sum of their lengths and
// m_encoding the result's encoding (meaningful once a piece is kept).
//
// A result longer than a string may be (kStringLengthLimit) is refused: it
// is the empty string, whatever comes after, where the pairwise joins
// would run out of memory.
#pragma once

#include "runtime/memory/simple_vector.h"
#include "runtime/strings/string_record.h"

#include <cstdint>

class StringConcatenation {
public:
    StringConcatenation() = default;
    StringConcatenation(StringConcatenation const&) = delete;
    StringConcatenation& operator=(StringConcatenation const&) = delete;

    // Joins the piece to the end; an empty piece changes nothing.
    void Add(TALVstring const& piece);
    // The result, with one reference for the caller: nil when nothing
    // (or too much) was added, the one piece itself when only one had
    // bytes. The concatenation starts over empty.
    TALVstring Take();

private:
    // Replaces the pieces by the one record of their bytes.
    void join_pieces();
    // The result is too long: the pieces go, and nothing more is added.
    void refuse();

    SimpleVector<TALVstring> m_pieces;
    uint64_t m_length = 0;
    uint32_t m_encoding = kEncodingUnknown;
    bool m_refused = false;
};
