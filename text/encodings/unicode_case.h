// text/encodings/unicode_case.h
//
// UTF-8 stepping, encoding and decoding of one code point, and Unicode case
// mapping and comparison of UTF-8 and UTF-16 text through one table of 724
// case pairs (the simple case folding of Unicode 3.2, Basic Multilingual
// Plane). Text in other encodings is cased by the code-page tables.
//
// The readers never read past the end they are given: a sequence cut off by
// the end decodes from the bytes there are, and valid text decodes as usual.
// Continuation bytes are not otherwise checked.
#pragma once

#include <cstdint>

struct CasePair {
    uint16_t character;
    uint16_t folded;
};
inline constexpr int kCasePairCount = 724;
extern CasePair const kCasePairs[kCasePairCount];

// ---- UTF-8 primitives ----

// Moves forward by n characters, never past end.
void UTF8Advance(uint8_t const** position, uint8_t const* end, int32_t n);
// Moves back by n characters, never before start.
void UTF8Retreat(uint8_t const** position, uint8_t const* start, int32_t n);
// Writes 1 to 4 bytes and a terminating zero; a value of 0x200000 or more
// writes only the zero and counts 0.
uint32_t UTF8EncodeChar(uint32_t codePoint, uint8_t* output);
// Decodes the sequence at the position (before end) without moving.
uint32_t UTF8DecodeChar(uint8_t const* position, uint8_t const* end);
// Decodes and moves past the sequence (at most to end).
uint32_t UTF8NextChar(uint8_t const** position, uint8_t const* end);

// ---- Case mapping ----

uint32_t UnicodeToUpper(uint32_t codePoint);
uint32_t UnicodeToLower(uint32_t codePoint);

// A new buffer (RuntimeAllocateBlock; the caller frees it with
// RuntimeFreeBlock) with the mapped text and, through `length`, its byte
// count. With neither out-argument nothing is done; with only `length` the
// buffer is made, measured and freed.
void UTF8ToUpperCase(uint8_t const* text, uint32_t byteLength, uint8_t** buffer, uint32_t* length);
void UTF8ToLowerCase(uint8_t const* text, uint32_t byteLength, uint8_t** buffer, uint32_t* length);
void UTF8ToTitleCase(uint8_t const* text, uint32_t byteLength, uint8_t** buffer, uint32_t* length);

// A new buffer of the same number of units (RuntimeAllocateBlock); the units
// may sit at any address. Nil for a length below 2.
char16_t* UTF16ToUpperCase(void const* units, uint32_t byteLength);
char16_t* UTF16ToLowerCase(void const* units, uint32_t byteLength);
char16_t* UTF16ToTitleCase(void const* units, uint32_t byteLength);

// True when no character of the text is a member of any case pair.
bool UTF8IsCaseless(uint8_t const* text, uint32_t byteLength);
// -1, 0 or 1.
int UTF8Compare(uint8_t const* a, uint32_t aLength, uint8_t const* b, uint32_t bLength, bool ignoreCase);
int UTF16Compare(void const* a, uint32_t aLength, void const* b, uint32_t bLength, bool ignoreCase);
