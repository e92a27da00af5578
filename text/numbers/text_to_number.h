// text/numbers/text_to_number.h
//
// Text read as numbers: Val (decimal text, or &h, &o and &b digits as a
// 32-bit Integer), its validating form for IsNumeric, CDbl (the locale's
// separators first) and CLong (64-bit, wrapping).
#pragma once

#include "runtime/strings/string_record.h"

#include <cstdint>

// The value of the text's leading decimal number (white space, sign, digits,
// point, exponent with e or E; reading stops at the first byte that does not
// fit) or of its &h, &o or &b digits. With `bad`, the whole text is also
// checked and the flag set when it is not a number; nil sets it too.
double ParseNumericText(TALVstring const& text, bool* bad = nullptr);

extern "C" {
double StringVal(StringRecord* str);
double runCDbl(StringRecord* str);
int64_t runCLong(StringRecord* str);
}
