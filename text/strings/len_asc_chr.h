// text/strings/len_asc_chr.h
//
// Len, Asc and Chr: the byte forms (StringLen, StringAsc, StringChr) count and
// read bytes; the character forms count characters by the string's encoding
// (UTF-8 sequences, UTF-16 units, double-byte characters by the lead bytes of
// the code page, else bytes) and read the first character's code. Arguments
// are borrowed; a returned string carries one reference for the caller.
#pragma once

#include "runtime/talvex_abi.h"

#include <cstdint>

extern "C" {
int32_t StringLen(StringRecord* str);
int32_t StringDBCSLen(StringRecord* str);
int32_t StringAsc(StringRecord* str);
int32_t StringDBCSAsc(StringRecord* str);
StringRecord* StringChr(int32_t value);
StringRecord* StringDBCSChr(int32_t value);
}

class TALVstring;
// The characters of the text, counted by its encoding.
int32_t CharacterLength(TALVstring const& text);
