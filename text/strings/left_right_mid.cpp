// text/strings/left_right_mid.cpp
//
// Left, Right and Mid in their byte and character forms.
// Character counts are turned into byte counts in 64 bits, so that a count
// beyond the text (up to &h7FFFFFFF) simply reaches its end.
#include "text/strings/left_right_mid.h"

#include "text/strings/len_asc_chr.h"

#include "runtime/strings/string_record.h"
#include "text/encodings/code_page_char_tables.h"
#include "text/strings/string_forms.h"
#include "text/encodings/unicode_case.h"

namespace {

// Whether the character forms may cut a text as its bytes without asking
// its form: ASCII, whose characters are bytes whatever the code page. Other
// byte encodings go through TextFormOf, which also selects their tables.
bool is_bytewise(StringRecord const* record) { return record && record->encoding == kEncodingASCII; }

// A 1-based position as a 0-based offset, held to the Integer range: the
// least position stays the least offset, so far before every text that a
// cut from there is nil (or, to the end, the whole text) either way.
int32_t offset_of(int32_t start) { return start - int32_t(start != INT32_MIN); }

// Byte offset reached after advancing n UTF-8 characters from byte offset `from`.
int32_t utf8_offset_after(TALVstring const& text, int32_t from, int32_t n)
{
    uint8_t const* start = text.Bytes();
    uint8_t const* end = start + text.Length();
    uint8_t const* position = start + from;
    if (n > 0)
        UTF8Advance(&position, end, n);
    return int32_t(position - start);
}

} // namespace

TALVstring CharacterLeft(TALVstring const& text, int32_t count)
{
    if (text.IsNil() || count < 1)
        return TALVstring();
    switch (TextFormOf(text.Encoding())) {
    case TextForm::UTF8:
        return TALVstring::LeftBytes(text, utf8_offset_after(text, 0, count));
    case TextForm::UTF16:
        return TALVstring::LeftBytes(text, ClampToInt32(int64_t(count) * 2));
    case TextForm::DoubleByte:
        return TALVstring::LeftBytes(text, DBCSCharEndPosition(text, count));
    case TextForm::SingleByte: break;
    }
    return TALVstring::LeftBytes(text, count);
}

TALVstring CharacterRight(TALVstring const& text, int32_t count)
{
    if (text.IsNil() || count < 1)
        return TALVstring();
    switch (TextFormOf(text.Encoding())) {
    case TextForm::UTF8: {
        uint8_t const* start = text.Bytes();
        uint8_t const* position = start + text.Length();
        UTF8Retreat(&position, start, count);
        return TALVstring::MidToEnd(text, int32_t(position - start));
    }
    case TextForm::UTF16:
        return TALVstring::RightBytes(text, ClampToInt32(int64_t(count) * 2));
    case TextForm::DoubleByte: {
        int32_t characters = CharacterLength(text);
        if (count >= characters)
            return text;
        GetCodePageCharTables(text.Encoding());
        int32_t p = DBCSCharStartPosition(text, characters + 1 - count);
        return TALVstring::RightBytes(text, int32_t(text.Length()) + 1 - p);
    }
    case TextForm::SingleByte: break;
    }
    return TALVstring::RightBytes(text, count);
}

TALVstring CharacterMid(TALVstring const& text, int32_t start)
{
    if (text.IsNil())
        return TALVstring();
    switch (TextFormOf(text.Encoding())) {
    case TextForm::UTF8:
        if (start < 1)
            return text;
        return TALVstring::MidToEnd(text, utf8_offset_after(text, 0, start - 1));
    case TextForm::UTF16:
        return TALVstring::MidToEnd(text, ClampToInt32((int64_t(start) - 1) * 2));
    case TextForm::DoubleByte:
        if (start < 1)
            return text;
        return TALVstring::MidToEnd(text, DBCSCharStartPosition(text, start) - 1);
    case TextForm::SingleByte: break;
    }
    return TALVstring::MidToEnd(text, ClampToInt32(int64_t(start) - 1));
}

TALVstring CharacterMid(TALVstring const& text, int32_t start, int32_t length)
{
    if (text.IsNil() || length < 1)
        return TALVstring();
    int64_t wanted = length;
    if (start < 1) {
        wanted -= 1 - int64_t(start);
        start = 1;
    }
    if (wanted < 1)
        return TALVstring();
    int32_t count = int32_t(wanted);
    switch (TextFormOf(text.Encoding())) {
    case TextForm::UTF8: {
        int32_t p = utf8_offset_after(text, 0, start - 1);
        int32_t q = utf8_offset_after(text, p, count);
        return TALVstring::MidBytes(text, p, q - p);
    }
    case TextForm::UTF16:
        return TALVstring::MidBytes(text, ClampToInt32((int64_t(start) - 1) * 2),
                                    ClampToInt32(int64_t(count) * 2));
    case TextForm::DoubleByte: {
        int32_t a = DBCSCharStartPosition(text, start);
        int32_t b = DBCSCharEndPosition(text, ClampToInt32(int64_t(start) + count - 1));
        return TALVstring::MidBytes(text, a - 1, b - a + 1);
    }
    case TextForm::SingleByte: break;
    }
    return TALVstring::MidBytes(text, start - 1, count);
}

// The entry points borrow the caller's reference for the call: a result
// that is the whole source takes a reference of its own. The byte forms,
// and the character forms of an ASCII text, are the record's byte cuts.
extern "C" {

StringRecord* StringLeft(StringRecord* str, int32_t count) { return StringRecordLeftBytes(str, count); }

StringRecord* StringDBCSLeft(StringRecord* str, int32_t count)
{
    if (is_bytewise(str))
        return StringRecordLeftBytes(str, count);
    BorrowedString text(str);
    return CharacterLeft(text.text(), count).leak();
}

StringRecord* StringRight(StringRecord* str, int32_t count) { return StringRecordRightBytes(str, count); }

StringRecord* StringDBCSRight(StringRecord* str, int32_t count)
{
    if (is_bytewise(str))
        return StringRecordRightBytes(str, count);
    BorrowedString text(str);
    return CharacterRight(text.text(), count).leak();
}

StringRecord* StringMid2(StringRecord* source, int32_t start)
{
    return StringRecordMidToEnd(source, offset_of(start));
}

StringRecord* StringMid3(StringRecord* source, int32_t start, int32_t length)
{
    return StringRecordMidBytes(source, offset_of(start), length);
}

StringRecord* StringDBCSMid2(StringRecord* source, int32_t start)
{
    if (is_bytewise(source))
        return StringRecordMidToEnd(source, offset_of(start));
    BorrowedString text(source);
    return CharacterMid(text.text(), start).leak();
}

StringRecord* StringDBCSMid3(StringRecord* source, int32_t start, int32_t length)
{
    if (is_bytewise(source))
        return StringRecordMidBytes(source, offset_of(start), length);
    BorrowedString text(source);
    return CharacterMid(text.text(), start, length).leak();
}

} // extern "C"
