// text/strings/string_split_join.cpp: Split, Join and the splits for other subsystems.
#include "text/strings/string_split_join.h"

#include "arrays/array_object.h"
#include "runtime/error_reporter.h"
#include "runtime/memory/copy_bytes.h"
#include "runtime/memory/simple_vector.h"
#include "runtime/strings/string_record.h"
#include "text/encodings/code_page_char_tables.h"
#include "text/strings/byte_search.h"
#include "text/strings/string_argument.h"
#include "text/strings/string_fields.h"
#include "text/strings/string_forms.h"
#include "text/strings/string_search.h"
#include "text/encodings/text_encoding.h"
#include "text/encodings/unicode_case.h"

#include <cstring>
#include <utility>

namespace {

constexpr char kModule[] = "StringSplitJoin";

// Where a split puts its fields, in order: the caller's vector, or, for
// Split itself, a new String array. A split whose fields all lie between
// ends that the delimiter search found beforehand hands them over at once
// (AddBetween), and Split's array is made then with its right size, each
// field's reference moving into its element; any other split adds its
// fields one by one to the vector, and the array is made from it at the
// end. An array too large to be made is raised as out of memory once, and
// the split gives nil.
class FieldSink {
public:
    FieldSink(SimpleVector<TALVstring>& fields, bool forArray) : m_fields(fields), m_forArray(forArray) { }
    FieldSink(FieldSink const&) = delete;
    FieldSink& operator=(FieldSink const&) = delete;
    ~FieldSink() { RuntimeUnlockArray(m_array); }

    void Add(TALVstring&& field)
    {
        if (m_array)
            ReportFailedAssertion(kModule, __LINE__, "!m_array");   // AddBetween gave every field
        m_fields.Append(std::move(field));
    }

    // The fields before each of `ends` (0-based byte offsets into `bytes`,
    // ascending, the last the text's end), each field after the first
    // starting `step` bytes after the end before it; these are all of the
    // split's fields. The caller holds the string lock.
    void AddBetween(uint8_t const* bytes, SimpleVector<int32_t> const& ends, int32_t step, uint32_t encoding)
    {
        uint32_t const count = ends.Count();
        int32_t fieldStart = 0;
        auto next_field = [&](uint32_t i) {
            int32_t const end = ends.Data()[i];
            TALVstring field = TALVstring::FromBytesHeld(bytes + fieldStart, uint32_t(end - fieldStart), encoding);
            fieldStart = end + step;
            return field;
        };
        if (m_forArray && m_fields.Count() == 0 && count - 1 < uint32_t(INT32_MAX)) {
            m_array = CreateArray(1, kArrayString, int32_t(count - 1));
            m_refused = !m_array;
            if (m_array) {
                // A new String array's elements are nil: each field's
                // reference moves in as it is.
                auto* slots = static_cast<StringRecord**>(m_array->buffer);
                for (uint32_t i = 0; i < count; ++i)
                    slots[i] = next_field(i).leak();
            }
            return;
        }
        m_fields.SetCapacity(m_fields.Count() + count);
        for (uint32_t i = 0; i < count; ++i)
            m_fields.Append(next_field(i));
    }

    // Replaces every field by change(field).
    template <typename Change>
    void ChangeEach(Change change)
    {
        if (m_array) {
            auto* slots = static_cast<StringRecord**>(m_array->buffer);
            for (int32_t i = 0; i <= m_array->upperBounds[0]; ++i)
                slots[i] = change(TALVstring::adopt(slots[i])).leak();
            return;
        }
        for (uint32_t i = 0; i < m_fields.Count(); ++i)
            m_fields.At(i) = change(m_fields.At(i));
    }

