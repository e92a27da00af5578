// text/strings/string_search.cpp: InStr and its workers.
#include "text/strings/string_search.h"

#include "runtime/memory/simple_vector.h"
#include "runtime/strings/string_record.h"
#include "text/encodings/code_page_char_tables.h"
#include "text/strings/string_case.h"
#include "text/strings/string_forms.h"
#include "text/encodings/text_encoding.h"
#include "text/encodings/unicode_case.h"

#include <cstring>

namespace {

// Finds one text inside another without regard to case and gives a 1-based position, or 0 when
// there is none. InStrWorker brings both texts to one encoding, then hands them to the loop for
// that text form: UTF-16 units, UTF-8 characters, single bytes through an upper-case map, or
// double-byte characters. The 0-based variants shift the start up by one and the result down by
// one around the same workers. The single-byte and double-byte paths read the currently selected
// code-page tables, so those must be selected before the search runs.
uint32_t unit_at(uint8_t const* bytes, uint32_t index)
{
    return uint32_t(bytes[2 * index] | bytes[2 * index + 1] << 8);
}

// The first 0-based position at or after s0 where the pattern's bytes
// stand in the text, stepping a character at a time by the lead-byte flags
// from s0 on; -1 for none. Both texts are upper-cased already.
int64_t dbcs_walk(uint8_t const* text, int64_t length, uint8_t const* pattern, int64_t findLength,
                  uint8_t const* lead, int64_t s0)
{
    // Stepping by whole characters keeps a trail byte from matching as a character. With text 81
    // 41, where 81 is flagged as a lead byte, and pattern 41, p goes from 0 to 2 and the result is
    // -1.
    for (int64_t p = s0; p + findLength <= length;) {
        if (std::memcmp(text + p, pattern, size_t(findLength)) == 0)
            return p;
        p += 1 + lead[text[p]];
    }
    return -1;
}

// The plain comparison comes first, so equal units need no folding. Units are folded one at a
// time, without pairing surrogates.
bool units_match(uint32_t a, uint32_t b) { return a == b || UnicodeToUpper(a) == UnicodeToUpper(b); }

int32_t search_utf16(int32_t s0, TALVstring const& source, TALVstring const& find)
{
    uint32_t units = source.Length() / 2;   // an odd last byte is no unit
    if (!IsWholeUnits(find.Length()))
        return 0;   // no run of whole units equals it
    uint32_t findUnits = find.Length() / 2;
    // The first test guards the second: with s0 beyond units, the unsigned subtraction would wrap
    // to a huge count.
    if (uint32_t(s0) >= units || units - uint32_t(s0) < findUnits)
        return 0;
    uint8_t const* text = source.Bytes();
    uint8_t const* pattern = find.Bytes();
    for (uint32_t p = uint32_t(s0); p + findUnits <= units; ++p) {
        uint32_t k = 0;
        while (k < findUnits && units_match(unit_at(text, p + k), unit_at(pattern, k)))
            ++k;
        if (k == findUnits)
            return int32_t(p + 1);
    }
    return 0;
}

int32_t search_utf8(int32_t s0, TALVstring const& source, TALVstring const& find, bool countsBytes)
{
    uint8_t const* text = source.Bytes();
    uint8_t const* end = text + source.Length();
    uint8_t const* pattern = find.Bytes();
    uint8_t const* patternEnd = pattern + find.Length();
    uint32_t findLength = find.Length();

    uint8_t const* position = text;
    // A byte start is used as an offset as it stands, while a character start has to be walked
    // from the beginning of the text.
    if (countsBytes)
        position += s0;
    else
        UTF8Advance(&position, end, s0);

    // The find's first character is decoded and folded once; patternRest then marks where each
    // full comparison resumes. InStrWorker has already returned for an empty find, so there is a
    // character to decode.
    uint8_t const* patternRest = pattern;
    uint32_t firstFolded = UnicodeToUpper(UTF8NextChar(&patternRest, patternEnd));
    while (position < end && uint32_t(end - position) >= findLength) {
        uint8_t const* candidate = position;
        // Decoding also moves position to the next character, so both continue statements below
        // resume there without a step of their own.
        uint32_t c = UnicodeToUpper(UTF8NextChar(&position, end));
        if (c != firstFolded)
            continue;
        // Decode and fold the rest of the find and of the source in step.
        uint8_t const* s = position;
        uint8_t const* f = patternRest;
        bool equal = true;
        while (f < patternEnd) {
            // The end test must come before the decoding: a source that runs out before the find
            // is a mismatch.
            if (s >= end || UnicodeToUpper(UTF8NextChar(&s, end)) != UnicodeToUpper(UTF8NextChar(&f, patternEnd))) {
                equal = false;
                break;
            }
        }
        if (!equal)
            continue;
        int32_t byteOffset = int32_t(candidate - text);
        if (countsBytes)
            return byteOffset + 1;
        // Bytes that are not continuation bytes are counted up to and including the match's first
        // byte, which gives a 1-based character number. For a match at offset 2 in C3 A9 61, C3
        // and 61 count, giving 2.
        int32_t characters = 0;
        for (int32_t i = 0; i <= byteOffset; ++i)
            characters += (text[i] & 0xC0) != 0x80;
        return characters;
    }
    return 0;
}

int32_t search_single_byte(int32_t s0, TALVstring const& source, TALVstring const& find)
{
    uint8_t const* upper = CurrentCodePageCharTables().upper;
    uint8_t const* text = source.Bytes();
    uint8_t const* pattern = find.Bytes();
    uint32_t length = source.Length();
    uint32_t findLength = find.Length();
    // Reads pattern[0] unchecked, so the find must not be empty; InStrWorker returns earlier in
    // that case.
    uint8_t first = upper[pattern[0]];
    for (uint32_t p = uint32_t(s0); p + findLength <= length; ++p) {
        if (upper[text[p]] != first)
            continue;
        uint32_t k = 1;
        while (k < findLength && upper[text[p + k]] == upper[pattern[k]])
            ++k;
        if (k == findLength)
            return int32_t(p + 1);
    }
    return 0;
}

// Unicode upper case of the ASCII bytes; the others stay (ASCII text has none).
uint8_t const* ascii_upper_map()
{
    // The table is filled on the first call only, and later calls return the same pointer.
    static uint8_t const* const map = [] {
        static uint8_t bytes[256];
        for (uint32_t b = 0; b < 256; ++b) {
            uint32_t const upper = b < 0x80 ? UnicodeToUpper(b) : b;
            // An upper case outside ASCII would not fit the map's purpose, so such a byte maps to
            // itself.
            bytes[b] = uint8_t(upper < 0x80 ? upper : b);
        }
        return bytes;
    }();
    return map;
}

} // namespace

