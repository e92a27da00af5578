// platform/text/hex_digit_value.h: the value of one hexadecimal digit, for the
// escapes and percent codes of every layer (the text layer reaches it
// through text/numbers/hex_digits.h).
#pragma once

#include <cstdint>

// 0 to 15 for 0-9, A-F and a-f; -1 for any other byte.
inline int HexDigitValue(uint8_t c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}
