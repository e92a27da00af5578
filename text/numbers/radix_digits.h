// text/numbers/radix_digits.h
//
// Binary, octal and hexadecimal digits: the writers behind Bin, Oct and Hex
// (the value's bits taken as unsigned, most significant digit first, no
// prefix, no leading zeros, upper-case hexadecimal, 0 gives "0") and the
// readers of the &b, &o and &h texts (32-bit, wrapping; a byte that is not a
// digit of the base sets the flag and is skipped).
#pragma once

#include "runtime/strings/string_record.h"

#include <cstdint>

// Width codes of the IntegerTo...Text writers.
enum : int32_t {
    kWidthInt8 = 0,
    kWidthUInt8 = 1,
    kWidthInt16 = 2,
    kWidthUInt16 = 3,
    kWidthInt32 = 4,
    kWidthUInt32 = 5,
    kWidthInt64 = 6,
    kWidthUInt64 = 7,
};

TALVstring Int32ToBinText(int32_t value);
TALVstring Int32ToOctText(int32_t value);
TALVstring Int32ToHexText(int32_t value);
// The value at `value`, read at the width of `code`; any other code gives
// the empty string.
TALVstring IntegerToBinText(void const* value, int32_t code);
TALVstring IntegerToOctText(void const* value, int32_t code);
TALVstring IntegerToHexText(void const* value, int32_t code);

int32_t ParseHexDigits(char const* text, int32_t count, bool* bad = nullptr);
int32_t ParseOctalDigits(char const* text, int32_t count, bool* bad = nullptr);
int32_t ParseBinaryDigits(char const* text, int32_t count, bool* bad = nullptr);

inline bool IsASCIIDigit(uint8_t byte) { return byte >= '0' && byte <= '9'; }

extern "C" {
StringRecord* RuntimeBin(int32_t value);
StringRecord* RuntimeBinInt8(int8_t value);
StringRecord* RuntimeBinUInt8(uint8_t value);
StringRecord* RuntimeBinInt16(int16_t value);
StringRecord* RuntimeBinUInt16(uint16_t value);
StringRecord* RuntimeBinUInt32(uint32_t value);
StringRecord* RuntimeBinInt64(int64_t value);
StringRecord* RuntimeBinUInt64(uint64_t value);
StringRecord* RuntimeBinSingle(float value);
StringRecord* RuntimeBinDouble(double value);
StringRecord* RuntimeOct(int32_t value);
StringRecord* RuntimeOctInt8(int8_t value);
StringRecord* RuntimeOctUInt8(uint8_t value);
StringRecord* RuntimeOctInt16(int16_t value);
StringRecord* RuntimeOctUInt16(uint16_t value);
StringRecord* RuntimeOctUInt32(uint32_t value);
StringRecord* RuntimeOctInt64(int64_t value);
StringRecord* RuntimeOctUInt64(uint64_t value);
StringRecord* RuntimeOctSingle(float value);
StringRecord* RuntimeOctDouble(double value);
StringRecord* RuntimeHex(int32_t value);
StringRecord* RuntimeHexInt8(int8_t value);
StringRecord* RuntimeHexUInt8(uint8_t value);
StringRecord* RuntimeHexInt16(int16_t value);
StringRecord* RuntimeHexUInt16(uint16_t value);
StringRecord* RuntimeHexUInt32(uint32_t value);
StringRecord* RuntimeHexInt64(int64_t value);
StringRecord* RuntimeHexUInt64(uint64_t value);
StringRecord* RuntimeHexSingle(float value);
StringRecord* RuntimeHexDouble(double value);
}