    // The String array of the fields, with its reference for the caller.
    ArrayObject* TakeArray()
    {
        if (m_refused)
            return nullptr;
        if (ArrayObject* array = std::exchange(m_array, nullptr))
            return array;
        int32_t count = int32_t(m_fields.Count());
        ArrayObject* array = CreateArray(1, kArrayString, count - 1);
        if (!array)
            return nullptr;
        auto* slots = static_cast<StringRecord**>(array->buffer);
        for (int32_t i = 0; i < count; ++i)
            slots[i] = m_fields.At(uint32_t(i)).leak();
        m_fields.Clear();
        return array;
    }

private:
    SimpleVector<TALVstring>& m_fields;
    bool const m_forArray;
    ArrayObject* m_array = nullptr;   // Split's array, made by AddBetween
    bool m_refused = false;           // the array could not be made
};

// One field per character: UTF-8 sequences, UTF-16 units, double-byte
// characters or bytes. A UTF-16 text's odd last byte is a field of its own.
void split_characters(TALVstring const& source, uint32_t encoding, FieldSink& fields)
{
    uint8_t const* bytes = source.Bytes();
    uint32_t length = source.Length();
    uint32_t width = 1;
    switch (TextFormOf(encoding)) {
    case TextForm::UTF8: {
        uint8_t const* end = bytes + length;
        uint8_t const* position = bytes;
        while (position < end) {
            uint8_t const* start = position;
            UTF8Advance(&position, end, 1);
            fields.Add(TALVstring::FromBytes(start, uint32_t(position - start), kEncodingUTF8));
        }
        return;
    }
    case TextForm::DoubleByte: {
        // One walk over the characters; each field is what Mid gives of
        // its character: a lead byte at the very end is a field alone, and
        // a text of one character is its own field.
        TALVstring tagged = source;
        if (source.Encoding() != encoding)
            tagged = TALVstring::FromBytes(bytes, length, encoding);
        GetCodePageCharTables(encoding);
        uint8_t const* lead = CurrentCodePageCharTables().leadBytes;
        for (uint32_t i = 0; i < length;) {
            uint32_t const width = 1 + lead[bytes[i]];
            uint32_t const take = width < length - i ? width : length - i;
            fields.Add(take == length ? TALVstring(tagged) : TALVstring::FromBytes(bytes + i, take, encoding));
            i += width;
        }
        return;
    }
    case TextForm::UTF16:
        width = 2;   // by whole units: a byte of a unit is no character
        break;
    case TextForm::SingleByte:
        break;
    }
    for (uint32_t i = 0; i < length; i += width) {
        uint32_t take = length - i < width ? length - i : width;
        fields.Add(TALVstring::FromBytes(bytes + i, take, encoding));
    }
}

// The fields between the delimiters. An empty delimiter here is one that
// has no form in the source's encoding: it cannot occur, and the source is
// one field.
void split_walk(TALVstring const& source, TALVstring const& delimiter, FieldSearch search,
                uint32_t encoding, FieldSink& fields)
{
    if (delimiter.Length() == 0) {
        fields.Add(source.Encoding() == encoding ? TALVstring(source)
                                                  : TALVstring::FromBytes(source.Bytes(), source.Length(), encoding));
        return;
    }
    int32_t fieldStart = 0;
    int32_t length = int32_t(source.Length());
    int32_t step = int32_t(delimiter.Length());
    // The fields are new and held by nothing else yet: all of them are built
    // under one hold of the string lock instead of one per field.
    StringLockHold hold;
    uint8_t const* const map = search == FieldSearch::Caseless ? CaselessByteMap(source, delimiter) : nullptr;
    if (search == FieldSearch::Exact || map || search == FieldSearch::DoubleByte) {
        // One pass finds the delimiters, so that the fields take room once
        // and are built in a second pass without a search between them.
        SimpleVector<int32_t> ends;
        if (search == FieldSearch::DoubleByte) {
            GetCodePageCharTables(source.Encoding());
            DBCSFindEach(source, delimiter, ends);
        } else {
            RepeatedByteSearch(source.Bytes(), length, delimiter.Bytes(), step, map).AppendAll(ends);
        }
        ends.Append(length);
        fields.AddBetween(source.Bytes(), ends, step, encoding);
        return;
    }
    for (;;) {
        int32_t match = FindSeparator(search, fieldStart, source, delimiter);
        int32_t end = match < 0 ? length : match;
        fields.Add(TALVstring::FromBytesHeld(source.Bytes() + fieldStart,
                                                uint32_t(end > fieldStart ? end - fieldStart : 0), encoding));
        if (match < 0)
            return;
        fieldStart = match + step;
    }
}

void split_into(TALVstring const& sourceIn, TALVstring const& delimiterIn, FieldSink& fields, bool byteMode)
{
    if (sourceIn.Length() == 0)
        return;
    uint32_t encoding = byteMode ? kEncodingUnknown : sourceIn.Encoding();
    if (delimiterIn.Length() == 0) {
        split_characters(sourceIn, encoding, fields);
        return;
    }
    if (byteMode) {
        split_walk(sourceIn, delimiterIn, FieldSearch::Exact, encoding, fields);
        return;
    }
    if (NeverMatches(delimiterIn.Encoding(), delimiterIn.Length())) {
        fields.Add(TALVstring(sourceIn));   // the delimiter cannot occur: one field
        return;
    }
    TALVstring delimiter = InSourceEncoding(delimiterIn, sourceIn);
    if (encoding == kEncodingUTF16) {
        // A text of odd length is searched in its whole units, so that its
        // odd last byte stays in the last field: its UTF-8 form would drop it.
        if (!IsWholeUnits(sourceIn.Length()))
            return split_walk(sourceIn, delimiter, FieldSearch::Units, encoding, fields);
        // Searched in the UTF-8 forms; each field goes back to UTF-16.
        TALVstring source = sourceIn.ToUTF8();
        TALVstring delimiter8 = delimiter.ToUTF8();
        if (source.IsNil() || delimiter8.IsNil())
            return split_walk(sourceIn, delimiter, FieldSearch::Units, encoding, fields);
        split_walk(source, delimiter8, ChooseFieldSearch(source, delimiter8, true), kEncodingUTF8, fields);
        fields.ChangeEach([](TALVstring const& field) { return field.ToUTF16(); });
        return;
    }
    split_walk(sourceIn, delimiter, ChooseFieldSearch(sourceIn, delimiter, true), encoding, fields);
}

ArrayObject* split_to_array(StringRecord* sourceRecord, StringRecord* delimiterRecord, bool byteMode)
{
    SimpleVector<TALVstring> waiting;
    FieldSink fields(waiting, true);
    split_into(TALVstring::share(sourceRecord), TALVstring::share(delimiterRecord), fields, byteMode);
    return fields.TakeArray();
}

} // namespace

