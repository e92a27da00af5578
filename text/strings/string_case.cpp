// text/strings/string_case.cpp: case conversion of whole strings.
#include "text/strings/string_case.h"

#include "platform/text/nls.h"
#include "runtime/memory/memory.h"
#include "runtime/strings/string_record.h"
#include "text/encodings/code_page_char_tables.h"
#include "text/strings/string_forms.h"
#include "text/encodings/unicode_case.h"

#include <cstring>

namespace {

enum class Case { Upper, Lower, Title };

// Title case of bytes in the system code page: a character after white space
// starts a word and is raised; the rest of a word is lowered. Punctuation
// belongs to the word, so o'neil becomes O'neil.
void title_case_bytes(char* bytes, uint32_t length)
{
    GetSystemCodePageCharTables();
    uint8_t const* lead = CurrentCodePageCharTables().leadBytes;
    bool wordStart = true;
    uint32_t i = 0;
    while (i < length) {
        uint32_t width = 1 + lead[uint8_t(bytes[i])];
        if (i + width > length)
            break;
        WORD types[2] = { 0, 0 };
        GetStringTypeExA(LOCALE_USER_DEFAULT, CT_CTYPE1, bytes + i, int(width), types);
        if (types[0] & (C1_SPACE | C1_BLANK)) {
            wordStart = true;
        } else if (wordStart) {
            wordStart = false;
            if (!(types[0] & C1_UPPER))
                CharUpperBuffA(bytes + i, width);
        } else if (types[0] & C1_UPPER) {
            CharLowerBuffA(bytes + i, width);
        }
        i += width;
    }
}

TALVstring convert(TALVstring const& text, Case wanted)
{
    uint32_t length = text.Length();
    if (length == 0)
        return TALVstring();
    uint32_t encoding = text.Encoding();
    TALVstring result;
    TextForm form = TextFormOf(encoding);
    if (form == TextForm::UTF8) {
        uint8_t* buffer = nullptr;
        uint32_t written = 0;
        auto mapper = wanted == Case::Upper   ? UTF8ToUpperCase
                      : wanted == Case::Lower ? UTF8ToLowerCase
                                              : UTF8ToTitleCase;
        mapper(text.Bytes(), length, &buffer, &written);
        if (written)
            result = TALVstring::FromBytes(buffer, written, kEncodingUTF8);
        RuntimeFreeBlock(buffer);
        return result;
    }
    if (form == TextForm::UTF16) {
        auto mapper = wanted == Case::Upper   ? UTF16ToUpperCase
                      : wanted == Case::Lower ? UTF16ToLowerCase
                                              : UTF16ToTitleCase;
        char16_t* units = mapper(text.Bytes(), length);
        if (!units)
            return text;   // a lone byte: nothing to map
        // Same length as the source; an odd last byte is kept as it is.
        result = TALVstring::FromBytes(text.Bytes(), length, kEncodingUTF16);
        std::memcpy(const_cast<char*>(result.CString()), units, length & ~1u);
        RuntimeFreeBlock(units);
        return result;
    }
    // Single- and double-byte texts: the bytes by the system's ANSI rules.
    result = TALVstring::FromBytes(text.Bytes(), length, encoding);
    char* bytes = const_cast<char*>(result.CString());
    if (wanted == Case::Upper)
        CharUpperBuffA(bytes, length);
    else if (wanted == Case::Lower)
        CharLowerBuffA(bytes, length);
    else
        title_case_bytes(bytes, length);
    return result;
}

} // namespace

TALVstring UppercaseText(TALVstring const& text) { return convert(text, Case::Upper); }

extern "C" {

StringRecord* StringUCase(StringRecord* str)
{
    return convert(TALVstring::share(str), Case::Upper).leak();
}

StringRecord* StringLCase(StringRecord* str)
{
    return convert(TALVstring::share(str), Case::Lower).leak();
}

StringRecord* StringTitleCase(StringRecord* str)
{
    return convert(TALVstring::share(str), Case::Title).leak();
}

} // extern "C"
