// text/strings/white_space.h
//
// The white space of the text functions: the ASCII set (tab, line feed,
// vertical tab, form feed, carriage return, space) and the Unicode set, which
// adds NEL, the no-break spaces, the Ogham and Mongolian separators, the
// spaces from U+2000 to U+200A, the line and paragraph separators and the
// ideographic space. Title case and trimming break words at the same set.
#pragma once

#include <cstdint>

inline bool IsAsciiWhiteSpace(uint32_t c) { return (c >= 0x09 && c <= 0x0D) || c == 0x20; }

inline bool IsUnicodeWhiteSpace(uint32_t c)
{
    return IsAsciiWhiteSpace(c) || c == 0x85 || c == 0xA0 || c == 0x1680 || c == 0x180E
        || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F
        || c == 0x3000;
}
