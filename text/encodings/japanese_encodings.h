// text/encodings/japanese_encodings.h
//
// The own converters between Shift_JIS and the two other Japanese byte
// encodings, EUC-JP and ISO-2022-JP, and the pair formulas between JIS X 0208
// and Shift_JIS under them. Each reads the text byte by byte and builds a new
// string (untagged: the caller tags it); a converter that needs a second byte
// and finds the end of the text writes the first byte alone and stops.
#pragma once

#include "runtime/strings/string_record.h"

#include <cstdint>

struct BytePair {
    uint8_t first, second;
};

// For a JIS X 0208 pair, both bytes from 0x21 to 0x7E.
BytePair JISToShiftJISPair(uint32_t c1, uint32_t c2);
BytePair ShiftJISToJISPair(uint32_t c1, uint32_t c2);

TALVstring EUCJPToShiftJIS(TALVstring const& text);
TALVstring ISO2022JPToShiftJIS(TALVstring const& text);
TALVstring ShiftJISToEUCJP(TALVstring const& text);
TALVstring ShiftJISToISO2022JP(TALVstring const& text);
