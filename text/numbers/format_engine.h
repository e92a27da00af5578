// text/numbers/format_engine.h
//
// Format: a number written under a pattern of placeholders. Up to three
// sections separated by ";" (positive, negative, zero); "#" and "0" digit
// placeholders, "." the locale's decimal separator, "," grouping by three
// with the locale's thousands separator, "%" scaling by 100, "+", "-", "("
// and ")" signs, e or E an exponent, a backslash writing the next character
// as it stands. Any other character writes nothing.
#pragma once

#include "runtime/strings/string_record.h"

#include <cstdint>

// The section of the pattern for a sign of -1, 0 or 1 ("Scientific" stands
// for "-#.000000E+").
TALVstring SelectFormatSection(int32_t sign, TALVstring const& pattern);

// The text of the value under the pattern, tagged with the pattern's
// encoding (ASCII for an empty pattern).
TALVstring FormatNumber(double value, TALVstring const& pattern);

// Test switch: true sends every pattern through the section writer, the
// plain path that the hot path of "#", "0", "," and "." patterns must match.
void FormatTakesPlainPathForTesting(bool plain);

// 0-based index of the first `byte` at or after `start` (a negative start
// counts as 0), -1 when there is none.
int32_t FindByteFrom(int32_t start, TALVstring const& text, uint8_t byte);

extern "C" {
StringRecord* StringFormat(double value, StringRecord* format);
}