void SplitWorker(TALVstring const& source, TALVstring const& delimiter,
                 SimpleVector<TALVstring>& fields, bool byteMode)
{
    fields.Clear();
    FieldSink sink(fields, false);
    split_into(source, delimiter, sink, byteMode);
}

void StringSplitToVector(TALVstring const& source, TALVstring const& delimiter,
                         SimpleVector<TALVstring>& vector)
{
    SimpleVector<TALVstring> fields;
    SplitWorker(source, delimiter, fields, false);
    for (uint32_t i = 0; i < fields.Count(); ++i)
        vector.Append(fields.At(i));
}

void SplitStringBySeparator(TALVstring& source, uint32_t separator, SimpleVector<TALVstring>& vector)
{
    source = source.ToUTF8();
    vector.Clear();
    if (separator > 255)
        ReportFailedAssertion(kModule, __LINE__, "(unsigned long)sepChar <= 255");
    uint8_t const* bytes = source.Bytes();
    uint8_t const* end = bytes + source.Length();
    uint8_t const* position = bytes;
    uint8_t const* pieceStart = bytes;
    while (position < end) {
        uint8_t const* here = position;
        if (UTF8NextChar(&position, end) == separator) {
            vector.Append(here > pieceStart
                              ? TALVstring::FromBytes(pieceStart, uint32_t(here - pieceStart), kEncodingUTF8)
                              : TALVstring());
            pieceStart = position;
        }
    }
    if (pieceStart < end)
        vector.Append(TALVstring::FromBytes(pieceStart, uint32_t(end - pieceStart), kEncodingUTF8));
}

