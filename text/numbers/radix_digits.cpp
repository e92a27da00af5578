// text/numbers/radix_digits.cpp
//
// Digit writers and readers of bases 2, 8 and 16, and the Bin, Oct and Hex
// entry points of the integer and floating-point types (a Single or Double
// is truncated toward zero to an Integer first).
#include "text/numbers/radix_digits.h"

#include "text/numbers/hex_digits.h"
#include "text/numbers/numeric_conversions.h"

namespace {

// `bits` is log2 of the base.
TALVstring digits_of(uint64_t value, int bits)
{
    // Base 2 is the longest case, one digit for each of 64 bits. No room is kept for a terminator
    // because the text is passed on with its length.
    char buffer[64];
    char* const end = buffer + sizeof buffer;
    char* first = end;
    // A power-of-two base lets a mask and a shift replace remainder and division; 3 bits give the
    // mask 7.
    uint64_t const mask = (uint64_t(1) << bits) - 1;
    // Digits come out lowest first, so the buffer fills from its end: 0xA5 writes 5, then A before
    // it. Testing after the body makes zero give "0" instead of an empty text.
    do {
        *--first = kUpperHexDigits[value & mask];
        value >>= bits;
    } while (value != 0);
    return TALVstring::FromBytes(first, uint32_t(end - first), kEncodingASCII);
}

// The bits of the value at the code's width, as unsigned; false for a code
// that names no width.
bool read_width(void const* value, int32_t code, uint64_t& bits)
{
    // Signed and unsigned codes of one width share an unsigned read, so a negative value is not
    // sign-extended to 64 bits: an Int8 of -1 gives 0xFF. The pointer must lead to a value of at
    // least the width that the code names.
    switch (code) {
    case kWidthInt8:
    case kWidthUInt8: bits = *static_cast<uint8_t const*>(value); return true;
    case kWidthInt16:
    case kWidthUInt16: bits = *static_cast<uint16_t const*>(value); return true;
    case kWidthInt32:
    case kWidthUInt32: bits = *static_cast<uint32_t const*>(value); return true;
    case kWidthInt64:
    case kWidthUInt64: bits = *static_cast<uint64_t const*>(value); return true;
    default: return false;
    }
}

TALVstring width_digits(void const* value, int32_t code, int bits)
{
    uint64_t word = 0;
    // The null test has to stand first, as read_width dereferences the pointer. Null and an
    // unknown code both give an empty string.
    if (!value || !read_width(value, code, word))
        return TALVstring();
    return digits_of(word, bits);
}

// `digit` gives the byte's value in the base, or -1.
template <typename Digit>
int32_t parse_digits(char const* text, int32_t count, bool* bad, uint32_t base, Digit digit)
{
    // Cleared at the start, so the flag tells of this call alone; callers that don't need it pass
    // null. A count of zero or less gives 0 with the flag false.
    if (bad)
        *bad = false;
    uint32_t value = 0;
    for (int32_t k = 0; k < count; ++k) {
        int const d = digit(uint8_t(text[k]));
        if (d < 0) {
            if (bad)
                *bad = true;
            // A bad character is skipped and reading goes on: "1G2" in base 16 gives 0x12 with the
            // flag set.
            continue;
        }
        // Unsigned arithmetic wraps, so a longer number keeps its low 32 bits. "FFFFFFFF" is read
        // as -1, which lets the text of a negative Int32 be read back.
        value = value * base + uint32_t(d);
    }
    return int32_t(value);
}

StringRecord* bin(uint64_t value) { return digits_of(value, 1).leak(); }
StringRecord* oct(uint64_t value) { return digits_of(value, 3).leak(); }
StringRecord* hex(uint64_t value) { return digits_of(value, 4).leak(); }

} // namespace

// The cast to uint32_t must come before the widening to 64 bits. Without it -1 would be
// sign-extended and give 64 ones instead of 32.
TALVstring Int32ToBinText(int32_t value) { return digits_of(uint32_t(value), 1); }
TALVstring Int32ToOctText(int32_t value) { return digits_of(uint32_t(value), 3); }
TALVstring Int32ToHexText(int32_t value) { return digits_of(uint32_t(value), 4); }

// The width code decides how many bytes are read, and the last argument is the number of bits each
// digit stands for.
TALVstring IntegerToBinText(void const* value, int32_t code) { return width_digits(value, code, 1); }
TALVstring IntegerToOctText(void const* value, int32_t code) { return width_digits(value, code, 3); }
TALVstring IntegerToHexText(void const* value, int32_t code) { return width_digits(value, code, 4); }

