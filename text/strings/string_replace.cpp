// text/strings/string_replace.cpp: Replace, ReplaceAll and their byte forms.
#include "text/strings/string_replace.h"

#include "runtime/memory/simple_vector.h"
#include "runtime/strings/string_record.h"
#include "text/strings/byte_search.h"
#include "text/encodings/code_page_char_tables.h"
#include "text/strings/string_argument.h"
#include "text/strings/string_forms.h"
#include "text/strings/string_search.h"

#include <cstring>

namespace {

// The source with `count` bytes at each byte position replaced, built in one
// allocation; the empty string when the result would be longer than a
// string may be.
TALVstring splice_all(TALVstring const& source, SimpleVector<int32_t> const& positions,
                      uint32_t substringLength, TALVstring const& replacement)
{
    uint32_t count = positions.Count();
    uint64_t total = uint64_t(source.Length()) + uint64_t(count) * replacement.Length()
                   - uint64_t(count) * substringLength;
    TALVstring result;
    if (total == 0 || total > kStringLengthLimit)
        return result;
    result.Allocate(uint32_t(total));
    result.SetEncoding(source.Encoding());
    uint8_t* out = const_cast<uint8_t*>(result.Bytes());
    uint8_t const* in = source.Bytes();
    uint32_t from = 0;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t at = uint32_t(positions.Data()[i]);
        std::memcpy(out, in + from, at - from);
        out += at - from;
        std::memcpy(out, replacement.Bytes(), replacement.Length());
        out += replacement.Length();
        from = at + substringLength;
    }
    std::memcpy(out, in + from, source.Length() - from);
    return result;
}

TALVstring splice_one(TALVstring const& source, uint32_t at, uint32_t substringLength,
                      TALVstring const& replacement)
{
    SimpleVector<int32_t> positions;
    positions.Append(int32_t(at));
    return splice_all(source, positions, substringLength, replacement);
}

// Whether one walk over the source finds the matches that the repeated
// splices find, each of which searches the result so far from the end of
// its last replacement. Each search upper-cases the whole text by the
// system page's rules before it walks from its start. A system page without
// two-byte characters maps every byte on its own, so the bytes after a
// replacement map as the same bytes of the source do. One with them maps
// character by character from the text's start; that agrees when its lead
// bytes are those of the text's page and neither the substring nor the
// replacement ends in a lone lead byte, for then the bytes after each match
// and after each replacement are read from the start of a character in
// both. Leaves the text's tables selected.
bool one_walk_finds_each_splice(uint32_t encoding, TALVstring const& substring, TALVstring const& replacement)
{
    bool const systemDoubleByte = GetSystemCodePageCharTables();
    CodePageCharTables const* system = &CurrentCodePageCharTables();
    GetCodePageCharTables(encoding);
    if (!systemDoubleByte)
        return true;
    uint8_t const* lead = CurrentCodePageCharTables().leadBytes;
    auto ends_whole = [lead](TALVstring const& text) {
        uint32_t i = 0;
        while (i < text.Length())
            i += 1 + lead[text.Bytes()[i]];
        return i == text.Length();
    };
    return std::memcmp(system->leadBytes, lead, sizeof system->leadBytes) == 0 && ends_whole(substring)
        && ends_whole(replacement);
}

// Which search a text-form replacement takes.
enum class Path { Unchanged, DoubleByte, SingleByte };

Path path_of(TALVstring const& source, TALVstring const& substring, TALVstring const& replacement)
{
    if (source.Length() == 0 || substring.Length() == 0)
        return Path::Unchanged;
    uint32_t encoding = source.Encoding();
    if (TextFormOf(encoding) != TextForm::DoubleByte)
        return Path::SingleByte;
    if (source.IsASCII()) {
        if (!substring.IsASCII())
            return Path::Unchanged;   // cannot occur
        if (replacement.IsASCII())
            return Path::SingleByte;
    }
    GetCodePageCharTables(encoding);
    return Path::DoubleByte;
}

// Bytes per position of the text search: UTF-16 counts 2-byte units.
int32_t unit_scale(TALVstring const& source)
{
    return TextFormOf(source.Encoding()) == TextForm::UTF16 ? 2 : 1;
}

