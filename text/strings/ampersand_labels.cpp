// text/strings/ampersand_labels.cpp: removing the mnemonic markers of a label.
#include "text/strings/ampersand_labels.h"

#include "runtime/memory/simple_vector.h"
#include "runtime/strings/string_record.h"
#include "text/encodings/code_page_char_tables.h"
#include "text/encodings/unicode_case.h"

#include <cstring>

namespace {

struct Piece {
    uint32_t offset, width;
};

bool is_ampersand(uint8_t const* bytes, Piece p, bool wide)
{
    if (wide)
        return p.width == 2 && bytes[p.offset] == '&' && bytes[p.offset + 1] == 0;
    return p.width == 1 && bytes[p.offset] == '&';
}

int32_t mnemonic_of(TALVstring const& text, Piece p, uint32_t encoding, bool doubleByte)
{
    uint8_t const* bytes = text.Bytes();
    if (encoding == kEncodingUTF16)
        return p.width == 2 ? bytes[p.offset] | bytes[p.offset + 1] << 8 : bytes[p.offset];
    if (doubleByte && p.width == 2) {
        TALVstring character = TALVstring::FromBytes(bytes + p.offset, 2, encoding);
        TALVstring wide = character.ToUTF16();
        return wide.Length() >= 2 ? wide.Bytes()[0] | wide.Bytes()[1] << 8 : 0;
    }
    if (encoding == kEncodingUTF8)
        return int32_t(UTF8DecodeChar(bytes + p.offset, bytes + text.Length()));
    return bytes[p.offset];
}

} // namespace

void StringStripAmpersands(TALVstring* text, int32_t* mnemonic)
{
    if (mnemonic)
        *mnemonic = 0;
    if (!text || text->IsNil())
        return;
    TALVstring source = *text;
    uint32_t encoding = source.Encoding();
    uint32_t length = source.Length();
    uint8_t const* bytes = source.Bytes();
    bool wide = encoding == kEncodingUTF16;
    bool doubleByte = !wide && encoding != kEncodingUTF8 && GetCodePageCharTables(encoding);
    uint8_t const* lead = CurrentCodePageCharTables().leadBytes;

    SimpleVector<Piece> pieces;
    for (uint32_t i = 0; i < length;) {
        uint32_t width = wide ? 2 : doubleByte ? 1 + lead[bytes[i]] : 1;
        if (width > length - i)
            width = length - i;
        pieces.Append({ i, width });
        i += width;
    }

    TALVstring result;
    result.Allocate(length);
    auto* out = const_cast<uint8_t*>(result.Bytes());
    uint32_t written = 0;
    uint32_t count = pieces.Count();
    for (uint32_t k = 0; k < count; ++k) {
        Piece p = pieces.At(k);
        if (is_ampersand(bytes, p, wide)) {
            if (k + 1 < count && is_ampersand(bytes, pieces.At(k + 1), wide)) {
                ++k;   // "&&": the second one stays
                p = pieces.At(k);
            } else {
                if (k + 1 < count && mnemonic)
                    *mnemonic = mnemonic_of(source, pieces.At(k + 1), encoding, doubleByte);
                continue;
            }
        }
        std::memcpy(out + written, bytes + p.offset, p.width);
        written += p.width;
    }
    if (written == 0) {
        *text = TALVstring();
        return;
    }
    result.Shorten(written);
    result.SetEncoding(encoding);
    *text = result;
}
