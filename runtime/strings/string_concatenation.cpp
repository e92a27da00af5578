// runtime/strings/string_concatenation.cpp: many texts joined in one record.
//
// Each piece takes the form that the pairwise join of the result so far
// with it gives it. Most pieces keep their bytes: those in the result's
// encoding, or where either side is of no particular encoding, or where
// the two have a common encoding that holds both unchanged (ASCII with
// UTF-8, say). Where they have none, the join converts to the wider
// encoding: when that is already the result's, only the piece is
// converted; otherwise the result so far is converted too, which happens
// at most twice in a concatenation (the result then stays UTF-8, UTF-16 or
// of no particular encoding), and is left to TALVstring::Concat itself.
#include "runtime/strings/string_concatenation.h"

#include "runtime/memory/copy_bytes.h"
#include "runtime/strings/string_encodings.h"

#include <utility>

void StringConcatenation::Add(TALVstring const& piece)
{
    uint32_t const length = piece.Length();
    if (m_refused || length == 0)
        return;
    if (m_pieces.Count() == 0) {
        m_pieces.Append(piece);
        m_length = length;
        m_encoding = piece.Encoding();
        return;
    }
    uint32_t const own = piece.Encoding();
    TALVstring form = piece;
    if (own != m_encoding) {
        uint32_t common = kEncodingUnknown;
        if (own != kEncodingUnknown && m_encoding != kEncodingUnknown)
            common = RuntimeCommonStringEncoding(m_encoding, own, false);
        if (common == kEncodingUnknown && own != kEncodingUnknown && m_encoding != kEncodingUnknown) {
            uint32_t const wide = RuntimeCommonStringEncoding(m_encoding, own, true);
            if (wide != m_encoding) {
                // The result so far is converted as well: joined as a pair.
                // Its length is known only after the conversion, so the
                // limit is held to the bytes as they stand.
                if (m_length + length > kStringLengthLimit) {
                    refuse();
                    return;
                }
                join_pieces();
                TALVstring pair = TALVstring::Concat(m_pieces.At(0), piece);
                m_pieces.At(0) = pair;
                m_length = pair.Length();
                m_encoding = pair.Encoding();
                return;
            }
            form = RuntimeStringInEncoding(piece, wide);
            common = wide;
            if (form.IsNil()) {
                // A piece that cannot be converted is joined as it is, and
                // the result is of no particular encoding.
                form = piece;
                common = kEncodingUnknown;
            }
        }
        m_encoding = common;
    }
    m_length += form.Length();
    if (m_length > kStringLengthLimit) {
        refuse();
        return;
    }
    m_pieces.Append(std::move(form));
}

void StringConcatenation::refuse()
{
    m_refused = true;
    m_pieces.Clear();
}

void StringConcatenation::join_pieces()
{
    if (m_pieces.Count() < 2)
        return;
    TALVstring out;
    out.Allocate(uint32_t(m_length));
    out.SetEncoding(m_encoding);
    uint8_t* to = const_cast<uint8_t*>(out.Bytes());
    for (uint32_t i = 0; i < m_pieces.Count(); ++i) {
        TALVstring const& piece = m_pieces.At(i);
        to = CopyBytes(to, piece.Bytes(), piece.Length());
    }
    m_pieces.Clear();
    m_pieces.Append(std::move(out));
}

TALVstring StringConcatenation::Take()
{
    TALVstring result;
    if (!m_refused) {
        join_pieces();
        if (m_pieces.Count())
            result = m_pieces.At(0);
    }
    m_pieces.Clear();
    m_length = 0;
    m_encoding = kEncodingUnknown;
    m_refused = false;
    return result;
}
