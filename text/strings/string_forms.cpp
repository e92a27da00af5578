// text/strings/string_forms.cpp: the reading form of an encoding.
#include "text/strings/string_forms.h"

#include "text/encodings/code_page_char_tables.h"

TextForm TextFormOf(uint32_t encoding)
{
    if (encoding == kEncodingUTF8)
        return TextForm::UTF8;
    if (encoding == kEncodingUTF16)
        return TextForm::UTF16;
    // ASCII is answered before the lookup, so the tables an earlier call selected stay selected.
    if (encoding == kEncodingASCII)
        return TextForm::SingleByte;
    // One call does both jobs: it selects the page's tables and returns true when the page has
    // two-byte characters.
    return GetCodePageCharTables(encoding) ? TextForm::DoubleByte : TextForm::SingleByte;
}

TextForm TextFormWithTablesOf(uint32_t encoding)
{
    if (encoding == kEncodingUTF8)
        return TextForm::UTF8;
    if (encoding == kEncodingUTF16)
        return TextForm::UTF16;
    // ASCII has no shortcut here, since it needs this call's selection; UTF-8 and UTF-16 return
    // above and leave the selection as it was.
    return GetCodePageCharTables(encoding) ? TextForm::DoubleByte : TextForm::SingleByte;
}
