// text/string_forms.h
//
// How the character forms of the string built-ins read a text: UTF-8 by
// encoded sequences, UTF-16 by 2-byte units, a double-byte code page by
// lead-byte walks, and everything else (ASCII, single-byte pages) by bytes.
// Looking up the form of a byte encoding selects its code-page tables.
#pragma once

#include "runtime/talvex_abi.h"

#include <cstdint>

enum class TextForm { UTF8, UTF16, SingleByte, DoubleByte };

TextForm TextFormOf(uint32_t encoding);

// A count computed in 64 bits, held to the Integer range: a count too large
// for 32 bits means "all there is".
inline int32_t ClampToInt32(int64_t value)
{
    if (value > INT32_MAX)
        return INT32_MAX;
    if (value < INT32_MIN)
        return INT32_MIN;
    return int32_t(value);
}
