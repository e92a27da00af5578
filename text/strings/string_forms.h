// text/strings/string_forms.h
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
// As TextFormOf, with the code-page tables of every byte encoding selected,
// ASCII's too: for the searches that compare bytes through the selected
// upper- and lower-case maps.
TextForm TextFormWithTablesOf(uint32_t encoding);

// UTF-16 is read in whole 2-byte units. A text of odd byte length ends in a
// byte that is no unit: a search never matches it, every result keeps it as
// it is, and a find or separator of odd length (one byte among them, which
// is not the empty find) never matches.
inline bool IsWholeUnits(uint32_t byteLength) { return byteLength % 2 == 0; }
// A find or separator that no source can contain: UTF-16 of odd length.
// Checked before it is converted to a source of another encoding, which
// would drop its odd byte.
inline bool NeverMatches(uint32_t encoding, uint32_t byteLength)
{
    return encoding == kEncodingUTF16 && !IsWholeUnits(byteLength);
}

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