TALVstring replace_text(TALVstring const& source, TALVstring const& substringIn,
                        TALVstring const& replacementIn, bool all)
{
    if (NeverMatches(substringIn.Encoding(), substringIn.Length()))
        return source;
    TALVstring substring = InSourceEncoding(substringIn, source);
    TALVstring replacement = InSourceEncoding(replacementIn, source);
    Path path = path_of(source, substring, replacement);
    if (path == Path::Unchanged)
        return source;
    uint32_t length = substring.Length();
    SimpleVector<int32_t> positions;
    if (path == Path::DoubleByte) {
        if (!all || !one_walk_finds_each_splice(source.Encoding(), substring, replacement))
            return ReplaceDoubleByteBySplices(source, substring, replacement, all);
        DBCSFindEach(source, substring, positions);
        return positions.Count() ? splice_all(source, positions, length, replacement) : source;
    }
    int32_t scale = unit_scale(source);
    if (uint8_t const* map = all ? CaselessByteMap(source, substring) : nullptr) {
        // A byte-for-byte search: every match in one pass.
        RepeatedByteSearch(source.Bytes(), int32_t(source.Length()), substring.Bytes(), int32_t(length), map)
            .AppendAll(positions);
        return positions.Count() ? splice_all(source, positions, length, replacement) : source;
    }
    int32_t p = StringInStrFrom(0, source, substring, true);
    while (p >= 0) {
        positions.Append(p * scale);
        if (!all)
            break;
        p = StringInStrFrom(p + int32_t(length) / scale, source, substring, true);
    }
    if (positions.Count() == 0)
        return source;
    return splice_all(source, positions, length, replacement);
}

TALVstring replace_bytes(TALVstring const& source, TALVstring const& substring,
                         TALVstring const& replacement, bool all)
{
    if (source.Length() == 0 || substring.Length() == 0)
        return source;
    SimpleVector<int32_t> positions;
    int32_t length = int32_t(substring.Length());
    RepeatedByteSearch search(source.Bytes(), int32_t(source.Length()), substring.Bytes(), length);
    if (all) {
        search.AppendAll(positions);
    } else if (int32_t const p = search.Next(0); p >= 0) {
        positions.Append(p);
    }
    if (positions.Count() == 0)
        return source;
    return splice_all(source, positions, uint32_t(length), replacement);
}

} // namespace

TALVstring ReplaceDoubleByteBySplices(TALVstring const& source, TALVstring const& substring,
                                      TALVstring const& replacement, bool all)
{
    TALVstring result = source;
    GetCodePageCharTables(source.Encoding());
    int32_t p = DBCSInStrFrom(0, result, substring);
    if (p < 0)
        return source;
    do {
        result = splice_one(result, uint32_t(p), substring.Length(), replacement);
        if (!all)
            break;
        GetCodePageCharTables(source.Encoding());
        p = DBCSInStrFrom(p + int32_t(replacement.Length()), result, substring);
    } while (p >= 0);
    return result;
}

namespace {

using Worker = TALVstring (*)(TALVstring const&, TALVstring const&, TALVstring const&);

StringRecord* call(Worker worker, StringRecord* a, StringRecord* b, StringRecord* c)
{
    return worker(TALVstring::share(a), TALVstring::share(b), TALVstring::share(c)).leak();
}

} // namespace

TALVstring replace(TALVstring const& source, TALVstring const& substring, TALVstring const& replacement)
{
    return replace_text(source, substring, replacement, false);
}

TALVstring replaceAll(TALVstring const& source, TALVstring const& substring, TALVstring const& replacement)
{
    return replace_text(source, substring, replacement, true);
}

TALVstring replaceB(TALVstring const& source, TALVstring const& substring, TALVstring const& replacement)
{
    return replace_bytes(source, substring, replacement, false);
}

TALVstring replaceAllB(TALVstring const& source, TALVstring const& substring, TALVstring const& replacement)
{
    return replace_bytes(source, substring, replacement, true);
}

extern "C" {

StringRecord* StringReplace(StringRecord* source, StringRecord* substring, StringRecord* replacement)
{
    return call(replace, source, substring, replacement);
}

StringRecord* StringReplaceAll(StringRecord* source, StringRecord* substring, StringRecord* replacement)
{
    return call(replaceAll, source, substring, replacement);
}

StringRecord* StringReplaceB(StringRecord* source, StringRecord* substring, StringRecord* replacement)
{
    return call(replaceB, source, substring, replacement);
}

StringRecord* StringReplaceAllB(StringRecord* source, StringRecord* substring, StringRecord* replacement)
{
    return call(replaceAllB, source, substring, replacement);
}

} // extern "C"
