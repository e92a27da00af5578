// text/strings/backslash_escapes.h
//
// Backslash escaping of bytes as C writes them: the control characters
// 7 to 13 by their letters, quotes, question mark and backslash escaped,
// every other byte outside 0x20..0x7E as \x and two upper-case hex digits.
#pragma once

#include "runtime/talvex_abi.h"

class TALVstring;

// Nil for nil; the result is tagged ASCII.
TALVstring EncodeBackslashEscape(TALVstring const& text);
// Nil for nil; the result is tagged UTF-8. A backslash at the very end is
// kept as it is, and \x takes the hex digits there are (at most two).
TALVstring DecodeBackslashEscape(TALVstring const& text);

extern "C" {
StringRecord* EncodeBackslashEscapeString(StringRecord* text);
StringRecord* DecodeBackslashEscapeString(StringRecord* text);
}
