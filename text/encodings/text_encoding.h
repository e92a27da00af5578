// text/encodings/text_encoding.h
//
// Text encoding values, their Windows code pages, conversion of a string's
// bytes between encodings (with a one-entry cache in front), the system
// encoding, and the rule that decides in which encoding two strings of
// different encodings are joined or compared. Conversion never raises: what
// cannot be converted gives the empty string.
#pragma once

#include "runtime/strings/string_encodings.h"
#include "runtime/strings/string_record.h"

#include <cstdint>

// Encoding values of the form 0xFFFF0000 + n stand for Windows code page n.
constexpr uint32_t kEncodingCodePageBase = 0xFFFF0000;

struct EncodingTriple {
    uint32_t base, variant, format;
};

// Code page of an encoding value; 0 and false when it has none, or when the
// system lacks the code page.
bool EncodingToCodePage(uint32_t value, uint32_t variant, uint32_t format, uint32_t* codePage);
EncodingTriple SplitEncodingValue(uint32_t value);

// The conversion core (no cache).
TALVstring StringConvertBetweenEncodings(TALVstring const& text, uint32_t source, uint32_t target);
// The conversion every other caller uses.
TALVstring RuntimeConvertStringEncoding(TALVstring const& text, uint32_t target);

uint32_t GetEncodingFromFontName(TALVstring const& fontName);
uint32_t GetSystemEncoding();
TALVstring StringConvertToSystemEncoding(TALVstring const& text);
// The form that calls into the operating system take.
inline TALVstring StringToSystemEncoding(TALVstring const& text) { return StringConvertToSystemEncoding(text); }

uint32_t CommonStringEncoding(uint32_t a, uint32_t b, bool widen);
// Converts, where needed, both strings in place to one encoding and returns it.
uint32_t StringsToCommonEncoding(TALVstring* first, TALVstring* second);

// The functions above through which the string record and the runtime's
// other string users convert; start-up installs them before any static
// initialiser of the program runs, since any of those may already convert.
StringEncodingConverter TextEncodingConverter();
