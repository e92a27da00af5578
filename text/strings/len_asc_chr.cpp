// text/strings/len_asc_chr.cpp
//
// Len, Asc and Chr in their byte and character forms: the length of a
// string, the code of its first character, and a string of one character
// from its code. The character forms count and read by the string's
// encoding.
#include "text/strings/len_asc_chr.h"

#include "runtime/strings/string_record.h"
#include "runtime/strings/string_record_blocks.h"
#include "text/encodings/code_page_char_tables.h"
#include "text/strings/string_forms.h"
#include "text/encodings/unicode_case.h"


int32_t CharacterLength(TALVstring const& text)
{
    uint32_t length = text.Length();
    if (length == 0)
        return 0;
    uint8_t const* bytes = text.Bytes();
    switch (TextFormOf(text.Encoding())) {
    case TextForm::UTF8: {
        int32_t count = 0;
        for (uint32_t i = 0; i < length; ++i)
            count += (bytes[i] & 0xC0) != 0x80;
        return count;
    }
    case TextForm::UTF16:
        return int32_t(length / 2);
    case TextForm::DoubleByte: {
        uint8_t const* lead = CurrentCodePageCharTables().leadBytes;
        int32_t count = 0;
        for (uint32_t i = 0; i < length; i += 1 + lead[bytes[i]])
            ++count;
        return count;
    }
    case TextForm::SingleByte: break;
    }
    return int32_t(length);
}

extern "C" {

int32_t StringLen(StringRecord* str) { return str ? int32_t(str->length) : 0; }

int32_t StringDBCSLen(StringRecord* str) { return CharacterLength(TALVstring::share(str)); }

int32_t StringAsc(StringRecord* str)
{
    TALVstring text = TALVstring::share(str);
    return text.Length() ? text.Bytes()[0] : 0;
}

int32_t StringDBCSAsc(StringRecord* str)
{
    TALVstring text = TALVstring::share(str);
    uint32_t length = text.Length();
    if (length == 0)
        return 0;
    uint8_t const* bytes = text.Bytes();
    switch (TextFormOf(text.Encoding())) {
    case TextForm::UTF8:
        return int32_t(UTF8DecodeChar(bytes, bytes + length));
    case TextForm::UTF16:
        return length >= 2 ? bytes[0] | bytes[1] << 8 : bytes[0];
    case TextForm::DoubleByte:
        if (length >= 2 && CurrentCodePageCharTables().leadBytes[bytes[0]])
            return bytes[0] * 256 + bytes[1];
        break;
    case TextForm::SingleByte: break;
    }
    return bytes[0];
}

// Chr and ChrB build a record of their own for every call, as every other
// one-byte string is built: the caller may re-tag it, write into it or
// hand it to a plug-in that does, and no later Chr of the byte sees that.
// The record is built here, inline, under one hold of the string lock.
StringRecord* StringChr(int32_t value)
{
    bool const ascii = uint32_t(value) < 128;
    StringLockHold hold;
    return string_record_blocks::OneByteRecordHeld(uint8_t(value), ascii ? kEncodingASCII : kEncodingUnknown);
}

StringRecord* StringDBCSChr(int32_t value)
{
    if (value < 256) {
        bool const ascii = uint32_t(value) < 128;
        StringLockHold hold;
        return string_record_blocks::OneByteRecordHeld(uint8_t(value), ascii ? kEncodingASCII : kEncodingUnknown);
    }
    uint8_t bytes[2] = { uint8_t(value >> 8), uint8_t(value) };
    return TALVstring::FromBytes(bytes, 2, kEncodingUnknown).leak();
}

} // extern "C"
