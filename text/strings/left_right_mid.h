// text/strings/left_right_mid.h
//
// Left, Right and Mid, the string functions that cut one string: the byte
// forms count bytes, the character forms count characters by the string's
// encoding (UTF-8 sequences, UTF-16 units, double-byte characters by the
// lead bytes of the code page, else bytes). Positions are 1-based. Arguments
// are borrowed; a returned string carries one reference for the caller, and
// a cut keeps the source's encoding.
#pragma once

#include "runtime/talvex_abi.h"

#include <cstdint>

extern "C" {
StringRecord* StringLeft(StringRecord* str, int32_t count);
StringRecord* StringDBCSLeft(StringRecord* str, int32_t count);
StringRecord* StringRight(StringRecord* str, int32_t count);
StringRecord* StringDBCSRight(StringRecord* str, int32_t count);
StringRecord* StringMid2(StringRecord* source, int32_t start);
StringRecord* StringMid3(StringRecord* source, int32_t start, int32_t length);
StringRecord* StringDBCSMid2(StringRecord* source, int32_t start);
StringRecord* StringDBCSMid3(StringRecord* source, int32_t start, int32_t length);
}

class TALVstring;
// The character forms for runtime callers.
TALVstring CharacterLeft(TALVstring const& text, int32_t count);
TALVstring CharacterRight(TALVstring const& text, int32_t count);
TALVstring CharacterMid(TALVstring const& text, int32_t start);
TALVstring CharacterMid(TALVstring const& text, int32_t start, int32_t length);