extern "C" {

ArrayObject* StringSplit(StringRecord* source, StringRecord* delimiter)
{
    return split_to_array(source, delimiter, false);
}

ArrayObject* StringSplitB(StringRecord* source, StringRecord* delimiter)
{
    return split_to_array(source, delimiter, true);
}

StringRecord* StringJoin(ArrayObject* fields, StringRecord* delimiterRecord)
{
    if (!fields || fields->dimensions != 1)
        return nullptr;
    int32_t upper = fields->upperBounds[0];
    if (upper < 0)
        return nullptr;
    auto* elements = static_cast<StringRecord* const*>(fields->buffer);
    if (upper == 0)
        return TALVstring::share(elements[0]).leak();

    TALVstring delimiter = TALVstring::share(delimiterRecord);
    uint32_t encoding = delimiter.IsNil() ? kEncodingASCII : delimiter.Encoding();
    if (elements[0])
        encoding = elements[0]->encoding;
    // One pass over the elements finds the common encoding, the bytes in
    // place and whether the non-empty elements all share one encoding.
    // Texts of two byte encodings meet in UTF-8 (or UTF-16), as they do when
    // joined with "+", so that no element's bytes are read in another's
    // encoding; "no particular encoding" stays so and converts nothing.
    uint64_t total = 0;
    bool anyText = false;
    bool oneEncoding = true;
    uint32_t textEncoding = 0;
    for (int32_t i = 0; i <= upper; ++i) {
        StringRecord const* element = elements[i];
        if (!element)
            continue;
        uint32_t own = element->encoding;
        if (element->length) {
            total += element->length;
            if (!anyText)
                textEncoding = own;
            anyText = true;
            oneEncoding = oneEncoding && own == textEncoding;
        }
        if (i > 0 && own != encoding) {
            bool unknown = encoding == kEncodingUnknown || own == kEncodingUnknown;
            encoding = unknown ? kEncodingUnknown : CommonStringEncoding(encoding, own, true);
        }
    }

    auto in_encoding = [encoding](TALVstring const& s) {
        if (s.IsNil() || s.Encoding() == encoding || encoding == kEncodingUnknown)
            return s;
        TALVstring converted = RuntimeConvertStringEncoding(s, encoding);
        return converted.IsNil() ? s : converted;
    };
    delimiter = in_encoding(delimiter);

    // An element needs a converted copy when it has bytes in an encoding
    // other than the common one: with two encodings among the elements at
    // least one does. Without any, the elements are read in place.
    bool anyConversion = encoding != kEncodingUnknown && anyText
        && (!oneEncoding || textEncoding != encoding);
    SimpleVector<TALVstring> converted;
    if (anyConversion) {
        total = 0;
        for (int32_t i = 0; i <= upper; ++i) {
            converted.Append(in_encoding(TALVstring::share(elements[i])));
            total += converted.At(uint32_t(i)).Length();
        }
    }
    auto part = [&](int32_t i) -> StringRecord const* {
        return anyConversion ? converted.At(uint32_t(i)).record() : elements[i];
    };

    total += uint64_t(delimiter.Length()) * uint32_t(upper);
    if (total == 0 || total > kStringLengthLimit)
        return nullptr;

    TALVstring out;
    out.Allocate(uint32_t(total));
    out.SetEncoding(encoding);
    uint8_t* start = const_cast<uint8_t*>(out.Bytes());
    uint8_t* ptr = start;
    uint8_t const* delimiterBytes = delimiter.Bytes();
    uint32_t delimiterLength = delimiter.Length();
    for (int32_t i = 0; i <= upper; ++i) {
        if (i > 0)
            ptr = CopyBytes(ptr, delimiterBytes, delimiterLength);
        if (StringRecord const* p = part(i))
            ptr = CopyBytes(ptr, p->data + 1, p->length);   // the text follows the length byte
    }
    if (uint64_t(ptr - start) != total)
        ReportFailedAssertion(kModule, __LINE__, "ptr - out.CString() == totalLen");
    return out.leak();
}

} // extern "C"