uint8_t const* CaselessByteMap(TALVstring const& source, TALVstring const& find)
{
    if (source.Encoding() != find.Encoding())
        return nullptr;   // the search meets them in a common encoding
    switch (TextFormWithTablesOf(source.Encoding())) {
    case TextForm::SingleByte: return CurrentCodePageCharTables().upper;
    case TextForm::UTF8:
        // ASCII text is one byte a character; a find outside ASCII may
        // match by characters of other lengths.
        return find.IsASCII() && source.IsASCII() ? ascii_upper_map() : nullptr;
    case TextForm::UTF16:
    case TextForm::DoubleByte: break;
    }
    return nullptr;
}

int32_t InStrWorker(int32_t start, TALVstring const& sourceIn, TALVstring const& findIn,
                    bool startCountsBytes)
{
    // An empty source gives 0 even when the find is empty too, because this test precedes the one
    // for an empty find.
    if (sourceIn.Length() == 0 || NeverMatches(findIn.Encoding(), findIn.Length()))
        return 0;
    TALVstring source = sourceIn;
    TALVstring find = findIn;
    if (source.Encoding() != find.Encoding() && !find.IsNil())
        StringsToCommonEncoding(&source, &find);
    // The form is taken after the conversion, which may have changed the source's encoding. The
    // call also selects the tables that the byte searches read.
    TextForm form = TextFormWithTablesOf(source.Encoding());
    if (form == TextForm::DoubleByte)
        return DBCSInStrWorker(start, source, find);
    // An empty find matches at the start itself, returned unclamped: a start of 50 in a text of 3
    // bytes gives 50.
    if (find.Length() == 0)
        return start;
    // Widened to 64 bits so that the lowest 32-bit start can be decremented without overflow.
    // Starts below 1 search from the beginning.
    int64_t s0 = int64_t(start) - 1;
    if (s0 < 0)
        s0 = 0;
    int64_t length = source.Length();
    // A coarse test in bytes. A start counted in characters or units covers at least that many
    // bytes, so a start rejected by the first condition really lies past the text.
    if (s0 >= length || length - s0 - int64_t(find.Length()) < 0)
        return 0;
    switch (form) {
    case TextForm::UTF16: return search_utf16(int32_t(s0), source, find);
    case TextForm::UTF8: return search_utf8(int32_t(s0), source, find, startCountsBytes);
    case TextForm::SingleByte:
    case TextForm::DoubleByte: break;
    }
    return search_single_byte(int32_t(s0), source, find);
}

