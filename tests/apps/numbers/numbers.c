/* tests/apps/numbers/numbers.c
 *
 * Each kind of numeric return as compiled code receives it: Doubles on the
 * x87 stack, 64-bit integers in EDX:EAX, 32-bit values in EAX; Single
 * arguments passed as four bytes. Every value is checked here and printed as
 * a flag, or as decimal digits where it fits 32 bits. The number texts (Str,
 * Format, Bin, Hex) are printed as they come back. */
#include "tests/apps/common/app_output.h"

double RuntimeCvtSInt32ToReal64(int32_t value);
double RuntimeCvtUInt64ToReal64(uint64_t value);
double RuntimeCvtCurrencyToReal64(int64_t count);
int32_t RuntimeCvtReal32ToSInt32(float value);
uint64_t RuntimeCvtReal64ToUInt64(double value);
int64_t RuntimeCvtReal64ToCurrency(double value);
int64_t RuntimeMulSInt64(int64_t a, int64_t b);
int64_t RuntimeDivSInt64(int64_t a, int64_t b);
uint64_t RuntimeModUInt64(uint64_t a, uint64_t b);
int64_t RuntimeMulCurrency(int64_t a, int64_t b);
int64_t RuntimeDivCurrency(int64_t a, int64_t b);
uint32_t RuntimeHSV(double hue, double saturation, double value);
double readColorHue(uint32_t colour);
StringRecord* StringStrDouble(double value);
StringRecord* StringStrSingle(float value);
StringRecord* StringStrInt64(int64_t value);
StringRecord* StringFormat(double value, StringRecord* format);
StringRecord* RuntimeHex(int32_t value);
StringRecord* RuntimeBinInt8(int8_t value);
StringRecord* RuntimeOctUInt64(uint64_t value);
double StringVal(StringRecord* str);
int64_t runCLong(StringRecord* str);

/* The image starts at its first function: helpers come after the entry. */
static void print_owned(StringRecord* label, StringRecord* text);

void numbers_entry(void)
{
    print_flag(TALVEX_LITERAL("SInt32 to Double: "), RuntimeCvtSInt32ToReal64(-7) == -7.0);
    print_flag(TALVEX_LITERAL("UInt64 to Double: "),
               RuntimeCvtUInt64ToReal64(0x8000000000000800ull) == 9223372036854777856.0);
    print_flag(TALVEX_LITERAL("Currency to Double: "), RuntimeCvtCurrencyToReal64(12345) == 1.2345);
    print_number(TALVEX_LITERAL("Single 2.9 to SInt32: "), RuntimeCvtReal32ToSInt32(2.9f));
    print_flag(TALVEX_LITERAL("Double to UInt64: "),
               RuntimeCvtReal64ToUInt64(9223372036854777856.0) == 0x8000000000000800ull);
    print_flag(TALVEX_LITERAL("Double to Currency: "),
               RuntimeCvtReal64ToCurrency(-1.23456) == -12345);
    print_flag(TALVEX_LITERAL("64-bit multiply: "),
               RuntimeMulSInt64(-3000000000ll, 3000000000ll) == -9000000000000000000ll);
    print_flag(TALVEX_LITERAL("64-bit divide: "),
               RuntimeDivSInt64(-9000000000000000000ll, 3000000000ll) == -3000000000ll);
    print_number(TALVEX_LITERAL("64-bit modulo: "),
                 (int32_t)RuntimeModUInt64(0xFFFFFFFFFFFFFFFFull, 10));
    print_flag(TALVEX_LITERAL("Currency multiply: "),
               RuntimeMulCurrency(10000000000ll, 10000000000ll) == 10000000000000000ll);
    print_number(TALVEX_LITERAL("Currency divide: "), (int32_t)RuntimeDivCurrency(10000, 30000));
    print_number(TALVEX_LITERAL("HSV: "), (int32_t)RuntimeHSV(0.0, 1.0, 1.0));
    print_flag(TALVEX_LITERAL("Hue: "), readColorHue(0x00FF00u) == 1.0 / 3.0);
    print_owned(TALVEX_LITERAL("Str Double: "), StringStrDouble(123456.789));
    print_owned(TALVEX_LITERAL("Str Single: "), StringStrSingle(0.1f));
    print_owned(TALVEX_LITERAL("Str Int64: "), StringStrInt64(-9000000000000000000ll));
    print_owned(TALVEX_LITERAL("Format: "),
                StringFormat(-1234.5, TALVEX_LITERAL("#,##0.00;(#,##0.00)")));
    print_owned(TALVEX_LITERAL("Format exponent: "), StringFormat(0.00012, TALVEX_LITERAL("0.0E-")));
    print_owned(TALVEX_LITERAL("Hex: "), RuntimeHex(-1));
    print_owned(TALVEX_LITERAL("Bin Int8: "), RuntimeBinInt8(-128));
    print_owned(TALVEX_LITERAL("Oct UInt64: "), RuntimeOctUInt64(0x8000000000000000ull));
    print_flag(TALVEX_LITERAL("Val: "), StringVal(TALVEX_LITERAL("-1.5e3x")) == -1500.0);
    print_flag(TALVEX_LITERAL("Val hex: "), StringVal(TALVEX_LITERAL("&hFFFFFFFF")) == -1.0);
    print_flag(TALVEX_LITERAL("CLong: "),
               runCLong(TALVEX_LITERAL("-9223372036854775807")) == -9223372036854775807ll);
}

/* Prints a text the runtime returned and releases it. */
static void print_owned(StringRecord* label, StringRecord* text)
{
    print_text(label, text);
    RuntimeUnlockString(text);
}