int32_t ParseHexDigits(char const* text, int32_t count, bool* bad)
{
    return parse_digits(text, count, bad, 16, [](uint8_t c) { return HexDigitValue(c); });
}

int32_t ParseOctalDigits(char const* text, int32_t count, bool* bad)
{
    // Digits 8 and 9 count as bad characters here: "189" gives 1 with the flag set.
    return parse_digits(text, count, bad, 8,
                        [](uint8_t c) { return c >= '0' && c <= '7' ? c - '0' : -1; });
}

int32_t ParseBinaryDigits(char const* text, int32_t count, bool* bad)
{
    // "1021" skips the 2 and reads as 101 in base 2, which is 5, with the flag set.
    return parse_digits(text, count, bad, 2,
                        [](uint8_t c) { return c == '0' || c == '1' ? c - '0' : -1; });
}

extern "C" {

StringRecord* RuntimeBin(int32_t value) { return Int32ToBinText(value).leak(); }
// Narrow signed types are cast to the unsigned type of their own width first, so -1 gives eight
// ones here and sixteen for Int16.
StringRecord* RuntimeBinInt8(int8_t value) { return bin(uint8_t(value)); }
StringRecord* RuntimeBinUInt8(uint8_t value) { return bin(value); }
StringRecord* RuntimeBinInt16(int16_t value) { return bin(uint16_t(value)); }
StringRecord* RuntimeBinUInt16(uint16_t value) { return bin(value); }
StringRecord* RuntimeBinUInt32(uint32_t value) { return bin(value); }
StringRecord* RuntimeBinInt64(int64_t value) { return bin(uint64_t(value)); }
StringRecord* RuntimeBinUInt64(uint64_t value) { return bin(value); }
// Fractions are dropped and the Int32 range applies: -1.9 becomes -1 and gives 32 ones, 3000000000
// is held at 2147483647 and gives 31 ones, and NaN gives "0".
StringRecord* RuntimeBinSingle(float value) { return RuntimeBin(RuntimeCvtReal32ToSInt32(value)); }
StringRecord* RuntimeBinDouble(double value) { return RuntimeBin(RuntimeCvtReal64ToSInt32(value)); }

// Three bits do not divide 32 evenly, so the leading digit of a full-width value holds only two:
// -1 gives "37777777777".
StringRecord* RuntimeOct(int32_t value) { return Int32ToOctText(value).leak(); }
StringRecord* RuntimeOctInt8(int8_t value) { return oct(uint8_t(value)); }
StringRecord* RuntimeOctUInt8(uint8_t value) { return oct(value); }
StringRecord* RuntimeOctInt16(int16_t value) { return oct(uint16_t(value)); }
StringRecord* RuntimeOctUInt16(uint16_t value) { return oct(value); }
StringRecord* RuntimeOctUInt32(uint32_t value) { return oct(value); }
StringRecord* RuntimeOctInt64(int64_t value) { return oct(uint64_t(value)); }
StringRecord* RuntimeOctUInt64(uint64_t value) { return oct(value); }
StringRecord* RuntimeOctSingle(float value) { return RuntimeOct(RuntimeCvtReal32ToSInt32(value)); }
StringRecord* RuntimeOctDouble(double value) { return RuntimeOct(RuntimeCvtReal64ToSInt32(value)); }

StringRecord* RuntimeHex(int32_t value) { return Int32ToHexText(value).leak(); }
// The same value gives a text as long as its type is wide: -1 is "FF" here, "FFFF" as Int16 and
// "FFFFFFFF" as Int32.
StringRecord* RuntimeHexInt8(int8_t value) { return hex(uint8_t(value)); }
StringRecord* RuntimeHexUInt8(uint8_t value) { return hex(value); }
StringRecord* RuntimeHexInt16(int16_t value) { return hex(uint16_t(value)); }
StringRecord* RuntimeHexUInt16(uint16_t value) { return hex(value); }
StringRecord* RuntimeHexUInt32(uint32_t value) { return hex(value); }
StringRecord* RuntimeHexInt64(int64_t value) { return hex(uint64_t(value)); }
StringRecord* RuntimeHexUInt64(uint64_t value) { return hex(value); }
StringRecord* RuntimeHexSingle(float value) { return RuntimeHex(RuntimeCvtReal32ToSInt32(value)); }
// Converting to Int32 first means 255.9 gives "FF", and a negative Double shows its 32-bit two's
// complement.
StringRecord* RuntimeHexDouble(double value) { return RuntimeHex(RuntimeCvtReal64ToSInt32(value)); }

} // extern "C"