int32_t InStrCaselessBytes(int32_t start, TALVstring const& source, TALVstring const& find)
{
    return InStrWorker(start, source, find, true);
}

int32_t StringInStrFrom(int32_t start, TALVstring const& source, TALVstring const& find,
                        bool startCountsBytes)
{
    // The sum is made in 64 bits and clamped, since adding 1 to the largest start would overflow.
    // Not found turns from 0 into -1.
    return InStrWorker(ClampToInt32(int64_t(start) + 1), source, find, startCountsBytes) - 1;
}

int32_t DBCSInStrWorker(int32_t start, TALVstring const& sourceIn, TALVstring const& findIn)
{
    if (sourceIn.Length() == 0)
        return 0;
    if (findIn.Length() == 0)
        return start;
    // The selected tables are remembered before the upper-casing and selected again after it, so
    // the walk and the caller go on with the same tables whatever UppercaseText selects.
    CodePageCharTables const* tables = &CurrentCodePageCharTables();
    TALVstring source = UppercaseText(sourceIn);
    TALVstring find = UppercaseText(findIn);
    SelectCodePageCharTables(tables);
    int64_t s0 = int64_t(start) - 1;
    if (s0 < 0)
        s0 = 0;
    // Lengths come from the upper-cased texts, since those are the bytes the walk compares.
    int64_t length = source.Length();
    int64_t findLength = find.Length();
    if (s0 >= length || s0 + findLength > length)
        return 0;
    int64_t const p = dbcs_walk(source.Bytes(), length, find.Bytes(), findLength, tables->leadBytes, s0);
    return p < 0 ? 0 : int32_t(p + 1);
}

void DBCSFindEach(TALVstring const& sourceIn, TALVstring const& findIn, SimpleVector<int32_t>& positions)
{
    // An empty find must stop here: its step of 0 would make the loop below find the same position
    // forever.
    if (sourceIn.Length() == 0 || findIn.Length() == 0)
        return;
    CodePageCharTables const* tables = &CurrentCodePageCharTables();
    TALVstring source = UppercaseText(sourceIn);
    TALVstring find = UppercaseText(findIn);
    SelectCodePageCharTables(tables);
    auto next = [&](int64_t from) {
        return dbcs_walk(source.Bytes(), source.Length(), find.Bytes(), find.Length(), tables->leadBytes, from);
    };
    int64_t const step = findIn.Length();
    // Matches do not overlap: AA in AAAA gives 0 and 2, not 1.
    for (int64_t p = next(0); p >= 0; p = next(p + step))
        positions.Append(int32_t(p));
}

int32_t DBCSInStrFrom(int32_t start, TALVstring const& source, TALVstring const& find)
{
    return DBCSInStrWorker(ClampToInt32(int64_t(start) + 1), source, find) - 1;
}

extern "C" {

int32_t StringInStr(int32_t start, StringRecord* source, StringRecord* find)
{
    return InStrWorker(start, TALVstring::share(source), TALVstring::share(find), false);
}

int32_t StringExtendsInStr(StringRecord* source, int32_t start, StringRecord* find)
{
    return StringInStr(start, source, find);
}

int32_t StringDBCSInStr(int32_t start, StringRecord* sourceRecord, StringRecord* findRecord)
{
    // Without system code-page tables there are no lead bytes to go by, so the general search
    // answers.
    if (!GetSystemCodePageCharTables())
        return StringInStr(start, sourceRecord, findRecord);
    TALVstring source = TALVstring::share(sourceRecord);
    TALVstring find = TALVstring::share(findRecord);
    // The worker counts bytes, so the character start is converted first. A start below 1 becomes
    // 0, which the worker searches from the beginning.
    int32_t byteStart = start < 1 ? 0 : DBCSCharStartPosition(source, start);
    int32_t r = DBCSInStrWorker(byteStart, source, find);
    if (r == 0 || source.Length() == 0)
        return r;
    // A byte position back to a character number.
    uint8_t const* bytes = source.Bytes();
    uint8_t const* lead = CurrentCodePageCharTables().leadBytes;
    int32_t characters = 0;
    int32_t position = 1;
    // Counts the characters that begin at or before byte r. With a two-byte character followed by
    // a match at byte 3, position goes 1, 3, 4 and the result is 2.
    while (position <= r) {
        ++characters;
        position += 1 + lead[bytes[position - 1]];
    }
    return characters;
}

} // extern "C"
