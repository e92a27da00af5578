// text/strings/byte_search.h
//
// Exact byte search: memchr for one byte, memmem for longer patterns, and
// Boyer-Moore with the bad-character rule as a worker of its own. Positions
// are 0-based.
#pragma once

#include "runtime/talvex_abi.h"

#include <cstdint>

class TALVstring;

// 0-based position of `find` in `source` at or after `start`, -1 when not
// found; an empty find gives `start` unchanged, an empty source -1.
int32_t InStrBytes(int32_t start, TALVstring const& source, TALVstring const& find);
// The same search, for the byte field functions.
int32_t InStrBFrom(int32_t start, TALVstring const& source, TALVstring const& find);
// 0-based offset of the first match of the pattern in the text, or the text
// length when there is none. The pattern is at least one byte long.
int32_t BadCharacterSearch(uint8_t const* pattern, int32_t patternLength, uint8_t const* text,
                           int32_t textLength);

extern "C" {
int32_t StringInStrB(int32_t start, StringRecord* source, StringRecord* find);
int32_t StringExtendsInStrB(StringRecord* source, int32_t start, StringRecord* find);
}
