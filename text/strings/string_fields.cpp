// text/strings/string_fields.cpp: CountFields, NthField and the separator search
// that Split shares.
#include "text/strings/string_fields.h"

#include "runtime/memory/simple_vector.h"
#include "runtime/strings/string_record.h"
#include "text/strings/byte_search.h"
#include "text/encodings/code_page_char_tables.h"
#include "text/strings/string_argument.h"
#include "text/strings/string_forms.h"
#include "text/strings/string_search.h"
#include "text/encodings/unicode_case.h"

namespace {

bool single_byte_caseless(TALVstring const& separator)
{
    CodePageCharTables const& tables = CurrentCodePageCharTables();
    uint8_t const* bytes = separator.Bytes();
    for (uint32_t i = 0; i < separator.Length(); ++i)
        if (tables.lower[bytes[i]] != tables.upper[bytes[i]])
            return false;
    return true;
}

// 1 plus the number of separators, each search going on right after the
// previous match; the separator is in the source's encoding.
int32_t count_with(FieldSearch search, TALVstring const& source, TALVstring const& separator)
{
    if (source.Length() == 0)
        return 0;
    if (separator.Length() == 0)
        return 1;   // also a separator with no form in the source's encoding
    if (search == FieldSearch::Caseless && source.Encoding() == separator.Encoding()
        && TextFormWithTablesOf(source.Encoding()) == TextForm::DoubleByte) {
        // The caseless search of a double-byte text is DBCSInStrFrom's:
        // every match in one walk, the text upper-cased once.
        SimpleVector<int32_t> matches;
        DBCSFindEach(source, separator, matches);
        return int32_t(matches.Count()) + 1;
    }
    int32_t step = int32_t(separator.Length());
    int32_t count = 1;
    for (int32_t p = FindSeparator(search, 0, source, separator); p >= 0;
         p = FindSeparator(search, p + step, source, separator))
        ++count;
    return count;
}

TALVstring nth_with(FieldSearch search, TALVstring const& source, TALVstring const& separator,
                    int32_t index)
{
    int32_t fieldStart = 0;
    int32_t length = int32_t(separator.Length());
    if (search == FieldSearch::DoubleByte) {
        // The separators found in one walk, the text upper-cased once
        // rather than for each field before the one asked for.
        SimpleVector<int32_t> ends;
        GetCodePageCharTables(source.Encoding());
        DBCSFindEach(source, separator, ends);
        if (uint32_t(index - 1) > ends.Count())
            return TALVstring();
        fieldStart = index > 1 ? ends.Data()[index - 2] + length : 0;
        int32_t end = uint32_t(index - 1) < ends.Count() ? ends.Data()[index - 1] : int32_t(source.Length());
        return TALVstring::MidBytes(source, fieldStart, end - fieldStart);
    }
    for (int32_t field = 1;; ++field) {
        int32_t match = FindSeparator(search, fieldStart, source, separator);
        if (field == index) {
            int32_t end = match < 0 ? int32_t(source.Length()) : match;
            return TALVstring::MidBytes(source, fieldStart, end - fieldStart);
        }
        if (match < 0)
            return TALVstring();
        fieldStart = match + length;
    }
}

} // namespace

FieldSearch ChooseFieldSearch(TALVstring const& source, TALVstring const& separator, bool textMode)
{
    if (!textMode)
        return FieldSearch::Exact;
    switch (TextFormWithTablesOf(source.Encoding())) {
    case TextForm::UTF16: return FieldSearch::Units;
    case TextForm::UTF8:
        return UTF8IsCaseless(separator.Bytes(), separator.Length()) ? FieldSearch::Exact
                                                                     : FieldSearch::Caseless;
    case TextForm::DoubleByte: return FieldSearch::DoubleByte;
    case TextForm::SingleByte: break;
    }
    return single_byte_caseless(separator) ? FieldSearch::Exact : FieldSearch::Caseless;
}

int32_t FindSeparator(FieldSearch search, int32_t from, TALVstring const& source,
                      TALVstring const& separator)
{
    switch (search) {
    case FieldSearch::Exact: return InStrBytes(from, source, separator);
    case FieldSearch::Caseless: return StringInStrFrom(from, source, separator, true);
    case FieldSearch::DoubleByte:
        GetCodePageCharTables(source.Encoding());
        return DBCSInStrFrom(from, source, separator);
    case FieldSearch::Units: {
        // Whole 2-byte units only, never at an odd byte offset; a separator
        // of odd length matches nowhere.
        int32_t p = StringInStrFrom((from + 1) / 2, source, separator, true);
        return p < 0 ? -1 : p * 2;
    }
    }
    return -1;
}

int32_t countFields(TALVstring const& source, TALVstring const& separator)
{
    if (NeverMatches(separator.Encoding(), separator.Length()))
        return source.Length() == 0 ? 0 : 1;
    // Caseless in every encoding; UTF-16 by whole units.
    FieldSearch search = TextFormOf(source.Encoding()) == TextForm::UTF16 ? FieldSearch::Units
                                                                        : FieldSearch::Caseless;
    return count_with(search, source, InSourceEncoding(separator, source));
}

int32_t countFieldsB(TALVstring const& source, TALVstring const& separator)
{
    return count_with(FieldSearch::Exact, source, separator);
}

TALVstring nthField(TALVstring const& source, TALVstring const& separatorIn, int32_t index)
{
    if (source.Length() == 0 || index < 1 || separatorIn.Length() == 0)
        return TALVstring();
    // A separator that cannot occur in the source (UTF-16 of odd length, or
    // one with no form in the source's encoding) leaves one field, the source.
    TALVstring separator;
    if (!NeverMatches(separatorIn.Encoding(), separatorIn.Length()))
        separator = InSourceEncoding(separatorIn, source);
    if (separator.Length() == 0)
        return index == 1 ? source : TALVstring();
    return nth_with(ChooseFieldSearch(source, separator, true), source, separator, index);
}

TALVstring nthFieldB(TALVstring const& source, TALVstring const& separator, int32_t index)
{
    if (source.Length() == 0 || index < 1 || separator.Length() == 0)
        return TALVstring();
    return nth_with(FieldSearch::Exact, source, separator, index);
}

extern "C" {

int32_t StringCountFields(StringRecord* aString, StringRecord* separator)
{
    return countFields(TALVstring::share(aString), TALVstring::share(separator));
}

int32_t StringCountFieldsB(StringRecord* aString, StringRecord* separator)
{
    return countFieldsB(TALVstring::share(aString), TALVstring::share(separator));
}

StringRecord* StringNthField(StringRecord* aString, StringRecord* separator, int32_t index)
{
    return nthField(TALVstring::share(aString), TALVstring::share(separator), index).leak();
}

StringRecord* StringNthFieldB(StringRecord* aString, StringRecord* separator, int32_t index)
{
    return nthFieldB(TALVstring::share(aString), TALVstring::share(separator), index).leak();
}

} // extern "C"
