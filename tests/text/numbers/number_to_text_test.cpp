// Tests of Str, the double writer and its locale form, and the digit
// writers and readers behind Bin, Oct, Hex and the &h, &o, &b texts.
#include "tests/support/number_locale_support.h"
#include "tests/support/string_builtins_support.h"
#include "text/numbers/number_to_text.h"
#include "text/numbers/radix_digits.h"
#include "text/numbers/text_to_number.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

using string_test::bytes_of;

namespace {

// Checks the writers that turn numbers into text and the readers that take radix digits back.
// Tables fix the form Str picks and its rounding, and a sweep holds DoubleText to the C library's
// %.*f output. Reference tables and a 17-digit round trip then join the writers to StringVal and
// ParseNumericText. The last tests cover the locale's decimal separator and the binary, octal and
// hexadecimal digits, whose length follows the operand's width.
constexpr double kInfinity = std::numeric_limits<double>::infinity();

TEST(NumberToText, StrOfDoublesPicksFormAndSevenDigits)
{
    // Seven significant digits are kept. The plain form drops trailing zeros (1.0 gives "1"),
    // while the exponent form keeps all six decimals. A negative exponent has at least two digits,
    // as in e-06, but a positive one is not padded, as in e+6.
    struct Case {
        double value;
        char const* text;
    } const cases[] = {
        { 0.1, "0.1" },
        { 1.0, "1" },
        { 123456.789, "123456.8" },
        { 1000000, "1000000" },
        { 1234567.0, "1.234567e+6" },
        { 0.00001, "0.00001" },
        { 0.000001, "1.000000e-06" },
        { -0.0, "0" },
        { -2.5, "-2.5" },
        { 1e100, "1.000000e+100" },
        { 999999.96, "1000000" },          // rounds up into the seventh digit
        { -1e-300, "-1.000000e-300" },
        { kInfinity, "inf" },
        { -kInfinity, "-inf" },
        { std::numeric_limits<double>::quiet_NaN(), "nan" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(bytes_of(StringStrDouble(c.value)), c.text) << c.value;
    EXPECT_EQ(bytes_of(StringStrSingle(0.1f)), "0.1");   // the widening stays hidden
    // 2^24 has eight digits, so 1.6777216 is rounded to 1.677722.
    EXPECT_EQ(bytes_of(StringStrSingle(16777216.0f)), "1.677722e+7");
}

TEST(NumberToText, StrOfIntegersWidensEachType)
{
    // The extremes expose a wrong widening: 255 taken as signed would print -1, and -128 taken as
    // unsigned would print 128.
    EXPECT_EQ(bytes_of(StringStrInt8(-128)), "-128");
    EXPECT_EQ(bytes_of(StringStrUInt8(255)), "255");
    EXPECT_EQ(bytes_of(StringStrInt16(-32768)), "-32768");
    EXPECT_EQ(bytes_of(StringStrUInt16(65535)), "65535");
    EXPECT_EQ(bytes_of(StringStrInt32(std::numeric_limits<int32_t>::min())), "-2147483648");
    EXPECT_EQ(bytes_of(StringStrUInt32(4294967295u)), "4294967295");
    EXPECT_EQ(bytes_of(StringStrInt64(std::numeric_limits<int64_t>::min())), "-9223372036854775808");
    EXPECT_EQ(bytes_of(StringStrUInt64(~uint64_t { 0 })), "18446744073709551615");
}

TEST(NumberToText, FormatDoubleTextKeepsTheLibrarysRounding)
{
    struct Case {
        double value;
        // Precision counts significant digits in the exponent form, so 7 gives six decimals, but
        // counts decimals in the fixed form.
        int32_t mode, precision;
        char const* text;
    } const cases[] = {
        { 1e7, kDoubleFormExponent, 7, "1.000000e+7" },
        { 1e-6, kDoubleFormExponent, 7, "1.000000e-06" },
        { 2.5, kDoubleFormFixed, 0, "2" },              // ties to even, as the library has it
        { 0.125, kDoubleFormFixed, 2, "0.12" },
        { -0.0001, kDoubleFormFixed, 2, "0.00" },       // rounds to zero: no sign
        { -0.0, kDoubleFormExponent, 3, "0.00e+0" },
        { 1.5, kDoubleFormExponent, 0, "2e+0" },        // no mantissa decimals below zero
        { 123.0, kDoubleFormFixed, -4, "123" },         // a negative precision counts as 0
    };
    for (auto const& c : cases)
        EXPECT_EQ(bytes_of(FormatDoubleText(c.value, c.mode, c.precision)), c.text)
            << c.value << " " << c.mode << " " << c.precision;
}

// Fixed forms of up to three decimals below 2^53 are written without the
// library; every such text must be the library's, byte for byte.
TEST(NumberToText, ShortFixedFormsAreTheLibrarysText)
{
    std::vector<double> values = {
        0.0, -0.0, std::numeric_limits<double>::denorm_min(), std::numeric_limits<double>::min(),
        std::nextafter(std::numeric_limits<double>::min(), 0.0),   // the largest subnormal
        0.5, 1.5, 2.5, 3.5, 0.125, 0.375, 0.625, 0.0625, 1.0625, 0.3125,   // ties
        std::nextafter(0.125, 0.0), std::nextafter(0.125, 1.0), std::nextafter(2.5, 3.0),
        9.5, 9.95, 9.995, 9.9995, 99.995, 999.9995, 0.9999, 0.9995, 0.0005, 0.005,   // carries
        4294967295.0, 4294967295.5, 4294967296.5, 42949672.955, 4294967.2955,   // 2^32 digits
        999999999.9995, 1e9, 1e15 + 0.5, 1e16 - 1, 4503599627370495.5, 4503599627370496.0,
        9007199254740991.0, 9007199254740992.0, 9007199254740994.0, 1e20, 1e300,
        std::numeric_limits<double>::max(), kInfinity, std::nan(""), -std::nan(""),
    };
    for (int k = 0; k <= 70; ++k)
        values.push_back(std::ldexp(1.0, -k));   // the rounding shift around 64
    // The seed fixes the generator's output, but how the distribution maps it to doubles is up to
    // the standard library, so the values may differ between platforms.
    std::mt19937_64 random(11);
    // These powers of ten run from 0.000001, which vanishes at three decimals, to beyond 2^53,
    // about 9.007e15, so both sides of the limit are met.
    std::uniform_real_distribution<double> exponent(-6.0, 17.0);
    for (int k = 0; k < 4000; ++k)
        values.push_back(std::pow(10.0, exponent(random)));
    // A decimal such as 12.3455 is seldom an exact double, so the stored value lies just above or
    // below the tie and the rounding must follow the stored bits.
    for (int k = 0; k < 1000; ++k)
        values.push_back(double(random() % 100000) / 1000.0 + 0.0005);   // near ties of 3 decimals
    for (double const magnitude : values) {
        for (double const value : { magnitude, -magnitude }) {
            // Four decimals lie past the short forms, so the last pass takes the library's way.
            for (int32_t decimals = 0; decimals <= 4; ++decimals) {
                // The longest text is the negated largest double with four decimals: a sign, 309
                // digits, a point and 4 digits make 315 characters.
                char expected[400];
                snprintf(expected, sizeof expected, "%.*f", int(decimals), value);
                DoubleText text;
                text.print(value, false, decimals);
                ASSERT_EQ(std::string(text.data(), size_t(text.length())), expected)
                    << std::hexfloat << value << " with " << decimals << " decimals";
            }
        }
    }
}

TEST(NumberToText, LongTextsAreWrittenWhole)
{
    // The fixed form of 1e300 has 301 digits; the fixed form of infinity
    // must not count integer digits for ever.
    std::string const huge = bytes_of(StringFromDouble(1e300, kDoubleFormFixed, 7));
    ASSERT_EQ(huge.size(), 301u);
    EXPECT_EQ(huge.substr(0, 4), "1000");
    EXPECT_EQ(bytes_of(StringFromDouble(kInfinity, kDoubleFormFixed, 7)), "inf");
    // The text is "0." and 500 decimals, far more than the 17 digits a double needs, so a fixed
    // buffer or a cut would show in the size.
    std::string const fine = bytes_of(FormatDoubleText(1.0 / 3.0, kDoubleFormFixed, 500));
    EXPECT_EQ(fine.size(), 502u);
    EXPECT_EQ(fine.substr(0, 8), "0.333333");
}

// The value is kept as its bit pattern, so the reference does not depend on how a compiler reads a
// decimal literal. Both structs must stand before the include that follows them.
struct StrReference {
    uint64_t bits;
    char const* text;
};
struct ValReference {
    char const* text;
    uint64_t bits;
};
#include "tests/text/numbers/data/number_text_references.inc"

// Copying the bytes is the defined way to view the bits as a double; reading through a cast
// pointer would break the aliasing rules.
double double_of(uint64_t bits)
{
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

TEST(NumberToText, StrAndValAgreeWithTheReferences)
{
    for (auto const& r : kStrReferences)
        EXPECT_EQ(bytes_of(StringStrDouble(double_of(r.bits))), r.text) << double_of(r.bits);
    for (auto const& r : kValReferences) {
        double const value = StringVal(string_test::text(r.text).record());
        uint64_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        // Comparing bits tells -0.0 from 0.0 and lets a NaN match itself, which comparing doubles
        // would not.
        EXPECT_EQ(bits, r.bits) << r.text;
    }
}

TEST(NumberToText, SeventeenDigitsReadBackExactly)
{
    std::mt19937_64 generator(20261215);
    for (int k = 0; k < 2000; ++k) {
        // Random bits spread the values over all exponents, where random doubles from a range
        // would crowd near its top.
        uint64_t bits = generator();
        double value;
        std::memcpy(&value, &bits, sizeof value);
        // A NaN never equals itself, and an infinity has no digits to read back.
        if (!std::isfinite(value))
            continue;
        // Seventeen significant digits identify any double; with fewer, two neighbours can share
        // one text.
        TALVstring text = StringFromDouble(value, kDoubleFormExponent, 17);
        EXPECT_EQ(ParseNumericText(text), value) << bytes_of(text);
    }
}

TEST_F(NumberLocaleTest, LocaleTextUsesTheDecimalSeparator)
{
    // This runs before the switch to German, so the same number shows the separator of each
    // locale.
    EXPECT_EQ(bytes_of(DoubleToLocaleText(1.5)), "1.5");
    UseGermanLocale();
    EXPECT_EQ(bytes_of(DoubleToLocaleText(1.5)), "1,5");
    EXPECT_EQ(bytes_of(DoubleToLocaleText(1234567.0)), "1,234567e+6");
    EXPECT_EQ(bytes_of(DoubleToLocaleText(12.0)), "12");
}

TEST(RadixDigits, WritersTakeTheBitsAsUnsigned)
{
    EXPECT_EQ(bytes_of(RuntimeBin(5)), "101");
    EXPECT_EQ(bytes_of(RuntimeHex(255)), "FF");
    EXPECT_EQ(bytes_of(RuntimeOct(8)), "10");
    EXPECT_EQ(bytes_of(RuntimeHex(0)), "0");
    EXPECT_EQ(bytes_of(RuntimeHex(-1)), "FFFFFFFF");
    // 32 bits are ten groups of three and two bits over, so eleven digits with 3 on top. For 64
    // bits one bit is left over, giving 1 and 21 sevens.
    EXPECT_EQ(bytes_of(RuntimeOct(-1)), "37777777777");
    EXPECT_EQ(bytes_of(RuntimeBin(-1)), std::string(32, '1'));
    EXPECT_EQ(bytes_of(RuntimeHexInt8(-1)), "FF");
    EXPECT_EQ(bytes_of(RuntimeBinInt16(-1)), std::string(16, '1'));
    EXPECT_EQ(bytes_of(RuntimeOctUInt16(0xFFFF)), "177777");
    EXPECT_EQ(bytes_of(RuntimeHexUInt32(0xDEADBEEF)), "DEADBEEF");
    EXPECT_EQ(bytes_of(RuntimeHexInt64(-2)), "FFFFFFFFFFFFFFFE");
    EXPECT_EQ(bytes_of(RuntimeOctUInt64(~uint64_t { 0 })), "1777777777777777777777");
    EXPECT_EQ(bytes_of(RuntimeBinUInt64(uint64_t { 1 } << 63)), "1" + std::string(63, '0'));
    // Single and Double are truncated toward zero to an Integer first.
    EXPECT_EQ(bytes_of(RuntimeBinDouble(2.7)), "10");
    EXPECT_EQ(bytes_of(RuntimeBinDouble(-2.7)), bytes_of(RuntimeBin(-2)));
    EXPECT_EQ(bytes_of(RuntimeHexSingle(255.9f)), "FF");
    EXPECT_EQ(bytes_of(RuntimeHexDouble(std::nan(""))), "0");
}

TEST(RadixDigits, WidthCodesReadTheirWidth)
{
    // Every byte of -1 is 0xFF, so each width reads all ones whatever the byte order. The codes
    // come in pairs for 1, 2, 4 and 8 bytes.
    int64_t const minusOne = -1;
    std::string const widths[] = { "FF", "FF", "FFFF", "FFFF", "FFFFFFFF", "FFFFFFFF",
                                   "FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF" };
    for (int32_t code = 0; code < 8; ++code)
        EXPECT_EQ(bytes_of(IntegerToHexText(&minusOne, code)), widths[code]) << code;
    // Codes outside 0 to 7 give nil rather than a guess at the width.
    EXPECT_TRUE(IntegerToHexText(&minusOne, 8).IsNil());
    EXPECT_TRUE(IntegerToBinText(&minusOne, -1).IsNil());
    EXPECT_EQ(bytes_of(IntegerToOctText(&minusOne, kWidthInt8)), "377");
}

TEST(RadixDigits, ReadersSkipBadDigitsAndWrap)
{
    struct Case {
        char const* text;
        // The three readers share one signature, so a single table can drive them all. A bad digit
        // is passed over and the rest still counts: "1G2" reads as 0x12.
        int32_t (*parse)(char const*, int32_t, bool*);
        int32_t value;
        bool bad;
    } const cases[] = {
        { "1F", ParseHexDigits, 31, false },
        { "ffffffff", ParseHexDigits, -1, false },
        { "100000000", ParseHexDigits, 0, false },   // wraps at 32 bits
        { "1G2", ParseHexDigits, 0x12, true },
        { "777", ParseOctalDigits, 511, false },
        { "78", ParseOctalDigits, 7, true },
        { "102", ParseBinaryDigits, 2, true },
        { "", ParseBinaryDigits, 0, false },
    };
    for (auto const& c : cases) {
        // The flag starts as the opposite of the expected answer, so a reader that leaves it alone
        // fails the check.
        bool bad = !c.bad;
        EXPECT_EQ(c.parse(c.text, int32_t(std::strlen(c.text)), &bad), c.value) << c.text;
        EXPECT_EQ(bad, c.bad) << c.text;
    }
    EXPECT_TRUE(IsASCIIDigit('0') && IsASCIIDigit('9'));
    // These are the characters just below '0' and just above '9'.
    EXPECT_FALSE(IsASCIIDigit('/') || IsASCIIDigit(':'));
}

} // namespace
