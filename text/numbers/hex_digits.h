// text/numbers/hex_digits.h: hexadecimal digits of the escapes and percent codes.
#pragma once

#include "platform/text/hex_digit_value.h"

inline constexpr char kUpperHexDigits[] = "0123456789ABCDEF";
