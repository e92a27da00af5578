// plugins/callbacks/encoding_callbacks.cpp
//
// The callbacks through which a plug-in reads and sets a string's encoding,
// asks for a font's encoding and converts a string to another encoding.
// Declared with the other environment callbacks in environment_callbacks.h.
#include "plugins/callbacks/environment_callbacks.h"

#include "text/encodings/text_encoding.h"

extern "C" {

uint32_t TALVGetStringEncoding(StringRecord* string)
{
    return string ? string->encoding : GetSystemEncoding();
}

// Re-tags in place, without converting the bytes.
void TALVSetStringEncoding(StringRecord* string, uint32_t encoding)
{
    if (string)
        string->encoding = encoding;
}

uint32_t TALVGetFontEncoding(char const* fontName)
{
    return GetEncodingFromFontName(TALVstring::FromCString(fontName ? fontName : "", kEncodingASCII));
}

StringRecord* TALVConvertString(StringRecord* string, uint32_t encoding)
{
    return RuntimeConvertStringEncoding(TALVstring::share(string), encoding).leak();
}

} // extern "C"
