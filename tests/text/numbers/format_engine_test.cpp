// Tests of Format: sections, placeholders, grouping, percent, signs,
// exponents and escapes, under the locale's separators.
#include "tests/support/number_locale_support.h"
#include "tests/support/string_builtins_support.h"
#include "text/numbers/format_engine.h"

#include <cmath>
#include <limits>
#include <string>

using string_test::bytes_of;
using string_test::text;
using string_test::wide;

namespace {

// Returns the bytes alone; tests that care about the encoding of the result call FormatNumber
// themselves.
std::string format(double value, std::string const& pattern, uint32_t encoding = kEncodingASCII)
{
    return bytes_of(StringFormat(value, text(pattern, encoding).record()));
}

struct FormatCase {
    double value;
    char const* pattern;
    char const* text;
};

using FormatEngineTest = NumberLocaleTest;

TEST_F(FormatEngineTest, PlaceholdersAndGrouping)
{
    // A "0" pads and the grouping comma applies to the padding too, so 5 under "0,000" gives
    // "0,005". A point in the pattern is written even with no digits after it, as in "100.".
    // Percent multiplies by 100 first. An unescaped "$" or space writes nothing, hence "3units".
    FormatCase const cases[] = {
        { 1234.5, "#,##0.00", "1,234.50" },
        { 1234567, "#,##0", "1,234,567" },
        { 12345, "#,##0", "12,345" },
        { 123, "#,##0", "123" },
        { 1234567.891, "#,##0.00", "1,234,567.89" },
        { 5, "0,000", "0,005" },
        { 5, "00", "05" },
        { 0.5, "#.##", "0.5" },
        { 1.5, "0.00", "1.50" },
        { 100, "#.##", "100." },
        { 0.005, "0.00", "0.01" },      // the library's rounding: 0.005 is above the tie
        { 2.675, "0.00", "2.67" },      // and 2.675 below it
        { 0.256, "0.0%", "25.6%" },
        { 0, "#", "0" },
        { 0, "0.00", "0.00" },
        { 1e20, "#,##0", "100,000,000,000,000,000,000" },
        { 12, "", "" },
        { 5, "$#", "5" },
        { 5, "\\$#", "$5" },
        { 5, "#\\", "5" },              // a backslash that ends the section writes nothing
        { 3, "0 \\u\\n\\i\\t\\s", "3units" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(format(c.value, c.pattern), c.text) << c.value << " '" << c.pattern << "'";
}

TEST_F(FormatEngineTest, SignsAndSections)
{
    // A minus sign is not automatic: -5 under "#" gives "5", and the pattern must contain "-" or
    // "+" to show it. Negative values take the second section and zero the third; with two
    // sections zero uses the first. In "zero" the unescaped e acts as an exponent letter, which is
    // why "e+0" appears. Negative zero selects the zero section.
    FormatCase const cases[] = {
        { -5, "#", "5" },
        { -5, "-#", "-5" },
        { 5, "+#", "+5" },
        { -5, "+#", "-5" },
        { 0, "+#", "0" },
        { -5, "#;(#)", "(5)" },
        { 5, "#;(#)", "5" },
        { 0, "#;(#)", "0" },
        { 0, "#;(#);\\z\\e\\r\\o", "zero" },
        { 0, "#;(#);zero", "e+0" },
        { -1.5, "0.0;-0.0;-", "-1.5" },
        { 7, "a\\;b;c", ";" },          // an escaped ";" separates nothing; letters write nothing
        { -0.0, "#;(#);\\z", "z" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(format(c.value, c.pattern), c.text) << c.value << " '" << c.pattern << "'";
    // These return the chosen section as pattern text, before any digits are written. The name
    // "Scientific" stands for a whole pattern, whose leading "-" explains the sign in the exponent
    // tests.
    EXPECT_EQ(bytes_of(SelectFormatSection(-1, text("a;b;c"))), "b");
    EXPECT_EQ(bytes_of(SelectFormatSection(0, text("a;b"))), "a");
    EXPECT_EQ(bytes_of(SelectFormatSection(-1, text("a;b"))), "b");
    EXPECT_EQ(bytes_of(SelectFormatSection(1, text("Scientific"))), "-#.000000E+");
}

TEST_F(FormatEngineTest, Exponents)
{
    // The value is scaled to the digits before the point: 1234.5 becomes 1.2345 with exponent 3.
    // "E+" and a bare "E" show a plus sign, "E-" leaves it out, and the letter keeps its case.
    // Zeros after the exponent do not widen it, so "e+00" still gives "e+3", while the negative
    // exponents here have two digits.
    FormatCase const cases[] = {
        { 1234.5, "Scientific", "1.234500E+3" },
        { -1234.5, "Scientific", "-1.234500E+3" },
        { 1234.5, "0.00e+00", "1.23e+3" },
        { 0.00012, "0.0E-", "1.2E-04" },
        { 1234.5, "0.0E-", "1.2E3" },
        { 1234.5, "#.##E", "1.23E+3" },
        { 1000, "0.##e+", "1.e+3" },
        { 0.00012, "0E+", "1E-04" },
        // No exponent in the text of infinity: the letter writes nothing and
        // the placeholder after it, which was not counted, takes the digits.
        { std::numeric_limits<double>::infinity(), "E0", "inf" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(format(c.value, c.pattern), c.text) << c.value << " '" << c.pattern << "'";
}

TEST_F(FormatEngineTest, TheNextFormatSeesAChangeOfLocale)
{
    // Value and pattern stay the same through all three calls, so a separator remembered from the
    // previous locale would show in the next result.
    EXPECT_EQ(format(1234.5, "#,##0.00"), "1,234.50");
    UseGermanLocale();
    EXPECT_EQ(format(1234.5, "#,##0.00"), "1.234,50");
    PlatformSetUserLocaleForTesting("C");
    EXPECT_EQ(format(1234.5, "#,##0.00"), "1,234.50");
}

TEST_F(FormatEngineTest, LocaleSeparatorsAndEncodings)
{
    UseGermanLocale();
    // In the pattern "," always groups and "." always marks the decimals; the locale decides just
    // the characters written for them.
    EXPECT_EQ(format(1234.5, "#,##0.00"), "1.234,50");
    EXPECT_EQ(format(0.5, "0.0%"), "50,0%");
    // A UTF-8 pattern keeps its encoding and escapes whole characters.
    TALVstring const euro = FormatNumber(3, text("0\\ \\\xE2\x82\xAC", kEncodingUTF8));
    // The second backslash covers all three bytes of the euro sign. Escaping byte by byte would
    // leave the last two as ordinary pattern characters.
    EXPECT_EQ(bytes_of(euro), "3 \xE2\x82\xAC");
    EXPECT_EQ(euro.Encoding(), kEncodingUTF8);
    TALVstring const latin = FormatNumber(2.5, text("0.0", kEncodingWindowsLatin1));
    EXPECT_EQ(bytes_of(latin), "2,5");
    EXPECT_EQ(latin.Encoding(), kEncodingWindowsLatin1);
    // A wide pattern is read by characters and the result is wide too.
    TALVstring const wideResult = FormatNumber(1234.5, wide(u"#,##0.0\\ \\\u00B0"));
    EXPECT_EQ(wideResult.Encoding(), kEncodingUTF16);
    // Compared as UTF-16 bytes, so both the characters and their width have to match.
    EXPECT_EQ(bytes_of(wideResult), string_test::utf16_bytes(u"1.234,5 \u00B0"));
    // An empty pattern without an encoding gives an ASCII result, whereas a pattern tagged as
    // unknown passes that tag on.
    EXPECT_EQ(FormatNumber(1, TALVstring()).Encoding(), kEncodingASCII);
    EXPECT_EQ(FormatNumber(1, text("0", kEncodingUnknown)).Encoding(), kEncodingUnknown);
}

// Patterns of "#", "0", "," and "." take a hot path; every other pattern is
// declined to the section writer. Both must give the same bytes and tag.
TEST_F(FormatEngineTest, TheHotPathWritesWhatTheSectionWriterWrites)
{
    // Together with the 65-character string this straddles the limit. Both strings must outlive
    // the table below, which stores their c_str() pointers.
    std::string const most(64, '0');         // the most placeholders the hot path takes
    std::string const tooMany(65, '0');
    char const* const patterns[] = {
        "#,##0.00", "#,##0", "0", "#", "", ",", ".", "#.##", "0.000", "0.0000", "00000",
        "#,#", "0,000", ",0", "0,", ".00", "#..##", "#.0.0", "##,##0,.0#0", "#0#0#.#0#0", "000,000,000,000",
        "##########0", "#.", "0.#", most.c_str(), tooMany.c_str(),
        // Declined: signs, percent, sections, escapes, exponents, other characters.
        "0%", "+0", "-#,##0", "0;(0)", "\\0", "0e+", "Scientific", "0 ", "(#)",
    };
    // Chosen for trouble: signed zeros, values near a rounding tie or a carry such as 999.995, the
    // edge of exact integers at 2^53, the extremes of double, infinities and NaN. Results are
    // compared as text, so NaN needs no special handling.
    double const values[] = {
        0.0, -0.0, 1, -1, 5, 12, 123, 999, 1000, -1000, 999.995, 999.994, 1234.5, -1234.5,
        12345, 123456, 1234567, 12345678, 0.5, 0.05, 0.005, 2.675, 9.995, 99999.999, 0.125,
        1e15, 9007199254740991.0, 9007199254740992.0, 1e20, 1e300, std::numeric_limits<double>::max(),
        std::numeric_limits<double>::denorm_min(), std::numeric_limits<double>::min(),
        std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
        std::nan(""), -std::nan(""),
    };
    uint32_t const encodings[] = { kEncodingASCII, kEncodingUTF8, kEncodingWindowsLatin1 };
    // The default locale must come first, because the German one stays in force once it has been
    // selected.
    for (bool const german : { false, true }) {
        if (german)
            UseGermanLocale();
        for (char const* pattern : patterns) {
            for (uint32_t const encoding : encodings) {
                TALVstring const p = text(pattern, encoding);
                for (double const value : values) {
                    // True forces the section writer, giving the reference result; false lets the
                    // hot path run again. The false call comes second, so the switch is back to
                    // normal even when an assertion below ends the test.
                    FormatTakesPlainPathForTesting(true);
                    TALVstring const plain = FormatNumber(value, p);
                    FormatTakesPlainPathForTesting(false);
                    TALVstring const fast = FormatNumber(value, p);
                    ASSERT_EQ(bytes_of(fast), bytes_of(plain)) << value << " '" << pattern << "'";
                    ASSERT_EQ(fast.Encoding(), plain.Encoding()) << value << " '" << pattern << "'";
                }
            }
        }
    }
}

TEST(FormatEngine, FindByteFrom)
{
    // Positions count from 0 and the start is included. A negative start is treated as 0, and a
    // start past the end, like an empty string, gives -1.
    TALVstring const s = text("a.b.c");
    EXPECT_EQ(FindByteFrom(0, s, '.'), 1);
    EXPECT_EQ(FindByteFrom(2, s, '.'), 3);
    EXPECT_EQ(FindByteFrom(-5, s, 'a'), 0);
    EXPECT_EQ(FindByteFrom(4, s, '.'), -1);
    EXPECT_EQ(FindByteFrom(9, s, 'c'), -1);
    EXPECT_EQ(FindByteFrom(0, TALVstring(), 'a'), -1);
}

} // namespace
